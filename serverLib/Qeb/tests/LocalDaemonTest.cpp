#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebEntryPoints.h"
#include "serverLib/Qeb/session/LocalSessionClaim.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/SensorQebImpl.h"
#include "serverLib/testsupport/FakeCard.h"
#include "serverLib/testsupport/PortReservation.h"
#include "serverLib/testsupport/ScriptedSensor.h"
#include "serverLib/testsupport/RecordingQebCallback.h"
#include "serverLib/testsupport/TestRequests.h"

#include "serverLib/Qeb/local/LocalDaemonRecord.h"
#include "platform/process/Process.h"
#include "platform/sync/NamedEvent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using namespace qeb;
namespace fs = std::filesystem;

namespace {

uint16_t freePort() { return PortReservation::forProgram(); }

// Signal 0 delivers nothing and only tests for the process. An error other than ESRCH, such as
// EPERM, still means it exists. A child that has ended but has not been reaped counts as alive
// too.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

pid_t processGroup(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one: "42 (a b) S 1 42" leaves "S 1 42", which is state, parent and
    // group. The process must still exist, because substr throws on an empty text.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    char state;
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    return pgrp;
}

class LocalDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/qeb_daemon_XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "cfg");
        fs::create_directories(root / "logs");
        fs::create_symlink(QEB_STANDIN_PATH, root / "cfg" / "tarnwick2");
        // The order counts: logs come first and cfg second, and folders[0] is also where the
        // daemon's note is kept.
        folders = {(root / "logs").wstring(), (root / "cfg").wstring(), L".", L"."};
        gate = freePort();
        card->readings = {0x00030102};
        options.configPath = "";
        options.localPort = gate;
        options.startupTimeout = 10s;
        options.commandTimeout = 10s;
        // The lambda captures this fixture, so sessions must not outlive it. Each card it makes
        // shares the one State, which lets a test set readings and count resets from outside.
        options.cardAccess = [this] { return std::make_unique<FakeCard>(card); };
        options.localClaim = std::make_shared<LocalSessionClaim>(); // the test's sessions are one embedding's
    }
    void TearDown() override
    {
        // A failed assertion leaves a test early with its daemon still running. The kill comes
        // before the folder is removed because the pid list lives in that folder.
        for (pid_t pid : pids())
            if (alive(pid))
                ::kill(pid, SIGKILL);
        std::error_code ec;
        if (HasFailure()) // the sensor link's log says which way an open went
            for (const auto& entry : fs::recursive_directory_iterator(root / "logs", ec))
                if (entry.is_regular_file(ec)) {
                    std::ifstream in(entry.path());
                    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    // A 5000-byte log prints from offset 1000, a shorter one from its start.
                    std::printf("---- %s (last 4000 bytes)\n%s\n", entry.path().filename().c_str(),
                                text.substr(text.size() > 4000 ? text.size() - 4000 : 0).c_str());
                }
        fs::remove_all(root, ec);
    }
    void mode(const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a daemon can be started.
        std::ofstream(root / "cfg" / "standin.mode") << text << "\n";
    }
    // A missing file reads as an empty list, which is how tests see that no daemon was started.
    // Pids stay listed after their process has ended, so the size counts starts, not running
    // daemons.
    std::vector<pid_t> pids()
    {
        std::vector<pid_t> out;
        std::ifstream in(root / "cfg" / "standin.pids");
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }
    OpenStatus openLocal(SensorQebImpl* s) { return s->openSensor(nullptr, nullptr, nullptr, 0, nullptr, false); }
    // The test must end the session with SensorQeb::shutdown. Changes to options belong before
    // this call.
    SensorQebImpl* makeSession() { return new SensorQebImpl(&events, folders, options); }

    fs::path root;
    QebFolders folders;
    uint16_t gate = 0;
    std::shared_ptr<FakeCard::State> card = std::make_shared<FakeCard::State>();
    SensorQebImpl::Options options;
    RecordingQebCallback events;
};

