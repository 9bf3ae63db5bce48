// The radio's commands as the command interpreter serves them in factory mode.

#include <cstring>
#include <memory>
#include <string>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/penetLinux.h"
#include "sensor/src/kernel/tests/KernelFixture.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/radio/radio_cal.h"

namespace {

// This is the memory of the log buffer pool that SetUp makes. It is static, so the pool never
// points into a fixture object that has gone.
alignas(8) uint8_t logArea[24448];

deCmdContext_t cmdCtx = {2, 2048, 10};
const peComponentDef_t cmdProcDef = {deCmdInit, deCmdMsgRcv, deCmdTimeout};
const peComponentDef_t penetDef = {penetInit, penetMsgRcv, nullptr};
const peComponentDef_t log2Def = {deLog2Init, deLog2MsgRcv, nullptr};
const peComponentDef_t radDef = {compRadCtrlInit, compRadCtrlMsgRcv, nullptr};

// A reply is complete once it ends in its result line: a sign, nine digits and a newline, 11
// characters as in "+000000001\n". The sign therefore sits at size - 11, and the length test comes
// first so that shorter text is not indexed before its start.
bool endsWithCode(const std::string& t) {
    return t.size() >= 11 && t.back() == '\n' && (t[t.size() - 11] == '+' || t[t.size() - 11] == '-');
}

// The network components receive the addresses of these two records, so they are static. run()
// later takes the replies from cmdNet.
penetConfig_t cmdNet;
penetConfig_t logNet;

// Boots the kernel with the interpreter, log and radio components over a simulated card. A command
// goes in as a message to component 1 and its answer is collected at CMD_NET, so the real message
// path is exercised.
class RadioCmdTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        hal = hal_Create({});
        radio = rad_Create({}, *hal, *dspm_Create({}, *hal));
        platform::CardOptions o;
        card = std::make_shared<platform::SimulatedCard>(o);
        // The simulated card is set before zurnOpen, and the register window is fetched only after
        // the open has succeeded.
        platform::SimulatedZurnDevice::setProcessCard(card);
        ASSERT_EQ(zurnOpen(*hal), 1);
        hal->regs = zurnRegs(*hal);
        // The last two fields are the largest counts whose product with 160 and with 4 still fits
        // a signed 32-bit value: 13421772 and 536870911.
        hal->halsext = {0x00030142, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        wrap_LockInit(*hal);
        hals0tmr_Init(*hal);
        radSetFactory(*radio, true, 1);
        startLog();
        startPlatform(true);
        createNetworkPools();
        peTaskCreate("Main Task", 32 * 1024, 10, 0, 0);
        peComponentRegister(1, &cmdProcDef, 0, 3, "CMD_PROC", &cmdCtx);
        cmdNet = penetCmdNet();
        logNet = penetLogNet();
        peComponentRegister(2, &penetDef, PE_TASK_ID_NONE, 3, "CMD_NET", &cmdNet);
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Log Buffer Pool", logArea, sizeof logArea, 7, 1,
                        peMsgTotalSize(1460));
        peComponentRegister(3, &log2Def, 0, 7, "LOG2", nullptr);
        peComponentRegister(4, &penetDef, PE_TASK_ID_NONE, 3, "LOG_NET", &logNet);
        peComponentRegister(RADCTRL_COMP_ID, &radDef, 0, 3, "RADCTRL", radio.get());
        peStart();
    }
    // The kernel goes down first, because its components hold pointers to the radio and the
    // network records. The radio then goes before the call manager and the chip layer that it
    // refers to.
    void TearDown() override {
        KernelTest::TearDown();
        zurnClose(*hal);
        platform::SimulatedZurnDevice::setProcessCard(nullptr);
        radio.reset();
        dspm_Destroy();
        hal.reset();
    }
    std::string run(const std::string& line) {
        void* d = nullptr;
        peMsgHandle_t h = peMsgAlloc(PENET_MSG_DATA, static_cast<uint32_t>(line.size()), 2, &d);
        EXPECT_NE(h, 0u);
        std::memcpy(d, line.data(), line.size());
        peMsgSend(h, 1);
        std::string text;
        // The result of the wait is not checked: on a timeout the partial text is returned and the
        // caller's comparison fails with it.
        waitUntil([&] {
            // An answer may arrive in several messages, so they are joined. Each message taken
            // here belongs to this loop and must be freed.
            while (peMsgHandle_t m = penetTxTake(&cmdNet)) {
                text.append(static_cast<const char*>(peMsgGetDataPtr(m)), peMsgGetDataLen(m));
                peMsgFree(m);
            }
            return endsWithCode(text);
        });
        return text;
    }
    halOwner_t hal;           // the chip layer made for the test
    std::shared_ptr<platform::SimulatedCard> card;
    std::unique_ptr<radCtx_t> radio;
};

TEST_F(RadioCmdTest, FactoryCommandsAnswerThroughTheInterpreter) {
    // The commands are registered after peStart by the running components, so a line sent too
    // early could find its command unknown.
    ASSERT_TRUE(waitUntil([] { return deCmdCount() >= 17; }));
    EXPECT_EQ(run("memtest 1\n"), "EEPROM Test Passed.\n+000000001\n");
    // Address and length are read as hex: 0x120 is 288, which is RAD_CAL_OFFSET.
    EXPECT_EQ(run("eepromRead 120 2\n"), "06 \n05 \n+000000001\n");  // version, checked length
    EXPECT_EQ(run("memtest 7\n"), "Error memType=7 is invalid\n-000000001\n");
    EXPECT_EQ(run("radGet 1\n"), "Invalid parameter\n-000000001\n");
    EXPECT_EQ(run("compasstest\n"), "Not implemented\n+000000001\n");
    // The chip memory test's result: passed only once it ran and found nothing.
    struct {
        // The modes differ only in bit 0x40. "Passed" needs that bit set and a failure count of 0;
        // the failed answers still end in +1.
        uint8_t mode;
        uint32_t failures;
        const char* answer;
    } sdram[] = {
        {0x81, 0, "SDRAM Test Failed (dspm_MemTestSize=33554432 dspm_MemTestFail=0)\n+000000001\n"},  // not run yet
        {0xC1, 0, "SDRAM Test Passed.\n+000000001\n"},
        {0xC1, 3, "SDRAM Test Failed (dspm_MemTestSize=33554432 dspm_MemTestFail=3)\n+000000001\n"},
    };
    for (const auto& c : sdram) {
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = c.mode;
        dspm_Ctx().dspm_MemTestFail = c.failures;
        EXPECT_EQ(run("memtest 0\n"), c.answer);
    }
}

}  // namespace
