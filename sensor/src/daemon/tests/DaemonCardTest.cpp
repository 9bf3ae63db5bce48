// The real daemon program on the simulated card: brought up and running, and without a card.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <sched.h>
#include <cerrno>
#include <cstring>

#include "platform/sync/NamedEvent.h"
#include "sensor/src/nsi/nsi_utils.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DaemonCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarnwick_card_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The NSI server takes a port the system picks, so runs side by side never collide.
        nsiConfig_t c;
        nsi_ConfigDefaults(&c);
        c.port = 0;
        ASSERT_TRUE(nsi_WriteConfig(dir + "/", &c));
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void start(const char* card, const char* scene = nullptr) { pid = spawn(card, scene); }
    // A daemon on this test's folder; `event` adds -e as a sensor link starts it.
    pid_t spawn(const char* card, const char* scene = nullptr, const std::string& event = {}) {
        pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            if (card)
                setenv("KESTRANE_CARD", card, 1);
            else
                unsetenv("KESTRANE_CARD");
            if (scene)
                setenv("KESTRANE_SCENE", scene, 1);
            else
                unsetenv("KESTRANE_SCENE");
            setenv("TARNWICK_WD_LOG_ONLY", "1", 1);  // a loaded test machine must not trip the watchdog
            if (keepProcessors)
                setenv("TARNWICK_NO_CPU_BINDING", "1", 1);  // test daemons must not share one core
            else
                unsetenv("TARNWICK_NO_CPU_BINDING");
            const std::string d = dir + "/";
            if (event.empty())
                execl(TARNWICK2_PATH, "tarnwick2", "-l", "-c", d.c_str(), "-w", dir.c_str(), "-d", d.c_str(),
                      static_cast<char*>(nullptr));
            else
                execl(TARNWICK2_PATH, "tarnwick2", "-l", "-c", d.c_str(), "-w", dir.c_str(), "-d", d.c_str(), "-e",
                      event.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    }
    // The end of a daemon other than `pid`, within `limit`; nullopt while it runs.
    static std::optional<int> reap(pid_t other, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            int st = 0;
            if (waitpid(other, &st, WNOHANG) == other)
                return st;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    std::string file(const std::string& name) const {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeConfigPort(uint16_t port) {
        nsiConfig_t c;
        nsi_ConfigDefaults(&c);
        c.port = port;
        ASSERT_TRUE(nsi_WriteConfig(dir + "/", &c));
    }
    std::string log() const {
        std::ifstream in(dir + "/deLog0.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool waitForLog(const std::string& text, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (log().find(text) != std::string::npos)
                return true;
            if (exited(0ms))
                return log().find(text) != std::string::npos;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // True once the daemon ended within `limit`; its status is kept.
    bool exited(std::chrono::milliseconds limit) {
        if (pid <= 0)
            return true;
        for (auto end = std::chrono::steady_clock::now() + limit;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    bool crashFileWritten() const {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("crash", 0) == 0)
                return true;
        return false;
    }

    std::string dir;
    pid_t pid = -1;
    int status = 0;
    bool keepProcessors = true;
};

cpu_set_t processorsOf(pid_t p) {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(0, sched_getaffinity(p, sizeof set, &set)) << std::strerror(errno);
    return set;
}

TEST_F(DaemonCardTest, StartsOnTheSimulatedCardLogsTheChipVersionAndKeepsRunning) {
    start(nullptr);
    ASSERT_TRUE(waitForLog("ZUrN VER = 00030142", 120s)) << log();
    EXPECT_TRUE(waitForLog("System initialization complete", 60s)) << log();
    // Still running a little later: the interrupt thread and the chip timers are serving the card.
    EXPECT_FALSE(exited(1500ms)) << log();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(exited(60000ms));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = log();
    EXPECT_NE(text.find("Chip VER = 00040212"), std::string::npos);
    // The versions are logged before the system's initialisation, the hardware's already set.
    const size_t versions = text.find("SW Ver=010D002B HW Ver=02000000");
    EXPECT_NE(versions, std::string::npos) << text;
    EXPECT_LT(versions, text.find("System initialization complete"));
    EXPECT_EQ(text.find("FatalError"), std::string::npos) << text;
    EXPECT_FALSE(crashFileWritten());
    // Radio control brought both radios up from the card's calibration record, before the
    // NSI server, which takes the card's serial number as the sensor's MAC.
    const size_t radioType = text.find("eeprom.Radio_Type=3");
    const size_t cal = text.find("CAL: SerNr=");
    const size_t done = text.find("Radio.Info Initialization complete");
    const size_t nsi = text.find("NSI.event SerNr=");
    ASSERT_NE(radioType, std::string::npos) << text;
    ASSERT_NE(cal, std::string::npos) << text;
    ASSERT_NE(done, std::string::npos) << text;
    ASSERT_NE(nsi, std::string::npos) << text;
    EXPECT_LT(radioType, cal);
    EXPECT_LT(cal, done);
    EXPECT_LT(done, nsi);
    EXPECT_EQ(text.substr(cal + 11, 17), text.substr(nsi + 16, 17)) << text;
    EXPECT_EQ(text.find("Scene:"), std::string::npos) << text;
}

// A daemon binds itself to one of its processors; test launchers switch that off, or every test
// daemon on the machine would share the same core.
TEST_F(DaemonCardTest, BindsItselfToOneProcessorUnlessTheTestSwitchIsSet) {
    const cpu_set_t mine = processorsOf(0);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "switch set" : "switch unset");
        keepProcessors = keep;
        start(nullptr);
        // The banner is logged after the binding.
        ASSERT_TRUE(waitForLog("SW Ver=", 60s)) << log();
        const cpu_set_t its = processorsOf(pid);
        if (keep)
            EXPECT_TRUE(CPU_EQUAL(&mine, &its)) << CPU_COUNT(&its) << " of " << CPU_COUNT(&mine);
        else
            EXPECT_EQ(1, CPU_COUNT(&its));
        kill(pid, SIGTERM);
        ASSERT_TRUE(exited(30000ms));
        fs::remove(dir + "/deLog0.txt");  // the next start's banner is looked for in a new file
    }
}

TEST_F(DaemonCardTest, ABadSceneIsLoggedAndTheDaemonRunsOn) {
    const std::string scene = dir + "/bad.scene";
    {
        std::ofstream out(scene);
        out << "noise -165\nemitter tone freq 2437e6 power banana\n";
    }
    start(nullptr, scene.c_str());
    ASSERT_TRUE(waitForLog("System initialization complete", 120s)) << log();
    EXPECT_FALSE(exited(500ms)) << log();
    const std::string text = log();
    EXPECT_NE(text.find("Scene: " + scene + ":"), std::string::npos) << text;
    EXPECT_EQ(text.find("FatalError"), std::string::npos) << text;
}

// A scene the card cannot use is reported beside the logs, where the starting program reads it;
// text from the file stays printable.
TEST_F(DaemonCardTest, BadScenesAreReportedBesideTheLogs) {
    const std::string folder = dir + "/scenes";
    fs::create_directories(folder + "/a-folder.scene");
    {
        std::ofstream(folder + "/noise.scene", std::ios::binary) << std::string("\x1b]0;\x07\xfe\x01 2\n", 10);
        std::ofstream(folder + "/syntax3.scene") << "noise -165\n# the tone\nemitter tone freq=24x12 power=-40\n";
    }
    struct Case {
        std::string scene;
        const char* says;
    } cases[] = {
        {folder + "/missing.scene", "cannot open the scene file"},
        {folder + "/a-folder.scene", "is a folder, not a scene file"},
        {folder + "/noise.scene", "unknown statement '\\x1b]0;\\x07\\xfe\\x01'"},
        {folder + "/syntax3.scene", "syntax3.scene:3: 'freq' needs a number, got '24x12'"},
    };
    // Each run starts on an empty log folder, so what is read is its own.
    auto clearLogs = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".txt")
                fs::remove(e.path());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        clearLogs();
        start(nullptr, c.scene.c_str());
        ASSERT_TRUE(waitForLog("System initialization complete", 120s)) << log();
        const std::string reported = file("sceneError.txt");
        EXPECT_NE(reported.find(c.says), std::string::npos) << reported;
        EXPECT_EQ(reported.find('\x1b'), std::string::npos);
        EXPECT_NE(log().find(c.says), std::string::npos) << log();
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        ASSERT_TRUE(exited(60000ms));
    }
    // A good scene takes the report away.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("deLog", 0) == 0)
            fs::remove(e.path());
    ASSERT_TRUE(fs::exists(dir + "/sceneError.txt"));
    start(nullptr);
    ASSERT_TRUE(waitForLog("System initialization complete", 120s)) << log();
    EXPECT_FALSE(fs::exists(dir + "/sceneError.txt"));
}

// Two starts at the same moment: the second daemon finds the log folder in use, leaves the first
// one's logs alone and ends without counting as a crash.
TEST_F(DaemonCardTest, ASecondDaemonOnTheSameLogFolderLeavesTheFirstOnesLogsAlone) {
    start(nullptr);
    ASSERT_TRUE(waitForLog("System initialization complete", 120s)) << log();
    const pid_t second = spawn(nullptr);
    const std::optional<int> st = reap(second, 60s);
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(WIFEXITED(*st));
    EXPECT_EQ(WEXITSTATUS(*st), 7);
    EXPECT_NE(log().find("System initialization complete"), std::string::npos) << "the first one's live log";
    EXPECT_FALSE(fs::exists(dir + "/deLog2.txt"));
    EXPECT_FALSE(crashFileWritten());
    EXPECT_FALSE(exited(0ms));
}

// A port another program holds: the daemon cannot serve; it says so and ends without a crash.
TEST_F(DaemonCardTest, APortHeldByAnotherProgramEndsTheDaemonWithoutACrash) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t l = sizeof a;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&a), &l), 0);
    writeConfigPort(ntohs(a.sin_port));
    start(nullptr);
    const bool ended = exited(120000ms);
    close(holder);
    ASSERT_TRUE(ended) << log();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    const std::string text = log();
    EXPECT_NE(text.find("TCP bind failed: Address already in use"), std::string::npos) << text;
    EXPECT_NE(text.find("Exiting - the NSI port is in use by another program"), std::string::npos) << text;
    EXPECT_EQ(text.find("FatalError"), std::string::npos) << text;
    EXPECT_FALSE(crashFileWritten());
}

