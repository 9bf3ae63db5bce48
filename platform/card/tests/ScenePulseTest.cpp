// Pulse-detector records and receiver events rendered from a scene and read back field by field
// as the pulse detector reads them: bursts, long bursts, carriers joined by other transmissions,
// swept emitters, 802.11 detection and the receiver's level, for every kind of the default scene.

#include "platform/card/SceneRenderer.h"

#include "platform/card/DetectorRecords.h"
#include "platform/card/EmitterSpectrum.h"
#include "platform/card/MicrowaveWaveform.h"

#include "platform/card/SceneParser.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <map>
#include <set>
#include <cstdint>
#include <string>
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

// The detector's average power of a record: 10 log10(energy / q) - reference - power offset +
// 2312, the reference being the gain records' level less the power offset.
double averageQ7(const PdRecord& r, const SceneDwell& d) {
    const uint32_t dur = r.durUnits * 256 + (d.decimation - 1) * 256;
    const uint32_t q = (dur + 128) / 256;
    const double e = q == 0 ? double(r.energy) : double(r.energy) / q;
    return 1280.0 * std::log10(e) - DetectorRecords::gainByte(d) * 128 + 2312;
}

// The peak as the detector gives it: less the power offset.
double peakQ7(const PdRecord& r, const SceneDwell& d) { return r.peak - DetectorRecords::kPowerOffset - SceneRenderer::gainReference(d); }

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
    for (size_t k = 0; k < recs.size(); ++k) {
        const PdRecord& p = recs[k];
        SCOPED_TRACE(k);
        const uint64_t on = static_cast<uint64_t>((0.0021 + 0.002 * k) * 40e6);
        EXPECT_LE(on, p.startTick + 63);
        EXPECT_GE(on + 63, p.startTick);
        EXPECT_NEAR(p.durUnits * 256.0, 16000.0, 256.0);  // 400 us
        EXPECT_NEAR(centreKhz(p, d), 2445000.0, 156.25);
        EXPECT_NEAR(bandwidthKhz(p, d), 4000.0, 2 * 156.25);
        // The rise above the floor shows the band's skirt, a bin or two beyond it; its partly
        // covered edge bins lie more than 6 dB under the peak.
        EXPECT_GE(p.nfL, p.pkL - 3);
        EXPECT_LE(p.nfL, p.pkL - 1);
        EXPECT_LE(p.nfR, p.pkR + 3);
        EXPECT_GE(p.nfR, p.pkR + 1);
        EXPECT_NEAR(peakQ7(p, d), -52 * 128, 32);
        EXPECT_NEAR(averageQ7(p, d), -52 * 128, 2);
        EXPECT_EQ(p.kind, 0);
    }
}

TEST(ScenePulseTest, RecordsComeInTheOrderOfTheirStartsOverALongDwell) {
    // Three bursts of one period start together; the shortest ends first, the other two together.
    // Records of one start come in the order they end, then from the lowest bin up.
    const Scene scene = SceneParser::parse("noise -166\n"
                                           "emitter burst name=a freq=2445 bw=4000 power=-52 duty=20 period=2000 offset=100\n"
                                           "emitter burst name=b freq=2425 bw=4000 power=-52 duty=20 period=2000 offset=100\n"
                                           "emitter burst name=c freq=2435 bw=4000 power=-52 duty=10 period=2000 offset=100\n",
                                           "o.scene");
    SceneRenderer r(scene);
    const SceneDwell d = dwellAt(40000, 8000000);  // 200 ms: ticks from the dwell's start take 23 bits
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    ASSERT_EQ(recs.size(), 300u);
    for (size_t k = 0; k < recs.size(); k += 3) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recs[k].startTick, recs[k + 1].startTick);
        EXPECT_EQ(recs[k].startTick, recs[k + 2].startTick);
        if (k > 0)
            EXPECT_LT(recs[k - 1].startTick, recs[k].startTick);
        EXPECT_NEAR(centreKhz(recs[k], d), 2435000.0, 156.25);
        EXPECT_NEAR(centreKhz(recs[k + 1], d), 2425000.0, 156.25);
        EXPECT_NEAR(centreKhz(recs[k + 2], d), 2445000.0, 156.25);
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
        EXPECT_NEAR(averageQ7(p, d), -60 * 128, 2);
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
        {"emitter tone freq=2440 power=-105", 8, 247, 1},               // 7 dB over its bin's noise, after the window's 1.8 dB
        {"emitter tone freq=2440 power=-107", 8, 247, 0},               // 5 dB over: under the detector's 6 dB
        {"emitter tone freq=2440 power=-50", 8, 140, 0},                // right of the detection span
        {"emitter tone freq=2480 power=-50", 8, 247, 0},                // outside the dwell
        {"emitter burst freq=2437 bw=8000 power=-50 duty=50 period=4000 offset=2000", 8, 247, 0},  // off all dwell
        {"emitter burst freq=2437 bw=8000 power=-50 duty=50 period=400 offset=100 stop=0.00005", 8, 247, 0},  // stopped before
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
    EXPECT_LT(peakQ7(recs[0], d), -40 * 128);
}

// One receiver event: its tick (31 bits), type and data.
struct Event {
    uint64_t tick;
    uint32_t type, data;
};

