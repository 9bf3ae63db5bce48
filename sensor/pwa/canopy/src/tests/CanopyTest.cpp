// The Canopy classifier: its pulse filter and frame grid, the short spectra and two-peak test on
// rendered signals, the candidate's way up (15 matched pulses, and only once confirmed), and the
// frames it attributes to itself, which the periodic-transmitter search after the dwell leaves alone.

#include "platform/card/CanopyWaveform.h"
#include "platform/card/CarrierWaveform.h"
#include "platform/card/GfskWaveform.h"
#include "platform/card/NoiseWaveform.h"
#include "platform/card/SceneRandom.h"
#include "sensor/pwa/canopy/src/canopy.h"
#include "sensor/pwa/canopy/src/canopy_spectrum.h"
#include "sensor/pwa/canopy/src/tests/CanopyMeasuredRecords.h"
#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/gpff/src/gpff.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

pdPulse_t pulse(int32_t bw, uint32_t dur, uint8_t flags = 0)
{
    pdPulse_t p;
    std::memset(&p, 0, sizeof p);
    p.CF = 2437000;
    p.BW = bw;
    p.FreqLo = p.CF - bw / 2;
    p.FreqHi = p.CF + bw / 2;
    p.Dur = dur;
    p.Flags = flags;
    p.PwrAvg = -50 * 128;
    return p;
}

TEST(CanopyFilterTest, CandidatesByWidthDurationAndFlags)
{
    struct Case {
        int32_t bw;
        uint32_t dur;
        uint8_t flags;
        bool want;
    } cases[] = {
        {5000, 2000, 0, true},   {4999, 2000, 0, false},  {5000, 1999, 0, false}, {11000, 48000, 0, true},
        {11001, 20000, 0, false}, {1000, 20000, 0, true}, {1001, 20000, 0, false}, {10000, 48001, 0, false},
        {10000, 20000, 0x20, false}, {10000, 20000, 0x10, false}, {10000, 20000, 0x80, true},
    };
    for (const Case& c : cases) {
        const pdPulse_t p = pulse(c.bw, c.dur, c.flags);
        EXPECT_EQ(canopyCandidate(&p), c.want) << c.bw << " kHz " << c.dur << " ticks flags " << int(c.flags);
    }
    pdPulse_t claimed = pulse(10000, 20000);
    class_xmit_t x{};
    claimed.Xmit = &x;
    EXPECT_FALSE(canopyCandidate(&claimed));
}

TEST(CanopyFilterTest, FrameGridAlignment)
{
    const uint64_t t0 = 123456789;
    EXPECT_TRUE(canopyAligned(t0 + 300150, t0));
    EXPECT_FALSE(canopyAligned(t0 + 300250, t0));
    EXPECT_TRUE(canopyAligned(t0 + 299800, t0));
    EXPECT_TRUE(canopyAligned(t0 + 1500000, t0));
    EXPECT_FALSE(canopyAligned(t0 + 1600000, t0));  // on the grid, but too long ago
    EXPECT_FALSE(canopyAligned(t0 + 50000, t0));    // half a frame
    EXPECT_FALSE(canopyAligned(t0 + 150, t0));      // the other tone's record of the same burst
}

// Program 15 over rendered samples: the records' sub-spectra through the peak test, and the
// classifier's verdict on them.
struct Verdict {
    int records = 0;
    bool twoPeak = false;   // the classifier's verdict
    bool detected = false;
    bool onePeak = false;   // some record's sub-spectrum showed one dominant peak
    uint32_t sep = 0;
    bool lastTwoPeak = false;  // the last record's peak test alone
    int32_t lowKhz = 0, highKhz = 0;  // the lines, from the analysed centre
};

// One emitter's part of a pulse: on from sample `from` to `to` (to < 0: the pulse's end).
struct Part {
    platform::IqWaveform* w;
    double amplitude;
    double offsetHz = 0;
    int from = 0, to = -1;
};

// The pulse's samples over a noise floor of 30 codes rms, analysed around `centreHz` from the
// dwell centre at `rateHz`.
Verdict analyse(const std::vector<Part>& parts, double rateHz, double centreHz)
{
    const int dec = rateHz > 20e6 ? 2 : 1;
    const int n = 10000 * dec;
    std::vector<double> i(n), q(n);
    for (const Part& p : parts) {
        const int to = p.to < 0 ? n : p.to * dec;
        p.w->startRun(p.from * dec);
        p.w->add(i.data(), q.data(), static_cast<uint32_t>(p.from * dec), static_cast<uint32_t>(to), 0, p.offsetHz, p.amplitude);
    }
    platform::SceneRandom noise(99);
    std::vector<uint32_t> in(n);
    for (int k = 0; k < n; k++) {
        const auto I = static_cast<int16_t>(std::lround(i[size_t(k)] + 30 * noise.normal()));
        const auto Q = static_cast<int16_t>(std::lround(q[size_t(k)] + 30 * noise.normal()));
        in[size_t(k)] = uint16_t(I) | uint32_t(uint16_t(Q)) << 16;
    }
    dspm_call_t call;
    std::memset(&call, 0, sizeof call);
    canopyParams_t* p = canopyParams(&call);
    p->offset = static_cast<int32_t>(centreHz / 1000);
    p->span = static_cast<uint32_t>(rateHz / 1000);
    p->subSpectra = 2;
    p->exponent = 5;
    p->dec = static_cast<uint32_t>(dec);
    p->nSeg = 1;
    p->minLevel = 400;
    p->pos[0] = 0;
    p->pos[1] = n - CANOPY_TAIL;
    call.slot[0].count = n;
    std::vector<uint32_t> out(CANOPY_MAXREC * CANOPY_RECWORDS / 2 + 1, 0xFFFFFFFFu);
    canopyHost(&call, in.data(), out.data(), nullptr);
    Verdict v;
    const auto* w16 = reinterpret_cast<const uint16_t*>(out.data());
    for (int r = 0; r < CANOPY_MAXREC && w16[r * CANOPY_RECWORDS] != 0xFFFF; r++) {
        v.records++;
        const uint16_t* rec = w16 + r * CANOPY_RECWORDS;
        v.lastTwoPeak = false;
        for (int s = 0; s < 2; s++) {
            const canopyPeak_t pk = canopyPeakTest(rec + 6 + s * CANOPY_BINS, rec[1]);
            if (pk.detected) {
                v.lastTwoPeak = pk.twoPeak;
                break;
            }
        }
    }
    const canopyResult_t res = canopyRecords(w16, CANOPY_MAXREC * CANOPY_RECWORDS);
    v.detected = res.detected;
    v.onePeak = res.onePeakMark;
    v.twoPeak = res.twoPeak;
    v.sep = res.sepKhz;
    v.lowKhz = res.lowKhz;
    v.highKhz = res.highKhz;
    return v;
}

