// The GPFF classifier on built dwells: which pulses are collected, the interval search that
// creates a transmitter from a steady pulse train (and not from a jittered one), the period lock's
// tolerance, and a transmitter's way up while its pulses keep arriving on time.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/gpff/src/gpff.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kMs = 40000;

class GpffTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.gpff = gpffKind(gpffCreate());
        return k;
    }

    // A 20 ms dwell of 20 MHz at 2435 MHz starting at `start`, holding pulses of `dur` ticks at
    // the given times (centre 2430 MHz, 1 MHz wide); released through GPFF.
    void release(uint64_t start, const std::vector<uint64_t>& times, uint32_t dur = 400 * 40, uint32_t nr = 0, uint32_t flags = 0x40,
                 smc1sched_t* sch = nullptr, uint8_t firstFlags = 0)
    {
        dwells.emplace_back();
        smc0dwell_t& d = dwells.back();
        std::memset(&d, 0, sizeof d);
        d.CF = 2435000;
        d.BW = 20000;
        d.Start = start;
        d.DwellTime = static_cast<uint32_t>(20 * kMs);
        d.pdLBE = 128 - 120;
        d.pdRBE = 128 + 120;
        d.Flags = flags;
        d.sch = sch;
        d.Nr = nr ? nr : static_cast<uint32_t>(dwells.size());
        pulses.emplace_back(times.size());
        std::vector<pdPulse_t>& ps = pulses.back();
        for (size_t i = 0; i < times.size(); i++) {
            pdPulse_t& p = ps[i];
            std::memset(&p, 0, sizeof p);
            p.Tstmp = times[i];
            p.Dur = dur;
            p.CF = pulseCf;
            p.BW = pulseBw;
            p.FreqLo = pulseCf - pulseBw / 2 - 100;
            p.FreqHi = pulseCf + pulseBw / 2 + 100;
            p.Flags = pulseFlags;
            p.PwrAvg = p.PwrPk = -55 * 128;
            p.Dwell = &d;
        }
        if (!ps.empty() && firstFlags)
            ps[0].Flags = firstFlags;
        d.Pulses = ps.data();
        d.nPulses = static_cast<int32_t>(ps.size());
        gpffDwellFree(gpffCtx(), &d);
    }
    // A pulse train with period `per` ticks inside [start, start + 20 ms), jittered by up to
    // +-jitter ticks.
    std::vector<uint64_t> train(uint64_t start, uint64_t per, uint64_t phase, int jitter = 0)
    {
        std::vector<uint64_t> t;
        uint64_t first = start + (phase + per - start % per) % per;
        for (uint64_t x = first; x + 400 * 40 < start + 20 * kMs; x += per)
            t.push_back(jitter ? x + static_cast<uint64_t>(int64_t(rng() % (2 * jitter + 1)) - jitter) : x);
        return t;
    }
    // Twenty dwells of a transmitter sending pulses at `offsets` within each 2.5 ms frame; the
    // pulses arrive in turn as `kept` says.
    void sendFrames(const std::vector<uint64_t>& offsets, const std::vector<bool>& kept)
    {
        size_t n = 0;
        uint64_t t = 100 * kMs;
        for (int dwell = 0; dwell < 20; dwell++, t += 25 * kMs) {
            std::vector<uint64_t> times;
            for (uint64_t f : train(t, 100000, 3333))
                for (uint64_t o : offsets)
                    if (f + o + 400 * 40 < t + 20 * kMs && kept[n++ % kept.size()])
                        times.push_back(f + o);
            release(t, times);
        }
    }
    std::vector<class_inst_t*> instances()
    {
        std::vector<class_inst_t*> v;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == GPFF_TMPL)
                v.push_back(i);
        return v;
    }
    int lists() const { return gpffCtx().count; }

    // The pulses `release` makes: centre and width (kHz), flags.
    int32_t pulseCf = 2430000, pulseBw = 1000;
    uint8_t pulseFlags = 0;
    std::deque<smc0dwell_t> dwells;
    std::deque<std::vector<pdPulse_t>> pulses;
    std::mt19937 rng{7};
};

