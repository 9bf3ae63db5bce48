#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/smc0_pool.h"

namespace {

struct Stop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CorePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        halEnv_t env;
        env.log = [this](const char*, int level, const std::string& t) { log.push_back(std::to_string(level) + ":" + t); };
        env.fatal = [](const char*, int, const char* text) { throw Stop(text); };
        hal = hal_Create(halIf_t{env});
    }
    void TearDown() override {
        smc0pool_destroy(&fixed);
        smc0poolV_destroy(&var);
        hal.reset();
    }
    template <class F>
    std::string stopOf(F fn) {
        try {
            fn();
        } catch (const Stop& s) {
            return s.what();
        }
        return "";
    }
    int freeRanges() {
        int n = 0;
        smc0poolV_largest(&var, &n);
        return n;
    }

    halOwner_t hal;           // the chip layer the pools are made on
    smc0pool_t fixed{};
    smc0poolV_t var{};
    std::vector<std::string> log;
};

TEST_F(CorePoolTest, FixedPoolHandsOutZeroedBlocksHighestFirstAndAsksItsHookWhenEmpty) {
    smc0pool_create(*hal, &fixed, 10, 3, "T");  // rounded up to 12 bytes
    EXPECT_EQ(fixed.BlockSize, 12u);
    auto* a = static_cast<uint8_t*>(smc0pool_alloc(&fixed, 0));
    EXPECT_EQ(a, fixed.Start + 24);
    std::fill(a, a + 12, 0xAA);
    smc0pool_free(&fixed, a);
    auto* again = static_cast<uint8_t*>(smc0pool_alloc(&fixed, 0));
    EXPECT_EQ(again, a);
    EXPECT_EQ(std::count(again, again + 12, 0), 12);
    smc0pool_alloc(&fixed, 0);
    void* last = smc0pool_alloc(&fixed, 0);
    EXPECT_EQ(fixed.Free, 0);
    EXPECT_EQ(fixed.LowWater, 0);
    // Empty: the hook is asked once, with its own context and shortfall 1; declining gives null.
    struct Hook {
        smc0pool_t* pool;
        void* give = nullptr;
        std::vector<std::pair<int, int>> calls;
    } hook{&fixed};
    fixed.TriageSelf = &hook;
    fixed.Triage = [](void* self, int pri, int shortfall) {
        auto& h = *static_cast<Hook*>(self);
        h.calls.emplace_back(pri, shortfall);
        if (!h.give)
            return 0;
        smc0pool_free(h.pool, h.give);
        h.give = nullptr;
        return 1;
    };
    const uint64_t before = smc0pool_FailTotal(*hal);
    EXPECT_EQ(smc0pool_alloc(&fixed, 5), nullptr);
    EXPECT_EQ(hook.calls, (std::vector<std::pair<int, int>>{{5, 1}}));
    EXPECT_EQ(fixed.Fails[5], 1u);
    EXPECT_EQ(smc0pool_FailTotal(*hal), before + 1);
    // A hook that frees a block gets it back.
    hook.give = last;
    EXPECT_EQ(smc0pool_alloc(&fixed, 2), last);
    EXPECT_EQ(stopOf([&] { smc0pool_free(&fixed, fixed.End); }), "blk >= pool->Start && blk < pool->End");
}

TEST_F(CorePoolTest, VariablePoolFitsBestAlignsAndMergesOnFree) {
    smc0poolV_create(*hal, &var, 0x1000, 0x10000, 8, smc0blk_kind_Host, "V");
    // Too large: null at once, the hook is not asked and nothing is counted.
    static int hookCalls;
    hookCalls = 0;
    var.Triage = [](void*, int, uint32_t) { return ++hookCalls, 0; };
    EXPECT_EQ(smc0poolV_alloc(&var, 3, 0x10001, 0), nullptr);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(var.Fails[3], 0u);
    smc0blk_t* a = smc0poolV_alloc(&var, 0, 0x10, 0);  // 0x1000
    smc0blk_t* b = smc0poolV_alloc(&var, 0, 0x70, 0x0F);  // 0x1010
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Kind, smc0blk_kind_Host);
    // An aligned request whose range starts unaligned keeps the gap and returns it on free.
    smc0blk_t* c = smc0poolV_alloc(&var, 0, 0x100, 0x7F);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Addr, 0x1080u);
    EXPECT_EQ(c->Gap, 0);  // 0x1080 was the range's start
    smc0poolV_free(b);     // free range [0x1010, 0x1080)
    smc0blk_t* d = smc0poolV_alloc(&var, 0, 0x20, 0x3F);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Addr, 0x1040u);  // best fit: the small hole, after a 0x30 gap
    EXPECT_EQ(d->Gap, 0x30);
    EXPECT_EQ(d->Size, 0x40u);
    const uint32_t freeBefore = var.FreeBytes;
    smc0poolV_free(d);
    EXPECT_EQ(var.FreeBytes, freeBefore + 0x40);
    // Freeing a block between two free ranges leaves one range and two more spare descriptors.
    smc0poolV_free(a);  // [0x1000,0x1080) free again, c at 0x1080, tail free after c
    const uint16_t spare = var.SpareCount;
    const int ranges = freeRanges();
    smc0poolV_free(c);
    EXPECT_EQ(freeRanges(), ranges - 1);
    EXPECT_EQ(var.SpareCount, spare + 2);  // both neighbours' descriptors; c's holds the merged range
    EXPECT_EQ(freeRanges(), 1);
    EXPECT_EQ(var.FreeBytes, 0x10000u);
    EXPECT_EQ(var.LowWater, 0x10000u - 0x10 - 0x70 - 0x100);
}