// The sender rendered `offsetHz` from the dwell centre at `rateHz`; the analysis centred on
// `centreHz` (by default the sender's centre).
Verdict analyse(platform::IqWaveform& w, double amplitude, double offsetHz = 0, double rateHz = 20e6, double centreHz = NAN)
{
    return analyse({Part{&w, amplitude, offsetHz}}, rateHz, std::isnan(centreHz) ? offsetHz : centreHz);
}

TEST(CanopySpectrumTest, TwoToneFramesShowTwoPeaksTenMegahertzApart)
{
    for (double amplitude : {400.0, 3000.0, 20000.0}) {
        platform::CanopyWaveform w(20e6, 10e6, 5);
        const Verdict v = analyse(w, amplitude);
        EXPECT_EQ(v.records, CANOPY_MAXREC) << amplitude;
        EXPECT_TRUE(v.detected && v.twoPeak) << amplitude;
        EXPECT_GE(v.sep, 9375u) << amplitude;
        EXPECT_LE(v.sep, 10000u) << amplitude;
    }
    // Frames of other bits: a record now and then holds a run of one tone, and the frame is still
    // two-peaked.
    for (uint64_t seed = 20; seed < 44; seed++) {
        platform::CanopyWaveform w(20e6, 10e6, seed);
        const Verdict v = analyse(w, 3000);
        EXPECT_EQ(v.twoPeak, v.lastTwoPeak) << "bits of seed " << seed;
    }
    // The analysis is centred on the pulse: an offset sender gives the same verdict, its tones a
    // bin of the transform from 5 MHz either side.
    platform::CanopyWaveform w(20e6, 10e6, 6);
    const Verdict offset = analyse(w, 3000, -3e6);
    EXPECT_TRUE(offset.twoPeak);
    EXPECT_NEAR(offset.lowKhz, -5000, 625);
    EXPECT_NEAR(offset.highKhz, 5000, 625);
    // A frame seen as two narrow pulses is analysed on one tone: the other lies at the edge of the
    // 20 MHz grid, also when a 40 MHz stream is filtered down to it.
    for (double rate : {20e6, 40e6})
        for (double tone : {-5e6, 5e6}) {
            platform::CanopyWaveform t(rate, 10e6, 7);
            const Verdict v = analyse(t, 3000, 0, rate, tone);
            EXPECT_TRUE(v.detected && v.twoPeak) << rate << " Hz, tone at " << tone;
            EXPECT_GE(v.sep, 9375u) << rate << " " << tone;
            // One line at the centre, the other at the grid's edge (where either side's folds).
            EXPECT_LE(std::min(std::abs(v.lowKhz), std::abs(v.highKhz)), 625) << rate << " " << tone;
            EXPECT_GE(std::max(std::abs(v.lowKhz), std::abs(v.highKhz)), 9375) << rate << " " << tone;
        }
}

TEST(CanopySpectrumTest, OnePeakFramesShowOneDominantPeak)
{
    // Frames of the one-peak form at both rates, strong and weak, with either tone dominant (the
    // seeds draw both).
    for (double rate : {20e6, 40e6})
        for (double amplitude : {400.0, 3000.0, 20000.0})
            for (uint64_t seed = 50; seed < 58; seed++) {
                platform::CanopyWaveform w(rate, 10e6, seed, 1.0);
                const Verdict v = analyse(w, amplitude, 0, rate);
                EXPECT_TRUE(v.detected && v.onePeak && !v.twoPeak) << rate << " Hz, amplitude " << amplitude << ", seed " << seed;
            }
}

// At 40 MHz the stream is filtered before every second sample is dropped: a carrier 13 to 18 MHz
// from the pulse (a neighbour in the same dwell) must not fold into the 20 MHz grid as a second
// peak, while the pulse's own tone passes.
TEST(CanopySpectrumTest, FortyMegahertzNeighbourDoesNotFoldIn)
{
    const int n = 6000;
    for (double away : {13e6, 16e6, -17e6}) {
        std::vector<double> i(n), q(n);
        platform::CarrierWaveform own(40e6, 1), other(40e6, 2);
        own.add(i.data(), q.data(), 0, n, 0, 0, 3000);
        other.add(i.data(), q.data(), 0, n, 0, away, 3000);
        std::vector<uint32_t> in(n);
        for (int k = 0; k < n; k++)
            in[size_t(k)] = uint16_t(int16_t(std::lround(i[size_t(k)]))) | uint32_t(uint16_t(int16_t(std::lround(q[size_t(k)])))) << 16;
        dspm_call_t call;
        std::memset(&call, 0, sizeof call);
        canopyParams_t* p = canopyParams(&call);
        p->span = 40000;
        p->subSpectra = 2;
        p->exponent = 5;
        p->dec = 2;
        p->nSeg = 1;
        p->minLevel = 1;
        p->pos[1] = n - CANOPY_TAIL;
        call.slot[0].count = n;
        std::vector<uint32_t> out(CANOPY_MAXREC * CANOPY_RECWORDS / 2 + 1, 0xFFFFFFFFu);
        canopyHost(&call, in.data(), out.data(), nullptr);
        const auto* rec = reinterpret_cast<const uint16_t*>(out.data());
        ASSERT_NE(rec[0], 0xFFFF) << away;
        const uint16_t* bins = rec + 6;
        // The fold lands (away - 20 MHz or away + 20 MHz) from the centre bin 16, 625 kHz a bin.
        const double folded = away > 0 ? away - 20e6 : away + 20e6;
        const int at = CANOPY_BINS / 2 + int(std::lround(folded / 625e3));
        uint32_t fold = 0;
        for (int k = at - 1; k <= at + 1; k++)
            fold = std::max<uint32_t>(fold, bins[k]);
        EXPECT_GT(bins[CANOPY_BINS / 2], 10u * std::max<uint32_t>(fold, 1)) << away << " Hz away: fold " << fold;
    }
    // Only the 20 and 40 MHz grids are taken.
    dspm_blk_t blk{};
    for (uint32_t dec : {1u, 2u, 3u}) {
        dspm_call_t call;
        std::memset(&call, 0, sizeof call);
        canopyParams_t* p = canopyParams(&call);
        p->dec = dec;
        p->nSeg = 1;
        p->span = 20000 * dec;
        p->subSpectra = 2;
        p->exponent = 5;
        p->pos[1] = 800;
        call.slot[0].data = &blk;
        call.slot[0].count = 1000;
        call.slot[2].flags = dspm_slot_OUT;
        EXPECT_EQ(canopyPre(&call), dec <= 2 ? 0 : -1) << dec;
    }
}

