// The GC classifiers' bookkeeping on built dwells: waveform transmitters from pulses that fill
// the dwell (up count, wide pulses, jammer cover, time-outs, band marking), the oven transmitter
// from analysis results, and the oven analysis' priorities.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/pwa/gc/src/gc_mic.h"
#include "sensor/src/smc/smc0_dwell.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kMs = 40000;

class GcClassifyTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.gc = gcKind(gcCreate());
        return k;
    }
    void SetUp() override
    {
        ClassFixture::SetUp();
        pulses.reserve(64);
    }

    // A 20 ms dwell of 20 MHz at `cf` kHz holding the pulses added since the last one.
    smc0dwell_t& dwell(uint32_t cf, uint64_t start)
    {
        dwells.emplace_back();
        smc0dwell_t& d = dwells.back();
        std::memset(&d, 0, sizeof d);
        d.CF = cf;
        d.BW = 20000;
        d.Start = start;
        d.DwellTime = static_cast<uint32_t>(20 * kMs);
        d.pdLBE = 128 - 120;
        d.pdRBE = 128 + 120;
        d.Flags = 0x40;
        return d;
    }
    // A pulse that fills the dwell (flags 0x30).
    pdPulse_t& fill(smc0dwell_t& d, int32_t cf, int32_t bw, int32_t lo = 0, int32_t hi = 0)
    {
        pulses.emplace_back();
        pdPulse_t& p = pulses.back();
        std::memset(&p, 0, sizeof p);
        p.Tstmp = d.Start;
        p.Dur = d.DwellTime;
        p.CF = cf;
        p.BW = bw;
        p.FreqLo = lo ? lo : cf - bw / 2;
        p.FreqHi = hi ? hi : cf + bw / 2;
        p.Flags = 0x30;
        p.PwrAvg = p.PwrPk = -50 * 128;
        p.Dwell = &d;
        return p;
    }
    void run(smc0dwell_t& d, pdPulse_t* first, int n)
    {
        d.Pulses = first;
        d.nPulses = n;
        gcDwell(gcCtx(), &d);
    }
    std::vector<class_inst_t*> instances(int32_t tmpl)
    {
        std::vector<class_inst_t*> v;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == tmpl)
                v.push_back(i);
        return v;
    }
    std::vector<pdPulse_t> pulses;
    std::vector<smc0dwell_t> dwells = std::vector<smc0dwell_t>();
};

TEST_F(GcClassifyTest, AContinuousSignalGoesUpOnItsThirdDwellAndItsBandIsMarked)
{
    dwells.reserve(64);
    for (int n = 0; n < 3; n++) {
        smc0dwell_t& d = dwell(2440000, (n + 1) * 100 * kMs);
        pdPulse_t& p = fill(d, 2441000 + 100 * n, 1000);
        run(d, &p, 1);
        std::vector<class_inst_t*> w = instances(GC_TMPL_WFORM);
        ASSERT_EQ(w.size(), 1u) << n;
        EXPECT_EQ(w[0]->nHits, n + 1);
        EXPECT_EQ(w[0]->State, n < 2 ? class_inst_Candidate : class_inst_Up) << n;
        EXPECT_EQ(p.Xmit != nullptr, n == 2) << n;
    }
    class_inst_t* w = instances(GC_TMPL_WFORM)[0];
    EXPECT_TRUE(w->class_xmit.evtState & class_evt_need_up);
    // An up waveform marks the dwell's pulses inside its band (width + 1 MHz each side); a pulse
    // 2 MHz off stays for the other classifiers.
    smc0dwell_t& d = dwell(2440000, 400 * kMs);
    pdPulse_t& own = fill(d, 2441100, 1000);
    pulses.emplace_back();
    pdPulse_t& inBand = pulses.back();
    std::memset(&inBand, 0, sizeof inBand);
    inBand.CF = 2441600;
    inBand.BW = 300;
    inBand.Dwell = &d;
    pulses.emplace_back();
    pdPulse_t& beside = pulses.back();
    std::memset(&beside, 0, sizeof beside);
    beside.CF = 2443200;
    beside.BW = 300;
    beside.Dwell = &d;
    run(d, &own, 3);
    EXPECT_EQ(inBand.TmplId, GC_TMPL_WFORM);
    EXPECT_EQ(beside.TmplId, 0);
    EXPECT_EQ(own.Xmit, &w->class_xmit);
}

