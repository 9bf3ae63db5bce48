// 802.11 networks: which instance a recognised transmission counts into, when a network goes up,
// how dwells that cover its channel without a transmission age it, and how the offset
// estimator's entries are judged.

#include "sensor/pwa/wifi/src/tests/WifiFixture.h"
#include "sensor/pwa/wifi/src/wifi_chan.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr uint64_t kMs = 40000;

class WifiNetTest : public WifiFixture {
protected:
    void SetUp() override
    {
        WifiFixture::SetUp();
        std::memset(&dwell, 0, sizeof dwell);
        dwell.CF = 2437000;
        dwell.BW = 20000;
        dwell.DwellTime = static_cast<uint32_t>(20 * kMs);
        dwell.pdLBE = 8;
        dwell.pdRBE = 247;
    }
    pdPulse_t* pulse(uint64_t t, int32_t cf = 2437000)
    {
        pulses.emplace_back();
        pdPulse_t& p = pulses.back();
        std::memset(&p, 0, sizeof p);
        p.Tstmp = t;
        p.CF = cf;
        p.BW = 18000;
        p.Dur = 200 * 40;
        p.FreqLo = cf - 9750;
        p.FreqHi = cf + 9750;
        p.PwrAvg = p.PwrPk = -50 * 128;
        p.Dwell = &dwell;
        return &p;
    }
    std::vector<class_inst_t*> instances(int32_t tmpl)
    {
        std::vector<class_inst_t*> v;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == tmpl)
                v.push_back(i);
        return v;
    }
    // A dwell covering [centre - 10 MHz, centre + 10 MHz] without any pulse, `every` after the
    // last one (by default 27 ms: in turn the dwells watch every part of a beacon interval).
    void emptyDwell(uint32_t centre, uint64_t every = 27 * kMs)
    {
        dwell.CF = centre;
        dwell.Start += every;
        class_WifiNetDwell(wifiCtx(), &dwell);
    }
    smc0dwell_t dwell;
    std::deque<pdPulse_t> pulses;
};

TEST_F(WifiNetTest, ANetworkGoesUpOnItsFifthHitPastItsFirstDwell)
{
    // Five hits inside the first dwell: still a candidate.
    for (int i = 0; i < 5; i++)
        class_WifiCall(wifiCtx(), pulse(1000 + i * kMs), 2437120, 20000, 2, 0);
    std::vector<class_inst_t*> v = instances(29);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->State, class_inst_Candidate);
    EXPECT_EQ(v[0]->CF, 2437000u);
    EXPECT_EQ(v[0]->BW, 20000u);
    EXPECT_EQ(v[0]->nHits, 5);
    EXPECT_EQ(v[0]->Mod, 1u << 2);
    // Exactly one dwell after the first: not yet; past it: up, and the pulse is claimed.
    pdPulse_t* at = pulse(1000 + 20 * kMs);
    class_WifiCall(wifiCtx(), at, 2437000, 20000, 2, 0);
    EXPECT_EQ(v[0]->State, class_inst_Candidate);
    EXPECT_EQ(at->Xmit, nullptr);
    pdPulse_t* past = pulse(1001 + 20 * kMs);
    class_WifiCall(wifiCtx(), past, 2436800, 20000, 2, 0);
    EXPECT_EQ(v[0]->State, class_inst_Up);
    EXPECT_EQ(past->Xmit, &v[0]->class_xmit);
    EXPECT_EQ(v[0]->nPls, 7u);
    EXPECT_EQ(past->ChirpF0, 2437000);  // the pulse's first channel slot
    // A result beyond the tolerance is another network.
    class_WifiCall(wifiCtx(), pulse(80 * kMs), 2437000 + 276, 20000, 2, 0);
    EXPECT_EQ(instances(29).size(), 1u);
    EXPECT_EQ(instances(31).size(), 1u);
}

