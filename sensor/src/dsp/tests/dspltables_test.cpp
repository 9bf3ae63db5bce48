// The fixed tables the compiler computes equal the library's specified values, entry by entry.
#include <gtest/gtest.h>

#include <cstdint>

#include "sensor/src/dsp/dsplfir.h"
#include "sensor/src/dsp/dsplippfft.h"
#include "sensor/src/dsp/tests/dspltablesReference.h"

namespace {

TEST(DsplTables, ComputedTablesEqualTheSpecifiedValues)
{
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(dspl_FftCosTab[i], dspl_reference::kFftCos[i]) << "FFT cosine " << i;
        ASSERT_EQ(dspl_FftSinTab[i], dspl_reference::kFftSin[i]) << "FFT sine " << i;
        ASSERT_EQ(dspl_NcoTab[i], dspl_reference::kNco[i]) << "oscillator " << i;
    }
}

}  // namespace
