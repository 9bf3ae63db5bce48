// The instance list and the fixed pools behind it.

#include "sensor/pwa/class/src/tests/ClassFixture.h"

#include <string>
#include <vector>

namespace {

class PmacTest : public ClassFixture {};

// Takes blocks out of the middle, then the tail, then the sole position, because each unlinks
// differently. The returned follower is what lets a caller drop entries while walking the list.
TEST_F(PmacTest, FreeingKeepsTheListLinkedAndReturnsTheFollower)
{
    class_inst_t* a = pmac_InstAlloc(*framework);
    class_inst_t* b = pmac_InstAlloc(*framework);
    class_inst_t* c = pmac_InstAlloc(*framework);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pmac_InstCount(*framework), 3);
    EXPECT_EQ(pmac_InstFree(*framework, b), c);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(pmac_InstFree(*framework, c), nullptr);
    EXPECT_EQ(framework->instTail, a);
    EXPECT_EQ(pmac_InstFree(*framework, a), nullptr);
    EXPECT_EQ(framework->instHead, nullptr);
    EXPECT_EQ(framework->instTail, nullptr);
    EXPECT_EQ(pmac_InstCount(*framework), 0);
}

TEST_F(PmacTest, PoolsNeverOverrunAndAFailedCreationGivesItsGroupBack)
{
    std::vector<class_inst_t*> all;
    for (int i = 0; i < PMAC_NINST; i++) {
        class_inst_t* inst = pmac_InstAlloc(*framework);
        ASSERT_NE(inst, nullptr) << i;
        inst->Template = 1;  // blocks come zeroed; write to each to catch overlap under ASan
        all.push_back(inst);
    }
    EXPECT_EQ(pmac_InstAlloc(*framework), nullptr);
    // Running dry is reported by a null return and one count in Fails, with no block handed out
    // twice.
    EXPECT_EQ(framework->pool_L2_INST.Fails[0], 1u);
    // Taken before the failing creation, so a group left behind would show as a lower count
    // afterwards.
    const uint16_t freeGroups = framework->pool_L2_XGRP.Free;
    EXPECT_EQ(pmac_XmitCreate(*framework, nullptr, 1, "BT", 0), nullptr);
    EXPECT_EQ(framework->pool_L2_XGRP.Free, freeGroups);
    EXPECT_EQ(pmac_InstCount(*framework), PMAC_NINST);

    // A freed block comes back zeroed.
    pmac_InstFree(*framework, all.back());
    // The pool was full, so this can only be the block just freed, whose Template was 1.
    class_inst_t* again = pmac_InstAlloc(*framework);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Template, 0);
}

TEST_F(PmacTest, DroppingTheLastCandidateOfAGroupFreesTheGroup)
{
    class_inst_t* a = pmac_XmitCreate(*framework, nullptr, 1, "BT", 0);
    // Passing a's group makes b join it instead of opening a second one, hence the reference count
    // of 2.
    class_inst_t* b = pmac_XmitCreate(*framework, a->class_xmit.Group, 1, "BT", 0);
    class_xgrp_t* g = a->class_xmit.Group;
    EXPECT_EQ(g->refCnt, 2);
    EXPECT_EQ(std::string(g->Name), "BT");
    pmac_InstDrop(*framework, a);
    EXPECT_EQ(g->refCnt, 1);
    // One group is still out, held by b alone. After b goes, only the pool count is checked, as g
    // is no longer owned.
    EXPECT_EQ(framework->pool_L2_XGRP.Free, PMAC_NXGRP - 1);
    pmac_InstDrop(*framework, b);
    EXPECT_EQ(framework->pool_L2_XGRP.Free, PMAC_NXGRP);
    EXPECT_EQ(pmac_InstCount(*framework), 0);
}

}  // namespace
