/*
 * Checks how messages travel between components: on which thread they arrive, in what order, and
 * when a handle stops being valid. A and B share task T1 and its handler aMsg, while C, D and the
 * sender S have no task, so a send to C or D runs its handler inside peMsgSend. The handlers leave
 * what they saw in the shared record rec, which SetUp prepares for the next test. Tests that need
 * a fixed order first park T1 in MSG_BLOCK, fill its queue and then set rec.release.
 */
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/penetLinux.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

alignas(8) uint8_t tinyArea[8 * 1024];
alignas(8) uint8_t regArea[64 * 1024];

constexpr peComponentId_t A = 5, B = 7, C = 6, D = 9, S = 8;
constexpr uint32_t MSG_BLOCK = 0x10, MSG_FIRST = 0x20, MSG_SECOND = 0x21, MSG_SELF = 0x22, MSG_CALL_C = 0x23;

// What the handlers report back to the test thread. m guards order; kept is a handle that cMsg
// holds on to and that the test has to free.
struct Record {
    std::mutex m;
    std::vector<uint32_t> order;
    std::thread::id cThread;
    peComponentId_t cActive = 0;
    peComponentId_t aActiveAfter = 0;
    peMsgHandle_t kept = 0;
    std::string dupData;
    std::atomic<bool> blocked{false}, release{false};
    std::thread::id aThread;
};

Record rec;

void aMsg(peComponentId_t id, void*, peMsgHandle_t h)
{
    uint32_t msgId = peMsgGetId(h);
    rec.aThread = std::this_thread::get_id();
    // Parking the task here lets a test queue several messages before any of them is handled.
    // MSG_BLOCK itself is not added to order.
    if (msgId == MSG_BLOCK) {
        rec.blocked = true;
        waitUntil([] { return rec.release.load(); });
    } else {
        std::lock_guard<std::mutex> g(rec.m);
        rec.order.push_back(msgId);
    }
    peMsgFree(h);
    if (msgId == MSG_FIRST) {
        // The reply to oneself is sent from inside the handler, while the message for B already
        // waits in the same task's queue.
        void* d;
        peMsgSend(peMsgAlloc(MSG_SELF, 0, id, &d), id);
    } else if (msgId == MSG_CALL_C) {
        void* d;
        peMsgSend(peMsgAlloc(MSG_CALL_C, 0, id, &d), C);
        // C has run within the send and was the active component meanwhile, so this reads whether
        // the kernel put A back.
        rec.aActiveAfter = *peGetActiveCompIdPtr();
    }
}

void cMsg(peComponentId_t id, void*, peMsgHandle_t h)
{
    rec.cThread = std::this_thread::get_id();
    rec.cActive = *peGetActiveCompIdPtr();
    if (peMsgGetId(h) == MSG_CALL_C) {
        peMsgFree(h);
        return;
    }
    rec.kept = h; // keeps it to test the handle afterwards
}

void dMsg(peComponentId_t, void*, peMsgHandle_t h)
{
    // The text is copied before the free, since the data pointer belongs to the message.
    rec.dupData.assign(static_cast<const char*>(peMsgGetDataPtr(h)), peMsgGetDataLen(h));
    peMsgFree(h);
}

const peComponentDef_t aDef = {nullptr, aMsg, nullptr};
const peComponentDef_t cDef = {nullptr, cMsg, nullptr};
const peComponentDef_t dDef = {nullptr, dMsg, nullptr};
const peComponentDef_t penetDef = {penetInit, penetMsgRcv, nullptr};

penetConfig_t logNet;

class MessageTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        {
            std::lock_guard<std::mutex> g(rec.m);
            rec.order.clear();
        }
        rec.kept = 0;
        rec.dupData.clear();
        rec.blocked = rec.release = false;
        startLog();
        // No tick thread: these tests use no timers, so nothing but messages runs in the task.
        startPlatform(false);
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", tinyArea, sizeof tinyArea, 4, 1, peMsgTotalSize(16));
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Reg", regArea, sizeof regArea, 5, 1, peMsgTotalSize(2048));
        // Logical pool 3 has two members and tries the small blocks of pool 4 before the large
        // ones of pool 5.
        peMemLogicalPoolCreate("Network Buffer Pool", 1, 3, 2, 4, 5);
        peTaskCreate("T1", 0, 10, 1, 1);
        peComponentRegister(A, &aDef, 1, 3, "A", nullptr);
        peComponentRegister(B, &aDef, 1, 3, "B", nullptr);
        peComponentRegister(C, &cDef, PE_TASK_ID_NONE, 3, "C", nullptr);
        peComponentRegister(D, &dDef, PE_TASK_ID_NONE, 3, "D", nullptr);
        peComponentRegister(S, nullptr, PE_TASK_ID_NONE, 3, "S", nullptr);
        logNet = penetLogNet();
        peComponentRegister(4, &penetDef, PE_TASK_ID_NONE, 3, "LOG_NET", &logNet);
        peStart();
    }

    // Allocates in the name of S, which has no task and can therefore be used from the test
    // thread. The text is copied without its terminating zero, so the data length is the string
    // length.
    static peMsgHandle_t alloc(uint32_t id, const char* text = "")
    {
        void* d = nullptr;
        uint32_t n = (uint32_t)std::strlen(text);
        peMsgHandle_t h = peMsgAlloc(id, n, S, &d);
        std::memcpy(d, text, n);
        return h;
    }
};

TEST_F(MessageTest, TasklessComponentRunsOnTheSendersThreadBeforeSendReturns)
{
    peMsgSend(alloc(MSG_CALL_C), A);
    ASSERT_TRUE(waitUntil([] { return rec.aActiveAfter != 0; }));
    EXPECT_EQ(rec.cThread, rec.aThread);
    EXPECT_EQ(rec.cActive, C);
    EXPECT_EQ(rec.aActiveAfter, A);
}

TEST_F(MessageTest, SendToOwnTaskIsDeliveredAfterTheCurrentMessage)
{
    peMsgSend(alloc(MSG_BLOCK), A);
    ASSERT_TRUE(waitUntil([] { return rec.blocked.load(); }));
    peMsgSend(alloc(MSG_FIRST), A);
    peMsgSend(alloc(MSG_SECOND), B);
    rec.release = true;
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard<std::mutex> g(rec.m);
        return rec.order.size() == 3;
    }));
    std::lock_guard<std::mutex> g(rec.m);
    // MSG_SELF comes before MSG_SECOND although it was sent later: a send to one's own task runs
    // right after the current message, ahead of what the queue already holds.
    EXPECT_EQ(rec.order, (std::vector<uint32_t>{MSG_FIRST, MSG_SELF, MSG_SECOND}));
}

TEST_F(MessageTest, StaleHandlesAreCaught)
{
    peMsgHandle_t h = alloc(0x30, "abc");
    // C has no task, so its handler has run and rec.kept is set by the time the send returns.
    peMsgSend(h, C);
    ASSERT_NE(rec.kept, 0u);
    EXPECT_NE(rec.kept, h) << "a send issues a new token";
    EXPECT_FATAL(peMsgGetId(h), "token <= pHandleMgt->token");
    EXPECT_EQ(peMsgGetId(rec.kept), 0x30u);
    EXPECT_EQ(peMsgFree(rec.kept), 1);
    clearFatalText();
    // A freed handle fails on another condition than one made stale by a send, so the text is
    // looked up by hand.
    EXPECT_THROW(peMsgGetId(rec.kept), peFatalStop);
    EXPECT_NE(lastFatalText().find("locked ||"), std::string::npos) << lastFatalText();
}

