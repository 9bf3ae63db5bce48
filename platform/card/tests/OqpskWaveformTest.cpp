// The 802.15.4 O-QPSK waveform: the standard's frame check, frames sized to the on-time, and
// chips on their rails at the chip centres of a rendered frame, whatever part of a dwell renders.

#include "platform/card/OqpskWaveform.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace platform;

namespace {

TEST(OqpskWaveformTest, FrameCheckAndLayoutAreTheStandards) {
    // The catalogue check value of the ITU-T CRC-16 as 802.15.4 sends it (bits least significant
    // first, register 0): 0x2189 for "123456789".
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(OqpskWaveform::fcs(check, sizeof check), 0x2189);
    // A frame with its check appended leaves a zero remainder.
    const std::vector<uint8_t> f = OqpskWaveform::psdu({0x4F, 0x21}, 7, {1, 2, 3});
    EXPECT_EQ(OqpskWaveform::fcs(f.data(), f.size()), 0);
    // Data frame, compressed PAN, short addresses; the source low byte first.
    ASSERT_EQ(f.size(), 9u + 3u + 2u);
    EXPECT_EQ(f[0], 0x41);
    EXPECT_EQ(f[1], 0x88);
    EXPECT_EQ(f[2], 7);
    EXPECT_EQ(f[7], 0x21);
    EXPECT_EQ(f[8], 0x4F);
    const std::vector<uint8_t> ext = OqpskWaveform::psdu({1, 2, 3, 4, 5, 6, 7, 8}, 0, {});
    EXPECT_EQ(ext[1], 0xC8);
    EXPECT_EQ(ext[7], 8);
    EXPECT_EQ(ext[14], 1);
    // Preamble, delimiter 0xA7 (low nibble first), then the length.
    const std::vector<uint8_t> c = OqpskWaveform::chips(f);
    ASSERT_EQ(c.size(), (12 + 2 * f.size()) * 32);
    auto symbolAt = [&](size_t s) {
        uint32_t v = 0;
        for (size_t k = 0; k < 32; ++k)
            v = v << 1 | c[32 * s + k];
        return v;
    };
    EXPECT_EQ(symbolAt(0), 0xD9C3522Eu);  // 11011001110000110101001000101110
    EXPECT_EQ(symbolAt(8), OqpskWaveform::symbolChips(7));
    EXPECT_EQ(symbolAt(9), OqpskWaveform::symbolChips(0xA));
    EXPECT_EQ(symbolAt(10), OqpskWaveform::symbolChips(int(f.size() & 0xF)));
    EXPECT_EQ(OqpskWaveform::symbolChips(8), 0x8C96077Bu);  // 10001100100101100000011101111011
    // On-times: 2 ms holds 56 bytes; short on-times none; long ones at most 127.
    EXPECT_EQ(OqpskWaveform::psduBytes(2e-3), 56u);
    EXPECT_EQ(OqpskWaveform::psduBytes(150e-6), 0u);
    EXPECT_EQ(OqpskWaveform::psduBytes(1.0), 127u);
}

TEST(OqpskWaveformTest, ChipsSitOnTheirRailsAtTheChipCentres) {
    const Scene scene = SceneParser::parse("seed 5\nnoise -200\n"
                                           "emitter zigbee name=s freq=2425 bw=1400 power=-40 duty=4 period=50000 offset=100 addr=4f21\n",
                                           "zb.scene");
    ASSERT_EQ(scene.emitters.front().modulation, SceneEmitter::Modulation::Oqpsk);
    ASSERT_EQ(scene.emitters.front().addr, (std::vector<uint8_t>{0x4F, 0x21}));
    SceneDwell d;
    d.centreHz = 2425e6;
    d.spanHz = 20e6;
    const SceneRenderer r(scene);
    // The frame starts 100 us into the dwell; 20 samples a chip pair.
    const uint32_t start = 2000;
    const std::vector<IqSample> s = r.renderIq(d, start, 12000);
    double mag = 0;
    for (uint32_t k = 0; k < 8000; ++k)
        mag = std::max(mag, std::hypot(double(s[k].i), double(s[k].q)));
    ASSERT_GT(mag, 100);
    // The carrier's phase is the renderer's: take it from the first chip (a 1 on I).
    const double ph = std::atan2(double(s[10].q), double(s[10].i));
    const std::vector<uint8_t> chips = OqpskWaveform::chips(OqpskWaveform::psdu({0x4F, 0x21}, 0, {}));
    int wrong = 0;
    for (size_t n = 0; n < 10 * 32; ++n) {  // the preamble and delimiter do not depend on the payload
        const IqSample& v = s[(n + 1) * 10];
        const double re = v.i * std::cos(ph) + v.q * std::sin(ph), im = v.q * std::cos(ph) - v.i * std::sin(ph);
        const double chip = (n & 1) ? im : re, other = (n & 1) ? re : im;
        wrong += (chip > 0) != (chips[n] == 1) || std::abs(other) > 0.1 * mag;
    }
    EXPECT_EQ(wrong, 0);
    // Any part renders as it does in the whole.
    const std::vector<IqSample> part = r.renderIq(d, start + 3333, 500);
    int differ = 0;
    for (uint32_t k = 0; k < 500; ++k)
        differ += part[k].i != s[3333 + k].i || part[k].q != s[3333 + k].q;
    EXPECT_EQ(differ, 0);
}

// The chips of the frame 100 us into a dwell, sliced at their centres against the first chip's phase.
std::vector<int> frameChips(const Scene& scene, uint64_t startTick, size_t count) {
    SceneDwell d;
    d.centreHz = 2425e6;
    d.spanHz = 20e6;
    d.startTick = startTick;
    const std::vector<IqSample> s = SceneRenderer(scene).renderIq(d, 2000, static_cast<uint32_t>(10 * count + 20));
    const double ph = std::atan2(double(s[10].q), double(s[10].i));
    std::vector<int> chips;
    for (size_t n = 0; n < count; ++n) {
        const IqSample& v = s[(n + 1) * 10];
        const double re = v.i * std::cos(ph) + v.q * std::sin(ph), im = v.q * std::cos(ph) - v.i * std::sin(ph);
        chips.push_back(((n & 1) ? im : re) > 0);
    }
    return chips;
}

TEST(OqpskWaveformTest, ASenderWithoutAnAddressKeepsOneFromItsName) {
    const char* text = "seed 5\nnoise -200\n"
                       "emitter zigbee name=%s freq=2425 bw=1400 power=-40 duty=4 period=50000 offset=100\n";
    auto scene = [&](const char* name) {
        char line[256];
        std::snprintf(line, sizeof line, text, name);
        return SceneParser::parse(line, "zb.scene");
    };
    // The source address: PSDU bytes 7 and 8, after 12 symbols of preamble, delimiter and length.
    auto address = [](const std::vector<int>& chips) { return std::vector<int>(chips.begin() + 32 * 26, chips.begin() + 32 * 30); };
    const Scene meter = scene("meter");
    const std::vector<int> first = address(frameChips(meter, 0, 32 * 30));
    EXPECT_EQ(address(frameChips(meter, 40000000, 32 * 30)), first);  // a second later, in another dwell
    EXPECT_EQ(address(frameChips(scene("meter"), 80000000, 32 * 30)), first);
    EXPECT_NE(address(frameChips(scene("valve"), 0, 32 * 30)), first);
}

}  // namespace
