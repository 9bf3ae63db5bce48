// The merge engine: comparator results for pairs of pulses, the merged pulses and energies,
// and the passes' acceptance with blind time.

#include "sensor/pid/src/tests/PdFixture.h"

#include "sensor/src/dsp/dspldb.h"

namespace {

using pdtest::Ev;
using pdtest::PdHarness;
using pdtest::raw;

// The store of a harness set up for one dwell at the given decimation, without running it.
struct Engine {
    PdHarness h;
    // Declared after the harness because members are initialised in that order and the constructor
    // takes this pointer from h.
    pdCtx_t* c;
    // Does by hand the setup that the merge code relies on: the current dwell, the tolerances for
    // the decimation, and the receiver events.
    explicit Engine(uint8_t dec = 1) : c(h.ctx()) {
        h.dwell.DecRate = dec;
        c->d = &h.dwell;
        pdSetTolerances(c->S, 160, dec);
        events();
    }
    // Points the context at the harness's event vector without copying it. Call it again after
    // every setEvents, or the pointer and count may still describe the old events.
    void events() {
        c->rer = halsRerDwell_t{};
        c->rer.Events = h.events.data();
        c->rer.nEvents = static_cast<int32_t>(h.events.size());
        c->rer.DwellTime = h.dwell.DwellTime;
    }
    // The passes work on the pointer list, so each pulse is stored in raw and then linked. The
    // size isn't checked against the store.
    void list(const std::vector<pdRawPulse_t>& ps) {
        for (size_t i = 0; i < ps.size(); ++i) {
            c->S->raw[i] = ps[i];
            c->S->list[i] = &c->S->raw[i];
        }
        c->S->numPulsesOut = static_cast<int>(ps.size());
    }
    // numPulsesOut is both the input count set by list() and the result, so a merged pair lowers
    // it by one. The default level of -7936 is -62 dB in 1/128 dB.
    int pass(int n, int16_t level = -7936) {
        pdMergePass(c, n, 5, true, level);
        return c->S->numPulsesOut;
    }
    const pdRawPulse_t& at(int i) const { return *c->S->list[i]; }
};

using Cmp = void (*)(pdCtx_t*, const pdRawPulse_t*, const pdRawPulse_t*, pdRawPulse_t*, bool, pdRes_t*, int32_t, int, int, bool,
                     int16_t);

// Calls each comparator directly on one pair, so a failure points to the relation itself and not
// to the order or acceptance rules of a pass.
TEST(MergeTest, ComparatorsRelatePairsInTimeAndFrequency) {
    struct Case {
        const char* name;
        Cmp cmp;
        int mode, variant;
        pdRawPulse_t a, b;
        // As the rows show, r1 is the relation in time: 0 none, 1 in sequence, 2 together, 5
        // inside. r2 is the relation in frequency: 0 absorbed, 1 side by side, 2 same band, 3 left
        // edge shared, 4 right edge shared, 5 one inside the other, 6 staggered.
        int r1, r2;
        // Rows that expect no relation leave these out, as they aren't compared then.
        int32_t start = 0, end = 0;  // of the merged pulse
        int32_t nfL = 0, nfR = 0;    // its noise edges, Q7 bins
    };
    // Times of concurrent pulses are weighted by width: 11 bins starting at 0 and 9 bins starting
    // at 100 give 45. For one band inside the other the edges meet halfway: 12736 and 14272 give
    // 13504. A level step of 1280 (10 dB) still joins and 1408 (11 dB) doesn't, whichever pulse is
    // the stronger.
    const Case cases[] = {
        {"side by side, together", pdMergeTestAdj, 0, 0, raw(100, 110, 0, 40000), raw(112, 120, 100, 40100), 2, 1, 45, 40045, 12736, 15424},
        {"staggered, concurrent", pdMergeTestAdj, 0, 0, raw(100, 140, 0, 40000), raw(110, 150, 500, 40500), 2, 6, 250, 40250, 12736, 19264},
        {"one band in sequence is left to later passes", pdMergeTestAdj, 0, 0, raw(100, 110, 0, 40000), raw(100, 110, 40000, 80000), 0, 0},
        {"same band in sequence", pdMergeTestSeq, 0, 0, raw(100, 110, 0, 40000), raw(100, 110, 40100, 80000), 1, 2, 0, 80000, 12736, 14144},
        {"left edge only", pdMergeTestSeq, 0, 0, raw(100, 130, 0, 40000), raw(100, 141, 40100, 80000), 1, 3, 0, 80000, 12736, 18112},
        {"right edge only", pdMergeTestSeq, 0, 0, raw(100, 130, 0, 40000), raw(89, 130, 40100, 80000), 1, 4, 0, 80000, 11328, 16704},
        {"one band inside the other", pdMergeTestSeq, 0, 0, raw(100, 130, 0, 40000), raw(112, 118, 40100, 80000), 1, 5, 0, 80000, 13504, 15936},
        {"staggered in sequence", pdMergeTestSeq, 0, 0, raw(100, 130, 0, 40000), raw(115, 145, 40100, 80000), 1, 6, 0, 80000, 13696, 17664},
        {"side by side in sequence", pdMergeTestSeq, 0, 0, raw(100, 110, 0, 40000), raw(112, 120, 40100, 80000), 0, 0},
        {"gap beyond the back tolerance", pdMergeTestSeq, 0, 0, raw(100, 110, 0, 40000), raw(100, 110, 40200, 80000), 0, 0},
        {"inside in time and band", pdMergeTestGap, 1, 3, raw(100, 130, 0, 40000), raw(110, 120, 10000, 20000), 5, 5, 0, 40000, 12736, 16704},
        {"absorbed by a strong wide pulse", pdMergeTest, 3, 0, raw(100, 150, 0, 40000, 0), raw(95, 104, 1000, 30000, -1024), 2, 0, 0, 40000, 12736, 19264},
        {"wholly inside a strong wide pulse", pdMergeTest, 3, 0, raw(100, 150, 0, 40000, 0), raw(110, 119, 1000, 30000, -1024), 0, 0},
        {"starts too long after", pdMergeTest, 0, 0, raw(100, 110, 0, 40000), raw(100, 110, 42401, 80000), 0, 0},
        {"same band, overlapping in time", pdMergeTest, 0, 0, raw(100, 110, 0, 40000), raw(100, 110, 39000, 80000), 1, 2, 0, 80000, 12736, 14144},
        // Another sender taking over the band is no piece of the first: a level step of over 10 dB.
        {"same band in sequence, 10 dB weaker", pdMergeTestSeq, 0, 0, raw(100, 110, 0, 40000, 0), raw(100, 110, 40100, 80000, -1280), 1, 2, 0, 80000, 12736, 14144},
        {"same band in sequence, 11 dB weaker", pdMergeTestSeq, 0, 0, raw(100, 110, 0, 40000, 0), raw(100, 110, 40100, 80000, -1408), 0, 0},
        {"same band in sequence, 11 dB stronger", pdMergeTestSeq, 0, 0, raw(100, 110, 0, 40000, -1408), raw(100, 110, 40100, 80000, 0), 0, 0},
        {"next hop overlapping in time, 33 dB weaker", pdMergeTestGap, 1, 3, raw(100, 106, 0, 14600, 0), raw(106, 112, 12000, 24500, -4224), 0, 0},
        {"next hop overlapping in time, as loud", pdMergeTestGap, 1, 3, raw(100, 106, 0, 14600, 0), raw(106, 112, 12000, 24500, 0), 1, 2, 0, 24500, 13090, 13986},
        {"same band overlapping in time, 11 dB weaker", pdMergeTest, 0, 0, raw(100, 110, 0, 40000), raw(100, 110, 39000, 80000, -1408), 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Engine e;
        pdRawPulse_t out{};
        pdRes_t res;
        k.cmp(e.c, &k.a, &k.b, &out, true, &res, 0, k.mode, k.variant, false, -7936);
        EXPECT_EQ(res.r1, k.r1);
        EXPECT_EQ(res.r2, k.r2);
        // Without a relation there is no merged pulse to check.
        if (k.r1 == 0)
            continue;
        EXPECT_EQ(out.timeStart, k.start);
        EXPECT_EQ(out.timeEnd, k.end);
        EXPECT_EQ(out.nfLPE, k.nfL);
        EXPECT_EQ(out.nfRPE, k.nfR);
        EXPECT_EQ(out.id, k.a.id);
        EXPECT_EQ(out.Energy, k.r2 == 0 ? 1000u : 2000u);  // both at one reference, or the absorber as it was
    }
}

TEST(MergeTest, EnergiesAddAtTheLowerReference) {
    pdRawPulse_t a = raw(100, 110, 0, 100, 0, 0, 1000), b = raw(100, 110, 0, 100, 0, 0, 1000), out{};
    // Energies are only comparable at one reference. The pulse with the higher one is scaled down
    // by the difference before adding: 3 dB turns 1000 into about 501.
    b.RefLvl = 384;  // 3 dB higher
    pdEnergyAdd(&a, &b, &out);
    const smc2aq_lin_t f = smc2aq_DbToLin(-384);
    EXPECT_EQ(out.RefLvl, 0);
    // Repeats the fixed-point scaling, mantissa times energy and then the shift, in 64 bits so
    // that the product can't overflow. The check below compares it with the true factor of 0.5012.
    EXPECT_EQ(out.Energy, 1000u + ((1000ull * f.Mant) >> f.Shift));
    EXPECT_NEAR(double(out.Energy), 1000 + 501.2, 1.0);
    pdEnergyAdd(&b, &a, &out);  // the other way round keeps the same reference
    EXPECT_EQ(out.RefLvl, 0);
    EXPECT_NEAR(double(out.Energy), 1501.2, 1.0);
}

// Thirty microseconds are 1200 ticks at 40 per microsecond. Both ends of the second pulse are
// shifted by the offset, so 1100 joins and 1300 doesn't.
TEST(MergeTest, PassZeroJoinsConcurrentNeighboursWithinThirtyMicroseconds) {
    for (int32_t offset : {1100, 1300}) {
        SCOPED_TRACE(offset);
        Engine e;
        e.list({raw(100, 110, 0, 40000, -3200), raw(112, 120, offset, 40000 + offset, -3200)});
        EXPECT_EQ(e.pass(0), offset < 1200 ? 1 : 2);
        if (offset < 1200) {
            EXPECT_EQ(e.at(0).nfLPE, 100 * 128 - 64);
            // The joined pulse spans the outer edges of both, including bin 111, which neither of
            // them covered.
            EXPECT_EQ(e.at(0).nfRPE, 120 * 128 + 64);
        }
    }
}

TEST(MergeTest, PassTwoCountsTheBlindTimeOfTheGap) {
    struct Case {
        int32_t qStart;   // the second pulse, after the first's end at 40000
        int32_t blindFrom, blindTo;
        int pulses;
    };
    // With 40 ticks to a microsecond, the first row leaves 2200 - 2080 = 120 ticks and joins,
    // while the second leaves 200 and doesn't. In the last row the receiver is blind for the whole
    // gap of 1960 ticks, yet the pulses stay apart.
    const Case cases[] = {
        {42200, 40060, 42140, 1},  // 55 us apart, 52 us blind: 3 us remain
        {42200, 40060, 42060, 2},  // 50 us blind: 5 us remain
        {41960, 40000, 41960, 2},  // under 50 us apart: no blind time counted
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.blindTo - k.blindFrom);
        Engine e;
        e.h.setEvents({{0, true}, {k.blindFrom, false}, {k.blindTo, true}, {400000, true}});
        // Needed after setEvents: the constructor took over the harness's earlier events, and the
        // blind time would be worked out from those.
        e.events();
        e.list({raw(100, 110, 0, 40000, -3200), raw(100, 110, k.qStart, 80000, -3200)});
        EXPECT_EQ(e.pass(2), k.pulses);
    }
}

TEST(MergeTest, PassEightLetsAStrongPulseAbsorbAWeakOneStickingOutOfItsBand) {
    struct Case {
        int lo, hi;
        int pulses;
    };
    // Bins 95..104 reach below the strong pulse's band of 100..150 and are absorbed. Bins 110..119
    // lie wholly inside it and remain a pulse of their own.
    for (const Case& k : {Case{95, 104, 1}, Case{110, 119, 2}}) {
        Engine e;
        e.list({raw(100, 150, 0, 40000, 0), raw(k.lo, k.hi, 1000, 30000, -1024)});
        EXPECT_EQ(e.pass(8), k.pulses);
        // The absorber keeps its own left edge, 12736, and isn't widened to the weak pulse's bin
        // 95.
        EXPECT_EQ(e.at(0).nfLPE, 100 * 128 - 64);
    }
}

// Pass numbers have a gap at 3 and end before 10. Either must raise the fatal error, which arrives
// here as an exception, instead of leaving the list quietly unmerged.
TEST(MergeTest, AnUnknownPassStopsTheDaemon) {
    Engine e;
    e.list({raw(100, 110, 0, 100)});
    EXPECT_THROW(e.pass(3), pdtest::Stop);
    EXPECT_THROW(e.pass(10), pdtest::Stop);
}

TEST(MergeTest, TolerancesFollowTheRateAndDecimation) {
    pdIntrData_t* S = new pdIntrData_t{};
    pdSetTolerances(S, 160, 3);
    // Rate 160 stands for four microseconds of ticks, so 30 of them are 1200. The alternative set
    // is looser at decimation 3: 400 instead of 160.
    EXPECT_EQ(S->tol.norm.t4, 160);
    EXPECT_EQ(S->tol.norm.t30, 1200);
    EXPECT_EQ(S->tol.alt.t4, 400);
    EXPECT_EQ(S->tol.alt.t40, 1800);
    EXPECT_EQ(S->tol.Tol1, 896);
    EXPECT_EQ(S->tol.Tol5, 4480);
    pdSetTolerances(S, 160, 7);
    EXPECT_EQ(S->tol.Tol2, 0);
    delete S;
    // A tenth of both widths together is 256 here, so the lower bound of 512 applies. In the third
    // call a tenth would be 12800, and the last argument limits it to 3200.
    EXPECT_EQ(pdBinTol(1280, 1280, 3200), 512);     // at least 4 bins
    EXPECT_EQ(pdBinTol(12800, 12800, 3200), 2560);  // a tenth of the widths, whole bins
    EXPECT_EQ(pdBinTol(64000, 64000, 3200), 3200);  // capped
    EXPECT_FALSE(pdBandsOverlap(0, 10, 11, 20));
    EXPECT_TRUE(pdBandsOverlap(0, 100, 10, 20));
    EXPECT_TRUE(pdBandsOverlap(0, 10, 5, 15));
    // Sharing a single unit of ten isn't enough to count as overlap, whereas the five shared in
    // the line above are.
    EXPECT_FALSE(pdBandsOverlap(0, 10, 9, 100));
}

}  // namespace