TEST_F(GpffTest, OnlyPulsesLongerThan5000TicksAreCollected)
{
    release(100 * kMs, {100 * kMs + 1000}, 5000);
    EXPECT_EQ(lists(), 0);
    release(200 * kMs, {200 * kMs + 1000, 200 * kMs + 200000, 200 * kMs + 400000, 200 * kMs + 600000}, 5001);
    ASSERT_EQ(lists(), 1);
    EXPECT_EQ(gpffCtx().head->body->n, 4);
    // Fewer than four new entries while its centre lies in the window: the list goes.
    release(300 * kMs, {300 * kMs + 1000}, 5001);
    EXPECT_EQ(lists(), 0);
}

TEST_F(GpffTest, ASteadyTrainIsFoundAt64PulsesAndComesUp)
{
    const uint64_t per = 100000;  // 2.5 ms
    uint64_t t = 100 * kMs;
    // Eight pulses a dwell: the list holds 56 after seven dwells and is not searched yet.
    for (int n = 0; n < 7; n++, t += 25 * kMs)
        release(t, train(t, per, 3333));
    ASSERT_EQ(lists(), 1);
    EXPECT_EQ(gpffCtx().head->body->n, 56);
    EXPECT_TRUE(instances().empty());
    release(t, train(t, per, 3333));
    t += 25 * kMs;
    EXPECT_EQ(lists(), 0);  // searched and freed
    std::vector<class_inst_t*> g = instances();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]->State, class_inst_Candidate);
    // The gaps between dwells fold away: the period is the pulse spacing itself.
    EXPECT_NEAR(double(g[0]->pllLast), double(per), 2.0);
    EXPECT_EQ(g[0]->Aux0, 400u * 40);
    EXPECT_EQ(g[0]->CF, 2430000u);
    // Locked pulses confirm it; after more than five confirmations it is up.
    for (int n = 0; n < 6 && g[0]->State != class_inst_Up; n++, t += 25 * kMs)
        release(t, train(t, per, 3333));
    EXPECT_EQ(g[0]->State, class_inst_Up);
    EXPECT_TRUE(g[0]->class_xmit.evtState & class_evt_need_up);
    EXPECT_NEAR(double(g[0]->pllLast), double(per), 2.0);
    class_evtFields_t f{};
    class_EvtFields((*framework), &g[0]->class_xmit, &f, nullptr, 0);
    EXPECT_TRUE(f.Present & class_evt_Period);
    EXPECT_NEAR(double(f.Period), double(per), 2.0);
    // Up: its pulses are claimed.
    release(t, train(t, per, 3333));
    EXPECT_NE(pulses.back()[0].Xmit, nullptr);
}

TEST_F(GpffTest, ACandidateWhosePulsesStopIsNotConfirmed)
{
    const uint64_t per = 100000;
    uint64_t t = 100 * kMs;
    for (int n = 0; n < 8; n++, t += 25 * kMs)
        release(t, train(t, per, 3333));
    ASSERT_EQ(instances().size(), 1u);
    // Its pulses stop (another kind claims them): dwells over it hold none, and it goes.
    for (int n = 0; n < 6 && !instances().empty(); n++, t += 25 * kMs)
        release(t, {});
    EXPECT_TRUE(instances().empty());
}

TEST_F(GpffTest, FramesInAKnownWifiNetworksChannelAreLeftToIt)
{
    class_inst_t* net = pmac_XmitCreate(*framework, nullptr, 29, "WiFi_norm", 0xC0);
    ASSERT_NE(net, nullptr);
    net->CF = 2437000;
    net->BW = 20000;
    net->State = class_inst_Up;
    struct Case {
        const char* what;
        int32_t cf, bw;
        uint8_t flags;
        bool collected;
    } cases[] = {
        {"a frame of the channel", 2437000, 17000, 0, false},
        {"a third of the channel", 2440000, 7000, 0, false},
        {"a piece the span's edge cut off", 2445500, 1500, 0x40, false},
        {"a narrow sender inside the channel", 2436000, 1000, 0, true},
        {"a frame reaching out of the channel", 2441000, 17000, 0, true},
        {"a frame of the next channel", 2462000, 17000, 0, true},
    };
    uint64_t t = 100 * kMs;
    for (const Case& c : cases) {
        pulseCf = c.cf;
        pulseBw = c.bw;
        pulseFlags = c.flags;
        release(t, train(t, 100000, 3333));
        // An earlier case's list goes at this release (too few new entries in the window).
        EXPECT_EQ(lists(), c.collected ? 1 : 0) << c.what;
        t += 25 * kMs;
    }
}