TEST(CanopySpectrumTest, NarrowNoiseAndCarriersAreNotTwoPeak)
{
    platform::NoiseWaveform noise(20e6, 1e6, 7);
    EXPECT_FALSE(analyse(noise, 3000).twoPeak);
    platform::NoiseWaveform wide(20e6, 18e6, 8);
    EXPECT_FALSE(analyse(wide, 3000).twoPeak);
    platform::CarrierWaveform cw(20e6, 9);
    EXPECT_FALSE(analyse(cw, 3000, 1e6).twoPeak);
    // Too weak for the minimum record level: no record at all.
    platform::CanopyWaveform faint(20e6, 10e6, 10);
    EXPECT_EQ(analyse(faint, 20).records, 0);
}

// A busy band's pulses whose last record passes the peak test as two-peaked, yet hold no frame:
// two hoppers' packets 10 MHz apart (the detector merges them into one wide record), on together
// for part of the pulse or all of it, and a packet beside a wider emitter whose band gives the
// "partner" peak.
TEST(CanopySpectrumTest, HoppersOverlappingOrBesideAWideEmitterAreNotTwoPeak)
{
    platform::GfskWaveform a(20e6, 0x9E8B33, 1), b(20e6, 0x2318C4, 2);
    platform::NoiseWaveform wide(20e6, 8e6, 3);
    struct Case {
        const char* what;
        std::vector<Part> parts;
    } cases[] = {
        {"the second packet on for the last third", {{&a, 3000, -5e6}, {&b, 3000, 5e6, 6500}}},
        {"the second packet on for the last two fifths", {{&a, 3000, -5e6}, {&b, 2500, 5e6, 5800}}},
        {"a packet beside an 8 MHz band", {{&a, 3000, -5e6}, {&wide, 3500, 5e6}}},
        {"both packets on throughout", {{&a, 3000, -5e6}, {&b, 3000, 5e6}}},
        {"the second packet on for the last half, a little weaker", {{&a, 3000, -5e6}, {&b, 2400, 5e6, 5000}}},
    };
    for (const Case& c : cases) {
        const Verdict v = analyse(c.parts, 20e6, 0);
        ASSERT_TRUE(v.lastTwoPeak) << c.what << ": the last record alone must look two-peaked";
        EXPECT_FALSE(v.twoPeak) << c.what;
    }
}

TEST(CanopySpectrumTest, PeakTestThresholds)
{
    // Two peaks at bins 8 and 24 over a floor; the partner moves one bin toward the peak when
    // its neighbour holds more.
    uint16_t b[CANOPY_BINS] = {};
    for (auto& x : b)
        x = 10;
    b[8] = 1500;
    b[9] = 200;  // ties bins 8 and 9: the first wins
    b[23] = 900;
    uint32_t A = 0;
    for (uint16_t x : b)
        A += x;
    canopyPeak_t r = canopyPeakTest(b, A);
    EXPECT_EQ(r.l, 8);
    EXPECT_EQ(r.o, 23);
    EXPECT_TRUE(r.detected && r.twoPeak);
    EXPECT_EQ(r.sepKhz, 15u * 20000 / 32);
    // A strong peak without a partner: not detected (the partner holds under 10 % of the level).
    b[23] = 10;
    r = canopyPeakTest(b, A);
    EXPECT_FALSE(r.detected);
    // A weak peak at the centre pairs with the band edge holding more.
    uint16_t c[CANOPY_BINS] = {};
    c[16] = 700;
    c[30] = 60;
    c[31] = 40;
    c[0] = 30;
    r = canopyPeakTest(c, 900);
    EXPECT_EQ(r.o, 31);
    EXPECT_EQ(r.m, 100u);
    EXPECT_TRUE(r.detected && r.twoPeak);
}

// The next case starts without transmitters.
void dropAll(classCtx_t& framework)
{
    while (class_inst_t* i = pmac_InstFirst(framework))
        pmac_InstDrop(framework, i);
}

class CanopyLifeTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.canopy = canopyKind(canopyCreate());
        return k;
    }
    // Feeds `n` two-peak detections `spacing` ticks apart; returns the Canopy instance.
    class_inst_t* feed(int n, uint64_t spacing, uint64_t t0 = 4000000)
    {
        std::memset(&d, 0, sizeof d);
        d.Nr = 1;
        ps.assign(size_t(n), pulse(10000, 20000));
        canopyResult_t r;
        r.detected = r.twoPeak = true;
        r.sepKhz = 10000;
        for (int k = 0; k < n; k++) {
            ps[size_t(k)].Tstmp = t0 + uint64_t(k) * spacing;
            ps[size_t(k)].Dwell = &d;
            canopyApply(canopyCtx(), &ps[size_t(k)], r);
        }
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == CANOPY_TMPL)
                return i;
        return nullptr;
    }
    smc0dwell_t d;
    std::vector<pdPulse_t> ps;
};

TEST_F(CanopyLifeTest, AlignedFramesConfirmAndGoUpOnTheFifteenthPulse)
{
    class_inst_t* inst = feed(14, CANOPY_FRAME);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->State, class_inst_Candidate);
    EXPECT_EQ(inst->Mod, 1u);  // confirmed by its aligned two-peak pulses
    EXPECT_EQ(inst->ModValid, 13);
    pdPulse_t p = pulse(10000, 20000);
    p.Tstmp = 4000000 + 14 * CANOPY_FRAME + 120;
    p.Dwell = &d;
    canopyResult_t r;
    r.detected = r.twoPeak = true;
    r.sepKhz = 10000;
    canopyApply(canopyCtx(), &p, r);
    EXPECT_EQ(inst->State, class_inst_Up);
    EXPECT_EQ(p.Xmit, &inst->class_xmit);
    EXPECT_TRUE(inst->class_xmit.evtState & class_evt_need_up);
    EXPECT_NEAR(inst->CF, 2437000, 10);
    EXPECT_NEAR(inst->BW, 10000, 10);
}

