/*
 * Runs the command processor, the log and two network endpoints on a started kernel and checks
 * them from the outside. A test injects a command line as if CMD_NET had received it, and the
 * answer is read back from that endpoint's transmit queue, since no socket is involved. An answer
 * is complete when its text ends in a completion code line. Effects that go to the log are checked
 * in the log files or on LOG_NET's queue. Since the work happens on other tasks, the tests poll
 * for results with waitUntil.
 */
#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/penetLinux.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

// Storage for the log buffer pool, whose blocks each take a message with 1460 data bytes. The
// 8-byte alignment matches peAlign_t.
alignas(8) uint8_t logArea[24448];

constexpr peComponentId_t TEST_COMP = 10;

// Armed (1), the next "zero" finds no message for its completion code, then reports done (2).
std::atomic<int> starveCode{0};

void cmdZero(peComponentId_t id, void*, int, char**)
{
    if (starveCode != 1) {
        deCmdCode(id, 0);
        return;
    }
    std::vector<peMsgHandle_t> held;
    void* d = nullptr;
    // Takes messages until allocation returns 0, so deCmdCode below has none left to carry the
    // code.
    while (peMsgHandle_t h = peMsgAlloc(0x999, 4, id, &d))
        held.push_back(h);
    deCmdCode(id, 0);
    for (peMsgHandle_t h : held)
        peMsgFree(h);
    // Set last, so a test that sees 2 knows the held messages have been given back.
    starveCode = 2;
}

void cmdMany(peComponentId_t id, void*, int, char**)
{
    // With its line feed each line is 51 bytes, so the answer has 3060 bytes before the code,
    // enough to need more than one message.
    std::string line(50, 'm');
    for (int i = 0; i < 60; i++)
        deCmdResp(id, line.c_str());
    deCmdCode(id, -1);
}

deCmdEntry_t testCmds[2] = {{"zero", cmdZero, "answers code 0", 0}, {"many", cmdMany, "answers 60 lines", 0}};

int testInit(peComponentId_t id, void*)
{
    // Registration takes the table's size in bytes, while deCmdDispatch below takes the number of
    // entries.
    deCmdRegister(id, testCmds, sizeof testCmds);
    return 0;
}

void testMsg(peComponentId_t id, void* ctx, peMsgHandle_t h)
{
    deCmdDispatch(id, ctx, h, testCmds, 2);
    peMsgFree(h);
}

deCmdContext_t cmdCtx = {2, 2048, 10};
const peComponentDef_t cmdProcDef = {deCmdInit, deCmdMsgRcv, deCmdTimeout};
const peComponentDef_t penetDef = {penetInit, penetMsgRcv, nullptr};
const peComponentDef_t log2Def = {deLog2Init, deLog2MsgRcv, nullptr};
const peComponentDef_t testDef = {testInit, testMsg, nullptr};

// True when the text ends in a completion code line: a sign, nine hex digits, a line feed.
bool endsWithCode(const std::string& t)
{
    // A code line is 11 characters, such as "+000000001" and its line feed. Shorter text is
    // rejected first, because the subtraction below would wrap around.
    if (t.size() < 11 || t.back() != '\n')
        return false;
    size_t at = t.size() - 11;
    if (t[at] != '+' && t[at] != '-')
        return false;
    for (size_t i = at + 1; i < t.size() - 1; i++)
        if (!std::isxdigit((unsigned char)t[i]))
            return false;
    return true;
}

// One answer put together from its messages: the joined text, and the id of each message in order
// of arrival.
struct Reply {
    std::string text;
    std::vector<uint32_t> ids;
};

// The endpoints keep their state pointer in these configs and answer() reads the queue through
// them, so they live at file scope. SetUp fills them anew for each test.
penetConfig_t cmdNet;
penetConfig_t logNet;

class CmdTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        startLog();
        startPlatform(true);
        createNetworkPools();
        peTaskCreate("Main Task", 32 * 1024, 10, 0, 0);
        peTaskCreate("Test Task", 0, 10, 2, 1);
        peComponentRegister(1, &cmdProcDef, 0, 3, "CMD_PROC", &cmdCtx);
        // The component numbers must agree with the configs: CMD_NET names component 1 as its
        // owner and LOG_NET names component 3, which are CMD_PROC and LOG2 here.
        cmdNet = penetCmdNet();
        logNet = penetLogNet();
        peComponentRegister(2, &penetDef, PE_TASK_ID_NONE, 3, "CMD_NET", &cmdNet);
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Log Buffer Pool", logArea, sizeof logArea, 7, 1,
                        peMsgTotalSize(1460));
        peComponentRegister(3, &log2Def, 0, 7, "LOG2", nullptr);
        peComponentRegister(4, &penetDef, PE_TASK_ID_NONE, 3, "LOG_NET", &logNet);
        peComponentRegister(TEST_COMP, &testDef, 2, 3, "TEST", nullptr);
        peStart();
    }

    static void inject(const std::string& line, uint32_t id = PENET_MSG_DATA)
    {
        void* d = nullptr;
        // Allocated in the name of component 2, CMD_NET, and sent to component 1, the command
        // processor. The data is exactly the line, without a terminating zero, and after sending
        // the message is no longer ours to free.
        peMsgHandle_t h = peMsgAlloc(id, (uint32_t)line.size(), 2, &d);
        ASSERT_NE(h, 0u);
        std::memcpy(d, line.data(), line.size());
        peMsgSend(h, 1);
    }

    // Collects the answer up to its completion code.
    static Reply answer()
    {
        Reply r;
        // The queue is drained before the text is judged, as an answer may be spread over several
        // messages. The result of the wait is not used: if no code arrives, the partial text is
        // returned and the caller's comparison fails.
        waitUntil([&] {
            while (peMsgHandle_t h = penetTxTake(&cmdNet)) {
                r.ids.push_back(peMsgGetId(h));
                r.text.append(static_cast<const char*>(peMsgGetDataPtr(h)), peMsgGetDataLen(h));
                peMsgFree(h);
            }
            return endsWithCode(r.text);
        });
        return r;
    }

    bool logContains(const std::string& text)
    {
        // Reads the whole file again on each try, because a log line reaches it some time after
        // the command has answered.
        return waitUntil([&] { return readFile(dir_ + "/deLog0.txt").find(text) != std::string::npos; });
    }
};

TEST_F(CmdTest, HelpListsEveryCommandInRegistrationOrder)
{
    // The test component's table arrives as a message, after the Main Task's own tables.
    ASSERT_TRUE(waitUntil([] { return deCmdCount() == 10; }));
    inject("help\n");
    Reply r = answer();
    EXPECT_EQ(r.text, "Valid commands:\n"
                      "\t?: lists all commands\n"
                      "\thelp: lists all commands\n"
                      "\tnote: Add a note to the log\n"
                      "\tfatal: create a crashFile (cripples tarnwick)\n"
                      "\tbigone: send big command response)\n"
                      "\tlogset: get/set log enables\n"
                      "\tpools: dump mem pools\n"
                      "\twraplog: ping-pong the logfile\n"
                      "\tzero: answers code 0\n"
                      "\tmany: answers 60 lines\n"
                      "+000000001\n");
    // A single id means that the whole list fitted into one message.
    EXPECT_EQ(r.ids, (std::vector<uint32_t>{PENET_MSG_DATA}));
}

TEST_F(CmdTest, NoteTakesOneQuotedArgument)
{
    // Leading blanks are skipped and the quotes make two words one argument. Without quotes there
    // are two arguments, which brings the usage text, still with code +1.
    inject("  note \"two words\"\n");
    EXPECT_EQ(answer().text, "+000000001\n");
    EXPECT_TRUE(logContains("SYS.Note *** two words ***\n"));
    inject("note two words\n");
    EXPECT_EQ(answer().text, "usage: note \"message\"\n\n+000000001\n");
}

TEST_F(CmdTest, UnknownOrUnterminatedLinesAreUnrecognized)
{
    // "help" is a known command but lacks its line feed, so it is refused like an unknown name or
    // an empty line.
    for (const char* line : {"nosuch\n", "help", "\n"}) {
        inject(line);
        EXPECT_EQ(answer().text, "Unrecognized command\n-000000001\n") << line;
    }
}

TEST_F(CmdTest, ForwardedCommandsAnswerThroughTheirComponent)
{
    inject("pools\n");
    // The pool figures go to the log, so the answer itself is only the completion code.
    EXPECT_EQ(answer().text, "+000000001\n");
    EXPECT_TRUE(logContains("Pool0 SYSHEAP used: "));
    EXPECT_TRUE(logContains("Pool4 Network TinyBuf Pool blocks("));
    ASSERT_TRUE(waitUntil([] { return deCmdCount() == 10; }));
    inject("zero\n");
    // Only a code above zero gets a plus sign: cmdZero's 0 is sent with a minus.
    EXPECT_EQ(answer().text, "-000000000\n");
}

TEST_F(CmdTest, ACompletionCodeThatCannotBeSentEndsTheCommand)
{
    ASSERT_TRUE(waitUntil([] { return deCmdCount() == 10; }));
    starveCode = 1;
    inject("zero\n");
    // Waiting for 2 makes sure the starved command has run to its end before the flag is cleared
    // and the next line is sent.
    ASSERT_TRUE(waitUntil([] { return starveCode == 2; }));
    starveCode = 0;
    // The next line is a command of its own, not a nested one.
    inject("zero\n");
    EXPECT_EQ(answer().text, "-000000000\n");
    EXPECT_EQ(readFile(dir_ + "/deLog0.txt").find("nested commands!"), std::string::npos);
}