TEST_F(GpffTest, AJitteredTrainFindsNoPeriod)
{
    uint64_t t = 100 * kMs;
    for (int n = 0; n < 10; n++, t += 25 * kMs)
        release(t, train(t, 100000, 3333, 6000));
    EXPECT_TRUE(instances().empty());
}

TEST_F(GpffTest, ACandidateLocksWithinThePeriodTolerance)
{
    struct Case {
        int64_t error;
        bool locked;
    } cases[] = {{599, true}, {600, false}, {-599, true}, {-600, false}};
    for (const Case& c : cases) {
        class_inst_t* i = make(GPFF_TMPL);
        const uint64_t P = 100000;
        i->pllNext = 1000000;
        i->pllPer = P << 44;
        i->pllLast = static_cast<uint32_t>(P);
        int32_t residual = 0;
        const uint64_t t = static_cast<uint64_t>(int64_t(i->pllNext + P) + c.error);
        EXPECT_EQ(gpffPll(i, t, &residual, 600), c.locked) << c.error;
        EXPECT_EQ(residual, c.error);
        if (c.locked)
            EXPECT_EQ(i->pllNext, 1000000 + i->pllLast);  // one period on: the pulse's expected arrival
        pmac_InstDrop(*framework, i);
    }
}

TEST_F(GpffTest, AClippedPulseAsksForADemandedDwellWhichKeepsTheLock)
{
    const uint64_t per = 100000;
    uint64_t t = 100 * kMs;
    for (int n = 0; n < 14; n++, t += 25 * kMs)
        release(t, train(t, per, 3333));
    std::vector<class_inst_t*> g = instances();
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0]->State, class_inst_Up);
    // A dwell of a demand-driven band whose first pulse is cut at the span's lower edge.
    smcCB_t& cb = engine().smcCB;
    smc0sched_DemandReset(engine());
    cb.DemandTimes[3] = static_cast<uint32_t>(100 * kMs);
    smc1sched_t band{};
    band.Flags = smc1sched_flag_Demand;
    band.Load = 100;
    band.DwellTime = static_cast<uint32_t>(20 * kMs);
    release(t, train(t, per, 3333), 400 * 40, 0, 0x40, &band, 0x80);
    t += 25 * kMs;
    EXPECT_EQ(cb.Demand[0].Level, 3);
    EXPECT_EQ(cb.Demand[0].Freq, 2430600u + 1000);  // beyond the pulse's upper edge
    // The demanded dwell: its pulses stay locked to the transmitter.
    release(t, train(t, per, 3333), 400 * 40, 0, 0x40 | smc1dwell_flag_Demanded, &band);
    for (const pdPulse_t& p : pulses.back())
        EXPECT_EQ(p.Xmit, &g[0]->class_xmit);
    EXPECT_EQ(g[0]->State, class_inst_Up);
    EXPECT_EQ(g[0]->nHits, pulses.back().size());
}

// Intervals that repeat are either one train's pulses with some missed (whole multiples of its
// period) or the pulses of a pattern that repeats as a whole, whose period is their sum.
TEST_F(GpffTest, MissedPulsesKeepTheTrainsPeriod)
{
    // Every third pulse missed: the intervals are one and two periods, both often enough to count.
    sendFrames({0}, {true, true, false});
    std::vector<class_inst_t*> g = instances();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]->State, class_inst_Up);
    EXPECT_NEAR(double(g[0]->pllLast), 100000.0, 20.0);
}

TEST_F(GpffTest, TwoPulsesAFrameRepeatAtTheFramesPeriod)
{
    sendFrames({0, 32000}, {true});
    std::vector<class_inst_t*> g = instances();
    ASSERT_EQ(g.size(), 2u);
    for (class_inst_t* i : g) {
        EXPECT_EQ(i->State, class_inst_Up);
        EXPECT_NEAR(double(i->pllLast), 100000.0, 20.0);
    }
}

}  // namespace
