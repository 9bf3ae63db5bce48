// Host calls run on the DSPM component's task when the manager wakes it.

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

namespace {


// Drives the call manager through a running kernel instead of calling its run function directly.
// The fixture stacks chip layer, manager, card and kernel; the test queues three calls from its
// own thread and polls while the component's task runs them. The run counter is atomic because
// those two threads share it.
const peComponentDef_t dspmDef = {dspm_CompInit, dspm_CompMsgRcv, dspm_CompTimeout};
const peComponentDef_t wakeOwnerDef = {nullptr, [](peComponentId_t, void*, peMsgHandle_t m) { peMsgFree(m); }, nullptr};
std::atomic<int> runs;

class DspmCompTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        hal = hal_Create({});
        dspm_Create({}, *hal);
        card = std::make_shared<platform::SimulatedCard>(platform::CardOptions{});
        platform::SimulatedZurnDevice::setProcessCard(card);
        ASSERT_EQ(zurnOpen(*hal), 1);
        hal->regs = zurnRegs(*hal);
        hal->halsext = {0x00030142, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        wrap_LockInit(*hal);
        hals0tmr_Init(*hal);
        // Goes straight into the function table, with no fill or configuration hook, so calls of
        // function 1 stay on the host.
        dspm_Ctx().dspm_FuncTab[1].pfnHost = [](dspm_call_t*, uint32_t*, uint32_t*, uint32_t*) { ++runs; };
        dspm_Init(dspm_Ctx());
        runs = 0;
        startLog();
        startPlatform(true);
        createNetworkPools();
        peTaskCreate("DSPM Task", 0, 10, 4, 1);
        // The wake message's owner, a component without a task as in the daemon (SMC L0).
        peComponentRegister(DSPM_WAKE_OWNER, &wakeOwnerDef, PE_TASK_ID_NONE, 3, "SMC L0", nullptr);
        peComponentRegister(DSPM_COMP_ID, &dspmDef, 4, 3, "DSPM", &dspm_Ctx());
        peStart();
    }
    void TearDown() override {
        // The kernel goes first: its DSPM component was registered with a pointer to the manager
        // destroyed below.
        KernelTest::TearDown();
        zurnClose(*hal);
        platform::SimulatedZurnDevice::setProcessCard(nullptr);
        dspm_Destroy();
        hal.reset();
    }
    halOwner_t hal;           // the chip layer made for the test
    std::shared_ptr<platform::SimulatedCard> card;
};

TEST_F(DspmCompTest, CommittedHostCallsRunOnTheDspmTask) {
    ASSERT_TRUE(waitUntil([] { return dspm_WakeMsg(dspm_Ctx()) != 0; }));
    dspm_call_t calls[3];
    // Only three fields are set afterwards, so the zeros leave every slot without data or samples.
    std::memset(calls, 0, sizeof calls);
    for (dspm_call_t& c : calls) {
        c.Func = 1;
        c.Pri = 2;
        c.Callback = [](dspm_call_t*) {};
        ASSERT_EQ(dspm_Req(dspm_Ctx(), &c), &c);
    }
    dspm_Commit(dspm_Ctx());
    // The routine counts before its call is listed as done, so runs can be 3 while Done.count is
    // still 2; committing then could leave a call behind.
    ASSERT_TRUE(waitUntil([] { return runs == 3 && dspm_Ctx().dspm.Done.count == 3; }));
    EXPECT_TRUE(waitUntil([] { return dspm_WakeMsg(dspm_Ctx()) != 0; }));  // the wake message is back for the next time
    // This commit takes the three finished calls off the done list, so the count falls from 3 to
    // 0.
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(dspm_Ctx().dspm.Done.count, 0);
}

}  // namespace
