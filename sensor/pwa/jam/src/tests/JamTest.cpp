// The swept-jammer classifier: the pre-tests and burst finder on level records, the detector on
// a swept carrier's samples against a steady carrier and noise, the pass thresholds, and the
// instance's region and failure count.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/jam/src/SweepDetector.h"
#include "sensor/pwa/jam/src/jam.h"
#include "sensor/pwa/jam/src/jam_calls.h"
#include "sensor/pwa/jam/src/jam_pre.h"
#include "sensor/pwa/jam/src/tests/RenderedSamples.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc2_plist.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

class JamTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.jam = jamKind(jamCreate());
        return k;
    }
};

// Level records of a 25 ms dwell at 40 Msample/s (1,000,000 samples): RSSI every 128 samples at
// -90 dBm, and -50 dBm for `burst` samples from each of `starts`.
struct Records {
    std::vector<jamRec_t> all;
    std::vector<int32_t> rssi;
    jamRecs_t view(bool busy = true) const
    {
        return jamRecs_t{all.data(), int32_t(all.size()), rssi.data(), int32_t(rssi.size()), all.back().idx, 40, 1, busy};
    }
};

Records records(const std::vector<int32_t>& starts, int32_t burst, int32_t first = 0, int32_t T = 1000000)
{
    Records r;
    size_t s = 0;
    for (int32_t g = first; g <= T; g += JAM_RSSI_EVERY) {
        while (s < starts.size() && starts[s] + burst < g)
            s++;
        const bool on = s < starts.size() && starts[s] <= g && g < starts[s] + burst;
        r.rssi.push_back(int32_t(r.all.size()));
        r.all.push_back(jamRec_t{g, int16_t((on ? -50 : -90) * 128), 1});
    }
    return r;
}

std::vector<int32_t> every(int32_t first, int32_t step, int32_t last)
{
    std::vector<int32_t> v;
    for (int32_t t = first; t < last; t += step)
        v.push_back(t);
    return v;
}

TEST_F(JamTest, PreTestsWantEnergyThroughTheDwellRisingEvenlyAtAPeriod)
{
    int16_t mean = 0;
    // A carrier crossing the dwell every 100 us for 20 us.
    EXPECT_EQ(jamPreTests(records(every(1000, 4000, 1000000), 800).view(), &mean), 0x3F);
    // Rises spaced alike pass at any sweep rate, from 250 to 42 in the dwell (every 100 to 600 us),
    // though fewer than two a bin fill 101 bins unevenly.
    for (int32_t period : {4000, 7000, 8000, 12000, 16000, 24000})
        EXPECT_EQ(jamPreTests(records(every(1000, period, 1000000), 800).view(), &mean), 0x3F) << period;
    // Not busy: nothing is tested.
    EXPECT_EQ(jamPreTests(records(every(1000, 4000, 1000000), 800).view(false), &mean), 0);
    // Energy that starts 40 us into the dwell fails T2.
    EXPECT_EQ(jamPreTests(records(every(2000, 4000, 1000000), 800, 1600).view(), &mean), JAM_T1);
    // Rises crowded into the first half fail T4 (and keep T5).
    const uint16_t crowded = jamPreTests(records(every(1000, 2000, 450000), 400).view(), &mean);
    EXPECT_EQ(crowded & 0x0F, JAM_T1 | JAM_T2 | JAM_T3);
    // Irregular rises fail T5.
    std::vector<int32_t> irregular;
    std::mt19937 gen(3);
    for (int32_t t = 1000; t < 990000; t += 1500 + int32_t(gen() % 9000))
        irregular.push_back(t);
    EXPECT_FALSE(jamPreTests(records(irregular, 800).view(), &mean) & JAM_T5);
    // Fewer than 32 records: the mean is the level of the record at a quarter.
    Records few = records({}, 0, 0, 20 * JAM_RSSI_EVERY);
    few.all[5].level = -70 * 128;
    jamPreTests(few.view(), &mean);
    EXPECT_EQ(mean, -70 * 128);
}