TEST_F(CanopyLifeTest, AgeWithoutAlignmentCountsFromTheLastAlignedPulseElseFromFirstSight)
{
    // A dwell at 2440 MHz whose window holds the transmitter, on a sensor up for 100 s.
    constexpr uint64_t kNow = 4000000000ull;
    struct Case {
        const char* what;
        uint64_t firstSeen, lastAligned;
        uint32_t state;
        bool kept;
    } cases[] = {
        {"a new candidate that never aligned", kNow - 400000, 0, class_inst_Candidate, true},
        {"a candidate first seen 51 s ago that never aligned", kNow - 2040000000ull, 0, class_inst_Candidate, false},
        {"an up transmitter aligned 51 s ago", kNow - 3000000000ull, kNow - 2040000000ull, class_inst_Up, false},
        {"an up transmitter aligned 49 s ago", kNow - 3000000000ull, kNow - 1960000000ull, class_inst_Up, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        class_inst_t* inst = feed(c.state == class_inst_Up ? 15 : 1, CANOPY_FRAME);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(inst->State, c.state);
        inst->class_xmit.FirstSeen = c.firstSeen;
        class_InstData<canopyInstData_t>(inst)->lastAligned = c.lastAligned;
        std::memset(&d, 0, sizeof d);
        d.CF = 2440000;
        d.BW = 20000;
        d.Start = kNow;
        d.DwellTime = 800000;
        d.pdLBE = 128 - 120;
        d.pdRBE = 128 + 120;
        canopyDwell(canopyCtx(), &d);
        class_inst_t* after = pmac_InstFirst(*framework);
        if (c.kept) {
            ASSERT_EQ(after, inst);
            EXPECT_EQ(inst->State, c.state);
        } else if (c.state == class_inst_Up) {
            EXPECT_EQ(inst->State, class_inst_Leaving);
        } else {
            EXPECT_EQ(after, nullptr);
        }
        dropAll(*framework);
    }
}

// On a loaded machine a dwell's spectra come back dwells later. While an earlier pulse on the
// sender's frequency still waits for its spectrum, the dwells meanwhile are no dwells without its
// pulses (five of those drop a candidate).
TEST_F(CanopyLifeTest, DwellsWhileASendersSpectrumIsPendingDoNotAgeItsCandidate)
{
    struct Case {
        const char* what;
        bool pending;
        int32_t cf;  // the pending pulse's centre
        bool kept;
    } cases[] = {
        {"an earlier pulse on its frequency pending", true, 2437000, true},
        {"nothing pending", false, 0, false},
        {"an earlier pulse 20 MHz off pending", true, 2457000, false},
    };
    // The entry of a pulse whose spectrum was asked for, until the case ends however it ends.
    struct Pending {
        smc2plistHdr_t* list;
        pdPulse_t* p = nullptr;
        ~Pending()
        {
            if (p)
                smc2plist_Del(list, p);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        class_inst_t* inst = feed(1, CANOPY_FRAME);
        ASSERT_NE(inst, nullptr);
        smc0dwell_t earlier;
        std::memset(&earlier, 0, sizeof earlier);
        pdPulse_t late = pulse(10000, 20000);
        late.CF = c.cf;
        late.FreqLo = c.cf - 5000;
        late.FreqHi = c.cf + 5000;
        late.Dwell = &earlier;
        Pending pending{canopyCtx().list};
        if (c.pending) {
            // Without the add hook no call is made, so nothing completes it meanwhile.
            const smc2plistHook_t hook = pending.list->AddHook;
            pending.list->AddHook = nullptr;
            const bool added = smc2plist_Add(pending.list, &late, 5) != nullptr;
            pending.list->AddHook = hook;
            ASSERT_TRUE(added);
            pending.p = &late;
        }
        for (int n = 0; n < 8; n++) {
            smc0dwell_t now;
            std::memset(&now, 0, sizeof now);
            now.CF = 2440000;
            now.BW = 20000;
            now.Start = 4000000 + uint64_t(n + 1) * 1000000;
            now.DwellTime = 800000;
            now.pdLBE = 128 - 120;
            now.pdRBE = 128 + 120;
            canopyDwell(canopyCtx(), &now);
        }
        EXPECT_EQ(pmac_InstFirst(*framework) == inst, c.kept);
        dropAll(*framework);
    }
}

// Under load the first of a sender's records to be analysed can be one tone's alone, seen with
// one peak: the candidate starts on that tone, 5 MHz from the sender's centre, and the frames
// seen whole afterwards must still confirm it and bring it up at the centre.
TEST_F(CanopyLifeTest, ACandidateMadeFromOneToneTakesTheFramesSeenWhole)
{
    struct Case {
        const char* what;
        int32_t firstCf;  // the one-peak record's centre
    } cases[] = {
        {"made from the upper tone", 2442000},
        {"made from the lower tone", 2432000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&d, 0, sizeof d);
        d.Nr = 1;
        pdPulse_t tone = pulse(469, 12000);
        tone.CF = c.firstCf;
        tone.FreqLo = c.firstCf - 400;
        tone.FreqHi = c.firstCf + 400;
        tone.Tstmp = 4000000 - CANOPY_FRAME / 2;
        tone.Dwell = &d;
        canopyResult_t one;
        one.detected = one.onePeakMark = true;
        canopyApply(canopyCtx(), &tone, one);
        class_inst_t* inst = feed(30, CANOPY_FRAME);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->State, class_inst_Up);
        EXPECT_NEAR(inst->CF, 2437000, 200) << "the sender's centre";
        EXPECT_NEAR(inst->BW, 10000, 200);
        dropAll(*framework);
    }
}

// A burst in which one tone dominates neither confirms nor moves an up sender, but is its burst.
TEST_F(CanopyLifeTest, AnUpSenderTakesItsOnePeakBursts)
{
    class_inst_t* inst = feed(15, CANOPY_FRAME);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->State, class_inst_Up);
    const uint32_t cf = inst->CF, bw = inst->BW, pulses = inst->nPls;
    canopyResult_t one;
    one.detected = one.onePeakMark = true;
    pdPulse_t p = pulse(10000, 20000);
    p.CF += 300;
    p.Tstmp = 4000000 + 15 * CANOPY_FRAME;
    p.Dwell = &d;
    canopyApply(canopyCtx(), &p, one);
    EXPECT_EQ(p.Xmit, &inst->class_xmit);
    EXPECT_EQ(inst->nPls, pulses + 1);
    EXPECT_EQ(inst->CF, cf);
    EXPECT_EQ(inst->BW, bw);
}