std::vector<Event> decodeEvents(const std::vector<uint32_t>& w) {
    std::vector<Event> out;
    for (size_t i = 0; i + 2 <= w.size(); i += 2)
        out.push_back({w[i] & 0x7FFFFFFF, w[i + 1] >> 28, w[i + 1] & 0x0FFFFFFF});
    return out;
}

int binOf(double hz, const SceneDwell& d) {
    const double binW = d.spanHz / 256;
    return static_cast<int>(std::floor((hz - (d.centreHz - 128.5 * binW)) / binW));
}

TEST(ScenePulseTest, ACarrierOverlaidByAStrongerBurstIsReportedInPieces) {
    const Scene scene = SceneParser::parse("noise -166\n"
                                           "emitter video freq=2440 bw=20000 power=-55 mod=fm\n"  // visits 8 MHz
                                           "emitter burst freq=2436 bw=8000 power=-45 duty=25 period=4000 offset=1000\n"
                                           "emitter burst freq=2445 bw=2000 power=-75 duty=50 period=2500\n",
                                           "j.scene");
    SceneRenderer r(scene);
    const SceneDwell d = dwellAt(0, 400000);  // 10 ms; the strong burst overlays 1-2, 5-6 and 9-10 ms
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    const int vLo = binOf(2436e6, d), vHi = binOf(2444e6, d), sLo = binOf(2432e6, d), wLo = binOf(2444e6, d) + 1;
    uint64_t carrierEnd = 0;
    int pieces = 0, overlaid = 0, weak = 0;
    for (const PdRecord& p : recs) {
        const uint64_t end = p.startTick + uint64_t(p.durUnits) * 256;
        if (p.pkL >= wLo) {
            ++weak;  // the weak neighbour: its own records, the carrier's edge stays
            continue;
        }
        if (p.pkL <= sLo + 1) {  // the strong burst
            ++overlaid;
            EXPECT_LT((p.startTick + 160000 - 40000) % 160000, 64u) << "at a burst's start";
            EXPECT_NEAR(end - p.startTick, 40000.0, 256.0);
            continue;
        }
        EXPECT_EQ(p.nfR, vHi + 1);
        EXPECT_EQ(p.pkR, vHi);
        if (p.pkL == vLo) {  // the whole carrier; what the burst leaves of it is reported apart
            EXPECT_NEAR(double(p.startTick), double(carrierEnd), (p.startTick + 160000 - 80000) % 160000 < 64 ? 40064.0 : 64.0);
            carrierEnd = end;
            ++pieces;
        }
    }
    EXPECT_EQ(overlaid, 3);
    EXPECT_EQ(pieces, 5);  // 0-1 ms, 2-5 ms and 6-9 ms, the longer two cut where the duration field ends
    EXPECT_GT(weak, 3);
    EXPECT_NEAR(double(carrierEnd), 360000.0, 4 * 256.0);  // the last burst overlays 9-10 ms
}

// An FM video sender's `bw` is its occupied width, 2 x (peak deviation + 6 MHz of baseband);
// its carrier only visits sync tip (-deviation) to peak white, and that is what the detector
// reports: a 16 MHz sender shows 4 MHz, not its channel.
TEST(ScenePulseTest, AnFmVideoSenderIsReportedOverTheFrequenciesItsCarrierVisits) {
    const struct {
        int bwKhz;
        double deviationHz;
    } cases[] = {{6000, 2e6}, {16000, 2e6}, {24000, 6e6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bwKhz);
        const Scene scene = SceneParser::parse(
            "noise -200\nemitter video freq=2437 bw=" + std::to_string(c.bwKhz) + " power=-40 mod=fm\n", "v.scene");
        SceneRenderer r(scene);
        SceneDwell d = dwellAt(0, 200000);  // 5 ms, 40 MHz span in bins of 156.25 kHz
        d.agcStepDb = r.agcStepDb(d);
        // The rendered carrier's instantaneous frequency over 3 ms (46 lines: picture lines
        // whatever part of its frame the dwell starts in).
        const std::vector<IqSample> iq = r.renderIq(d, 0, 120000);
        double lo = 1e12, hi = -1e12;
        for (size_t n = 1; n < iq.size(); ++n) {
            const double a = std::atan2(double(iq[n].q), double(iq[n].i)), b = std::atan2(double(iq[n - 1].q), double(iq[n - 1].i));
            const double f = std::remainder(a - b, 2 * M_PI) / (2 * M_PI) * d.spanHz;
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        EXPECT_NEAR(lo, -c.deviationHz, 50e3) << "the sync tip";
        EXPECT_GT(hi, 0.8 * c.deviationHz);
        EXPECT_LE(hi, c.deviationHz + 50e3);
        const std::vector<PdRecord> recs = decode(r.renderPulses(d));
        ASSERT_FALSE(recs.empty());
        for (const PdRecord& p : recs) {
            EXPECT_NEAR(centreKhz(p, d), 2437000, 160);
            EXPECT_GE(bandwidthKhz(p, d) * 1e3, hi - lo) << "all it visits";
            EXPECT_LE(bandwidthKhz(p, d) * 1e3, 2 * c.deviationHz + 2 * 156.25e3);
            EXPECT_LT(bandwidthKhz(p, d), c.bwKhz) << "not its occupied width";
        }
    }
}

TEST(ScenePulseTest, ASweptEmitterIsReportedTwoBinsARecord) {
    const Scene scene = SceneParser::parse("noise -166\nemitter burst freq=2437 power=-50 duty=50 period=10000 sweep=20\n", "s.scene");
    SceneRenderer r(scene);
    const SceneDwell d = dwellAt(0, 200000);  // the first 5 ms on-time: 20 MHz upwards
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    ASSERT_EQ(recs.size(), 64u);  // 128 bins of 156.25 kHz, two a record
    for (size_t k = 0; k < recs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recs[k].pkL, recs[k].pkR);  // a tone: one bin
        EXPECT_NEAR(recs[k].pkL, binOf(2427e6, d) + 1 + 2 * int(k), 1);
        EXPECT_NEAR(double(recs[k].startTick), 3125.0 * k, 64.0);
        EXPECT_NEAR(peakQ7(recs[k], d), -50 * 128, 32);
    }
    EXPECT_THROW(SceneParser::parse("emitter burst freq=2437 power=-50 sweep=20\n", "x.scene"), SceneError);
}