TEST_F(CorePoolTest, WithoutASpareDescriptorASplitFails) {
    smc0poolV_create(*hal, &var, 0, 0x1000, 2, smc0blk_kind_Card, "V");
    smc0blk_t* a = smc0poolV_alloc(&var, 0, 0x100, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(var.SpareCount, 0);
    static int hookCalls;
    hookCalls = 0;
    var.Triage = [](void*, int pri, uint32_t size) {
        EXPECT_EQ(pri, 4);
        EXPECT_EQ(size, 0x100u);
        return ++hookCalls, 0;
    };
    EXPECT_EQ(smc0poolV_alloc(&var, 4, 0x100, 0), nullptr);  // bytes free, no descriptor to split with
    EXPECT_EQ(hookCalls, 1);
    // The whole remaining range fits exactly: its own descriptor becomes the block.
    smc0blk_t* rest = smc0poolV_alloc(&var, 4, 0xF00, 0);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->Addr, 0x100u);
    EXPECT_EQ(var.FreeBytes, 0u);
}

TEST_F(CorePoolTest, TrimGivesBackOnlyLargeTailsAndOverlapsStopTheDaemon) {
    smc0poolV_create(*hal, &var, 0, 0x10000, 4, smc0blk_kind_Card, "V");
    smc0blk_t* a = smc0poolV_alloc(&var, 0, 0x4000, 0);
    smc0poolV_trim(a, 0x3800);  // less than 4,096 bytes: nothing
    EXPECT_EQ(a->Size, 0x4000u);
    smc0poolV_trim(a, 0x2000);
    EXPECT_EQ(a->Size, 0x2000u);
    EXPECT_EQ(var.FreeBytes, 0xE000u);
    EXPECT_EQ(freeRanges(), 1);  // the tail merged with the free rest
    smc0blk_t* b = smc0poolV_alloc(&var, 0, 0x1000, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Addr, 0x2000u);
    b->Addr = 0x3800;  // corrupted: overlaps the free range
    EXPECT_EQ(stopOf([&] { smc0poolV_free(b); }), "Block Overlap Corruption");
    EXPECT_NE(log.end(), std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.find("smc0poolV_free: 00003800:00004800 00003000+0000D000") != std::string::npos;
    }));
}

TEST_F(CorePoolTest, DisplayAndFailureLines) {
    smc0pool_create(*hal, &fixed, 16, 4, "Fix");
    smc0poolV_create(*hal, &var, 0, 0x10000, 4, smc0blk_kind_Card, "Var");
    smc0pool_alloc(&fixed, 0);
    smc0poolV_alloc(&var, 0, 0x1000, 0);
    smc0poolV_alloc(&var, 7, 0x20000, 0);  // larger than the pool: not a failure
    var.Reserve[6] = 0xFFFFFF;             // reserves refuse priority 6
    smc0poolV_alloc(&var, 6, 0x10, 0);
    smc0poolV_alloc(&var, 6, 0x10, 0);
    smc0pool_Show(*hal);
    EXPECT_NE(std::find(log.begin(), log.end(), "0:Fix Free=0003/0004*010 LWM=0003"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "0:Var 000F000/0010000 LWM=000F000+002 Max=000F000 nBlk=001+002"),
              log.end());
    smc0pool_ShowFails(*hal);
    EXPECT_NE(std::find(log.begin(), log.end(), "6:Var 6=2;"), log.end());
    EXPECT_EQ(var.Fails[6], 0u);
}

}  // namespace