// At a low level many records of one tone pass the peak test with that tone alone: they are
// the candidate's, yet they must not pull its carrier onto the tone, where neither the frames
// nor the tones' records would lie at its frequency any more.
TEST_F(CanopyLifeTest, OneToneRecordsKeepACandidateAtItsCentre)
{
    for (int32_t tone : {2442000, 2432000}) {
        SCOPED_TRACE(tone);
        class_inst_t* inst = feed(1, CANOPY_FRAME);
        ASSERT_NE(inst, nullptr);
        canopyResult_t one;
        one.detected = one.onePeakMark = true;
        std::vector<pdPulse_t> tones(12, pulse(469, 12000));
        for (size_t k = 0; k < tones.size(); k++) {
            tones[k].CF = tone;
            tones[k].FreqLo = tone - 400;
            tones[k].FreqHi = tone + 400;
            tones[k].Tstmp = 4000000 + (k + 1) * CANOPY_FRAME;
            tones[k].Dwell = &d;
            canopyApply(canopyCtx(), &tones[k], one);
        }
        EXPECT_NEAR(inst->CF, 2437000, 200);
        feed(30, CANOPY_FRAME, 4000000 + 13 * CANOPY_FRAME);
        EXPECT_EQ(inst->State, class_inst_Up);
        EXPECT_NEAR(inst->CF, 2437000, 200);
        dropAll(*framework);
    }
}

TEST_F(CanopyLifeTest, PulsesOffTheFrameGridStayACandidate)
{
    // 2.5 ms + 10 us apart: never aligned, so never confirmed, however many pulses match.
    class_inst_t* inst = feed(20, CANOPY_FRAME + 400);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->ModValid, 0);
    EXPECT_EQ(inst->Mod, 0u);
    EXPECT_EQ(inst->State, class_inst_Candidate);
    EXPECT_EQ(inst->nHits, 20);
}

// A Bluetooth-like link sends in every 625 us slot, so its packets fall on the 2.5 ms frame grid,
// and another emitter 10 MHz off a packet can make its spectrum two-peaked. A Canopy sender keeps
// its channel and sends both tones at once: packets that hop, or whose second peak started at
// another time, neither align nor confirm; a sender's frames on one channel do, as one wide
// record or as a record per tone.
TEST_F(CanopyLifeTest, PacketsOnTheFrameGridThatHopAreNoCanopy)
{
    struct Case {
        const char* what;
        bool hops;
        int32_t bw;
        uint64_t spacing;
        bool otherTone;  // a record of the other tone starts with each pulse
        bool up;
        int32_t skirt = 0;  // kHz the noise edges reach outwards (a strong tone's transform skirt)
    } cases[] = {
        {"narrow frames on one channel", false, 469, CANOPY_FRAME, true, true},
        {"narrow frames whose noise edges reach 6 MHz outwards", false, 469, CANOPY_FRAME, true, true, 6000},
        {"wide frames on one channel", false, 10000, CANOPY_FRAME, false, true},
        {"narrow frames on one channel, the second peak another's", false, 469, CANOPY_FRAME, false, false},
        {"narrow packets hopping every slot", true, 469, 25000, false, false},
        {"a master's packets hopping every second slot", true, 469, 50000, false, false},
        {"wide records hopping every slot", true, 8000, 25000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&d, 0, sizeof d);
        d.Nr = 1;
        canopyResult_t r;
        r.detected = r.twoPeak = true;
        r.sepKhz = 10000;
        uint32_t hop = 7;
        for (int k = 0; k < 200; k++) {
            std::vector<pdPulse_t> recs(2, pulse(c.bw, 15000));
            hop = (hop * 37 + 11) % 79;
            for (size_t i = 0; i < recs.size(); i++) {
                pdPulse_t& p = recs[i];
                p.CF = (c.hops ? 2402000 + int32_t(hop) * 1000 : 2432000) + int32_t(i) * 10000;
                p.FreqLo = p.CF - (c.skirt && i == 0 ? c.skirt : c.bw / 2);
                p.FreqHi = p.CF + (c.skirt && i == 1 ? c.skirt : c.bw / 2);
                p.Tstmp = 4000000 + uint64_t(k) * c.spacing;
                p.Dwell = &d;
            }
            d.Pulses = recs.data();
            d.nPulses = c.otherTone ? 2 : 1;
            // One tone is analysed more often than the other (it lies inside more dwells).
            canopyApply(canopyCtx(), &recs[c.otherTone && k % 4 == 3 ? 1 : 0], r);
        }
        d.Pulses = nullptr;
        d.nPulses = 0;
        bool up = false;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == CANOPY_TMPL && i->State == class_inst_Up) {
                up = true;
                EXPECT_NEAR(i->CF, c.bw < 5000 ? 2437000 : 2432000, 1000) << "the sender's centre";
            }
        EXPECT_EQ(up, c.up);
        dropAll(*framework);
    }
}

