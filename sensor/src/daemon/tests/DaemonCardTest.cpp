// The real daemon program on the simulated card: brought up and running, and without a card.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    void start(const char* card, const char* scene = nullptr) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (card)
                setenv("KESTRANE_CARD", card, 1);
            else
                unsetenv("KESTRANE_CARD");
            if (scene)
                setenv("KESTRANE_SCENE", scene, 1);
            else
                unsetenv("KESTRANE_SCENE");
            setenv("TARNWICK_WD_LOG_ONLY", "1", 1);  // a loaded test machine must not trip the watchdog
            const std::string d = dir + "/";
            execl(TARNWICK2_PATH, "tarnwick2", "-l", "-c", d.c_str(), "-w", dir.c_str(), "-d", d.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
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
};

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

TEST_F(DaemonCardTest, WithoutACardExitsNormallyWithoutACrashFile) {
    start("none");
    ASSERT_TRUE(exited(120000ms));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = log();
    EXPECT_NE(text.find("SetupDiEnumDeviceInterfaces failed on GUID"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to open zurn device"), std::string::npos) << text;
    EXPECT_NE(text.find("Exiting - zurn card not present"), std::string::npos) << text;
    EXPECT_FALSE(crashFileWritten());
}

}  // namespace