TEST_F(WifiNetTest, TwentyMegahertzFramesOnAHalfOfAFortyMegahertzNetworkAreThatNetworks)
{
    class_WifiCall(wifiCtx(), pulse(kMs, 5190000), 5190100, 40000, 1, 0);
    ASSERT_EQ(instances(32).size(), 1u);
    class_inst_t* wide = instances(32)[0];
    // Either half, seen alone, in later dwells: the wide network's hits; it goes up on them.
    for (int i = 0; i < 6; i++)
        class_WifiCall(wifiCtx(), pulse((30 + i) * kMs, 5180000), i % 2 ? 5180100 : 5199900, 20000, 2, 0);
    EXPECT_TRUE(instances(29).empty());
    EXPECT_EQ(wide->nHits, 7);
    EXPECT_EQ(wide->State, class_inst_Up);
    EXPECT_EQ(wide->Mod, (1u << 1) | (1u << 2));
    // A 20 MHz network beside it, or off the table, is its own; so is an inverted one on a half.
    class_WifiCall(wifiCtx(), pulse(40 * kMs, 5220000), 5220000, 20000, 2, 0);
    class_WifiCall(wifiCtx(), pulse(40 * kMs, 5185000), 5185000, 20000, 2, 0);
    class_WifiCall(wifiCtx(), pulse(40 * kMs, 5180000), 5180000, 20000, 2, 1);
    ASSERT_EQ(instances(29).size(), 1u);
    EXPECT_EQ(instances(29)[0]->CF, 5220000u);
    EXPECT_EQ(instances(31).size(), 1u);
    EXPECT_EQ(instances(30).size(), 1u);
    EXPECT_EQ(wide->nHits, 7);
}

TEST_F(WifiNetTest, TwentyMegahertzFramesOnAHalfWithItsOwnNetworkUpAreThatNetworks)
{
    // A 20 MHz network up on channel 1, then one 40 MHz result over channels 1 and 5 (two
    // packets at once): channel 1's later frames stay its own network's and the 40 MHz one
    // stays a candidate; a frame on channel 5, which has no network, counts for it.
    uint64_t t = kMs;
    for (int i = 0; i < 6; i++, t += 10 * kMs)
        class_WifiCall(wifiCtx(), pulse(t, 2412000), 2412000, 20000, 2, 0);
    ASSERT_EQ(instances(29).size(), 1u);
    class_inst_t* own = instances(29)[0];
    ASSERT_EQ(own->State, class_inst_Up);
    class_WifiCall(wifiCtx(), pulse(t, 2422000), 2422000, 40000, 1, 0);
    ASSERT_EQ(instances(32).size(), 1u);
    class_inst_t* wide = instances(32)[0];
    for (int i = 0; i < 6; i++, t += 10 * kMs)
        class_WifiCall(wifiCtx(), pulse(t, 2412000), 2412000, 20000, 2, 0);
    EXPECT_EQ(own->nHits, 12);
    EXPECT_EQ(wide->nHits, 1);
    EXPECT_EQ(wide->State, class_inst_Candidate);
    class_WifiCall(wifiCtx(), pulse(t, 2432000), 2432000, 20000, 2, 0);
    EXPECT_EQ(wide->nHits, 2);
    EXPECT_EQ(instances(29).size(), 1u);
}