// A jammer sweeping 80 MHz every 100 us crosses a frame's 33 bins of the 40 MHz span in each
// 6.4 us transform frame: one record a frame, smeared across what it crossed, at most one record
// per frame of the dwell (two bins a record would be thousands of records, past the buffer).
TEST(ScenePulseTest, AFastSweepIsReportedOneTransformFrameARecord) {
    const Scene scene = SceneParser::parse("noise -166\nemitter jammer freq=2437 power=-45 sweep=80 period=100\n", "j.scene");
    SceneRenderer r(scene);
    const SceneDwell d = dwellAt(0, 800000);  // 20 ms: 200 sweeps
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    ASSERT_GE(recs.size(), 200u * 6);
    EXPECT_LE(recs.size(), 800000u / 256);
    size_t full = 0;
    for (const PdRecord& p : recs) {
        EXPECT_LE(p.pkR - p.pkL, 34);
        full += p.pkR - p.pkL >= 31;
    }
    EXPECT_GE(full, recs.size() * 3 / 4);  // all but the pieces at the band's edges
    // Each sweep goes upwards through the span.
    EXPECT_GT(recs[1].pkL, recs[0].pkL);
    // A sweep's last, shorter frame stays within the sweep: nothing of a 30 MHz sweep reaches
    // past its top (a dwell beside it must not see it).
    const Scene narrow = SceneParser::parse("noise -166\nemitter jammer freq=2432 power=-45 sweep=30 period=30\n", "n.scene");
    const std::vector<PdRecord> top = decode(SceneRenderer(narrow).renderPulses(d));
    ASSERT_FALSE(top.empty());
    for (const PdRecord& p : top)
        EXPECT_LE(p.pkR, binOf(2447e6, d) + 1);
}

TEST(ScenePulseTest, BothRecordKindsFromOneLookAreTheRecordsEachGivesAlone) {
    // The card renders a dwell's receiver events and pulse records together: word for word what
    // each gives on its own, with either left out, threshold set or not, over busy dwells.
    const Scene scene = SceneParser::parse("noise -166\n"
                                           "emitter wifi name=ap freq=2422 bw=18000 power=-48 duty=35 period=2048\n"
                                           "emitter bluetooth name=hs freq=2402 bw=1000 power=-62 duty=60 period=625 hops=2402:1:79\n"
                                           "emitter microwave name=oven freq=2452 bw=12000 power=-40 duty=50 period=20000\n"
                                           "emitter jammer name=j freq=2437 power=-45 sweep=30 period=60\n"
                                           "emitter tone name=cw freq=2431.3 power=-70\n",
                                           "m.scene");
    SceneRenderer r(scene);
    for (uint64_t start : {0ull, 123457ull, 40000000ull})
        for (bool always : {false, true}) {
            SceneDwell d = dwellAt(start, 400000);
            d.rerAlwaysOn = always;
            const std::vector<uint32_t> events = r.renderEvents(d), pulses = r.renderPulses(d);
            ASSERT_FALSE(events.empty());
            ASSERT_FALSE(pulses.empty());
            std::vector<uint32_t> ev{1}, pd{2};
            r.renderRecords(d, &ev, &pd);
            EXPECT_EQ(ev, events) << start << " " << always;
            EXPECT_EQ(pd, pulses) << start << " " << always;
            std::vector<uint32_t> only{3};
            r.renderRecords(d, &only, nullptr);
            EXPECT_EQ(only, events) << start << " " << always;
            r.renderRecords(d, nullptr, &only);
            EXPECT_EQ(only, pulses) << start << " " << always;
        }
}

TEST(ScenePulseTest, AnUnprogrammedThresholdLeavesTheReceiverValidReportingItsLevel) {
    const Scene scene = SceneParser::parse("noise -166\nemitter burst freq=2437 bw=8000 power=-50 duty=50 period=4000\n", "l.scene");
    SceneRenderer r(scene);
    SceneDwell d = dwellAt(0, 400000);
    d.rerAlwaysOn = true;
    const std::vector<Event> ev = decodeEvents(r.renderEvents(d));
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev.front().type, 5u);
    EXPECT_EQ(ev.front().data >> 8, uint32_t(DetectorRecords::gainByte(d)));
    EXPECT_EQ(ev.back().type, 5u);
    EXPECT_EQ(ev[ev.size() - 2].type, 1u);  // receiver A off only at the end
    EXPECT_EQ(ev[ev.size() - 2].tick, 400000u);
    int ons = 0;
    for (const Event& e : ev)
        if (e.type == 12) {
            ++ons;
            const double dbm = (static_cast<int32_t>((e.data >> 8 & 0x3FF) << 22) >> 22) / 4.0;
            const bool on = e.tick % 160000 < 80000;
            EXPECT_NEAR(dbm, on ? -50 : -166 + 10 * std::log10(40e6), 0.5) << e.tick;
        }
    EXPECT_EQ(ons, 5);  // the start, then every change of the burst
}