TEST_F(LocalDaemonTest, InitAndOpenStartTheDaemonOnceAndKillEndsIt)
{
    ScriptedSensor sensor({});
    mode("post " + std::to_string(gate) + " " + std::to_string(sensor.port()));
    Qeb* qeb = initQeb(&folders, &events, L"tester", 0, nullptr, options);
    ASSERT_NE(qeb, nullptr);
    bool master = false;
    ASSERT_EQ(qeb->openSensor(&master, nullptr, nullptr, 0, nullptr, false), OPEN_OK);
    EXPECT_TRUE(master);
    ASSERT_EQ(pids().size(), 1u);
    const pid_t pid = pids()[0];
    EXPECT_EQ(processGroup(pid), pid); // a process group of its own
    EXPECT_EQ(sensor.commandsOf(0x1010).size(), 1u); // Restart to a daemon we started

    std::ifstream argsFile(root / "cfg" / "standin.args");
    std::vector<std::string> args;
    for (std::string line; std::getline(argsFile, line);)
        args.push_back(line);
    ASSERT_EQ(args.size(), 10u);
    const std::string cfg = (root / "cfg").string(), logs = (root / "logs").string();
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 9),
              (std::vector<std::string>{"-r", "-l", "-c", cfg, "-w", logs, "-d", logs, "-e"}));
    // A reverse search from position 0 can match only at the start, so this is a prefix test. The
    // value after -e is not fixed, hence no full comparison.
    EXPECT_EQ(args[9].rfind("Tellum", 0), 0u);

    // A second open while the daemon answers starts nothing.
    SensorQebImpl* second = makeSession();
    EXPECT_EQ(openLocal(second), OPEN_LOCAL_IN_USE);
    SensorQeb::shutdown(second);
    EXPECT_EQ(pids().size(), 1u);

    // This ends the daemon but not the session, which shutdownQeb still has to release.
    killTarnwick(qeb);
    EXPECT_FALSE(alive(pid));
    shutdownQeb(qeb);
}

// Real-time by default, as the product starts it (where the system allows it); tests start theirs
// in the ordinary class so that it does not take the processors from everything beside it.
TEST_F(LocalDaemonTest, TheDaemonIsRealTimeUnlessTheOptionsSayNot)
{
    for (const bool realTime : {false, true}) {
        ScriptedSensor sensor({});
        mode("post " + std::to_string(gate) + " " + std::to_string(sensor.port()));
        // The previous pass's pid would otherwise make the count below 2. On the first pass there
        // is no file, and remove just returns false.
        std::filesystem::remove(root / "cfg" / "standin.pids");
        options.daemonRealTime = realTime;
        SensorQebImpl* s = makeSession();
        ASSERT_EQ(openLocal(s), OPEN_OK) << realTime;
        ASSERT_EQ(pids().size(), 1u);
        const int policy = ::sched_getscheduler(pids()[0]);
        // Real-time scheduling normally needs privilege, so without root the real-time pass checks
        // only that the open succeeds.
        if (realTime && ::geteuid() == 0) {
            EXPECT_EQ(policy, SCHED_RR);
        } else if (!realTime) {
            EXPECT_EQ(policy, SCHED_OTHER);
        }
        SensorQeb::shutdown(s);
        // The next pass uses the same gate port, so no daemon from this pass may remain.
        for (pid_t pid : pids())
            ::kill(pid, SIGKILL);
    }
}

TEST_F(LocalDaemonTest, ADaemonWhoseProgramHasGoneGivesWayToTheNextOpen)
{
    ScriptedSensor sensor({});
    mode("post " + std::to_string(gate) + " " + std::to_string(sensor.port()));
    // A daemon serving the port, noted as started by a program that has gone (killed, say).
    const std::string event = "Tellum_leftover_" + std::to_string(::getpid());
    // Created before the daemon starts, so that its signal has an event to arrive at.
    auto started = platform::NamedEvent::create(event);
    ASSERT_TRUE(started);
    const std::string cfg = (root / "cfg").string();
    const auto leftover = platform::Process::startDetached(cfg + "/tarnwick2", {"-c", cfg, "-e", event}, cfg, false);
    ASSERT_TRUE(leftover);
    const bool posted = started->wait(10s);
    // Unlinked before the assertion, so a failed wait does not leave the name behind in the
    // system.
    platform::NamedEvent::unlink(event);
    ASSERT_TRUE(posted);
    // A short-lived program supplies a real pid whose process has ended by the time the wait
    // returns.
    const auto gone = platform::Process::startDetached("/bin/true", {}, "", false);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(platform::Process::waitFor(*gone, 10s));
    const std::string note = LocalDaemonRecord::path(folders[0], gate);
    // Naming an ended process as the starter is what sets this apart from the busy daemon of the
    // first test, where an open gives OPEN_LOCAL_IN_USE.
    LocalDaemonRecord::write(note, *leftover, *gone);

    SensorQebImpl* next = makeSession();
    EXPECT_EQ(openLocal(next), OPEN_OK);
    ASSERT_EQ(pids().size(), 2u);
    // alive() would not do here: the leftover is this process's own child and still answers signal
    // 0 until the waitFor below reaps it.
    EXPECT_FALSE(LocalDaemonRecord::startTime(*leftover)) << "the leftover daemon was ended";
    EXPECT_TRUE(alive(pids()[1]));
    SensorQeb::shutdown(next);
    EXPECT_FALSE(alive(pids()[1]));
    EXPECT_FALSE(fs::exists(note)) << "a daemon ended by its session is forgotten";
    platform::Process::waitFor(*leftover, 1s); // reaped: it was started here
}