TEST_F(WifiNetTest, AnUpContinuousSenderBesideThePacketIsTheBandItsAnalysisLeavesOut)
{
    dwell.CF = 2462000;
    struct Case {
        const char* what;
        int32_t tmpl;
        uint32_t state, minKhz, maxKhz;
        int32_t pulseKhz, lo, hi;  // kHz from the dwell centre
    } cases[] = {
        {"an up video sender over the band's top", 27, class_inst_Up, 2466000, 2482000, 2459500, 3000, 21000},
        {"an up waveform below", 25, class_inst_Up, 2448000, 2454000, 2462000, -15000, -7000},
        {"a video sender not yet up", 27, class_inst_Candidate, 2466000, 2482000, 2459500, 0, 0},
        {"an up video sender outside the band", 27, class_inst_Up, 2474000, 2490000, 2459500, 0, 0},
        {"an up video sender over the packet's centre", 27, class_inst_Up, 2455000, 2470000, 2459500, 0, 0},
        {"an up oven", 8, class_inst_Up, 2466000, 2482000, 2459500, 0, 0},
    };
    for (const Case& c : cases) {
        class_inst_t* i = pmac_XmitCreate(*framework, nullptr, c.tmpl, "X", 0xC0);
        ASSERT_NE(i, nullptr);
        i->State = c.state;
        i->minFreq = c.minKhz;
        i->maxFreq = c.maxKhz;
        int32_t lo = 1, hi = 1;
        wifiStopBand(*framework, pulse(kMs, c.pulseKhz), &dwell, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.what;
        EXPECT_EQ(hi, c.hi) << c.what;
        pmac_InstDrop(*framework, i);
    }
}

TEST_F(WifiNetTest, TheKindOfNetworkFollowsTheResult)
{
    struct Case {
        const char* what;
        uint32_t cf, width;
        int type, uncertain;
        bool plainOff;  // the channel set's flag 0x02
        int32_t tmpl;   // 0: not counted
        uint32_t centre;
    } cases[] = {
        {"20 MHz on a channel", 2412100, 20000, 2, 0, false, 29, 2412000},
        {"inverted spectrum", 2412100, 20000, 2, 1, false, 30, 2412000},
        {"off the table", 2415000, 20000, 2, 0, false, 31, 2415000},
        {"40 MHz on a channel", 5190200, 40000, 1, 0, false, 32, 5190000},
        {"40 MHz off the table", 2467000, 40000, 1, 0, false, 31, 2467000},
        {"plain networks unwanted", 2412100, 20000, 2, 0, true, 0, 0},
        {"unwanted, but inverted", 2412100, 20000, 2, 1, true, 30, 2412000},
        {"unwanted, but off the table", 2415000, 20000, 2, 0, true, 31, 2415000},
        {"no such type", 2412000, 20000, 6, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        while (pmac_InstFirst(*framework))
            pmac_InstDrop(*framework, pmac_InstFirst(*framework));
        engine().mon.smc2_Chan.Flags = c.plainOff ? 0x02 : 0;
        class_WifiCall(wifiCtx(), pulse(kMs), c.cf, c.width, c.type, c.uncertain);
        if (!c.tmpl) {
            EXPECT_EQ(pmac_InstFirst(*framework), nullptr) << c.what;
            continue;
        }
        ASSERT_NE(pmac_InstFirst(*framework), nullptr) << c.what;
        EXPECT_EQ(pmac_InstFirst(*framework)->Template, c.tmpl) << c.what;
        EXPECT_EQ(pmac_InstFirst(*framework)->CF, c.centre) << c.what;
        EXPECT_EQ(pmac_InstFirst(*framework)->class_xmit.Group->Flags, 0xC0) << c.what;
    }
    engine().mon.smc2_Chan.Flags = 0;
}

TEST_F(WifiNetTest, DwellsCoveringTheChannelWithoutTransmissionsAgeTheNetwork)
{
    for (int i = 0; i < 6; i++)
        class_WifiCall(wifiCtx(), pulse(1000 + i * 30 * kMs), 2437000, 20000, 2, 0);
    class_WifiCall(wifiCtx(), pulse(10 * kMs, 2412000), 2412000, 20000, 2, 0);  // a candidate on channel 1
    class_inst_t* up = instances(29)[0];
    class_inst_t* cand = instances(29)[1];
    ASSERT_EQ(up->State, class_inst_Up);
    ASSERT_EQ(cand->State, class_inst_Candidate);
    // The dwell that saw it clears Seen; a dwell elsewhere leaves the count alone.
    emptyDwell(2437000);
    EXPECT_EQ(up->nDwellNoPls, 0);
    emptyDwell(5500000);
    EXPECT_EQ(up->nDwellNoPls, 0);
    // A dwell covering the channel's edge by less than 4 MHz counts a quarter: 3 MHz of it.
    emptyDwell(2437000 + 7000 + 9375);
    EXPECT_EQ(up->nDwellNoPls, 3000 / 4 / 64);
    up->nDwellNoPls = 0;
    // 312 per fully covering dwell: the 51st takes the network down.
    for (int i = 1; i <= 50; i++)
        emptyDwell(2437000);
    EXPECT_EQ(up->State, class_inst_Up);
    emptyDwell(2437000);
    EXPECT_EQ(up->State, class_inst_Leaving);
    // The candidate: the first dwell over it clears its Seen, the 16th after that drops it.
    for (int i = 0; i <= 15; i++)
        emptyDwell(2412000);
    EXPECT_EQ(instances(29).size(), 2u);
    emptyDwell(2412000);
    EXPECT_EQ(instances(29).size(), 1u);
}

// Dwells a whole number of beacon intervals apart watch the same 20 ms of it: a network that
// only beacons may send in the other 82 ms, and stays up however many of them pass. Once the
// dwells since its last frame have reached into every 1.6 ms slice of the interval, the next
// empty one takes it down.
TEST_F(WifiNetTest, ANetworkStaysUpUntilTheDwellsHaveWatchedItsWholeBeaconInterval)
{
    for (int i = 0; i < 6; i++)
        class_WifiCall(wifiCtx(), pulse(1000 + i * 30 * kMs), 2437000, 20000, 2, 0);
    class_inst_t* up = instances(29)[0];
    ASSERT_EQ(up->State, class_inst_Up);
    constexpr uint64_t kBeacon = 4096 * kMs / 40;  // 102.4 ms
    for (int i = 0; i < 200; i++)
        emptyDwell(2437000, 4 * kBeacon);
    EXPECT_GT(up->nDwellNoPls, 20000 * 50 / 64);
    EXPECT_EQ(up->State, class_inst_Up);
    // Each 20 ms dwell 18 ms further on.
    for (int i = 0; i < 4; i++)
        emptyDwell(2437000, 4 * kBeacon + 18 * kMs);
    EXPECT_EQ(up->State, class_inst_Up) << "10 ms of the interval still unwatched";
    emptyDwell(2437000, 4 * kBeacon + 18 * kMs);
    EXPECT_EQ(up->State, class_inst_Leaving);
    // The slices a dwell reaches into, the interval's last and first among them; a dwell shorter
    // than a slice marks its own.
    EXPECT_EQ(wifiSlicesWatched(0, 102400), ~uint64_t(0));
    EXPECT_EQ(wifiSlicesWatched(1600, 3200), 0b110u);
    EXPECT_EQ(wifiSlicesWatched(1601, 3200), 0b1110u);
    EXPECT_EQ(wifiSlicesWatched(102400 - 1600, 3200), 1u | uint64_t(1) << 63);
    EXPECT_EQ(wifiSlicesWatched(102400 * 3 + 1700, 50), 0b10u);
    EXPECT_EQ(wifiSlicesWatched(1700, 0), 0u);
}

// A network seen in one dwell over its channel in eight (a fridge's network, one 4 ms burst a
// beacon interval, under 20 ms dwells) misses fifty in a row about once in 800 runs of dwells: it
// goes down only after 83 in a row, as unlikely as one chance in 100,000. A busy network goes down
// after the fifty.
TEST_F(WifiNetTest, ANetworkSeenInFewDwellsGoesDownOnlyWhenMissingItIsUnlikely)
{
    for (int i = 0; i < 6; i++)
        class_WifiCall(wifiCtx(), pulse(1000 + i * 30 * kMs), 2437000, 20000, 2, 0);
    class_inst_t* up = instances(29)[0];
    ASSERT_EQ(up->State, class_inst_Up);
    for (int round = 0; round < 40; round++) {
        class_WifiCall(wifiCtx(), pulse(dwell.Start + 27 * kMs + kMs), 2437000, 20000, 2, 0);
        for (int k = 0; k < 8; k++)
            emptyDwell(2437000);
    }
    const wifiInstData_t* g = class_InstData<wifiInstData_t>(up);
    EXPECT_EQ(g->covering, 320u);
    EXPECT_EQ(g->seen, 40u);
    int downAfter = 0;
    for (int k = 1; k <= 120 && up->State == class_inst_Up; k++) {
        emptyDwell(2437000);
        downAfter = k;
    }
    EXPECT_EQ(up->State, class_inst_Leaving);
    EXPECT_EQ(7 + downAfter, 83) << "the last round's seven and these";
    // The rule itself: a share near a half while few dwells have passed.
    EXPECT_FALSE(wifiMissedTooLong(0, 16, 16));
    EXPECT_TRUE(wifiMissedTooLong(0, 17, 17));
    EXPECT_TRUE(wifiMissedTooLong(60, 113, 13));
    EXPECT_FALSE(wifiMissedTooLong(40, 404, 84));
    EXPECT_TRUE(wifiMissedTooLong(40, 405, 85));
    // A network gone: its misses do not lower the share it was seen in.
    EXPECT_TRUE(wifiMissedTooLong(1, 100000, 99999));
}

TEST_F(WifiNetTest, AFullInstancePoolDropsTheTransmission)
{
    std::vector<class_inst_t*> taken;
    while (class_inst_t* i = pmac_XmitCreate(*framework, nullptr, 2, "X", 0))
        taken.push_back(i);
    class_WifiCall(wifiCtx(), pulse(kMs), 2437000, 20000, 2, 0);
    EXPECT_EQ(wifiCtx().dropped, 1u);
    EXPECT_TRUE(instances(29).empty());
}

TEST(WifiOffsetEval, FlagsJudgeTheBestEntryAgainstTheSecond)
{
    // Entries (P, -, position, Q); 16 per half.
    auto entries = [](std::initializer_list<std::pair<int, int16_t>> set, int16_t others = 1000) {
        std::vector<int16_t> e(4 * 32, 0);
        for (int i = 0; i < 32; i++) {
            e[4 * i] = others;
            e[4 * i + 3] = 16384;
        }
        for (auto [i, p] : set)
            e[4 * i] = p;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<int16_t> e;
        int t;
        uint32_t flags;
    } cases[] = {
        {"distinct", entries({{5, 16000}, {9, 11000}}), 5, 0},
        {"second half", entries({{20, 16000}}), 20, 1},
        {"second too close", entries({{5, 16000}, {9, 11300}}), 5, 2},
        {"weak", entries({{5, 1200}}, 100), 5, 4},
        {"weak and close", entries({{5, 1100}}), 5, 6},
    };
    for (const Case& c : cases) {
        const wifiOffsetResult_t r = wifiOffsetEval(c.e.data(), 16, 2, 2048, -16000, 4931, 40000, 18000);
        EXPECT_EQ(r.t, c.t) << c.what;
        EXPECT_EQ(r.flags, c.flags) << c.what;
        EXPECT_EQ(r.p, int16_t((c.t % 16) * 2048 - 16000)) << c.what;
    }
}

TEST(WifiOffsetEval, TypeThreeAtAHalfsEdgeHasNoPattern)
{
    for (int t : {0, 26, 27, 53}) {
        std::vector<int16_t> e(4 * 54, 0);
        for (int i = 0; i < 54; i++)
            e[4 * i + 3] = 16384;
        e[4 * t] = 9000;
        EXPECT_EQ(wifiType3Pattern(e.data(), t, 40000), 0) << t;
    }
    EXPECT_EQ(wifiPhi(3, 0, 40000), 23265);
    EXPECT_EQ(wifiPhi(3, 0, 20000), 23921);
    EXPECT_EQ(wifiPhi(2, 3, 40000), 22937);
}

TEST(WifiAnalysisOffset, KeepsClearOfTheCentreAndInsideTheBand)
{
    struct Case {
        int32_t o, bw;
        uint32_t rate;
        int32_t want;
    } cases[] = {
        {0, 2000, 40000, -2500}, {0, 8000, 40000, -4000}, {1000, 2000, 40000, 2500}, {-1000, 2000, 40000, -2500},
        {3000, 9000, 40000, 4000}, {30000, 2000, 40000, 17500}, {-30000, 2000, 20000, -7500}, {6000, 2000, 20000, 6000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wifiAnalysisOffset(c.o, c.bw, c.rate), c.want) << c.o << " " << c.bw << " " << c.rate;
    EXPECT_EQ(wifiRoundDiv(-3, 2), -2);
    EXPECT_EQ(wifiRoundDiv(3, 2), 2);
    EXPECT_EQ(wifiRoundDiv(-1, 4), 0);
}

}  // namespace