TEST(ScenePulseTest, Eighty211BurstsSetTheDetectionBitsOfTheirHalf) {
    struct Case {
        double centreMhz, spanMhz;
        uint32_t bits;
    };
    const Case cases[] = {
        {2422, 40, 0x08 | 0x02},  // on the lower channel
        {2402, 40, 0x04 | 0x02},  // on the upper channel
        {2412, 40, 0},            // across the centre: on neither channel
        {2417, 40, 0},            // 5 MHz off the lower channel
        // A 20 MHz span keeps the radio's two detector channels at -+10 MHz: a packet on the
        // span's centre is not decoded (the Wi-Fi analysis takes it), one on a half is.
        {2412, 20, 0},
        {2422, 20, 0x08 | 0x02},
        {2402, 20, 0x04 | 0x02},
    };
    const Scene scene = SceneParser::parse("noise -166\nemitter wifi freq=2412 bw=18000 power=-50 duty=50 period=2000\n", "w.scene");
    SceneRenderer r(scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centreMhz);
        SceneDwell d = dwellAt(0, 160000);
        d.centreHz = c.centreMhz * 1e6;
        d.spanHz = c.spanMhz * 1e6;
        d.decimation = c.spanMhz < 40 ? 2 : 1;
        std::vector<Event> states;
        for (const Event& e : decodeEvents(r.renderEvents(d)))
            if (e.type == 6)
                states.push_back(e);
        if (!c.bits) {
            EXPECT_TRUE(states.empty());
            continue;
        }
        ASSERT_EQ(states.size(), 4u);  // two bursts of 1 ms
        for (size_t k = 0; k < states.size(); ++k) {
            // Each burst starts after its back-off (whole 20 us slots, 800 ticks each).
            const uint64_t on = 80000 * (k / 2) + std::llround(Scene::backoffS(scene.emitters[0], k / 2) * 40e6);
            EXPECT_EQ(states[k].tick, on + (k % 2 ? 40000 : 0) + DetectorRecords::kDetectDelay);
            EXPECT_EQ((states[k].data >> 3) & 0xF, k % 2 ? 0u : c.bits);
        }
    }
}

// Whether another emitter's band overlaps e's with more power per hertz.
bool underStronger(const Scene& scene, const SceneEmitter& e) {
    for (const SceneEmitter& o : scene.emitters) {
        if (&o == &e || !o.hopsHz.empty() || o.bandwidthHz <= 0 || e.bandwidthHz <= 0)
            continue;
        const double overlap = std::min(o.frequencyHz + o.bandwidthHz / 2, e.frequencyHz + e.bandwidthHz / 2) -
                               std::max(o.frequencyHz - o.bandwidthHz / 2, e.frequencyHz - e.bandwidthHz / 2);
        if (overlap > 0 && o.powerDbm - 10 * std::log10(o.bandwidthHz) > e.powerDbm - 10 * std::log10(e.bandwidthHz))
            return true;
    }
    return false;
}

