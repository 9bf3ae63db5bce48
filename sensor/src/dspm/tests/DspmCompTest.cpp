// Host calls run on the DSPM component's task when the manager wakes it.

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

namespace {


const peComponentDef_t dspmDef = {dspm_CompInit, dspm_CompMsgRcv, dspm_CompTimeout};
std::atomic<int> runs;

class DspmCompTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        card = std::make_shared<platform::SimulatedCard>(platform::CardOptions{});
        platform::SimulatedZurnDevice::setProcessCard(card);
        ASSERT_EQ(zurnOpen(), 1);
        hals_regs = zurnRegs();
        halsext = {0x00030142, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        wrap_LockInit();
        hals0tmr_Init();
        std::memset(dspm_FuncTab, 0, sizeof dspm_FuncTab);
        dspm_FuncTab[1].pfnHost = [](dspm_call_t*, uint32_t*, uint32_t*, uint32_t*) { ++runs; };
        dspm_env = {};
        dspm_Init();
        runs = 0;
        startLog();
        startPlatform(true);
        createNetworkPools();
        peTaskCreate("DSPM Task", 0, 10, 4, 1);
        peComponentRegister(DSPM_COMP_ID, &dspmDef, 4, 3, "DSPM", nullptr);
        peStart();
    }
    void TearDown() override {
        KernelTest::TearDown();
        zurnClose();
        hals_regs = nullptr;
        platform::SimulatedZurnDevice::setProcessCard(nullptr);
        halsext = {};
        dspm_env = {};
    }
    std::shared_ptr<platform::SimulatedCard> card;
};

TEST_F(DspmCompTest, CommittedHostCallsRunOnTheDspmTask) {
    ASSERT_TRUE(waitUntil([] { return dspm_WakeMsg() != 0; }));
    dspm_call_t calls[3];
    std::memset(calls, 0, sizeof calls);
    for (dspm_call_t& c : calls) {
        c.Func = 1;
        c.Pri = 2;
        c.Callback = [](dspm_call_t*) {};
        ASSERT_EQ(dspm_Req(&c), &c);
    }
    dspm_Commit();
    ASSERT_TRUE(waitUntil([] { return runs == 3 && dspm.Done.count == 3; }));
    EXPECT_TRUE(waitUntil([] { return dspm_WakeMsg() != 0; }));  // the wake message is back for the next time
    dspm_Commit();
    EXPECT_EQ(dspm.Done.count, 0);
}

}  // namespace
