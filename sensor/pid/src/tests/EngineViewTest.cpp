// What the detector reads of an engine dwell and what it leaves there.

#include <gtest/gtest.h>

#include <cmath>

#include "sensor/pid/src/pd_engine.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"

namespace {

// An engine dwell with its radio, schedule, events and spurs in one object. The constructor stores
// pointers to its own members, so a copy would still point into the object it was copied from.
struct EngineDwell {
    smc0dwell_t d{};
    smc1reg_t radio{};
    halsStSched_t sched{};
    halsStResult_t result[600]{};
    halsRerEvent_t events[3]{};
    smc1regSpur_t spurs[4] = {{2437000 + 3125, -4000}, {2437000 - 1563, -3000}, {2437000 + 25000, -2000}, {2437000, 0}};
    EngineDwell() {
        radio.SampleRate = 160;
        d.radio = &radio;
        d.Nr = 42;
        d.Start = 5000000;
        d.DwellTime = 800000;
        d.CF = 2437000;
        d.BW = 40000;
        d.PowOffset = 7168;
        d.DecRate = 1;
        d.pdLBE = 10;
        d.pdRBE = 240;
        d.pdOff = 12;
        d.Spurs = spurs;
        d.nSpurs = 4;
        d.Buf.Data[2].Len = 4800;
        d.Rer.Events = events;
        d.Rer.nEvents = 3;
        // The events start 256 ticks after Start and last 256 ticks less than DwellTime, so a test
        // can tell which pair of values the view took.
        d.Rer.BaseTime = 5000256;
        d.Rer.DwellTime = 799744;
        d.Flags = smc1sched_flag_Stats | smc1sched_flag_PD | smc1sched_flag_RER;
        sched.BinsPerDwell = 185;
        sched.LastBin = 599;
        sched.Result = result;
        for (auto& r : result)
            r.Level = -9000;
        d.St.Sched = &sched;
        d.St.FirstBin = 100;
    }
};

TEST(EngineViewTest, TheViewTakesTheEventsBaseTheSpursAsBinsAndTheQuietestBin) {
    EngineDwell e;
    e.result[150].Level = -14976;  // the quietest bin of the dwell
    // Index 99 lies just before FirstBin; were it included, the noise level would be -12832 and
    // not the expected -7808.
    e.result[99].Level = -20000;   // outside it
    pdDwell_t v;
    pdEngineView(&e.d, &v);
    EXPECT_EQ(v.Owner, &e.d);
    EXPECT_EQ(v.Nr, 42u);
    EXPECT_EQ(v.Tstmp, 5000256u);
    EXPECT_EQ(v.DwellTime, 799744);
    EXPECT_EQ(v.pdOff, 12);
    EXPECT_EQ(v.Span, 40000);
    EXPECT_EQ(v.RateByte, 160);
    EXPECT_EQ(v.NoiseLvl, -14976 + 7168);
    EXPECT_EQ(v.LevelOffset, 7168);
    EXPECT_EQ(v.PdBytes, 4800u);
    EXPECT_EQ(v.PdData, &e.d.Buf.Data[2]);
    EXPECT_EQ(v.nRer, 3);
    // Spurs 3125 kHz above and 1563 kHz below the centre sit 20 bins above and 10 below; one
    // 25 MHz away lies outside the span; the centre counts as bin 128.
    ASSERT_EQ(v.nSpurs, 3);
    // A bin is 40000 / 256 = 156.25 kHz wide: 3125 kHz is 20 bins, giving 128 + 20. The 25 MHz
    // spur would land on 288, past the last bin, 255.
    EXPECT_EQ(v.SpurBin[0], 148);
    EXPECT_EQ(v.SpurLvl[0], -4000 + 7168);
    EXPECT_EQ(v.SpurBin[1], 118);
    EXPECT_EQ(v.SpurBin[2], 128);
}

TEST(EngineViewTest, WithoutStatisticsOrEventsTheViewFallsBackToTheDwellAndTheThermalFloor) {
    EngineDwell e;
    // Clears the statistics and event flags together, so both fallbacks are exercised by one view.
    e.d.Flags = smc1sched_flag_PD;
    e.d.Rer.nEvents = 0;
    pdDwell_t v;
    pdEngineView(&e.d, &v);
    EXPECT_EQ(v.Tstmp, 5000000u);
    EXPECT_EQ(v.DwellTime, 800000);
    EXPECT_EQ(v.Rer, nullptr);
    const double floorDbm = -166 + 10 * std::log10(40e6 / 256);
    // The floor for a 156.25 kHz bin is about -114.06 dBm. The tolerance of 0.01 dB is slightly
    // more than one level step of 1/128 dB, leaving room for rounding.
    EXPECT_NEAR((v.NoiseLvl - 7168) / 128.0, floorDbm, 0.01);
}

TEST(EngineViewTest, ResultsGoBackToTheDwell) {
    EngineDwell e;
    pdPulse_t pulses[3]{};
    pdDwell_t v;
    pdEngineView(&e.d, &v);
    // Pulses starts one element behind PulseBlk, so handing back the block instead of the list
    // would fail the pointer check.
    v.Pulses = pulses + 1;
    v.nPulses = 2;
    v.PulseBlk = &pulses[0];
    v.nRecords = 300;
    v.WideBusy = 1;
    pdEngineResult(v, &e.d);
    EXPECT_EQ(e.d.Pulses, pulses + 1);
    EXPECT_EQ(e.d.nPulses, 2);
    EXPECT_EQ(e.d.nPD, 300);
    EXPECT_EQ(e.d.pdWideBusy, 1);
}

}  // namespace