// Records and events of a dwell on each emitter of the default scene: every on-time of the
// emitter starts a record covering its centre (a hop, or a burst under a stronger transmission,
// is covered by that one's), the events frame a valid receiver, and an access point's packets are
// decoded on a detector channel only.
TEST(ScenePulseTest, EveryEmitterOfTheDefaultSceneIsReportedAsItTransmits) {
    const Scene scene = SceneParser::load(SceneParser::defaultScenePath());
    SceneRenderer r(scene);
    for (const SceneEmitter& e : scene.emitters) {
        SCOPED_TRACE(e.name);
        SceneDwell d = dwellAt(40000000, 2400000);  // 60 ms from 1 s
        d.centreHz = e.hopsHz.empty() ? e.frequencyHz : 2441e6;
        if (e.kind == SceneEmitter::Kind::Wifi) {
            d.spanHz = 20e6;
            d.decimation = 2;
        }
        d.rerAlwaysOn = true;
        const std::vector<PdRecord> recs = decode(r.renderPulses(d));
        const std::vector<Event> ev = decodeEvents(r.renderEvents(d));
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(ev.front().type, 5u);
        const auto firstOn = std::find_if(ev.begin(), ev.end(), [](const Event& x) { return x.type == 12; });
        ASSERT_NE(firstOn, ev.end());
        EXPECT_EQ(firstOn->tick, d.startTick & 0x7FFFFFFF);
        const double t0 = d.startTick / 40e6, t1 = (d.startTick + d.ticks) / 40e6;
        int onTimes = 0, seen = 0;
        if (e.periodS > 0 && e.duty < 1) {
            for (double s = e.offsetS + std::floor((t0 - e.offsetS) / e.periodS) * e.periodS; s < t1; s += e.periodS) {
                if (s < t0)
                    continue;
                // An oven's magnetron starts into its on-time, a narrow carrier at its lowest frequency.
                const bool oven = e.kind == SceneEmitter::Kind::Microwave;
                // A Wi-Fi burst waits its back-off into the period.
                const double start = oven ? s + MicrowaveWaveform::burstStart(e.duty * e.periodS)
                                          : s + Scene::backoffS(e, std::llround((s - e.offsetS) / e.periodS));
                const uint64_t on = static_cast<uint64_t>(std::ceil(start * 40e6 - 1e-6));
                const int centre = binOf(oven ? e.frequencyHz + MicrowaveWaveform::sweepHz(0, 1, e.bandwidthHz)
                                              : scene.frequencyAt(e, s + e.duty * e.periodS / 2),
                                         d);
                if (centre < d.pdLowBin || centre > d.pdHighBin)
                    continue;
                ++onTimes;
                // A hop landing inside a stronger transmission is only covered by that one's record.
                const bool masked = !e.hopsHz.empty() || underStronger(scene, e);
                seen += std::any_of(recs.begin(), recs.end(), [&](const PdRecord& p) {
                    const bool atStart = p.startTick <= on + 63 && (masked || p.startTick + 64 > on);
                    return atStart && p.startTick + p.durUnits * 256 + 256 > on && p.nfL <= centre && p.nfR >= centre;
                });
            }
        } else {
            onTimes = seen = std::any_of(recs.begin(), recs.end(), [&](const PdRecord& p) {
                return p.startTick <= d.startTick + 63 && p.pkL <= binOf(e.frequencyHz, d) && p.pkR >= binOf(e.frequencyHz, d);
            });
        }
        EXPECT_GT(onTimes, 0);
        EXPECT_EQ(seen, onTimes);
        if (e.kind == SceneEmitter::Kind::Wifi) {
            // On the span's centre the packets lie between the two detector channels; with the
            // lower channel on them they are decoded as OFDM.
            auto decoded = [](const std::vector<Event>& v) {
                return std::any_of(v.begin(), v.end(), [](const Event& x) { return x.type == 6 && (x.data >> 3 & 0x0A) == 0x0A; });
            };
            EXPECT_FALSE(decoded(ev));
            SceneDwell above = d;
            above.centreHz = e.frequencyHz + 10e6;
            EXPECT_TRUE(decoded(decodeEvents(r.renderEvents(above))));
        }
    }
}

}  // namespace

namespace {

// Where each burst of `e` begins in the dwell's records: a record covering its centre that does
// not continue one before it.
std::vector<uint64_t> burstStarts(const std::vector<PdRecord>& recs, const SceneEmitter& e, const SceneDwell& d) {
    const int centre = binOf(e.frequencyHz, d);
    std::vector<uint64_t> out;
    uint64_t lastEnd = 0;
    for (const PdRecord& p : recs) {
        if (p.nfL > centre || p.nfR < centre)
            continue;
        if (out.empty() || p.startTick > lastEnd + 256)
            out.push_back(p.startTick);
        lastEnd = std::max(lastEnd, p.startTick + p.durUnits * 256 + 256);
    }
    return out;
}

}  // namespace

