// The RER stages one by one, from hand-made records; RerTest checks them together against
// scene timelines and the daemon's fatal lines.

#include "sensor/src/dwell/hals_rer_stages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The top bit marks a time word and the low 31 bits hold the tick.
constexpr uint32_t T = 0x80000000u | 1000;  // a time word at tick 1000

// The type fills the top four bits, so data must fit in 28. Types 8 and up set the same top bit as
// a time word; only the position within a pair tells them apart.
uint32_t rec(uint32_t type, uint32_t data) { return type << 28 | data; }

TEST(RerStages, WalkTakesRecordPairsAndLeavesWhatMakesNoEvent) {
    // When failed is set, only that text is compared, so those rows leave the later fields empty.
    // Otherwise at holds the index in raw of each event's time word, not of its record.
    struct Case {
        const char* what;
        std::vector<uint32_t> raw;
        uint64_t base;
        bool orun;
        const char* failed;
        uint8_t initState;
        std::vector<int64_t> times;  // of the events, in order
        std::vector<size_t> at;
    };
    // In the first row the later of two leading state records wins, giving 9, and the only event
    // is the pair at index 4. For the 31-bit wrap, tick 5 lies 0x15 past 0x7FFFFFF0: 0x10 up to
    // the wrap and 5 beyond it. A half pair at the end is dropped when an overrun explains it and
    // is a failure otherwise.
    const Case cases[] = {
        {"leading state records set the first state", {T, rec(6, 5 << 3), T, rec(6, 9 << 3), T + 1, rec(5, 0)}, 1000, false,
         nullptr, 9, {1}, {4}},
        {"zero words between pairs are skipped", {0, T, rec(5, 0), 0, 0, T + 2, rec(1, 0)}, 1000, false, nullptr, 0, {0, 2},
         {1, 5}},
        {"dropped types and trailing state records", {T, rec(5, 0), T + 1, rec(7, 0), T + 2, rec(8, 0), T + 3, rec(6, 0), T + 4,
         rec(6, 0)}, 1000, false, nullptr, 0, {0}, {0}},
        {"a state record inside stays", {T, rec(5, 0), T + 1, rec(6, 0), T + 2, rec(5, 0)}, 999, false, nullptr, 0, {1, 2, 3},
         {0, 2, 4}},
        {"times before the base are negative", {T, rec(5, 0)}, 1010, false, nullptr, 0, {-10}, {0}},
        {"times wrap at 31 bits", {0x80000005u, rec(5, 0)}, 0x7FFFFFF0u, false, nullptr, 0, {0x15}, {0}},
        {"only the low 31 bits of the base count", {0x80000005u, rec(5, 0)}, 0x180000000ull, false, nullptr, 0, {5}, {0}},
        {"a pair cut short after an overrun", {T, rec(5, 0), T}, 1000, true, nullptr, 0, {0}, {0}},
        {"a pair cut short", {T, rec(5, 0), T}, 1000, false, "rawLen == 0 || orun", 0, {}, {}},
        {"a record where a time belongs", {T, rec(5, 0), 0x1234, rec(5, 0)}, 1000, false, "rawPtr[0] == 0", 0, {}, {}},
        {"a record of type 0", {T, rec(0, 7)}, 1000, false, "utmp != 0", 0, {}, {}},
    };
    for (const Case& c : cases) {
        const halsRerWalk_t w = hals1rer_Walk(c.raw.data(), c.raw.size(), c.base, c.orun);
        // Has to stop the test, since building a string from a null pointer below is undefined.
        if (c.failed) {
            ASSERT_NE(w.failed, nullptr) << c.what;
            EXPECT_EQ(std::string(w.failed), c.failed) << c.what;
            continue;
        }
        EXPECT_EQ(w.failed, nullptr) << c.what;
        EXPECT_EQ(w.initState, c.initState) << c.what;
        std::vector<int64_t> times;
        std::vector<size_t> at;
        for (const halsRerRaw_t& e : w.events) {
            times.push_back(e.time);
            at.push_back(e.at);
        }
        EXPECT_EQ(times, c.times) << c.what;
        EXPECT_EQ(at, c.at) << c.what;
    }
}

TEST(RerStages, OrderSortsStablyAndCountsDistinctTimes) {
    std::vector<halsRerRaw_t> ev{{5, 1, 0}, {3, 2, 0}, {3, 3, 0}, {9, 4, 0}, {-2, 5, 0}};
    int32_t distinct = 0;
    // Returns the earliest time and makes the rest relative to it: -2, 3, 3, 5, 9 become 0, 5, 5,
    // 7, 11. The two events at 3 count as one distinct time.
    EXPECT_EQ(hals1rer_Order(&ev, &distinct), -2);
    EXPECT_EQ(distinct, 4);
    std::vector<int64_t> times;
    std::vector<uint32_t> words;
    for (const halsRerRaw_t& e : ev) {
        times.push_back(e.time);
        words.push_back(e.w1);
    }
    EXPECT_EQ(times, (std::vector<int64_t>{0, 5, 5, 7, 11}));
    EXPECT_EQ(words, (std::vector<uint32_t>{5, 2, 3, 1, 4}));  // equal times keep their order

    ev.clear();
    // An empty list gains one placeholder event, so the next stage has at least one entry to work
    // on.
    EXPECT_EQ(hals1rer_Order(&ev, &distinct), 0);
    EXPECT_EQ(distinct, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].w1, 0u);  // no record: an event with nothing to apply
}