TEST_F(JamTest, BurstsAreFoundAtTheirPlaceWhereverTheyLieInTheDwell)
{
    // Bursts every 100 us from sample 70,000 on, 20 us long.
    const jamBursts_t b = jamBursts(records(every(70000, 4000, 1000000), 800).view(), JAM_MAX_BURSTS);
    ASSERT_EQ(b.n, JAM_MAX_BURSTS);
    EXPECT_GT(b.windowStart, 65536);
    EXPECT_NEAR(b.windowStart + b.start[0], 70000, 200);
    for (int i = 1; i < b.n; i++)
        EXPECT_NEAR(b.start[i] - b.start[i - 1], 4000, 200) << i;
    EXPECT_NEAR(b.maxLength, 800, 300);
    // A burst on the first records the search reads is found in its place, its window opening
    // before it.
    const jamBursts_t early = jamBursts(records(every(4000, 4000, 1000000), 800).view(), 4);
    ASSERT_EQ(early.n, 4);
    EXPECT_LT(early.windowStart, 4096);
    EXPECT_NEAR(early.windowStart + early.start[0], 4000, 200);
    EXPECT_NEAR(early.start[1] - early.start[0], 4000, 200);
}

// Samples at 40 Msample/s: a carrier from f0 to f1 (MHz) over `len` samples after 200 quiet.
std::vector<uint32_t> sweep(double f0, double f1, int32_t len, uint32_t seed, bool noise = false)
{
    std::vector<uint32_t> s(static_cast<size_t>(len + 400), 0);
    std::mt19937 gen(seed);
    std::normal_distribution<double> g(0, 300);
    double phase = 0;
    for (int32_t k = 0; k < len; k++) {
        const double f = f0 + (f1 - f0) * k / len;
        phase += 2 * M_PI * f / 40.0;
        const std::complex<double> x = noise ? std::complex<double>(g(gen), g(gen)) : std::polar(400.0, phase);
        s[static_cast<size_t>(200 + k)] = uint16_t(int16_t(std::lround(x.real()) / 64 * 64)) |
                                           uint32_t(uint16_t(int16_t(std::lround(x.imag()) / 64 * 64))) << 16;
    }
    return s;
}

jamBurstVerdict_t detect(const std::vector<uint32_t>& s, int32_t len)
{
    dspm_call_t call{};
    jamDetectParams_t* p = jamDetectParams(&call);
    p->bursts = 2;
    p->evaluated = 1;
    p->blockSize = 8;
    p->blockShift = 3;
    p->meanBlocks = static_cast<int16_t>(len >> 3);
    p->start[0] = 200;
    p->length[0] = len;
    call.slot[0].count = int32_t(s.size());
    std::vector<jamBlock_t> out(static_cast<size_t>(p->meanBlocks + 1));
    jamDetectHost(&call, const_cast<uint32_t*>(s.data()), reinterpret_cast<uint32_t*>(out.data()), nullptr);
    return jamBurstCheck(out.data(), p->meanBlocks, 8, 1);
}

TEST_F(JamTest, TheDetectorKnowsASweepFromASteadyCarrierAndNoise)
{
    // Sweeping up through the 40 MHz dwell in 20 us, and down.
    EXPECT_TRUE(detect(sweep(-15, 15, 800, 1), 800).good);
    EXPECT_TRUE(detect(sweep(12, -12, 600, 2), 600).good);
    // A steady carrier and a noise burst of the same length.
    EXPECT_FALSE(detect(sweep(3, 3, 800, 3), 800).good);
    EXPECT_FALSE(detect(sweep(0, 0, 800, 4, true), 800).good);
}