// An access point contends for the air before each burst: its bursts start a whole number of
// slots (20 us at 2.4 GHz, 9 us at 5 GHz) of 0..CW after its period starts, differently from one
// period to the next, and each ends within its period. With cw=0 it keeps strict time.
TEST(ScenePulseTest, WifiBurstsStartAfterARandomBackoffWithinTheirPeriod) {
    struct Case {
        const char* scene;
        double centreHz, slotS;
        int cw;
    } cases[] = {
        {"seed 5\nemitter wifi freq=2437 bw=18000 power=-55 duty=25 period=2048 offset=300\n", 2437e6, 20e-6, 15},
        {"seed 5\nemitter wifi freq=5180 bw=18000 power=-55 duty=10 period=1000 offset=40 cw=63\n", 5180e6, 9e-6, 63},
        {"seed 5\nemitter wifi freq=2437 bw=18000 power=-55 duty=25 period=2048 offset=300 cw=0\n", 2437e6, 20e-6, 0},
        // Little room after the burst: the back-off shrinks to what fits (2 slots).
        {"seed 5\nemitter wifi freq=2437 bw=18000 power=-55 duty=95 period=1000 cw=31\n", 2437e6, 20e-6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const Scene scene = SceneParser::parse(c.scene, "backoff.scene");
        const SceneEmitter& e = scene.emitters.front();
        SceneRenderer r(scene);
        SceneDwell d = dwellAt(40000000, 2400000);  // 60 ms from 1 s
        d.centreHz = c.centreHz;
        d.spanHz = 20e6;
        d.decimation = 2;
        d.rerAlwaysOn = true;
        const std::vector<PdRecord> recs = decode(r.renderPulses(d));
        const std::vector<uint64_t> starts = burstStarts(recs, e, d);
        ASSERT_GT(starts.size(), 20u);
        std::set<long> slotsSeen;
        for (size_t i = 1; i < starts.size(); ++i) {  // the first may be cut by the dwell's start
            const double t = starts[i] / 40e6;
            const double periodStart = e.offsetS + std::floor((t - e.offsetS + 2e-6) / e.periodS) * e.periodS;
            const double into = t - periodStart;  // record starts are 64 ticks (1.6 us) apart
            const long slots = std::lround(into / c.slotS);
            EXPECT_NEAR(into, slots * c.slotS, 2e-6) << "burst " << i;
            EXPECT_GE(slots, 0);
            EXPECT_LE(slots, c.cw);
            EXPECT_LE(into + e.duty * e.periodS, e.periodS + 2e-6) << "burst " << i << " runs past its period";
            slotsSeen.insert(slots);
        }
        if (c.cw == 0)
            EXPECT_EQ(slotsSeen.size(), 1u);
        else
            EXPECT_GE(slotsSeen.size(), std::min<size_t>(c.cw + 1, 6)) << "the back-off hardly varies";
    }
}

// Two access points with one period drift apart burst by burst, as their back-offs are their own.
TEST(ScenePulseTest, TwoAccessPointsWithOnePeriodDoNotStayAligned) {
    const Scene scene = SceneParser::parse("seed 11\n"
                                           "emitter wifi freq=2427 bw=16000 power=-55 duty=20 period=2048 offset=100\n"
                                           "emitter wifi freq=2447 bw=16000 power=-55 duty=20 period=2048 offset=100\n",
                                           "two-aps.scene");
    SceneRenderer r(scene);
    SceneDwell d = dwellAt(40000000, 2400000);
    d.rerAlwaysOn = true;
    const std::vector<PdRecord> recs = decode(r.renderPulses(d));
    const std::vector<uint64_t> a = burstStarts(recs, scene.emitters[0], d), b = burstStarts(recs, scene.emitters[1], d);
    ASSERT_GT(a.size(), 20u);
    // Each burst paired with the other's of the same period: their distance in 20 us slots.
    auto periodOf = [&](uint64_t tick) { return std::llround(std::floor((tick / 40e6 - 100e-6 + 2e-6) / 2048e-6)); };
    std::map<long long, uint64_t> ofB;
    for (uint64_t t : b)
        ofB[periodOf(t)] = t;
    std::set<int64_t> gaps;
    for (uint64_t t : a)
        if (auto it = ofB.find(periodOf(t)); it != ofB.end())
            gaps.insert(std::llround((int64_t(it->second) - int64_t(t)) / 800.0));
    EXPECT_GE(gaps.size(), 6u);
}

namespace {

// Each detector bin's power in what the card renders for a dwell: the snapshot samples through
// the chip's own transform (256 points, Hann window), summed, in mW at the gain the AGC takes.
std::vector<double> renderedBins(const SceneRenderer& r, SceneDwell d) {
    constexpr int n = 256;
    const uint32_t samples = static_cast<uint32_t>(uint64_t(d.ticks) / d.decimation) / n * n;
    d.agcStepDb = r.agcStepDb(d);
    const std::vector<IqSample> iq = r.renderIq(d, 0, samples);
    const double mwPerLsb2 = std::pow(10.0, SceneRenderer::iqFullScaleDbm(d) / 10.0) / (32767.0 * 32767.0);
    fftw_complex* x = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_ESTIMATE);
    std::vector<double> bins(256);
    for (uint32_t f = 0; f + n <= samples; f += n) {
        for (int k = 0; k < n; ++k) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / n);
            x[k][0] = iq[f + k].i * w;
            x[k][1] = iq[f + k].q * w;
        }
        fftw_execute(plan);
        for (int k = 0; k < n; ++k)
            bins[(k + n / 2) % n] += (x[k][0] * x[k][0] + x[k][1] * x[k][1]) * mwPerLsb2;  // chip bin 128 at the centre
    }
    fftw_destroy_plan(plan);
    fftw_free(x);
    return bins;
}

// The 10 dB width, in bins, of the rendered signal as a receiver measures it within the
// detection span: about its strongest bin, the outermost bins within 10 dB of it, over the bins
// that stand 10 dB above the noise floor (a two-tone FSK whose tones are joined by its sidebands
// is one signal as wide as both; tones with only noise between them are two).
int renderedWidthBins(const std::vector<double>& bins, double noiseBin, const SceneDwell& d) {
    const auto first = bins.begin() + d.pdLowBin, last = bins.begin() + d.pdHighBin + 1;
    const int top = static_cast<int>(std::max_element(first, last) - bins.begin());
    auto heard = [&](int b) { return b >= d.pdLowBin && b <= d.pdHighBin && bins[b] >= noiseBin * 10; };
    int lo = top, hi = top;
    for (int b = top - 1; heard(b); --b)
        if (bins[b] >= bins[top] / 10)
            lo = b;
    for (int b = top + 1; heard(b); ++b)
        if (bins[b] >= bins[top] / 10)
            hi = b;
    return hi - lo + 1;
}

}  // namespace

