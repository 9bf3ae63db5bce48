// Pulse-detector records rendered from a scene and read back field by field as the pulse
// detector reads them.

#include "platform/card/SceneRenderer.h"

#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace platform;

namespace {

// One record decoded the way the pulse detector decodes it.
struct PdRecord {
    int nfL, nfR, pkL, pkR;  // bins
    uint64_t startTick;      // 64-tick units x 64
    uint32_t durUnits;       // 256-tick units
    uint64_t energy;         // 40 bits
    int16_t peak;            // 1/128 dB, chip scale
    int kind;
};

std::vector<PdRecord> decode(const std::vector<uint32_t>& w) {
    std::vector<PdRecord> out;
    EXPECT_EQ(w.size() % 4, 0u);
    for (size_t i = 0; i + 4 <= w.size(); i += 4) {
        PdRecord r;
        r.nfL = w[i] >> 24;
        r.nfR = (w[i] >> 16) & 0xFF;
        r.pkL = (w[i] >> 8) & 0xFF;
        r.pkR = w[i] & 0xFF;
        r.startTick = uint64_t(w[i + 1]) * 64;
        r.durUnits = w[i + 2] >> 24;
        r.energy = uint64_t(w[i + 2] & 0xFFFFFF) * 65536 + (w[i + 3] >> 16);
        r.peak = static_cast<int16_t>(static_cast<int16_t>(w[i + 3] & 0xFFFF) >> 1) & ~31;
        r.kind = (w[i + 3] >> 4) & 3;
        out.push_back(r);
    }
    return out;
}

// The detector's average power of a record: 10 log10(energy / q) - reference - offset + 2312.
double averageQ7(const PdRecord& r, uint32_t decimation, int32_t reference) {
    const uint32_t dur = r.durUnits * 256 + (decimation - 1) * 256;
    const uint32_t q = (dur + 128) / 256;
    const double e = q == 0 ? double(r.energy) : double(r.energy) / q;
    return 1280.0 * std::log10(e) - reference - SceneRenderer::kPdLevelOffset + 2312;
}

// Centre and bandwidth (kHz) from the peak edges, as the detector's output does.
double centreKhz(const PdRecord& r, const SceneDwell& d) {
    const double s = d.spanHz / 1e3;
    return s * ((r.pkL * 128 - 64) + (r.pkR * 128 + 64) - 32768) / 65536.0 + d.centreHz / 1e3;
}
double bandwidthKhz(const PdRecord& r, const SceneDwell& d) {
    return d.spanHz / 1e3 * ((r.pkR * 128 + 64) - (r.pkL * 128 - 64)) / 32768.0;
}

SceneDwell dwellAt(uint64_t start, uint32_t ticks) {
    SceneDwell d;
    d.centreHz = 2437e6;
    d.spanHz = 40e6;
    d.startTick = start;
    d.ticks = ticks;
    d.gainWord = 20 * 128;
    return d;
}

TEST(ScenePulseTest, BurstsComeBackWithTheirTimesBandAndLevel) {
    const Scene scene = SceneParser::parse("noise -166\n"
                                           "emitter burst name=b freq=2445 bw=4000 power=-52 duty=20 period=2000 offset=100\n",
                                           "p.scene");
    SceneRenderer r(scene);
    const SceneDwell d = dwellAt(40000, 400000);  // 1 ms to 11 ms
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    ASSERT_EQ(recs.size(), 5u);  // bursts at 2.1, 4.1, 6.1, 8.1 and 10.1 ms, 400 us each
    const int32_t ref = SceneRenderer::gainReference(d);
    for (size_t k = 0; k < recs.size(); ++k) {
        const PdRecord& p = recs[k];
        SCOPED_TRACE(k);
        const uint64_t on = static_cast<uint64_t>((0.0021 + 0.002 * k) * 40e6);
        EXPECT_LE(on, p.startTick + 63);
        EXPECT_GE(on + 63, p.startTick);
        EXPECT_NEAR(p.durUnits * 256.0, 16000.0, 256.0);  // 400 us
        EXPECT_NEAR(centreKhz(p, d), 2445000.0, 156.25);
        EXPECT_NEAR(bandwidthKhz(p, d), 4000.0, 2 * 156.25);
        EXPECT_EQ(p.nfL, p.pkL - 1);  // the rise above the floor shows a bin beyond the band
        EXPECT_EQ(p.nfR, p.pkR + 1);
        EXPECT_NEAR(p.peak - SceneRenderer::kPdLevelOffset, -52 * 128, 32);
        EXPECT_NEAR(averageQ7(p, d.decimation, ref), -52 * 128, 2);
        EXPECT_EQ(p.kind, 0);
    }
}

TEST(ScenePulseTest, LongBurstsAreCutIntoPiecesTheDurationFieldHolds) {
    const Scene scene = SceneParser::parse("emitter video name=v freq=2437 bw=8000 power=-60 mod=fm\n", "v.scene");
    SceneRenderer r(scene);
    SceneDwell d = dwellAt(0, 200000);  // 5 ms
    d.decimation = 2;
    d.spanHz = 20e6;
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    ASSERT_EQ(recs.size(), 4u);  // 200,000 ticks in pieces of at most 65,280
    uint64_t next = 0;
    uint64_t total = 0;
    for (const PdRecord& p : recs) {
        EXPECT_NEAR(double(p.startTick), double(next), 64.0);
        const uint64_t dur = p.durUnits * 256 + (d.decimation - 1) * 256;  // as the detector reads it
        EXPECT_LE(p.durUnits, 255u);
        next = p.startTick + dur;
        total += dur;
        EXPECT_NEAR(averageQ7(p, d.decimation, SceneRenderer::gainReference(d)), -60 * 128, 2);
    }
    EXPECT_NEAR(double(total), 200000.0, 4 * 256.0);
}

TEST(ScenePulseTest, WhatTheDetectorCannotSeeGivesNoRecord) {
    struct Case {
        const char* emitter;
        int pdLow, pdHigh;
        size_t records;
    };
    const Case cases[] = {
        {"emitter tone freq=2440 power=-50", 8, 247, 1},                // inside, 1 ms in one piece
        {"emitter tone freq=2440 power=-106", 8, 247, 0},               // below noise + 10 dB in its bin
        {"emitter tone freq=2440 power=-50", 8, 140, 0},                // right of the detection span
        {"emitter tone freq=2480 power=-50", 8, 247, 0},                // outside the dwell
        {"emitter burst freq=2437 bw=8000 power=-50 duty=50 period=4000 offset=2000", 8, 247, 0},  // off all dwell
    };
    for (const Case& c : cases) {
        const Scene scene = SceneParser::parse(std::string("noise -166\n") + c.emitter + "\n", "c.scene");
        SceneRenderer r(scene);
        SceneDwell d = dwellAt(0, 40000);
        d.pdLowBin = c.pdLow;
        d.pdHighBin = c.pdHigh;
        EXPECT_EQ(decode(r.renderPulses(d)).size(), c.records) << c.emitter;
    }
}

TEST(ScenePulseTest, ABandAcrossTheSpanEdgeIsClippedToIt) {
    const Scene scene = SceneParser::parse("emitter burst freq=2455 bw=6000 power=-40\n", "e.scene");
    SceneRenderer r(scene);
    SceneDwell d = dwellAt(0, 40000);
    d.pdLowBin = 8;
    d.pdHighBin = 240;  // 2455 MHz +- 3 MHz reaches bins 224..262
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].pkR, 240);
    EXPECT_EQ(recs[0].nfR, 241);
    EXPECT_LT(recs[0].pkL, 240);
    // Only the part inside the span counts toward the level: (240 - 224 + 1) bins of the 38.
    EXPECT_LT(recs[0].peak - SceneRenderer::kPdLevelOffset, -40 * 128);
}

}  // namespace