// A dwell of the card's rendered samples run through the level-record path: level records (the
// in-band power every 128 samples), the burst finder, the detector on the bursts and the
// dwell's verdict. Whether the dwell passes.
bool levelPathPasses(const std::string& scene, double centreMhz, double msps, uint64_t startTick)
{
    const int32_t n = 65536;
    std::vector<uint32_t> words = renderedSamples(scene, dwellAt(centreMhz, msps, 1000000, startTick), 0, n);
    Records r;
    for (int32_t g = 32; g < n; g += JAM_RSSI_EVERY) {
        double mw = 1e-3;
        for (int32_t k = g - 32; k < g; k++)
            mw += std::norm(std::complex<double>(int16_t(words[size_t(k)] & 0xFFFF), int16_t(words[size_t(k)] >> 16)));
        r.rssi.push_back(int32_t(r.all.size()));
        r.all.push_back(jamRec_t{g, int16_t(std::lround(128 * 10 * std::log10(mw / 32))), 1});
    }
    const jamRecs_t view{r.all.data(), int32_t(r.all.size()), r.rssi.data(), int32_t(r.rssi.size()), r.all.back().idx, int32_t(msps), 1, true};
    const jamBursts_t b = jamBursts(view, JAM_MAX_BURSTS);
    if (b.n < 10)
        return false;
    dspm_call_t call{};
    jamDetectParams_t* p = jamDetectParams(&call);
    p->bursts = int16_t(b.n);
    p->evaluated = int16_t(b.n - 1);
    p->blockSize = 8;
    p->blockShift = 3;
    p->meanBlocks = int16_t(std::min<int32_t>(b.maxLength >> 3, 100));
    for (int i = 0; i < b.n; i++) {
        p->start[i] = b.start[i];
        p->length[i] = b.length[i];
    }
    call.slot[0].count = b.windowLength + 1;
    const int32_t per = p->meanBlocks + 1;
    std::vector<jamBlock_t> out(size_t(per * p->evaluated));
    jamDetectHost(&call, words.data() + b.windowStart, reinterpret_cast<uint32_t*>(out.data()), nullptr);
    int32_t good = 0;
    for (int32_t k = 0; k < p->evaluated; k++)
        good += jamBurstCheck(out.data() + k * per, std::min(b.length[k] >> 3, per), 8, 1).good;
    return jamDwellPasses(p->evaluated, good);
}

// A swept carrier's bursts are its passes through the band, its frequency running across much
// of it; a radar's pulses stay at one frequency, however noise moves the frequency measured over
// a few microseconds. Dwells of the card's samples, twenty starts each.
TEST_F(JamTest, ADwellPassesOnASweepsBurstsAndNotOnARadarsPulses)
{
    struct Case {
        const char* emitter;
        double centreMhz, msps;
        int atLeast, atMost;  // dwells of 20 that pass
    } cases[] = {
        // 3 us every 200 us at 5300 MHz, near the dwell's edge and nearer its centre.
        {"radar name=r freq=5300 power=-60 pw=3 period=200", 5291, 20, 0, 0},
        {"radar name=r freq=5300 power=-60 pw=3 period=200", 5304, 20, 0, 0},
        {"radar name=r freq=5300 power=-60 pw=3 period=200", 5304, 40, 0, 0},
        {"radar name=r freq=5300 power=-50 pw=1 period=100", 5296, 20, 0, 0},
        // Sweeps across 80 MHz every 100 us and 40 MHz every 40 us.
        {"jammer name=j freq=5300 power=-45 sweep=80 period=100", 5291, 20, 17, 20},
        {"jammer name=j freq=5300 power=-45 sweep=80 period=100", 5304, 40, 17, 20},
        {"jammer name=j freq=5300 power=-62 sweep=40 period=40", 5304, 20, 17, 20},
        {"jammer name=j freq=5300 power=-62 sweep=40 period=40", 5296, 40, 17, 20},
    };
    for (const Case& c : cases) {
        int passed = 0;
        for (int k = 1; k <= 20; k++)
            passed += levelPathPasses("seed " + std::to_string(k) + "\nnoise -166\nemitter " + c.emitter + "\n", c.centreMhz, c.msps,
                                      uint64_t(k) * 7777777);
        EXPECT_GE(passed, c.atLeast) << c.emitter << " in a dwell at " << c.centreMhz << " MHz, " << c.msps << " Msample/s";
        EXPECT_LE(passed, c.atMost) << c.emitter << " in a dwell at " << c.centreMhz << " MHz, " << c.msps << " Msample/s";
    }
}

// Whether the sweep call finds a sweep in `count` samples.
bool sweepCallFinds(std::vector<uint32_t>& words, int32_t count)
{
    dspm_call_t call{};
    call.slot[0].count = count;
    jamSweepOut_t out{};
    jamSweepHost(&call, words.data(), reinterpret_cast<uint32_t*>(&out), nullptr);
    return out.swept != 0;
}

