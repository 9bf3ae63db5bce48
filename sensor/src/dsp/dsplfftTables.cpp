// Twiddle tables of the FFT: 32767 x cos and sin of 2*pi*i/4096, rounded to nearest,
// computed by the compiler.
#include "sensor/src/dsp/dsplippfft.h"
#include "sensor/src/dsp/dspltrig.h"

namespace {

struct Table {
    int16_t v[4096];
};

constexpr Table make(bool sine)
{
    Table t{};
    for (int32_t i = 0; i < 4096; ++i) {
        const long double x = sine ? dspl_trig::sinTurn(i, 4096) : dspl_trig::cosTurn(i, 4096);
        t.v[i] = static_cast<int16_t>(dspl_trig::roundHalfAway(32767.0L * x));
    }
    return t;
}

constexpr Table kCos = make(false);
constexpr Table kSin = make(true);

static_assert(kCos.v[0] == 32767 && kCos.v[4] == 32766 && kCos.v[1024] == 0 && kCos.v[2048] == -32767);
static_assert(kSin.v[1] == 50 && kSin.v[2] == 101 && kSin.v[3] == 151 && kSin.v[4] == 201 && kSin.v[3072] == -32767);

}  // namespace

const int16_t (&dspl_FftCosTab)[4096] = kCos.v;
const int16_t (&dspl_FftSinTab)[4096] = kSin.v;