// The program that started the daemon is killed: the daemon, left without it, ends by itself
// and leaves the port for the next start.
TEST_F(DaemonCardTest, ADaemonWhoseStartingProgramIsGoneEndsByItself) {
    // Orphans come back to this process, so the daemon can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Reaper {
        ~Reaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } reaper;
    const std::string event = "tarnwick_launcher_" + std::to_string(getpid());
    auto ev = platform::NamedEvent::create(event);
    ASSERT_TRUE(ev);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        const pid_t d = spawn(nullptr, nullptr, event);
        (void)!write(fds[1], &d, sizeof d);
        pause();  // killed below
        _exit(0);
    }
    close(fds[1]);
    pid_t daemonPid = -1;
    ASSERT_EQ(read(fds[0], &daemonPid, sizeof daemonPid), static_cast<ssize_t>(sizeof daemonPid));
    close(fds[0]);
    pid = daemonPid;  // killed by TearDown should anything fail
    const bool up = ev->wait(120s);
    platform::NamedEvent::unlink(event);
    ASSERT_TRUE(up) << log();
    ASSERT_EQ(kill(launcher, SIGKILL), 0);
    ASSERT_TRUE(reap(launcher, 30s).has_value());
    ASSERT_TRUE(exited(60000ms)) << log();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(log().find("Exiting - the program that started the daemon has ended"), std::string::npos) << log();
    EXPECT_FALSE(crashFileWritten());
}

TEST_F(DaemonCardTest, WithoutACardExitsNormallyWithoutACrashFile) {
    start("none");
    ASSERT_TRUE(exited(120000ms));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = log();
    EXPECT_NE(text.find("No sensor card found: the driver offers no device"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to open zurn device"), std::string::npos) << text;
    EXPECT_NE(text.find("Exiting - zurn card not present"), std::string::npos) << text;
    EXPECT_FALSE(crashFileWritten());
}

}  // namespace