TEST_F(MessageTest, DuplicateReadsTheParentsDataAfterTheParentMoved)
{
    uint32_t before = peMsgCount();
    peMsgHandle_t parent = alloc(0x31, "shared");
    peMsgHandle_t dup = peMsgDup(parent);
    ASSERT_NE(dup, 0u);
    // A duplicate refers to its parent's data: it can't be duplicated again, and its length can't
    // be changed on its own.
    EXPECT_FATAL(peMsgDup(dup), "pMsg->dupPtr == ((peMsgHandle_t)((peHandle_t)0))");
    EXPECT_FATAL(peMsgSetDataLen(dup, 1), "dupPtr == 0");
    // The parent changes hands first, so D reads "shared" through a parent whose handle is no
    // longer the one that peMsgDup was given.
    peMsgSend(parent, C);
    peMsgSend(dup, D);
    EXPECT_EQ(rec.dupData, "shared");
    EXPECT_EQ(peMsgCount(), before + 1) << "the parent stays while C holds it";
    peMsgFree(rec.kept);
    EXPECT_EQ(peMsgCount(), before);
}

TEST_F(MessageTest, DataLengthGrowsOnlyInsideAFixedBlock)
{
    void* d;
    // A block of pool 4 is made for 16 data bytes and can't take 2000; pool 5 has room for 2048.
    peMsgHandle_t tiny = peMsgAllocPool(0x40, 16, S, 4, &d);
    EXPECT_FATAL(peMsgSetDataLen(tiny, 2000), "peRound4(len) <= blockData");
    peMsgHandle_t reg = peMsgAllocPool(0x40, 16, S, 5, &d);
    peMsgSetDataLen(reg, 2000);
    EXPECT_EQ(peMsgGetDataLen(reg), 2000u);
    static_cast<uint8_t*>(peMsgGetDataPtr(reg))[1999] = 1;
    peMsgFree(reg);
    peMsgFree(tiny);
}

TEST_F(MessageTest, MessageIdsAreChecked)
{
    void* d;
    EXPECT_FATAL(peMsgAlloc(0, 4, S, &d), "PE_USER_MSG_ID_MIN");
    EXPECT_FATAL(peMsgAlloc(0xA000, 4, S, &d), "PE_USER_SYSTEM_MSG_ID_MAX");
    peMsgHandle_t h = peMsgAlloc(0x9FFF, 4, S, &d);
    ASSERT_NE(h, 0u);
    // The source stays unset on a message that has not been sent, even though S was named in the
    // allocation.
    EXPECT_EQ(peMsgGetSrcCompId(h), PE_COMP_ID_NONE);
    peMsgFree(h);
}

TEST_F(MessageTest, OffsetMovesIntoTheHeadRoom)
{
    kiMemSetHeadRoom(5, 8);
    void* d;
    peMsgHandle_t h = peMsgAllocPool(0x41, 100, S, 5, &d);
    EXPECT_EQ(peMsgGetDataOffset(h), 8u);
    // Moving the start from 8 back to 4 adds four bytes at the front: the length grows from 100 to
    // 104 and the data pointer drops by 4.
    EXPECT_EQ(peMsgSetDataOffset(h, 4), 4);
    EXPECT_EQ(peMsgGetDataLen(h), 104u);
    EXPECT_EQ(static_cast<uint8_t*>(peMsgGetDataPtr(h)) + 4, d);
    // The data now ends at 4 + 104 = 108, and an offset must lie before that end.
    EXPECT_FATAL(peMsgSetDataOffset(h, 108), "offset < pMsg->msgDataOffset + pMsg->msgDataLen");
    peMsgFree(h);
}

TEST_F(MessageTest, FullLogNetQueueDropsTheSixteenthMessage)
{
    for (int i = 0; i < 16; i++)
        peMsgSend(alloc(0x200, "x"), 4);
    int queued = 0;
    // Empties the queue by hand, so it counts what was accepted: 15 of the 16 messages, with the
    // last one booked as dropped.
    while (peMsgHandle_t h = penetTxTake(&logNet)) {
        queued++;
        peMsgFree(h);
    }
    EXPECT_EQ(queued, 15);
    EXPECT_EQ(logNet.state->dropped, 1u);
}

} // namespace
