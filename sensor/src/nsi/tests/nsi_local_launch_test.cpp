// The sensor link's front door against the real daemon: the link starts tarnwick2 itself, waits
// for its start-up event, opens a signed session, and ends the daemon again.

#include "sensor/src/nsi/nsi_utils.h"
#include "sensor/src/nsi/tests/NsiTestClient.h"
#include "sensor/src/nsi/tests/TestDaemon.h"

#include "serverLib/Qeb/wire/NsiSigning.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/QebEntryPoints.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/session/LocalSessionClaim.h"
#include "serverLib/Qeb/session/SensorQebImpl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using qeb::SensorQebImpl;

namespace {

// Ignores the events; the tests check what the calls return and which processes run.
class Events : public QebCallback {
public:
    void notify(QebEvent*) override {}
};

// Daemons whose command line names this test's folder: (pid, process group).
// A file of /proc, or nothing when its process has gone meanwhile (reading it then fails).
std::string procFile(const std::filesystem::path& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        // Reads to the end instead of asking for a size, which /proc reports as 0. Appending by
        // count keeps the NUL bytes that separate the arguments in cmdline.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Finds daemons by scanning /proc, independently of what the link believes it started. A process
// that vanishes during the scan yields empty text and is skipped.
std::vector<std::pair<pid_t, pid_t>> daemonsOf(const std::string& folder)
{
    std::vector<std::pair<pid_t, pid_t>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string args = procFile(entry.path() / "cmdline");
        // Both must match: the program name alone would also catch daemons that other tests run at
        // the same time.
        if (args.find("tarnwick2") == std::string::npos || args.find(folder) == std::string::npos)
            continue;
        const std::string text = procFile(entry.path() / "stat");
        // Fields after the parenthesised name: state, ppid, pgrp.
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        // The name may itself hold spaces or parentheses, so parsing starts after the last one:
        // "4321 (a) b) S 1 4321" gives state S, parent 1, group 4321. A zombie has already ended
        // and only awaits reaping, so it is not counted.
        if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && state != 'Z')
            found.emplace_back(static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(pgrp));
    }
    return found;
}

// Gives each test its own folder tree, port and options, but starts no daemon: that is left to the
// link or to the test.
class LocalLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/nsi_launch_XXXXXX";
        root_ = mkdtemp(tmpl);
        std::filesystem::create_directories(root_ / "logs");
        std::filesystem::create_directories(root_ / "cfg");
        port_ = NsiTestClient::freePort();
        ASSERT_NE(0, port_);
        nsiConfig_t c;
        nsi_ConfigDefaults(&c);
        // The same port goes into options.localPort below; the daemon reads it from the
        // configuration, the link from its options, and the two must agree.
        c.port = port_;
        ASSERT_TRUE(nsi_WriteConfig((root_ / "cfg").string() + "/", &c));
        // All of these lie under root_, and daemonsOf(root_) recognises the daemon by that path on
        // its command line.
        folders_ = {(root_ / "logs").wstring(), (root_ / "cfg").wstring(), root_.wstring(), root_.wstring()};
        SensorQebImpl::Options options;
        options.configPath = "";
        options.localPort = port_;
        options.daemonProgram = TARNWICK2_PATH;
        options.daemonRealTime = false;  // beside the other tests' daemons
        // Copies of the options share this one object, so the sessions of a test meet in the same
        // claim, while each test gets a fresh one.
        options.localClaim = std::make_shared<qeb::LocalSessionClaim>(); // one embedding's sessions
        options_ = options;
    }

    void TearDown() override
    {
        // Catches a daemon left over when a test stopped before killTarnwick(); it must be gone
        // before its folder is removed.
        for (auto [pid, group] : daemonsOf(root_.string()))
            ::kill(pid, SIGKILL);
        std::filesystem::remove_all(root_);
    }

    Events events_;
    SensorQebImpl::Options options_; // the sessions' options
    std::filesystem::path root_;
    QebFolders folders_;
    uint16_t port_ = 0;
};

} // namespace