TEST_F(GcClassifyTest, AWideSecondPulseDoesNotCountAHit)
{
    dwells.reserve(8);
    struct Case {
        const char* what;
        int32_t secondBw;
        uint16_t hits;
    } cases[] = {{"wide", 8000, 1}, {"narrow", 1000, 2}};
    for (const Case& c : cases) {
        for (class_inst_t* i = pmac_InstFirst(*framework); i;)
            i = pmac_InstDrop(*framework, i);
        smc0dwell_t& d1 = dwell(2440000, 100 * kMs);
        pdPulse_t& a = fill(d1, 2441000, 1000);
        run(d1, &a, 1);
        smc0dwell_t& d2 = dwell(2440000, 200 * kMs);
        pdPulse_t& b = fill(d2, 2441000, c.secondBw, 2441000 - 6000, 2441000 + 6000);
        run(d2, &b, 1);
        std::vector<class_inst_t*> w = instances(GC_TMPL_WFORM);
        ASSERT_EQ(w.size(), 1u) << c.what;
        EXPECT_EQ(w[0]->nHits, c.hits) << c.what;
    }
}

TEST_F(GcClassifyTest, AWidePulseUnderAnUpJammerIsIgnored)
{
    dwells.reserve(4);
    class_inst_t* jam = make(19, class_inst_Up);
    jam->minFreq = 2430000;
    jam->maxFreq = 2450000;
    smc0dwell_t& d = dwell(2440000, 100 * kMs);
    pdPulse_t& p = fill(d, 2440000, 10000);
    run(d, &p, 1);
    EXPECT_TRUE(instances(GC_TMPL_WFORM).empty());
    // Narrower than 10 MHz, the jammer does not cover it.
    smc0dwell_t& d2 = dwell(2440000, 200 * kMs);
    pdPulse_t& q = fill(d2, 2440000, 9999);
    run(d2, &q, 1);
    EXPECT_EQ(instances(GC_TMPL_WFORM).size(), 1u);
}

TEST_F(GcClassifyTest, PiecesOfAnUpOvensSwingMakeNoWaveform)
{
    // An oven carrier swinging from 2450 MHz to 2454 MHz, each burst drifting by up to 0.3 MHz:
    // on a 20 ms dwell the detector joins its passes near the top of the swing, across the
    // magnetron's silence, into one narrow pulse that fills the dwell. Three such dwells made a
    // waveform device Up before the oven explained them. Its course is what its last bursts
    // reached, 2449.8-2454.3 MHz here.
    dwells.reserve(32);
    struct Case {
        const char* what;
        int ovenState;  // -1: no oven
        int32_t cf;
        bool up;
    } cases[] = {{"no oven", -1, 2453373, true},
                 {"pending oven", class_inst_Candidate, 2453373, true},
                 {"up oven", class_inst_Up, 2453373, false},
                 {"up oven, at its lower end", class_inst_Up, 2450050, false},
                 {"up oven, at the top of a burst drifting up", class_inst_Up, 2453950, false},
                 {"up oven, beyond its course", class_inst_Up, 2454800, true}};
    uint64_t t = 100 * kMs;
    for (const Case& c : cases) {
        for (class_inst_t* i = pmac_InstFirst(*framework); i;)
            i = pmac_InstDrop(*framework, i);
        if (c.ovenState >= 0) {
            class_inst_t* mwo = make(GC_TMPL_MWO, static_cast<uint32_t>(c.ovenState));
            // Three bursts measured: lowest to highest frequency each reached.
            gcMwoData_t m{};
            const uint32_t bursts[3][2] = {{2449800, 2454000}, {2450100, 2454300}, {2449900, 2454100}};
            for (const auto& b : bursts) {
                m.centre[m.count] = (b[0] + b[1]) / 2;
                m.span[m.count++] = b[1] - b[0];
            }
            *class_InstData<gcMwoData_t>(mwo) = m;
        }
        for (int n = 0; n < 3; n++, t += 100 * kMs) {
            smc0dwell_t& d = dwell(2452000, t);
            pdPulse_t& p = fill(d, c.cf + 50 * n, 469);
            run(d, &p, 1);
        }
        std::vector<class_inst_t*> w = instances(GC_TMPL_WFORM);
        EXPECT_EQ(w.size(), c.up ? 1u : 0u) << c.what;
        if (c.up && !w.empty())
            EXPECT_EQ(w[0]->State, class_inst_Up) << c.what;
    }
}