TEST_F(LocalDaemonTest, DaemonThatNeverSignalsIsEnded)
{
    // Pins the default first, since the test then shortens the timeout to keep its own run short.
    EXPECT_EQ(SensorQebImpl::Options{}.daemonStartTimeout, 10000ms);
    mode("never");
    options.daemonStartTimeout = 1500ms;
    SensorQebImpl* s = makeSession();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(openLocal(s), OPEN_DAEMON_NOT_STARTED);
    // Shows that the open waited out the timeout and did not give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1500ms);
    ASSERT_EQ(pids().size(), 1u);
    EXPECT_FALSE(alive(pids()[0]));
    SensorQeb::shutdown(s);
}

TEST_F(LocalDaemonTest, DaemonThatEndsAtOnceIsReported)
{
    mode("exit");
    SensorQebImpl* s = makeSession();
    // The same status as for a daemon that never signals, so a caller cannot tell the two apart by
    // it.
    EXPECT_EQ(openLocal(s), OPEN_DAEMON_NOT_STARTED);
    SensorQeb::shutdown(s);
}

TEST_F(LocalDaemonTest, CardOutcomesStartNoDaemon)
{
    // In this mode a started daemon still lists its pid, so an unwanted start would show up in
    // pids().
    mode("never");
    struct Case {
        const char* name;
        bool present;
        // The upper 16 bits carry the generation: 0x00020105 is generation 2 and refused as old,
        // while the fixture's 0x00030102 is generation 3 and opens. All ones is the card still
        // upset by a discharge.
        std::vector<uint32_t> readings;
        OpenStatus status;
    };
    const Case cases[] = {
        {"no card", false, {0}, OPEN_STARTUP_FAILED},
        {"generation 2", true, {0x00020105}, OPEN_OLD_CHIP},
        {"generation 1", true, {0x00010000}, OPEN_OLD_CHIP},
        {"stays in ESD", true, {0xFFFFFFFF}, OPEN_STARTUP_FAILED},
    };
    // Keeps the last case short, as its card never recovers.
    options.esdAttempts = 3;
    for (const auto& c : cases) {
        // The state is shared with the cards made later, so it must be set before the session
        // opens.
        card->present = c.present;
        card->readings = c.readings;
        SensorQebImpl* s = makeSession();
        EXPECT_EQ(openLocal(s), c.status) << c.name;
        SensorQeb::shutdown(s);
        EXPECT_TRUE(pids().empty()) << c.name;
    }
}

TEST_F(LocalDaemonTest, CardThatRecoversFromItsDischargeOpensOnRetry)
{
    ScriptedSensor sensor({});
    mode("post " + std::to_string(gate) + " " + std::to_string(sensor.port()));
    card->readings.assign(10, 0xFFFFFFFF); // the first check stays upset
    card->readings.push_back(0x00030102);
    SensorQebImpl* s = makeSession();
    EXPECT_EQ(openLocal(s), OPEN_OK);
    EXPECT_EQ(pids().size(), 1u);
    // Ten upset readings come before the good one, so at least ten resets are expected.
    EXPECT_GE(card->resets.load(), 10u);
    SensorQeb::shutdown(s); // closing the session ends the daemon it started
    ASSERT_EQ(pids().size(), 1u);
    EXPECT_FALSE(alive(pids()[0]));
}

TEST_F(LocalDaemonTest, InitWithoutCallbackOnlyOpensTheLibraryLog)
{
    // Null is the expected result here, not a failure: without a callback no session is made.
    EXPECT_EQ(initQeb(&folders, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(QebLog::libraryLogPath(), (root / "logs" / "qeblib.txt").string());
    EXPECT_TRUE(fs::exists(root / "logs" / "qeblib.txt"));
    // The log belongs to the whole process and would otherwise stay open in a folder that the
    // tear-down removes.
    QebLog::closeLibraryLog();
}

// The machine's card is made once per process from KESTRANE_CARD, so this runs in a fresh one.
TEST_F(LocalDaemonTest, SystemCardAccessHonoursNoCard)
{
    // In this style the child runs the test program again from its start, so it goes through SetUp
    // itself and has its own root and port.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mode("never");
    options.cardAccess = nullptr; // the machine's card, told to be absent
    EXPECT_EXIT(
        {
            ::setenv("KESTRANE_CARD", "none", 1);
            SensorQebImpl* s = makeSession();
            const OpenStatus status = openLocal(s);
            SensorQeb::shutdown(s);
            const bool ok = status == OPEN_STARTUP_FAILED && pids().empty();
            std::error_code ec;
            fs::remove_all(root, ec); // this process ends without its tear-down
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Looks at the parent's folder; the child has already checked its own.
    EXPECT_TRUE(pids().empty());
}

} // namespace
