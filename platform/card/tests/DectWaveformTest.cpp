// The DECT-like slot: its A-field's R-CRC as an independent model computes it, and a rendered
// slot's frequency path carrying the S-field and the A-field bit by bit.

#include "platform/card/DectWaveform.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

TEST(DectWaveformTest, AFieldsCarryTheirRcrc) {
    // Values of a bitwise Python model of the R-CRC (polynomial 0x0589, register 0, last bit inverted).
    EXPECT_EQ(DectWaveform::aField(0x60, 0x0123456789), 0x600123456789C948ull);
    EXPECT_EQ(DectWaveform::aField(0x80, 0xFFFFFFFFFF), 0x80FFFFFFFFFF290Dull);
}

// A base's slot and a handset's: the same but for the S-field, every bit of which a handset inverts.
TEST(DectWaveformTest, ARenderedSlotCarriesItsBits) {
    for (const auto& [link, expectedSField] : {std::pair<const char*, uint32_t>{"", 0xAAAAE98Au}, {" link=up", 0x55551675u}}) {
        SCOPED_TRACE(link);
        const Scene scene = SceneParser::parse(std::string("seed 3\nnoise -200\nemitter dect name=base freq=2440 bw=500 power=-40 "
                                                           "duty=7.29 period=10000 offset=100 addr=0123456789") +
                                                   link + "\n",
                                               "dect.scene");
        ASSERT_EQ(scene.emitters.front().kind, SceneEmitter::Kind::Dect);
        SceneDwell d;
        d.centreHz = 2440e6;
        d.spanHz = 20e6;
        const SceneRenderer r(scene);
        d.agcStepDb = r.agcStepDb(d);
        const uint32_t start = 2000;  // 100 us
        const std::vector<IqSample> s = r.renderIq(d, start, 20000);
        const double spb = 20e6 / DectWaveform::kBitRate;
        // The frequency at each bit's centre: its sign is the bit.
        std::vector<int> bits;
        for (int b = 0; b < 96; ++b) {
            const size_t at = static_cast<size_t>((b + 0.5) * spb);
            const std::complex<double> z = std::complex<double>(s[at + 1].i, s[at + 1].q) * std::conj(std::complex<double>(s[at].i, s[at].q));
            bits.push_back(std::arg(z) > 0 ? 1 : 0);
        }
        uint64_t sfield = 0, afield = 0;
        for (int b = 0; b < 32; ++b)
            sfield = sfield << 1 | uint64_t(bits[size_t(b)]);
        for (int b = 32; b < 96; ++b)
            afield = afield << 1 | uint64_t(bits[size_t(b)]);
        EXPECT_EQ(sfield, expectedSField);
        const bool identity = afield >> 56 == DectWaveform::kIdentityHeader;
        if (identity)  // 01 23 45 67 89, each byte least significant bit first
            EXPECT_EQ(afield, DectWaveform::aField(DectWaveform::kIdentityHeader, 0x80C4A2E691));
        else
            EXPECT_EQ(afield >> 56, DectWaveform::kInfoHeader);
        EXPECT_EQ(afield & 0xFFFF, DectWaveform::aField(uint8_t(afield >> 56), (afield >> 16) & 0xFFFFFFFFFFull) & 0xFFFF);
    }
}

}  // namespace