TEST_F(GcClassifyTest, AnUpWaveformGoesDownAfterSixteenDwellsWithoutIt)
{
    dwells.reserve(32);
    uint64_t t = 100 * kMs;
    for (int n = 0; n < 3; n++, t += 100 * kMs) {
        smc0dwell_t& d = dwell(2440000, t);
        pdPulse_t& p = fill(d, 2441000, 1000);
        run(d, &p, 1);
    }
    class_inst_t* w = instances(GC_TMPL_WFORM)[0];
    ASSERT_EQ(w->State, class_inst_Up);
    for (int n = 0; n < 16; n++, t += 100 * kMs) {
        smc0dwell_t& d = dwell(2440000, t);
        run(d, nullptr, 0);
        EXPECT_EQ(w->State, n < 15 ? class_inst_Up : class_inst_Leaving) << n;
    }
    EXPECT_TRUE(w->class_xmit.evtState & class_evt_need_down);
}

TEST_F(GcClassifyTest, AVideoSenderMarksOnlyPulsesStrictlyInsideItsBand)
{
    dwells.reserve(4);
    class_inst_t* v = make(GC_TMPL_VIDEO, class_inst_Up);
    v->CF = 2440000;
    v->BW = 6000;
    v->class_xmit.LastSeen = 100 * kMs;
    smc0dwell_t& d = dwell(2440000, 100 * kMs);
    pulses.resize(3);
    const int32_t cfs[3] = {2447000, 2446999, 2433001};
    for (int i = 0; i < 3; i++) {
        std::memset(&pulses[i], 0, sizeof(pdPulse_t));
        pulses[i].CF = cfs[i];
        pulses[i].BW = 200;
        pulses[i].Dwell = &d;
    }
    run(d, pulses.data(), 3);
    EXPECT_EQ(pulses[0].TmplId, 0);
    EXPECT_EQ(pulses[1].TmplId, GC_TMPL_VIDEO);
    EXPECT_EQ(pulses[2].TmplId, GC_TMPL_VIDEO);
}

TEST_F(GcClassifyTest, EightOvenDetectionsMakeItUpAndAFailedAnalysisCountsNone)
{
    dwells.reserve(4);
    smc0dwell_t& d = dwell(2450000, 100 * kMs);
    pulses.resize(10);
    for (int n = 0; n < 10; n++) {
        pdPulse_t& p = pulses[n];
        std::memset(&p, 0, sizeof p);
        p.Tstmp = (100 + 17 * n) * kMs;
        p.Dur = 6 * kMs;
        p.FreqLo = 2448000 - 100 * n;
        p.FreqHi = 2455000;
        p.Type = 1;
        p.Dwell = &d;
    }
    mwoDone(*framework, engine(), -7, &pulses[0]);
    EXPECT_TRUE(instances(GC_TMPL_MWO).empty());
    for (int n = 1; n <= 8; n++) {
        mwoDone(*framework, engine(), n % 2 ? 1 : 2, &pulses[n]);
        std::vector<class_inst_t*> m = instances(GC_TMPL_MWO);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0]->State, n < 8 ? class_inst_Candidate : class_inst_Up) << n;
    }
    class_inst_t* m = instances(GC_TMPL_MWO)[0];
    EXPECT_EQ(m->LoF, 2448000u - 800);
    EXPECT_EQ(m->HiF, 2455000u);
    // Without a measured carrier the pulses' ranges give the centre.
    EXPECT_NEAR(m->CF, 2451300, 200);
    EXPECT_EQ(m->nPls, 8u);
    // Up: a detection claims its pulse.
    mwoDone(*framework, engine(), 1, &pulses[9]);
    EXPECT_EQ(pulses[9].Xmit, &m->class_xmit);
}