TEST(RerStages, ApplyKeepsTheCounterRules) {
    // Rate 1/2: a sample every two ticks. Counters are six bits wide.
    struct Case {
        const char* what;
        std::vector<halsRerRaw_t> events;
        const char* failed;
        int32_t countA, countB;  // of the last entry
        int32_t offTimeA, gainChanges;
    };
    // The first counter value is only a baseline: going from 62 to 1 modulo 64 adds 3, which fits
    // the 6 ticks elapsed. A step from 10 to 9 is one back, accepted at an equal time but not 4
    // ticks later. Off-time runs from tick 0 rather than from the first event, so A coming on at
    // tick 10 gives 10 even though the first record is at 3.
    const Case cases[] = {
        {"a counter wraps past 63", {{0, rec(12, 62 << 2), 0}, {6, rec(1, 1 << 2), 2}}, nullptr, 3, 0, 0, 0},
        {"a count one short at the same time is let pass",
         {{0, rec(12, 10 << 2), 0}, {0, rec(1, 9 << 2), 2}}, nullptr, 0, 0, 0, 0},
        {"a count going back later stops", {{0, rec(12, 10 << 2), 0}, {4, rec(1, 9 << 2), 2}}, "cnt >= 0", 0, 0, 0, 0},
        {"B counts along while both are on and equal",
         {{0, rec(14, 0), 0}, {0, rec(12, 0), 2}, {8, rec(1, 4 << 2), 4}}, nullptr, 4, 4, 0, 0},
        {"off-time grows while A is not valid", {{3, rec(5, 0), 0}, {10, rec(12, 0), 2}, {12, rec(1, 1 << 2), 4}}, nullptr, 1,
         0, 10, 0},
        {"a gain step of 4 dB is no change, of 5 dB is",
         {{0, rec(5, 10 << 8), 0}, {2, rec(5, 14 << 8), 2}, {4, rec(5, 19 << 8), 4}}, nullptr, 0, 0, 4, 1},
        {"an unknown record type stops", {{0, rec(5, 0), 0}, {2, rec(3, 0x77), 2}}, "hals1rer_Process: Bad Record", 0, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        std::vector<halsRerEvent_t> table(c.events.size() + 1);
        halsRerFault_t fault{};
        const halsRerEvent_t* last = hals1rer_Apply(c.events, 0, 0, 1, 2, table.data(), &fault);
        if (c.failed) {
            ASSERT_NE(fault.failed, nullptr) << c.what;
            EXPECT_EQ(std::string(fault.failed), c.failed) << c.what;
            // Failing rows put the offending event second with position 2, so this checks that the
            // fault points at that event and not at the one before.
            EXPECT_EQ(fault.at, 2u) << c.what;
            continue;
        }
        ASSERT_EQ(fault.failed, nullptr) << c.what;
        EXPECT_EQ(last->countA, c.countA) << c.what;
        EXPECT_EQ(last->countB, c.countB) << c.what;
        EXPECT_EQ(last->offTimeA, c.offTimeA) << c.what;
        EXPECT_EQ(last->gainChanges, c.gainChanges) << c.what;
    }

    // The first entry starts from the walk's state; gains are relative to the dwell's gain word.
    std::vector<halsRerEvent_t> table(1);
    halsRerFault_t fault{};
    // The 6 is the starting state and the 100 is the gain word.
    hals1rer_Apply({{0, rec(5, 3 << 8), 0}}, 6, 100, 1, 2, table.data(), &fault);
    EXPECT_EQ(table[0].State, hals1rer_state_CountB | 6);
    // Gain is kept in 1/128 dB: 3 dB is 384, less the gain word of 100, which leaves 284.
    EXPECT_EQ(table[0].Gain, 3 * 128 - 100);
    EXPECT_EQ(table[0].Flags & hals1rer_flag_First, hals1rer_flag_First);
}

TEST(RerStages, EntriesWithoutACountTakeTheElapsedSamplesCappedByTheNext) {
    auto entry = [](int32_t t, uint8_t flags, int32_t countA) {
        halsRerEvent_t e{};
        e.Tstmp = t;
        e.Flags = flags;
        e.countA = countA;
        return e;
    };
    // The two flags are separate: on means that A is receiving from this entry onwards, counted
    // means that the entry's own count is valid and must not be replaced.
    constexpr uint8_t on = hals1rer_flag_RxValid_A, counted = hals1rer_flag_CountA;
    struct Case {
        const char* what;
        std::vector<halsRerEvent_t> table;
        int32_t want;  // entry 1's count
    };
    // Growth follows the state of the entry before. At one sample per two ticks, 10 ticks after a
    // count of 5 give 10, held to 7 when the next valid count is 7. In the uncapped row, entry 1
    // is itself off yet still gets 5 + 100 / 2 = 55, because A was on until then.
    const Case cases[] = {
        {"grown by the samples while on", {entry(0, on | counted, 5), entry(10, on, 0), entry(40, counted, 30)}, 10},
        {"capped by the next valid count", {entry(0, on | counted, 5), entry(10, on, 0), entry(40, counted, 7)}, 7},
        {"not grown while off", {entry(0, counted, 5), entry(10, 0, 0), entry(40, counted, 30)}, 5},
        {"no later count: no cap", {entry(0, on | counted, 5), entry(100, 0, 0)}, 55},
        {"a valid count is kept", {entry(0, on | counted, 5), entry(10, on | counted, 6)}, 6},
    };
    // Taken by value because the call fills in counts within the table, and the cases are const.
    for (Case c : cases) {
        hals1rer_FillCountA(c.table.data(), static_cast<int32_t>(c.table.size()), 1, 2);
        EXPECT_EQ(c.table[1].countA, c.want) << c.what;
    }
}

}  // namespace