// A wide record holds its sender's two tones within its edges. The kitchen's record does not: the
// spectrum around it shows two lines 10 MHz apart that trade power, one of them 5 MHz below its
// lower edge, and on the frame grid they would confirm a sender (a hopper's slots are a quarter
// of a frame). The same spectrum of a record reaching across both lines is a frame.
TEST_F(CanopyLifeTest, AWideRecordHoldsBothTonesWithinItsEdges)
{
    struct Case {
        const char* what;
        const uint16_t* words;
        int32_t cf, bw, lo, hi;
        bool up;
    } cases[] = {
        {"the kitchen's record and the carrier below it", kKitchenSkirt, 2453266, 7500, 2449359, 2457244, false},
        {"the kitchen's spectrum on a record reaching across both lines", kKitchenSkirt, 2453266, 10000, 2444000, 2457244, true},
        {"a sender's frame", kFrame, 2461938, 10469, 2456391, 2470922, true},
        {"a sender's frame on a record of the middle, its tones beyond its edges", kFrame, 2461938, 5300, 2459288, 2464588, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const canopyResult_t r = canopyRecords(c.words, CANOPY_MAXREC * CANOPY_RECWORDS);
        ASSERT_TRUE(r.detected && r.twoPeak && r.lines) << "the spectrum alone looks like a frame";
        EXPECT_EQ(r.highKhz - r.lowKhz, int32_t(r.sepKhz));
        std::memset(&d, 0, sizeof d);
        d.Nr = 1;
        d.CF = 2461000;
        bool up = false;
        for (int k = 0; k < 40 && !up; k++) {
            pdPulse_t p = pulse(c.bw, 18000);
            p.CF = c.cf;
            p.FreqLo = c.lo;
            p.FreqHi = c.hi;
            p.Tstmp = 4000000 + uint64_t(k) * CANOPY_FRAME;
            p.Dwell = &d;
            canopyApply(canopyCtx(), &p, r);
            for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
                up = up || (i->Template == CANOPY_TMPL && i->State == class_inst_Up);
        }
        EXPECT_EQ(up, c.up);
        dropAll(*framework);
    }
}

// A sender whose bursts all show one dominant tone, the other 8 dB under it as a line 10 MHz off:
// each tone is a narrow record of its own, both starting together. Those pairs on one channel and
// on the frame grid bring it up between its tones; a second line with no record of its own beside
// the pulse, a second peak that is no line, pairs off the grid, or pairs that hop, never do.
TEST_F(CanopyLifeTest, ASenderOfOnePeakBurstsAloneComesUpFromItsPairedTonesOnTheGrid)
{
    struct Case {
        const char* what;
        bool otherTone;  // a record of the other tone starts with each one
        bool lines;      // the spectra's peak and partner stand as lines
        uint64_t spacing;
        bool hops;
        bool up;
    } cases[] = {
        {"both tones' records, on the grid", true, true, CANOPY_FRAME, false, true},
        {"the other tone only in the spectra", false, true, CANOPY_FRAME, false, false},
        {"a partner that is no line", true, false, CANOPY_FRAME, false, false},
        {"pairs 2.5 ms + 10 us apart", true, true, CANOPY_FRAME + 400, false, false},
        {"pairs hopping every slot", true, true, 25000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&d, 0, sizeof d);
        d.Nr = 1;
        canopyResult_t r;
        r.detected = r.onePeakMark = true;
        r.lines = c.lines;
        r.sepKhz = 9375;  // a bin short, as a tone at the grid's edge gives it
        uint32_t hop = 7;
        std::vector<pdPulse_t> recs(2, pulse(78, 20000));
        int analysed = 0, attributed = 0;
        for (int k = 0; k < 60; k++) {
            hop = (hop * 37 + 11) % 69;
            for (size_t i = 0; i < recs.size(); i++) {
                pdPulse_t& p = recs[i];
                p.CF = (c.hops ? 2402000 + int32_t(hop) * 1000 : 2431969) + int32_t(i) * 10000;
                p.FreqLo = p.CF - 39;
                p.FreqHi = p.CF + 39;
                p.Tstmp = 4000000 + uint64_t(k) * c.spacing + i * 20;
                p.Dwell = &d;
                p.TmplId = 0;
                p.Xmit = nullptr;
            }
            d.Pulses = recs.data();
            d.nPulses = c.otherTone ? 2 : 1;
            for (int i = 0; i < d.nPulses; i++, analysed++) {
                canopyApply(canopyCtx(), &recs[size_t(i)], r);
                attributed += recs[size_t(i)].TmplId == CANOPY_TMPL;
            }
        }
        // The one-peak form is Canopy's burst, never a periodic device's, up or not.
        EXPECT_EQ(attributed, c.lines ? analysed : 0);
        d.Pulses = nullptr;
        d.nPulses = 0;
        bool up = false;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == CANOPY_TMPL && i->State == class_inst_Up) {
                up = true;
                EXPECT_NEAR(i->CF, 2436969, 200) << "the sender's centre";
                EXPECT_NEAR(i->BW, 10000, 200) << "its tones' separation";
            }
        EXPECT_EQ(up, c.up);
        dropAll(*framework);
    }
}

// Canopy and GPFF as the framework runs them on one dwell: the spectra's verdicts first (the dwell
// is held until they are in), then GPFF at the dwell's release.
class CanopyGpffTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.canopy = canopyKind(canopyCreate());
        k.gpff = gpffKind(gpffCreate());
        return k;
    }
    static constexpr uint64_t kMs = 40000;
    // The next 20 ms dwell of 20 MHz at 2440 MHz (one every 25 ms from the sensor's 100th second),
    // holding the bursts of senders on the 2.5 ms frame grid (each at its offset, ms) on `cf`. Every
    // burst gets the spectra's verdict, then the dwell is released.
    std::vector<pdPulse_t>& dwell(const std::vector<double>& offsetsMs, const canopyResult_t& verdict, int32_t bw = 10000,
                                  int32_t cf = 2437000)
    {
        return dwell(offsetsMs, verdict, bw, std::vector<int32_t>{cf});
    }
    // The same with a record on each of `cfs` per burst, all starting together.
    std::vector<pdPulse_t>& dwell(const std::vector<double>& offsetsMs, const canopyResult_t& verdict, int32_t bw,
                                  const std::vector<int32_t>& cfs)
    {
        const int n = static_cast<int>(dwells.size());
        dwells.emplace_back();
        smc0dwell_t& d = dwells.back();
        std::memset(&d, 0, sizeof d);
        d.CF = 2440000;
        d.BW = 20000;
        d.Start = 4000000000ull + uint64_t(n) * 25 * kMs;
        d.DwellTime = static_cast<uint32_t>(20 * kMs);
        d.pdLBE = 128 - 120;
        d.pdRBE = 128 + 120;
        d.Flags = 0x40;
        d.Nr = static_cast<uint32_t>(n + 1);
        std::vector<pdPulse_t>& ps = pulses.emplace_back();
        for (uint64_t frame = d.Start; frame < d.Start + 18 * kMs; frame += CANOPY_FRAME)
            for (double off : offsetsMs)
                for (int32_t cf : cfs) {
                    pdPulse_t p = pulse(bw, 500 * 40);
                    p.CF = cf;
                    p.FreqLo = cf - bw / 2;
                    p.FreqHi = cf + bw / 2;
                    p.Tstmp = frame + uint64_t(off * kMs);
                    p.Dwell = &d;
                    ps.push_back(p);
                }
        std::stable_sort(ps.begin(), ps.end(), [](const pdPulse_t& a, const pdPulse_t& b) { return a.Tstmp < b.Tstmp; });
        d.Pulses = ps.data();
        d.nPulses = static_cast<int32_t>(ps.size());
        if (verdict.detected)
            for (pdPulse_t& p : ps)
                canopyApply(canopyCtx(), &p, verdict);
        if (shed)
            canopyDwell(canopyCtx(), &d);
        for (void* b : takenEntries)
            smc0pool_free(&engine().plist.pool_L2_PENT, b);
        takenEntries.clear();
        gpffDwellFree(gpffCtx(), &d);
        return ps;
    }
    // The same dwell on a loaded sensor: the pulse lists' entries have run out when the dwell is
    // classified, so no spectrum is asked for; they are back by the dwell's release.
    std::vector<pdPulse_t>& shedDwell(const std::vector<double>& offsetsMs, int32_t bw = 10000, int32_t cf = 2437000)
    {
        while (void* b = smc0pool_alloc(&engine().plist.pool_L2_PENT, 7))
            takenEntries.push_back(b);
        shed = true;
        std::vector<pdPulse_t>& ps = dwell(offsetsMs, canopyResult_t{}, bw, cf);
        shed = false;
        return ps;
    }
    static canopyResult_t twoPeak()
    {
        canopyResult_t r;
        r.detected = r.twoPeak = true;
        r.sepKhz = 10000;
        return r;
    }
    static canopyResult_t onePeak()
    {
        canopyResult_t r;
        r.detected = r.onePeakMark = true;
        return r;
    }
    // The one-peak form: the other tone a line 10 MHz off (a bin short at the grid's edge).
    static canopyResult_t onePeakForm()
    {
        canopyResult_t r = onePeak();
        r.lines = true;
        r.sepKhz = 9375;
        return r;
    }
    class_inst_t* first(int32_t tmpl)
    {
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == tmpl)
                return i;
        return nullptr;
    }
    std::deque<smc0dwell_t> dwells;
    std::deque<std::vector<pdPulse_t>> pulses;
    bool shed = false;
    std::vector<void*> takenEntries;  // given back before the dwell's release
};