// A magnetron's bursts peak with the mains voltage: whole bursts seen in dwells seconds apart keep
// one phase of a 50 or 60 Hz grid, a grid off its nominal by a little included. Four such make the
// oven up; detections at other times, or too far back for the grid to hold, do not.
TEST_F(GcClassifyTest, BurstsOnOneMainsGridMakeAnOvenUpAtTheFourth)
{
    const double cycle50 = 40e6 / 50, cycle60 = 40e6 / 60;
    auto at = [](double ticks) { return uint64_t(1000 * kMs + std::llround(ticks)); };
    struct Case {
        const char* what;
        std::vector<uint64_t> mids;  // the last one is tested against the others
        bool locked;
    } cases[] = {
        {"50 Hz, dwells 0.8 to 2.4 s apart", {at(0), at(41 * cycle50), at(97 * cycle50), at(160 * cycle50)}, true},
        {"60 Hz running 0.15 % fast, 0.3 ms of jitter",
         {at(0), at(50 * cycle60 / 1.0015 + 12000), at(130 * cycle60 / 1.0015 - 12000), at(250 * cycle60 / 1.0015)},
         true},
        {"three on the grid among stray detections",
         {at(0), at(7 * cycle50 + 300000), at(41 * cycle50), at(55 * cycle50 - 250000), at(97 * cycle50)}, false},
        {"a fourth off the grid by 1 ms", {at(0), at(41 * cycle50), at(97 * cycle50), at(160 * cycle50 + 40000)}, false},
        {"mains 1 % off its nominal", {at(0), at(41 * cycle50 * 1.01), at(97 * cycle50 * 1.01), at(160 * cycle50 * 1.01)}, false},
        {"the first more than 5 s back", {at(0), at(41 * cycle50), at(97 * cycle50), at(260 * cycle50)}, false},
        {"a period between the two mains", {at(0), at(41 * 740000), at(97 * 740000), at(160 * 740000)}, false},
    };
    for (const Case& c : cases) {
        const int n = int(c.mids.size()) - 1;
        EXPECT_EQ(gcMainsLocked(c.mids.data(), n, c.mids[size_t(n)]), c.locked) << c.what;
    }

    // Through the detections: the fourth whole burst on the grid is the one that makes it up.
    dwells.reserve(2);
    smc0dwell_t& d = dwell(2450000, 100 * kMs);
    pulses.resize(4);
    const int cycles[] = {0, 23, 58, 90};
    for (int k = 0; k < 4; k++) {
        pdPulse_t& p = pulses[size_t(k)];
        std::memset(&p, 0, sizeof p);
        p.Tstmp = at(cycles[k] * cycle50) - 4 * kMs;
        p.Dur = 8 * kMs;
        p.FreqLo = 2448000;
        p.FreqHi = 2455000;
        p.Type = 1;
        p.Dwell = &d;
        mwoDone(*framework, engine(), 1, &p, gcMwoTone_t{2450000, 2454000, at(cycles[k] * cycle50)});
        ASSERT_EQ(instances(GC_TMPL_MWO).size(), 1u);
        EXPECT_EQ(instances(GC_TMPL_MWO)[0]->State, k < 3 ? class_inst_Candidate : class_inst_Up) << k;
    }
}