TEST_F(CmdTest, LongAnswerArrivesInSeveralMessagesOnTheSameSocket)
{
    ASSERT_TRUE(waitUntil([] { return deCmdCount() == 10; }));
    void* d;
    // Announces socket 3 with one data byte before any line uses it. The command then comes in as
    // PENET_MSG_SOCK_DATA + 3, and each part of the answer must carry that same id.
    peMsgHandle_t open = peMsgAlloc(PENET_MSG_OPEN, 1, 2, &d);
    *static_cast<uint8_t*>(d) = 3;
    peMsgSend(open, 1);
    inject("many\n", PENET_MSG_SOCK_DATA + 3);
    Reply r = answer();
    EXPECT_EQ(r.text, [] {
        std::string s;
        for (int i = 0; i < 60; i++)
            s += std::string(50, 'm') + "\n";
        return s + "-000000001\n";
    }());
    EXPECT_GE(r.ids.size(), 2u);
    for (uint32_t id : r.ids)
        EXPECT_EQ(id, PENET_MSG_SOCK_DATA + 3);
}

TEST_F(CmdTest, BigoneSendsTheRequestedSize)
{
    inject("bigone 130\n");
    Reply r = answer();
    // The 130 bytes asked for are followed by the 11 of the code line. Line feeds stand at offsets
    // 60 and 120 and on the last byte, 129.
    ASSERT_EQ(r.text.size(), 130u + 11);
    std::string body = r.text.substr(0, 130);
    EXPECT_EQ(body[60], '\n');
    EXPECT_EQ(body[120], '\n');
    EXPECT_EQ(body[129], '\n');
    EXPECT_EQ(body[0], '*');
    inject("bigone\n");
    EXPECT_EQ(answer().text, "bigone <size>\n+000000001\n");
}

TEST_F(CmdTest, LogsetShowsAndChangesEnables)
{
    inject("logset SYS\n");
    EXPECT_EQ(answer().text, "SYS +True,+Debug,+Note\n+000000001\n");
    inject("logset SYS -Note\n");
    EXPECT_EQ(answer().text, "+000000001\n");
    // Note is the third name in the SYS list, hence index 2. The answer has already arrived, so
    // the change can be read without waiting.
    EXPECT_EQ(peSysLog()->enables[2], 0);
    inject("logset\n");
    std::string all = answer().text;
    EXPECT_NE(all.find("SYS +True,+Debug,-Note\n"), std::string::npos) << all;
    EXPECT_NE(all.find("MaxLogSize=512K\n"), std::string::npos) << all;
}

TEST_F(CmdTest, WraplogSwitchesToTheOtherFile)
{
    deLog2Puts(peSysLog(), 0, "into the first file");
    // The line must be in the first file before the switch, or it could not be told which file was
    // in use.
    ASSERT_TRUE(logContains("into the first file"));
    inject("wraplog\n");
    EXPECT_EQ(answer().text, "+000000001\n");
    EXPECT_TRUE(waitUntil([&] {
        std::string next = readFile(dir_ + "/deLog1.txt");
        // rfind with position 0 matches only at the start, so the new file has to open with its
        // own header line.
        return next.rfind("*** Logfile #1 ***\n", 0) == 0 && next.find("SYS.True wraplog command") != std::string::npos;
    }));
}

TEST_F(CmdTest, NetworkLogGoesToLogNetOnceASocketIsOpen)
{
    void* d;
    // Sent as component 4, LOG_NET, to component 3, LOG2, to report an open socket.
    peMsgHandle_t open = peMsgAlloc(PENET_MSG_OPEN, 1, 4, &d);
    *static_cast<uint8_t*>(d) = 1;
    peMsgSend(open, 3);
    deLog2Puts(peSysLog(), 0, "before the socket");
    // Gives the log task time to take in the open message before the line that the test looks for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    deLog2Puts(peSysLog(), 0, "for the network");
    std::string got;
    ASSERT_TRUE(waitUntil([&] {
        while (peMsgHandle_t h = penetTxTake(&logNet)) {
            // Text is gathered across polls, because the wanted line may come after others or in a
            // later message.
            got.append(static_cast<const char*>(peMsgGetDataPtr(h)), peMsgGetDataLen(h));
            peMsgFree(h);
        }
        return got.find("SYS.True for the network\n") != std::string::npos;
    })) << got;
}

} // namespace