TEST_F(CanopyGpffTest, TwoToneFramesNeverReachThePeriodicSearchBeforeOrAfterConfirmation)
{
    struct Case {
        const char* what;
        std::vector<double> offsetsMs;
        bool up;  // Canopy confirms within the run
    } cases[] = {
        {"an access point alone", {0.3}, true},
        // Access point and subscriber on one channel: consecutive bursts are never a grid step
        // apart, yet each lies on the grid of the burst before the last.
        {"access point and subscriber sharing the channel", {0.3, 1.3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 16; n++) {
            const std::vector<pdPulse_t>& ps = dwell(c.offsetsMs, twoPeak());
            ASSERT_EQ(gpffCtx().count, 0) << "GPFF collected Canopy frames in dwell " << n;
            for (const pdPulse_t& p : ps)
                EXPECT_EQ(p.TmplId, CANOPY_TMPL);
        }
        EXPECT_EQ(first(GPFF_TMPL), nullptr);
        class_inst_t* canopy = first(CANOPY_TMPL);
        ASSERT_NE(canopy, nullptr);
        EXPECT_EQ(canopy->State == class_inst_Up, c.up);
        dropAll(*framework);
    }
}

TEST_F(CanopyGpffTest, FramesWhoseSpectraWereShedUnderLoadStayTheKnownSendersAndKeepIt)
{
    struct Case {
        const char* what;
        std::vector<double> offsetsMs;
        int seen;  // dwells with the spectra's verdicts first
        bool up;
    } cases[] = {
        {"an access point already up", {0.3}, 16, true},
        {"an access point seen in one dwell, a candidate with the signature", {0.3}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < c.seen; n++)
            dwell(c.offsetsMs, twoPeak());
        class_inst_t* canopy = first(CANOPY_TMPL);
        ASSERT_NE(canopy, nullptr);
        ASSERT_EQ(canopy->State == class_inst_Up, c.up);
        // Twelve loaded dwells in a row: more than drop a candidate or take an up sender down
        // when they count as dwells without its pulses.
        for (int n = 0; n < 12; n++) {
            for (const pdPulse_t& p : shedDwell(c.offsetsMs))
                ASSERT_EQ(p.TmplId, CANOPY_TMPL) << "loaded dwell " << n;
            ASSERT_EQ(gpffCtx().count, 0) << "GPFF collected Canopy frames in loaded dwell " << n;
        }
        EXPECT_EQ(first(CANOPY_TMPL), canopy);
        EXPECT_EQ(canopy->State == class_inst_Up, c.up);
        EXPECT_EQ(first(GPFF_TMPL), nullptr);
        dropAll(*framework);
    }
}

TEST_F(CanopyGpffTest, PulsesWhoseSpectraWereShedBeforeAnySenderWasSeenNeverReachThePeriodicSearch)
{
    // Nothing is known yet. A pulse whose spectrum was shed might have shown the signature; one the
    // dwell holds no samples of can never show it, and a grid beacon of those is GPFF's as before.
    struct Case {
        const char* what;
        std::vector<double> offsetsMs;
        int32_t bw, cf;
        bool loaded;    // the pulse lists' entries have run out (else the dwell has no samples)
        bool periodic;  // GPFF names a periodic transmitter
    } cases[] = {
        {"access point and subscriber, spectra shed", {0.3, 1.3}, 10000, 2437000, true, false},
        {"a grid beacon, spectra shed", {0.7}, 1000, 2436000, true, false},
        {"a grid beacon without samples to analyse", {0.7}, 1000, 2436000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 16; n++) {
            shed = !c.loaded;  // Canopy classifies the dwell, with its entries
            const std::vector<pdPulse_t>& ps =
                c.loaded ? shedDwell(c.offsetsMs, c.bw, c.cf) : dwell(c.offsetsMs, canopyResult_t{}, c.bw, c.cf);
            shed = false;
            for (const pdPulse_t& p : ps)
                ASSERT_EQ(p.TmplId, 0) << "dwell " << n;
            if (!c.periodic) {
                ASSERT_EQ(gpffCtx().count, 0) << "GPFF collected shed pulses in dwell " << n;
            }
        }
        class_inst_t* gpff = first(GPFF_TMPL);
        EXPECT_EQ(gpff && gpff->State == class_inst_Up, c.periodic);
        EXPECT_EQ(first(CANOPY_TMPL), nullptr);
        dropAll(*framework);
    }
}

TEST_F(CanopyGpffTest, AGridBeaconWithoutTheTwoToneSpectrumStaysAPeriodicTransmitter)
{
    struct Case {
        const char* what;
        canopyResult_t verdict;
    } cases[] = {{"no peak test passed", canopyResult_t{}}, {"one dominant peak", onePeak()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 16; n++)
            for (const pdPulse_t& p : dwell({0.7}, c.verdict, 1000, 2436000))
                ASSERT_EQ(p.TmplId, 0);
        class_inst_t* gpff = first(GPFF_TMPL);
        ASSERT_NE(gpff, nullptr) << "the beacon was not found";
        EXPECT_EQ(gpff->State, class_inst_Up);
        EXPECT_NEAR(double(gpff->pllLast), double(CANOPY_FRAME), 2.0);
        dropAll(*framework);
    }
}

TEST_F(CanopyGpffTest, OnePeakBurstsOnASendersToneStayItsWhicheverCandidateTakesThem)
{
    // A sender's first analysed records can be one tone's: the candidate made of them sits on that
    // tone and, listed first, takes every one-peak burst near it, also once the frames seen whole
    // have made a second candidate, with the two-tone signature, on the channel.
    for (const pdPulse_t& p : dwell({0.3}, onePeak(), 78, 2441984))
        ASSERT_EQ(p.TmplId, 0) << "one tone's records alone are no sender's";
    class_inst_t* tone = first(CANOPY_TMPL);
    ASSERT_NE(tone, nullptr);
    dwell({0.3}, twoPeak(), 10234);
    class_inst_t* sender = nullptr;
    for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
        if (i->Template == CANOPY_TMPL && i != tone)
            sender = i;
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(first(CANOPY_TMPL), tone);
    ASSERT_EQ(class_InstData<canopyInstData_t>(tone)->nConfirm, 0);
    for (int n = 0; n < 16; n++)
        for (const pdPulse_t& p : dwell({1.55}, onePeak(), 78, 2442000))
            ASSERT_EQ(p.TmplId, CANOPY_TMPL) << "dwell " << n;
    EXPECT_EQ(first(GPFF_TMPL), nullptr) << "the sender's one-peak bursts were named a periodic transmitter";
    dropAll(*framework);
}

// A sender of one-peak bursts alone, at 20 Msample/s: each tone a record a bin wide. Its first
// dwells can hold one tone only (the other beyond the dwell, seen in the spectra by its alias);
// those bursts are no periodic transmitter's either, and the dwells holding both tones bring it up.
TEST_F(CanopyGpffTest, OnePeakBurstsOfASenderOfThemAloneNeverReachThePeriodicSearch)
{
    struct Case {
        const char* what;
        int oneToneDwells;  // first, then as many with both tones
        bool up;
    } cases[] = {
        {"both tones in every dwell", 0, true},
        {"one tone in the first dwells", 8, true},
        {"one tone in every dwell", 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 16; n++) {
            const std::vector<int32_t> tones =
                n < c.oneToneDwells ? std::vector<int32_t>{2441984} : std::vector<int32_t>{2431969, 2441969};
            for (const pdPulse_t& p : dwell({0.3}, onePeakForm(), 78, tones))
                ASSERT_EQ(p.TmplId, CANOPY_TMPL) << "dwell " << n << " at " << p.CF << " kHz";
            ASSERT_EQ(gpffCtx().count, 0) << "GPFF collected one-peak bursts in dwell " << n;
        }
        EXPECT_EQ(first(GPFF_TMPL), nullptr);
        bool up = false;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == CANOPY_TMPL && i->State == class_inst_Up) {
                up = true;
                EXPECT_NEAR(i->CF, 2436969, 200);
            }
        EXPECT_EQ(up, c.up);
        dropAll(*framework);
    }
}

