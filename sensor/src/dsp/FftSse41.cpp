// The vector transform on SSE4.1 (8 lanes). Built with -msse4.1; called only when the processor has it.
#include "sensor/src/dsp/FftSimdSse.h"

void dspl::fftsimd::transformSse41(const PlanView& plan, int16_t* re, int16_t* im)
{
    transform<Sse, Sse>(plan, re, im);
}
