// Deferred regions fill what is touched a chunk at a time, never what is written over or
// covered by a newer region, and everything on settling.

#include "platform/card/DeferredFills.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

using platform::DeferredFills;

namespace {

constexpr uint32_t C = DeferredFills::kChunkBytes;

struct Recorder {
    std::map<uint32_t, int> filled;  // word address -> times filled
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    DeferredFills::Fill fill() {
        return [this](uint32_t from, uint32_t to) {
            calls.push_back({from, to});
            for (uint32_t a = from; a < to; a += 4)
                ++filled[a];
        };
    }
};

TEST(DeferredFillsTest, ATouchFillsItsChunkOnceAndSettlingFillsTheRest) {
    DeferredFills d;
    Recorder r;
    const uint32_t base = 0x100000;
    d.add(base, 4 * C + 256, r.fill());  // four chunks and a short fifth
    d.touch(base + C + 40, 4);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], std::make_pair(base + C, base + 2 * C));
    d.touch(base + C + 400, 8);  // already there
    d.touch(base - 64, 32);      // outside
    EXPECT_EQ(r.calls.size(), 1u);
    d.touch(base + 4 * C + 100, 4);  // the short last chunk
    EXPECT_EQ(r.calls.back(), std::make_pair(base + 4 * C, base + 4 * C + 256));
    // A touch across a chunk edge fills both sides.
    d.touch(base + 3 * C - 4, 8);
    EXPECT_EQ(r.filled.count(base + 2 * C), 1u);
    EXPECT_EQ(r.filled.count(base + 3 * C), 1u);
    EXPECT_FALSE(d.empty());
    d.settle();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(r.filled.size(), (4 * C + 256) / 4);
    for (const auto& [a, n] : r.filled)
        EXPECT_EQ(n, 1) << std::hex << a;
}

TEST(DeferredFillsTest, WrittenWordsAndNewerRegionsAreNeverFilledByTheOlderRegion) {
    DeferredFills d;
    Recorder older, newer;
    const uint32_t base = 0x200000;
    d.add(base, 2 * C, older.fill());
    d.drop(base + 100, 4);                       // a host write
    d.add(base + C + 64, 2 * C, newer.fill());   // a newer capture over the older one's second half
    d.touch(base + C + 32, 64);                  // across the edge of the two
    d.settle();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(older.filled.count(base + 100), 0u);
    EXPECT_EQ(older.filled.count(base + 96), 1u);
    EXPECT_EQ(older.filled.count(base + C + 60), 1u);
    EXPECT_EQ(older.filled.count(base + C + 64), 0u);
    EXPECT_EQ(older.filled.size(), (C + 64) / 4 - 1);
    EXPECT_EQ(newer.filled.size(), 2 * C / 4);
    // A region covered whole is gone without a fill.
    Recorder gone;
    d.add(base, 64, gone.fill());
    d.add(base, 128, newer.fill());
    d.settle();
    EXPECT_TRUE(gone.calls.empty());
}

// Touches inside memory a touch found owing nothing return at once: the span remembered for that
// must end where anything is owed again, and a new region must put an end to it.
TEST(DeferredFillsTest, MemoryFoundOwingNothingIsLookedAtAgainOnceSomethingIsOwedThere) {
    const uint32_t base = 0x300000;
    struct Case {
        const char* name;
        uint32_t first;   // touched first (in the older region, or below it)
        uint32_t newAt;   // then a newer region of one chunk there (0: none)
        uint32_t second;  // touched next
        bool newFilled;   // the newer region filled by it
        uint32_t olderFills;  // calls to the older region's fill in all
    };
    const Case cases[] = {
        {"a word beside the filled chunk", base + 8, 0, base + C + 8, false, 2},
        {"the next word of the filled chunk", base + 8, 0, base + 12, false, 1},
        {"a newer region over the filled chunk", base + 8, base, base + 12, true, 1},
        {"a newer region below the older one", base - 4 * C, base - 2 * C, base - 2 * C + 40, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeferredFills d;
        Recorder older, newer;
        d.add(base, 3 * C, older.fill());
        d.touch(c.first, 4);
        if (c.newAt)
            d.add(c.newAt, C, newer.fill());
        d.touch(c.second, 4);
        EXPECT_EQ(!newer.calls.empty(), c.newFilled);
        EXPECT_EQ(older.calls.size(), c.olderFills);
        if (!c.newFilled)
            EXPECT_EQ(older.filled.count(c.second), 1u);
    }
}

}  // namespace