TEST_F(CanopyGpffTest, AnUnanalysedPulseIsCanopysOnlyInTheBandOfATransmitterShowingTheSignature)
{
    struct Case {
        const char* what;
        bool signature;   // the transmitter was seen with two peaks
        int32_t cf;       // the unanalysed pulse's centre
        uint8_t before;   // its mark before
        uint8_t want;
        uint32_t sepKhz = 10000;  // the tones' separation as measured
    } cases[] = {
        {"inside a two-peak transmitter's band", true, 2439000, 0, CANOPY_TMPL},
        {"beyond its band and its tones", true, 2444000, 0, 0},
        {"inside a one-peak candidate's band", false, 2437000, 0, 0},
        {"already marked by an earlier kind", true, 2437000, 25, 25},
        {"on its upper tone, the separation measured a bin short", true, 2441984, 0, CANOPY_TMPL, 9375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pdPulse_t seed = pulse(10000, 20000);
        seed.Tstmp = 4000000;
        canopyResult_t verdict = c.signature ? twoPeak() : onePeak();
        verdict.sepKhz = c.sepKhz;
        canopyApply(canopyCtx(), &seed, verdict);
        pdPulse_t p = pulse(5000, 20000);
        p.CF = c.cf;
        p.FreqLo = c.cf - 2500;
        p.FreqHi = c.cf + 2500;
        p.TmplId = c.before;
        canopyUnanalysed(*framework, &p);
        EXPECT_EQ(p.TmplId, c.want);
        dropAll(*framework);
    }
}

}  // namespace

TEST(CanopyFill, WritesTheAnalysisBlockFromModeSegmentsAndBins)
{
    dspm_call_t call{};
    canopyParams_t* p = canopyParams(&call);
    p->offset = -2000;
    p->span = 40000;
    p->dec = 2;
    p->nSeg = 3;
    p->exponent = 5;
    p->subSpectra = 2;
    p->minLevel = 400;
    p->spare = 37;
    uint16_t w[64] = {};
    uint8_t work[2] = {9, 9};
    ASSERT_EQ(canopyFill(&call, w, work), 26);
    const uint16_t want[26] = {0x8010, 1638, 10,   40,   2,    0,    2,  3,  12542, 20574, 20606, 20512, 0x4404,
                               3586,   1540, 3566, 32,   4,    8464, 8702, 11, 63, 400,   37,    0,     16};
    for (int k = 0; k < 26; k++)
        EXPECT_EQ(w[k], want[k]) << "word " << k;
    EXPECT_EQ(work[0] | work[1], 0);
}