// At 40 Msample/s a sweep of 30 GHz/s takes 1.3 ms to cross the band, 2 ms apart: longer than one
// stretch (0.8 ms), so a stretch seldom lies within a pass; two stretches side by side hold
// most of one in most dwells. Dwells at three centres of the sweep, twenty starts each.
TEST_F(JamTest, ASweepCallSearchesStretchAfterStretch)
{
    int one = 0, two = 0;
    for (const double centre : {2420.0, 2440.0, 2460.0})
        for (int k = 1; k <= 20; k++) {
            std::vector<uint32_t> words =
                renderedSamples("seed " + std::to_string(k) + "\nnoise -166\nemitter jammer name=j freq=2440 power=-85 sweep=60 period=2000\n",
                                dwellAt(centre, 40, 800000, uint64_t(k) * 7777777), 4096, 2 * SweepDetector::kSamples);
            one += sweepCallFinds(words, SweepDetector::kSamples);
            two += sweepCallFinds(words, 2 * SweepDetector::kSamples);
        }
    EXPECT_GE(two, 36) << "of 60 dwells; one stretch: " << one;
    EXPECT_GE(two, one);
}

TEST_F(JamTest, PassThresholdsAtTheirBoundaries)
{
    struct Case {
        int32_t evaluated, good;
        bool pass;
    } cases[] = {{9, 5, true}, {9, 4, false}, {8, 8, false}, {15, 5, true}, {15, 4, false}, {4, 4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(jamDwellPasses(c.evaluated, c.good), c.pass) << c.evaluated << "/" << c.good;
}

TEST_F(JamTest, OneInstanceServesItsRegionAndGoesDownAtTheTenthFailure)
{
    class_inst_t* inst = pmac_XmitCreate(*framework, nullptr, JAM_TMPL, "JAM", 0x80);
    ASSERT_NE(inst, nullptr);
    inst->CF = 2440000;
    inst->BW = 40000;
    inst->minFreq = 2400000;
    inst->maxFreq = 2480000;
    smc2plist_XmitEvent(engine(), &inst->class_xmit, class_evt_need_up);
    inst->State = class_inst_Up;
    smc0dwell_t d{};
    d.CF = 2590000;  // 150 MHz away
    d.BW = 40000;
    EXPECT_EQ(jamFind(*framework, &d), inst);
    d.CF = 2640001;
    EXPECT_EQ(jamFind(*framework, &d), nullptr);
    // Dwells over it whose records fail the pre-screen count as failures.
    std::vector<halsRerEvent_t> ev(2);
    ev[0].Flags = ev[1].Flags = hals1rer_flag_RxValid_A;
    ev[1].countA = 1000000;
    ev[1].Tstmp = 1000000;
    d.CF = 2440000;
    d.DwellTime = 1000000;
    d.Rer.Events = ev.data();
    d.Rer.nEvents = 2;
    for (int k = 1; k <= 10; k++) {
        d.Nr = static_cast<uint32_t>(k);
        jamDwell(jamCtx(), &d);
        EXPECT_EQ(inst->State, k < 10 ? class_inst_Up : class_inst_Leaving) << k;
    }
    EXPECT_TRUE(inst->class_xmit.evtState & class_evt_need_down);
    d.Rer.Events = nullptr;
}

// While a jammer is up, each of its dwells shows it as one pulse in front of the dwell's own
// (in the empty record the pulse block keeps there); a dwell without pulses gets a block of its
// own; a jammer gone by the dwell's release leaves the dwell as it was.
TEST_F(JamTest, AnUpJammerStandsAsAPulseInFrontOfItsDwellsPulses)
{
    class_inst_t* inst = make(JAM_TMPL);
    inst->CF = 2440000;
    inst->BW = 40000;
    inst->Pwr = -50 * 128;
    smc2plist_XmitEvent(engine(), &inst->class_xmit, class_evt_need_up);
    inst->State = class_inst_Up;
    // The host pool the daemon makes in memory under 4 GiB (block addresses are 32-bit).
    struct HostPool {
        halCtx_t& hal;
        void* mem = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        smc0poolV_t& pool = hal.wrap.L2_Host;
        explicit HostPool(halCtx_t& chip) : hal(chip)
        {
            smc0poolV_create(hal, &pool, uint32_t(reinterpret_cast<uintptr_t>(mem)), 1 << 20, 64, smc0blk_kind_Host, "L2_Host");
        }
        ~HostPool()
        {
            smc0poolV_destroy(&pool);
            munmap(mem, 1 << 20);
        }
    };
    halCtx_t& chip = *engine().If.hal;
    std::optional<HostPool> ownPool;
    if (chip.wrap.L2_Host.Capacity == 0) {
        ownPool.emplace(chip);
        ASSERT_NE(ownPool->mem, MAP_FAILED);
    }
    smc0poolV_t& host = chip.wrap.L2_Host;
    const uint32_t hostFree = smc0poolV_freeBytes(&host);
    auto dwellWith = [&](smc0dwell_t& d, int pulses) {
        d = smc0dwell_t{};
        d.CF = 2430000;
        d.BW = 20000;
        d.Start = 5000000;
        d.DwellTime = 800000;
        if (pulses < 0)
            return;
        // As the pulse detector leaves them: a zeroed record, then the pulses.
        d.PulseBlk = smc0poolV_alloc(&host, 7, uint32_t(pulses + 1) * sizeof(pdPulse_t), 0x7F);
        ASSERT_NE(d.PulseBlk, nullptr);
        auto* base = reinterpret_cast<pdPulse_t*>(static_cast<uintptr_t>(d.PulseBlk->Addr));
        for (int k = 0; k <= pulses; k++)
            new (&base[k]) pdPulse_t{};
        d.Pulses = base + 1;
        d.nPulses = pulses;
        for (int k = 0; k < pulses; k++)
            d.Pulses[k].Tstmp = d.Start + 1000 * uint64_t(k + 1);
    };
    auto phantomsFree = [this] {
        int n = 0;
        for (const pdPulse_t& p : jamCtx().phantom)
            n += p.Xmit == nullptr;
        return n;
    };

    // Its Up reported, the next update a minute off: the first phantom pulse, which gives it a
    // range, makes it due at once; later ones leave it to its minute.
    class_xmit_t& x = inst->class_xmit;
    auto reported = [&x] {
        x.evtState = class_evt_reported;
        x.NextUpd = 60000000;
    };
    reported();
    smc0dwell_t d;
    dwellWith(d, 2);
    pdPulse_t* own = d.Pulses;
    jamPhantomAdd(jamCtx(), inst, &d);
    EXPECT_EQ(phantomsFree(), JAM_PHANTOMS - 1);
    jamPhantomInsert(jamCtx(), &d);
    EXPECT_EQ(phantomsFree(), JAM_PHANTOMS);
    EXPECT_EQ(x.NextUpd, 0u);
    EXPECT_TRUE(x.evtState & class_evt_update);
    reported();
    ASSERT_EQ(d.nPulses, 3);
    EXPECT_EQ(d.Pulses, own - 1);  // the dwell's pulses stay where they were
    const pdPulse_t& p = d.Pulses[0];
    EXPECT_EQ(p.Xmit, &inst->class_xmit);
    EXPECT_EQ(p.Dwell, &d);
    EXPECT_EQ(p.Tstmp, d.Start);
    EXPECT_EQ(p.Dur, d.DwellTime);
    EXPECT_EQ(p.CF, 2430000);
    EXPECT_EQ(p.BW, 40000);
    EXPECT_EQ(p.FreqLo, 2410000);
    EXPECT_EQ(p.FreqHi, 2450000);
    EXPECT_EQ(p.PwrPk, -50 * 128);
    EXPECT_EQ(d.Pulses[1].Tstmp, d.Start + 1000);
    smc0poolV_free(d.PulseBlk);

    // No pulses at all: a one-record block from the host pool.
    dwellWith(d, -1);
    jamPhantomAdd(jamCtx(), inst, &d);
    jamPhantomInsert(jamCtx(), &d);
    EXPECT_EQ(x.NextUpd, 60000000u);
    ASSERT_EQ(d.nPulses, 1);
    ASSERT_NE(d.PulseBlk, nullptr);
    EXPECT_EQ(d.Pulses[0].Xmit, &inst->class_xmit);
    smc0poolV_free(d.PulseBlk);

    // More dwells waiting than records: the rest go without; a release inserts only its own.
    std::vector<smc0dwell_t> many(JAM_PHANTOMS + 1);
    for (smc0dwell_t& m : many) {
        dwellWith(m, 0);
        jamPhantomAdd(jamCtx(), inst, &m);
    }
    EXPECT_EQ(phantomsFree(), 0);
    // The jammer went down before the first dwell's release: that dwell keeps its own pulses only.
    inst->State = class_inst_Leaving;
    jamPhantomInsert(jamCtx(), &many[0]);
    EXPECT_EQ(many[0].nPulses, 0);
    EXPECT_EQ(phantomsFree(), 1);
    inst->State = class_inst_Up;
    for (size_t k = 1; k < many.size(); k++) {
        jamPhantomInsert(jamCtx(), &many[k]);
        EXPECT_EQ(many[k].nPulses, k < size_t(JAM_PHANTOMS) ? 1 : 0) << k;
    }
    EXPECT_EQ(phantomsFree(), JAM_PHANTOMS);
    for (smc0dwell_t& m : many)
        smc0poolV_free(m.PulseBlk);
    EXPECT_EQ(smc0poolV_freeBytes(&host), hostFree);
}

// Six passes from the level records bring a pending jammer up wherever they lie; passes found on
// the samples alone only once they lie in dwells of more than one centre (a chirped radar pulse
// sweeps linearly too, but on its own channel).
TEST_F(JamTest, PassesOnTheSamplesAloneMustReachBeyondOneDwell)
{
    struct Case {
        uint16_t passes, onSamples;
        uint32_t minFreq, maxFreq;  // the passing dwells' range (each dwell 20 MHz)
        bool suffice;
    } cases[] = {
        {6, 0, 2430000, 2450000, true},  {6, 6, 2430000, 2450000, false}, {6, 1, 2430000, 2450000, false},
        {7, 1, 2430000, 2450000, true},  {6, 6, 2420000, 2450000, true},  {6, 6, 2410000, 2450000, true},
    };
    for (const Case& c : cases) {
        class_inst_t* jam = make(JAM_TMPL);
        jam->BW = 20000;
        jam->minFreq = c.minFreq;
        jam->maxFreq = c.maxFreq;
        *class_InstData<jamInstData_t>(jam) = jamInstData_t{0, c.passes, 0, c.onSamples};
        EXPECT_EQ(jamPassesSuffice(jam), c.suffice) << c.passes << " passes, " << c.onSamples << " on samples, " << c.minFreq << "-" << c.maxFreq;
        pmac_InstDrop(*framework, jam);
    }
}

// A sample search that missed tells against a pending jammer unless the stretches could miss its
// pass: a sweep whose period, across the range it was seen over, leaves no room in a stretch
// (0.8 ms at 40 Msample/s, 1.6 ms at 20) for a pass after it.
TEST_F(JamTest, AMissCountsUnlessTheSweepMayComeRoundTooSeldomForAStretch)
{
    const struct Case {
        double hzPerS;      // the last pass's rate
        uint32_t span;      // the range it was seen over, kHz
        uint32_t dwellKhz;  // the dwell's sample rate
        bool counts;
    } cases[] = {
        {0, 40000, 40000, true},         // no pass on the samples yet
        {8e11, 20000, 20000, true},      // 80 MHz every 100 us
        {-8e11, 80000, 40000, true},     // the same, sweeping down
        {8e10, 80000, 20000, true},      // 80 MHz every ms: a period and a pass fit in 1.6 ms
        {8e10, 200000, 20000, false},    // ... but one seen over 200 MHz may take 2.5 ms
        {3e10, 40000, 40000, false},     // 60 MHz in 2 ms: a crossing of 40 MHz alone is 1.3 ms
        {-3e10, 20000, 20000, true},     // at 20 Msample/s a crossing is 0.67 ms ...
        {-3e10, 60000, 20000, false},    // ... but over 60 MHz a period 2 ms
    };
    for (const Case& c : cases) {
        class_inst_t* jam = make(JAM_TMPL);
        jam->minFreq = 2440000 - c.span / 2;
        jam->maxFreq = 2440000 + c.span / 2;
        jamInstData_t data{0, 1, 0};
        data.sweepHzPerS = c.hzPerS;
        *class_InstData<jamInstData_t>(jam) = data;
        smc0dwell_t d{};
        d.CF = 2440000;
        d.BW = c.dwellKhz;
        EXPECT_EQ(jamMissCounts(jam, &d), c.counts) << c.hzPerS << " Hz/s over " << c.span << " kHz at " << c.dwellKhz;
        pmac_InstDrop(*framework, jam);
    }
}

// An up jammer goes down at its tenth failing search; one whose slow sweep's pass the stretches
// could miss waits twenty such misses more (each pass starts the count again).
TEST_F(JamTest, AnUpSlowSweepGoesDownOnlyAfterTheMissesItsStretchesCouldExplain)
{
    const struct Case {
        double hzPerS;
        int downAt;
    } cases[] = {{0, 10}, {8e11, 10}, {3e10, 10 + JAM_UNSURE_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hzPerS);
        class_inst_t* jam = make(JAM_TMPL);
        smc2plist_XmitEvent(engine(), &jam->class_xmit, class_evt_need_up);
        jam->State = class_inst_Up;
        jam->CF = 2440000;
        jam->BW = 40000;
        jam->minFreq = 2420000;
        jam->maxFreq = 2460000;
        jamInstData_t data{0, 6, 0};
        data.sweepHzPerS = c.hzPerS;
        *class_InstData<jamInstData_t>(jam) = data;
        smc0dwell_t d{};
        d.CF = 2440000;
        d.BW = 40000;
        for (int k = 1; k <= c.downAt; k++) {
            ASSERT_EQ(jam->State, class_inst_Up) << k;
            jamSweepMissed(jamCtx(), jam, &d);
        }
        EXPECT_EQ(jam->State, class_inst_Leaving);
        pmac_InstDrop(*framework, jam);
    }
}

bool alive(const classCtx_t& framework, const class_inst_t* inst)
{
    for (class_inst_t* i = pmac_InstFirst(framework); i; i = i->next)
        if (i == inst)
            return true;
    return false;
}

// A pending jammer without passing detector calls is decided after ten overlapping dwells, plus
// one for each failure in a dwell that touches a video sender's edge.
TEST_F(JamTest, APendingJammerIsDecidedAfterTenDwellsPlusTheExcusedAndUnsearchedOnes)
{
    // busy: the classifier's one call is under way all along, so no dwell over the candidate is
    // searched; those dwells say nothing of it and it waits JAM_UNJUDGED_MAX more.
    struct Case {
        bool video;
        bool busy;
        int decidedAt;
    } cases[] = {{false, false, 10}, {true, false, 13}, {false, true, 10 + JAM_UNJUDGED_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "video " << c.video << " busy " << c.busy);
        jamCtx().outstanding = c.busy;
        class_inst_t* jam = make(JAM_TMPL);
        jam->CF = 2440000;
        jam->BW = 40000;
        jam->minFreq = 2420000;
        jam->maxFreq = 2460000;
        *class_InstData<jamInstData_t>(jam) = jamInstData_t{0, 0, 0};
        class_inst_t* video = c.video ? make(27, class_inst_Up) : nullptr;
        if (video) {
            video->CF = 2452000;  // edges 2449 and 2455 MHz
            video->BW = 6000;
        }
        // Level records that never rise: every dwell fails its tests.
        std::vector<halsRerEvent_t> ev(2);
        ev[0].Flags = ev[1].Flags = hals1rer_flag_RxValid_A;
        ev[1].countA = 400000;
        smc0dwell_t d{};
        d.BW = 20000;
        d.DwellTime = 800000;
        d.Rer.Events = ev.data();
        d.Rer.nEvents = 2;
        // Three dwells take in the video sender's lower edge, the others lie below it.
        for (int k = 1; k <= c.decidedAt; k++) {
            d.Nr = static_cast<uint32_t>(k);
            d.CF = k <= 3 ? 2440000 : 2430000;
            ASSERT_TRUE(alive(*framework, jam)) << k;
            jamDwell(jamCtx(), &d);
            EXPECT_EQ(alive(*framework, jam), k < c.decidedAt) << k;
        }
        if (video)
            pmac_InstDrop(*framework, video);
    }
}

}  // namespace

TEST(JamDetectFill, WritesTheDetectorsBlockFromTheBurstsAndBlocks)
{
    dspm_call_t call{};
    jamDetectParams_t* p = jamDetectParams(&call);
    p->bursts = 6;
    p->evaluated = 5;
    p->blockSize = 8;
    p->blockShift = 3;
    p->meanBlocks = 5;
    uint16_t w[DSPM_FILL_MAX] = {};
    uint8_t work[2] = {9, 9};
    ASSERT_EQ(jamDetectFill(&call, w, work), 13);
    const uint16_t want[13] = {8448, 16576, 16574, 16511, 16 | 10 << 9, 32896, 1026, 6152, 4, 7, 3, 4, 63};
    for (int k = 0; k < 13; k++)
        EXPECT_EQ(w[k], want[k]) << "word " << k;
    EXPECT_EQ(work[0], 0);
    EXPECT_EQ(work[1], 0);
}