// The range an oven was ever seen over keeps a pulse the detector merged with a neighbour; the
// centre and width reported are its carrier's, as the last tracks measured it.
TEST_F(GcClassifyTest, AnOvensCentreIsItsMeasuredCarrierNotTheWidestRangeSeen)
{
    dwells.reserve(4);
    smc0dwell_t& d = dwell(2450000, 100 * kMs);
    pulses.resize(10);
    for (int n = 0; n < 10; n++) {
        pdPulse_t& p = pulses[n];
        std::memset(&p, 0, sizeof p);
        p.Tstmp = (100 + 17 * n) * kMs;
        p.Dur = 6 * kMs;
        p.FreqLo = n == 9 ? 2430000 : 2452000;  // the last one merged with a sender 20 MHz below
        p.FreqHi = 2458000;
        p.Type = 1;
        p.Dwell = &d;
    }
    for (int n = 0; n < 10; n++) {
        const uint32_t drift = n % 2 ? 300 : 0;  // each burst a little off the last
        // One stray detection, 12 MHz below.
        const uint32_t lo = n == 5 ? 2441000 : 2453000 + drift;
        mwoDone(*framework, engine(), 1, &pulses[n], gcMwoTone_t{lo, lo + 4000});
    }
    std::vector<class_inst_t*> m = instances(GC_TMPL_MWO);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->State, class_inst_Up);
    EXPECT_EQ(m[0]->LoF, 2430000u);
    EXPECT_EQ(m[0]->HiF, 2458000u);
    EXPECT_EQ(m[0]->CF, 2455000u);
    EXPECT_EQ(m[0]->BW, 4000u);
}

// A continuous sender's band keeps its own pieces (cut by the receive window) from the oven
// analysis, not a burst on top of it; a periodic sender's band keeps every pulse away.
TEST_F(GcClassifyTest, AnOvenBurstInsideAContinuousSendersBandIsStillAnalysed)
{
    struct Case {
        int32_t tmpl;
        bool burst;
        int overlap;
    } cases[] = {{GC_TMPL_VIDEO, false, 3}, {GC_TMPL_VIDEO, true, 0}, {GC_TMPL_WFORM, false, 1},
                 {GC_TMPL_WFORM, true, 0},  {18, false, 2},            {18, true, 2}};
    for (const Case& k : cases) {
        class_inst_t* v = make(k.tmpl, class_inst_Up);
        v->minFreq = 2446000;
        v->maxFreq = 2462000;
        EXPECT_EQ(pwaMicOverlap(*framework, 2444000, 2456000, k.burst), k.overlap) << k.tmpl << " " << k.burst;
        EXPECT_EQ(pwaMicOverlap(*framework, 2430000, 2445999, k.burst), 0) << "beside the band: " << k.tmpl;
        pmac_InstDrop(*framework, v);
    }
    // The oven list's choice: a chirp with an end inside the receive window is a burst on top of
    // a video sender, one that fills the window a piece of it.
    class_inst_t* v = make(GC_TMPL_VIDEO, class_inst_Up);
    v->minFreq = 2446000;
    v->maxFreq = 2462000;
    struct Pulse {
        const char* what;
        uint8_t type, flags;
        uint32_t dur;
        bool taken;
    } pulses[] = {
        {"a chirp inside the window", 1, 0x00, 6 * kMs, true},
        {"cut by the window's end", 1, 0x10, 6 * kMs, true},
        {"cut by the window's start", 1, 0x20, 6 * kMs, true},
        {"filling the window", 1, 0x30, 6 * kMs, false},
        {"a plain pulse", 0, 0x00, 6 * kMs, false},
        {"longer than a mains half-cycle", 1, 0x00, 10 * kMs, false},
    };
    for (const Pulse& k : pulses) {
        pdPulse_t p{};
        p.Type = k.type;
        p.Flags = k.flags;
        p.Dur = k.dur;
        p.FreqLo = 2448000;
        p.FreqHi = 2454000;
        EXPECT_EQ(pwaMicTakes(*framework, p), k.taken) << k.what;
    }
    pmac_InstDrop(*framework, v);
}

TEST_F(GcClassifyTest, AKnownOvenIsAnalysedAtTheTablesPriority)
{
    const gcCtx_t& c = gcCtx();
    struct Case {
        uint64_t since;
        int pri;
    } cases[] = {{0, 0}, {39999, 0}, {40000, 1}, {130000, 3}, {200000, 5}, {10 * kMs, 5}};
    for (const Case& k : cases)
        EXPECT_EQ(gcMwoPriority(c, k.since), k.pri) << k.since;
}

}  // namespace