TEST_F(LocalLaunch, OpenStartsTheDaemonOnceAndKillEndsIt)
{
    Qeb* qeb = initQeb(&folders_, &events_, L"launch", 0, nullptr, options_);
    ASSERT_NE(qeb, nullptr);
    bool master = false;
    ASSERT_EQ(qeb->openSensor(&master, nullptr, nullptr, 0, nullptr, false), qeb::OPEN_OK);
    EXPECT_TRUE(master);
    auto daemons = daemonsOf(root_.string());
    ASSERT_EQ(daemons.size(), 1u);
    // A group leader has a group number equal to its own pid. Together with the next check this
    // shows that a signal sent to the test's process group does not reach the daemon.
    EXPECT_EQ(daemons[0].first, daemons[0].second) << "the daemon leads its own process group";
    EXPECT_NE(daemons[0].second, getpgrp());

    // A second open while that daemon answers starts no other one.
    Qeb* second = initQeb(&folders_, &events_, L"launch2", 0, nullptr, options_);
    ASSERT_NE(second, nullptr);
    bool secondMaster = false;
    EXPECT_EQ(second->openSensor(&secondMaster, nullptr, nullptr, 0, nullptr, false), qeb::OPEN_LOCAL_IN_USE);
    // Counted by process, so a second daemon would show even if the open had reported the right
    // status.
    EXPECT_EQ(daemonsOf(root_.string()).size(), 1u);
    shutdownQeb(second);

    killTarnwick(qeb);
    bool gone = false;
    // The daemon may need a moment to end, so its absence is polled: up to 500 rounds of 20 ms,
    // about 10 seconds. qeb is shut down only afterwards.
    for (int i = 0; i < 500 && !gone; i++) {
        gone = daemonsOf(root_.string()).empty();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
    shutdownQeb(qeb);
}

TEST_F(LocalLaunch, NetworkedDaemonWithItsOwnKeyRefusesAWrongOne)
{
    // A daemon configured with a key of its own, reached as a networked sensor.
    const auto key = qeb::NsiSigning::keyFromText(L"site key 42");
    // This daemon has a folder of its own outside root_, so daemonsOf(root_) does not see it; its
    // destructor ends it.
    TestDaemon daemon;
    TestDaemon::Options o;
    o.args = {"-l"};
    o.folderName = "nsi_launch_key";
    // Capturing key by reference works because start() calls configure before it returns, while
    // key is still in scope.
    o.configure = [&key](nsiConfig_t& c) { std::memcpy(c.entry[0].key, key.data(), NSI_KEY_SIZE); };
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH, o)) << daemon.error();

    SensorQebImpl::Options options = options_;
    options.remotePort = daemon.port();
    options.remoteRedirect = htonl(INADDR_LOOPBACK); // tests reach "remote" sensors on loopback
    Qeb* wrong = initQeb(&folders_, &events_, L"wrongkey", 0, nullptr, options);
    ASSERT_NE(wrong, nullptr);
    // Expects the specific signature status, not just a failure, so an unreachable daemon cannot
    // pass for a refused key.
    EXPECT_EQ(wrong->openSensor(nullptr, L"10.0.0.7", nullptr, 0, L"another key", false), qeb::OPEN_BAD_SIGNATURE);
    shutdownQeb(wrong);

    Qeb* right = initQeb(&folders_, &events_, L"rightkey", 0, nullptr, options);
    ASSERT_NE(right, nullptr);
    bool master = false;
    // The same text as given to keyFromText above, so both ends hold the same key. It runs against
    // the daemon that has just refused the wrong key, showing that the refusal did not stop it
    // from serving.
    EXPECT_EQ(right->openSensor(&master, L"10.0.0.7", nullptr, 0, L"site key 42", false), qeb::OPEN_OK);
    shutdownQeb(right);
}
