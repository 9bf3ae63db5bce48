// Random chip records and receiver events (seeded, bounded): the detector never stops and never
// reads outside its buffers (AddressSanitizer), and what it gives is a well-formed pulse block.

#include "sensor/pid/src/tests/PdFixture.h"

#include <algorithm>
#include <array>
#include <random>

namespace {

using pdtest::Ev;
using pdtest::PdHarness;

// Records mostly shaped like the chip's (ordered edges, plausible times), some pure noise.
void randomDwell(std::mt19937& rng, PdHarness& h) {
    // Both bounds are inclusive. Every draw advances the shared generator, so adding or reordering
    // draws changes all later data.
    auto u = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    h.dwell.DecRate = static_cast<uint8_t>(u(1, 6));
    h.dwell.Span = u(0, 3) == 0 ? 20000 : 40000;
    h.dwell.DwellTime = static_cast<int32_t>(u(1000, 2000000));
    h.dwell.pdLBE = static_cast<uint8_t>(u(0, 40));
    h.dwell.pdRBE = static_cast<uint8_t>(u(200, 255));
    h.dwell.pdOff = static_cast<int32_t>(u(0, 2000)) - 1000;
    h.dwell.PowOffset = static_cast<int16_t>(u(0, 20000)) - 10000;
    h.dwell.DcLevel = u(0, 1) ? PD_LEVEL_NONE : static_cast<int16_t>(u(0, 8000)) - 4000;
    h.dwell.nSpurs = static_cast<int32_t>(u(0, 3));
    for (int i = 0; i < h.dwell.nSpurs; ++i) {
        h.dwell.SpurBin[i] = static_cast<uint8_t>(u(1, 255));
        h.dwell.SpurLvl[i] = static_cast<int16_t>(u(0, 6000)) - 3000;
    }
    h.pieces = static_cast<int>(u(1, 4));
    // About one round in seven may have up to 4800 records; the others stay at 300 or fewer to
    // keep the test quick.
    const uint32_t n = u(0, 6) == 0 ? u(0, 4800) : u(0, 300);
    const uint32_t T = static_cast<uint32_t>(h.dwell.DwellTime);
    for (uint32_t i = 0; i < n; ++i) {
        // About one record in 21 is four random words, with no order between its edges.
        if (u(0, 20) == 0) {
            h.chip.insert(h.chip.end(), {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                                         static_cast<uint32_t>(rng())});
            continue;
        }
        const int a = static_cast<int>(u(0, 255)), b = static_cast<int>(u(0, 255)), c = static_cast<int>(u(0, 255)),
                  d = static_cast<int>(u(0, 255));
        const int nfL = std::min(a, b), nfR = std::max(a, b);
        // Clamping keeps nfL <= pkL <= pkR <= nfR. With outer edges 40 and 90, peak draws of 20
        // and 200 become 40 and 90.
        const int pkL = std::clamp(std::min(c, d), nfL, nfR), pkR = std::clamp(std::max(c, d), pkL, nfR);
        // Starts range from 2000 ticks before the dwell to 2000 after its end, so records outside
        // it and across its edges occur.
        const uint64_t start = h.dwell.Tstmp + u(0, T + 4000) - 2000;
        h.add({nfL, nfR, pkL, pkR, start, u(0, 255), (uint64_t(rng()) << 8) ^ rng(), static_cast<int16_t>(static_cast<int>(u(0, 16000)) - 12000),
               static_cast<int>(u(0, 3))});
    }
    std::vector<Ev> ev;
    const uint32_t ne = u(0, 200);
    int32_t t = 0, count = 0;
    for (uint32_t i = 0; i < ne; ++i) {
        // The detector bits are zero in at least three events of four.
        ev.push_back({t, u(0, 2) != 0, static_cast<int16_t>(static_cast<int>(u(0, 12000)) - 14000),
                      static_cast<int16_t>(static_cast<int>(u(0, 4000)) - 2000), static_cast<uint8_t>(u(0, 3) ? 0 : u(0, 15)),
                      u(0, 3) == 0, count});
        count += static_cast<int32_t>(u(0, 500));
        // Half the steps are at most 100 ticks, the rest up to about a twentieth of the dwell. A
        // step may be 0, so events can share a time, but time never runs backwards.
        t += static_cast<int32_t>(u(0, u(0, 1) ? 100 : T / 20 + 1));
    }
    // Closes a non-empty table at or after the dwell's end. With no events drawn, half the cases
    // leave the table empty, which the detector must also accept.
    if (!ev.empty() || u(0, 1))
        ev.push_back({std::max(t, h.dwell.DwellTime), u(0, 1) != 0});
    // Also replaces the constructor's events, which end at the default dwell time.
    h.setEvents(ev);
    if (u(0, 4) == 0) {
        const uint32_t nf = u(1, 3);
        for (uint32_t i = 0; i < nf; ++i) {
            const uint32_t type = std::array<uint32_t, 3>{1, 3, 5}[u(0, 2)];
            const int16_t lpe = static_cast<int16_t>(static_cast<int>(u(0, 400)) - 150);
            // The outer right edge is never left of lpe, but the two peak edges are drawn apart
            // and may be inverted, such as lpe + 20 and lpe + 0. Edges can also fall outside bins
            // 0 to 255.
            h.fbb.push_back({type, lpe, static_cast<int16_t>(lpe + static_cast<int>(u(0, 300))), static_cast<int16_t>(lpe + static_cast<int>(u(0, 20))),
                             static_cast<int16_t>(lpe + static_cast<int>(u(0, 300))), static_cast<uint16_t>(u(0, 60000)),
                             static_cast<uint16_t>(u(0, 5000)), static_cast<int16_t>(static_cast<int>(u(0, 10000)) - 8000)});
        }
    }
}

TEST(RandomStreamTest, RandomRecordsAndEventsNeverStopTheDetector) {
    const uint32_t seed = 20261214;
    // One generator serves all rounds, so repeating a failing round means running those before it
    // too.
    std::mt19937 rng(seed);
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
        // A new harness each round: no detector state, log or folder carries over.
        PdHarness h;
        randomDwell(rng, h);
        // A fatal stop arrives here as a thrown Stop.
        ASSERT_NO_THROW(h.run());
        const auto ps = h.pulses();
        // Fails when the dwell counts pulses but has no block, since pulses() is then empty.
        ASSERT_EQ(ps.size(), static_cast<size_t>(h.dwell.nPulses));
        // Equal start times are allowed; only a step backwards fails.
        for (size_t i = 1; i < ps.size(); ++i)
            ASSERT_LE(ps[i - 1].Tstmp, ps[i].Tstmp);
        for (const pdPulse_t& p : ps)
            ASSERT_LE(p.FreqLo, p.FreqHi);
        // The dump of any dwell parses back.
        ASSERT_NO_THROW(pdDeathMarch(h.ctx(), nullptr));
    }
}

}  // namespace