// Whatever width a scene declares, the detector's records span the bins in which the rendered
// signal stands within 10 dB of its peak: the width comes from the signal the card renders.
TEST(ScenePulseTest, RecordWidthsAreTheRenderedSignalsWhateverTheSceneDeclares) {
    const char* kinds[] = {
        "tone",
        "burst duty=50 period=2000",
        "wifi duty=50 period=2000",
        "bluetooth duty=60 period=625",
        "zigbee duty=20 period=5000",
        "radar duty=0.5 period=1000",
        "dect duty=7.29 period=10000",
        "fh duty=20 period=5000",
        "controller duty=8 period=4000",
        "canopy duty=50 period=2000",
        "wimax duty=50 period=5000",
    };
    const char* widths[] = {"", " bw=400", " bw=1000", " bw=5000", " bw=18000"};
    const Scene quietScene = SceneParser::parse("seed 3\nnoise -174\n", "quiet.scene");
    const SceneRenderer silence(quietScene);
    for (const char* kind : kinds)
        for (const char* width : widths) {
            const std::string line = std::string("emitter ") + kind + " freq=2437.5 power=-40" + width;
            SCOPED_TRACE(line);
            const Scene scene = SceneParser::parse("seed 3\nnoise -174\n" + line + "\n", "w.scene");
            SceneRenderer r(scene);
            SceneDwell d = dwellAt(0, 400000);
            d.spanHz = 20e6;
            d.decimation = 2;
            const std::vector<double> quiet = renderedBins(silence, d);
            const int rendered = renderedWidthBins(renderedBins(r, d), std::accumulate(quiet.begin(), quiet.end(), 0.0) / quiet.size(), d);
            // The strongest records (its skirts far out may make weaker records of their own).
            const std::vector<PdRecord> records = decode(r.renderPulses(d));
            ASSERT_FALSE(records.empty());
            const int16_t strongest = std::max_element(records.begin(), records.end(), [](const PdRecord& a, const PdRecord& b) { return a.peak < b.peak; })->peak;
            std::vector<int> runs;
            for (const PdRecord& rec : records)
                if (rec.peak >= strongest - 3 * 128)
                    runs.push_back(rec.nfR - rec.nfL - 1);  // the edges are the noise bins beside the run
            std::sort(runs.begin(), runs.end());
            const int recorded = runs[runs.size() / 2];
            EXPECT_LE(std::abs(recorded - rendered), std::max(1.0, 0.25 * rendered)) << "records " << recorded << " bins, rendered " << rendered;
        }
}

// A transmission 10 dB over the noise in its own band is heard whole: its strongest record spans
// most of its 10 dB width and carries its power, at both rates (a detector at the level its edges
// are drawn at would see only its top, in narrow pieces some 6 dB too weak).
TEST(ScenePulseTest, ASignalTenDbOverTheNoiseInItsOwnBandShowsItsWidthAndPower) {
    struct Case {
        const char* kind;
        double bwHz;
    };
    const Case cases[] = {
        {"zigbee duty=20 period=5000", 2e6},       {"wimax duty=50 period=5000", 9.2e6},
        {"burst duty=50 period=2000", 1e6},        {"bluetooth duty=60 period=625", 1e6},
        {"dect duty=7.29 period=10000", 1.728e6},  {"fh duty=20 period=5000", 1e6},
    };
    for (const Case& c : cases)
        for (const double span : {20e6, 40e6}) {
            const double dbm = -166 + 10 * std::log10(c.bwHz) + 10;
            const std::string line = std::string("emitter ") + c.kind + " freq=2437.5 power=" + std::to_string(dbm) + " bw=" + std::to_string(c.bwHz / 1e3);
            SCOPED_TRACE(line + " at " + std::to_string(span / 1e6) + " MHz");
            const Scene scene = SceneParser::parse("seed 5\nnoise -166\n" + line + "\n", "weak.scene");
            SceneDwell d = dwellAt(0, 400000);
            d.spanHz = span;
            d.decimation = span < 40e6 ? 2 : 1;
            const std::vector<PdRecord> records = decode(SceneRenderer(scene).renderPulses(d));
            ASSERT_FALSE(records.empty());
            const PdRecord& top = *std::max_element(records.begin(), records.end(), [](const PdRecord& a, const PdRecord& b) { return a.peak < b.peak; });
            const double widthHz = EmitterSpectrum::of(scene.emitters[0], span)->widthHz(10, span / 256);
            EXPECT_GE((top.nfR - top.nfL - 1) * span / 256, 0.75 * widthHz);
            EXPECT_NEAR(peakQ7(top, d) / 128.0, dbm, 1.5);
        }
}

// The 802.11 detectors decode what is on the air, not what the scene calls it: noise in an access
// point's channel is no packet, an OFDM burst with the legacy preamble is one, whatever its kind.
TEST(ScenePulseTest, Eighty211DetectionComesFromThePreambleOnTheAir) {
    struct Case {
        const char* emitter;
        uint32_t bits;
    };
    const Case cases[] = {
        {"wifi bw=18000 mod=noise", 0},
        {"wifi bw=18000", 0x08 | 0x02},
        {"burst bw=18000 mod=ofdm", 0x08 | 0x02},
        {"tone", 0},
        {"bluetooth bw=1000", 0},
        {"wimax bw=10000", 0},
        {"canopy bw=10000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emitter);
        const Scene scene = SceneParser::parse(std::string("noise -166\nemitter ") + c.emitter + " freq=2402 power=-50 duty=50 period=2000 offset=100\n", "w.scene");
        SceneRenderer r(scene);
        SceneDwell d = dwellAt(0, 160000);
        d.centreHz = 2412e6;  // the lower detector sits on 2402 MHz
        d.spanHz = 20e6;
        d.decimation = 2;
        uint32_t seen = 0;
        int detections = 0;
        for (const Event& e : decodeEvents(r.renderEvents(d)))
            if (e.type == 6 && (e.data >> 3)) {
                seen |= (e.data >> 3) & 0xF;
                ++detections;
            }
        EXPECT_EQ(seen, c.bits);
        EXPECT_EQ(detections, c.bits ? 2 : 0);  // each of the two packets of the dwell
    }
}

// A fixed-wireless sender's skirts fall away as a filtered transmitter's do: no record lies more
// than a few megahertz beyond its tones, at either rate, wherever its frames fall in the dwell
// (its symbol-rate sinc once put 5-7 MHz wide records 15 MHz away, where nothing transmits).
// Its modulation's first lines, some 55 dB under the tones, stand over the detector's threshold.
TEST(ScenePulseTest, AFixedWirelessSenderGivesNoRecordsFarBeyondItsTones) {
    const Scene scene = SceneParser::parse("seed 2601\nnoise -166\n"
                                           "emitter canopy name=ap freq=2422 bw=10000 power=-50 duty=20 period=2500\n",
                                           "canopy.scene");
    SceneRenderer r(scene);
    size_t seen = 0;
    for (double span : {40e6, 20e6})
        for (double centre : {2407e6, 2422e6, 2434e6, 2448e6}) {
            SceneDwell d = dwellAt(0, 200000);
            d.spanHz = span;
            d.decimation = span < 40e6 ? 2 : 1;
            d.centreHz = centre;
            const std::vector<PdRecord> records = decode(r.renderPulses(d));
            seen += records.size();
            for (const PdRecord& rec : records)
                EXPECT_LE(std::abs(centreKhz(rec, d) - 2422e3), 5000 + 7000) << span << " " << centre << ": " << centreKhz(rec, d) << " kHz";
        }
    EXPECT_GE(seen, 8u);  // its frames are seen
}

// A fixed-wireless sender's records show each burst as its samples carry it: a two-tone frame as
// one record across both tones, a one-peak burst as its two tones apart, the dominant one on the
// side its samples have it. (Drawn from one averaged spectrum, every burst of a sender once came
// out alike, however its samples were keyed.)
TEST(ScenePulseTest, AFixedWirelessSendersRecordsTakeEachBurstsOwnForm) {
    const Scene scene = SceneParser::parse("seed 2602\nnoise -166\n"
                                           "emitter canopy name=ap freq=2437 bw=10000 power=-50 duty=20 period=2500 onepeak=50\n",
                                           "canopy.scene");
    SceneRenderer r(scene);
    constexpr int n = 256;
    fftw_complex* x = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_ESTIMATE);
    // The power near each tone (+-5 MHz, bins 160 and 96 of 256 at 40 Msample/s) over 400 us.
    auto tones = [&](const SceneDwell& d, uint64_t on, double* upper, double* lower) {
        const std::vector<IqSample> iq = r.renderIq(d, static_cast<uint32_t>(on - d.startTick) + 400, 64 * n);
        *upper = *lower = 0;
        for (size_t f = 0; f + n <= iq.size(); f += n) {
            for (int k = 0; k < n; ++k) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / n);
                x[k][0] = iq[f + k].i * w;
                x[k][1] = iq[f + k].q * w;
            }
            fftw_execute(plan);
            for (int k = -2; k <= 2; ++k) {
                const int u = (32 + k + n) % n, l = (-32 + k + n) % n;
                *upper += x[u][0] * x[u][0] + x[u][1] * x[u][1];
                *lower += x[l][0] * x[l][0] + x[l][1] * x[l][1];
            }
        }
    };
    int twoTone = 0, onePeak = 0;
    for (uint64_t dwell = 0; dwell < 6; ++dwell) {
        const SceneDwell d = dwellAt(40000 + dwell * 400000, 400000);
        const std::vector<PdRecord> records = decode(r.renderPulses(d));
        for (uint64_t on = (d.startTick / 100000 + 1) * 100000; on + 20000 <= d.startTick + d.ticks; on += 100000) {
            SCOPED_TRACE(testing::Message() << "burst at tick " << on);
            double upper = 0, lower = 0;
            tones(d, on, &upper, &lower);
            const double db = 10 * std::log10(upper / lower);
            std::vector<PdRecord> burst;
            for (const PdRecord& rec : records)
                if (rec.startTick + 128 >= on && rec.startTick <= on + 128)
                    burst.push_back(rec);
            ASSERT_FALSE(burst.empty());
            const auto widest = std::max_element(burst.begin(), burst.end(), [&](const PdRecord& a, const PdRecord& b) {
                return bandwidthKhz(a, d) < bandwidthKhz(b, d);
            });
            if (std::abs(db) < 3) {
                ++twoTone;
                EXPECT_GE(bandwidthKhz(*widest, d), 9000) << "a two-tone frame";
                continue;
            }
            ASSERT_GT(std::abs(db), 6) << "neither form: " << db << " dB";
            ++onePeak;
            EXPECT_LT(bandwidthKhz(*widest, d), 1000) << "a one-peak burst";
            const auto strongest = std::max_element(burst.begin(), burst.end(), [](const PdRecord& a, const PdRecord& b) {
                return a.peak < b.peak;
            });
            EXPECT_NEAR(centreKhz(*strongest, d), db > 0 ? 2442000 : 2432000, 300);
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(x);
    EXPECT_GE(twoTone, 4);
    EXPECT_GE(onePeak, 4);
}
