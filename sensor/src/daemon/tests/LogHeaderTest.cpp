// What a client and the log files learn of the card: the driver version in the system and
// platform information, and the header each later log file starts with. The real daemon on the
// simulated card, with small log files and every received record dumped so they roll over soon.

#include "platform/card/CardOptions.h"
#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value, 1);
    }
    ~EnvGuard()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DaemonLogHeader : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("TARNWICK_WD_LOG_ONLY", "1");
        env.set("LOG_FILESIZE", "8K");   // the smallest size the log takes
        env.set("LOG_NSI", "+record");   // every received record is dumped into the log
        unsetenv("KESTRANE_SCENE");
        unsetenv("KESTRANE_CARD");
    }
    void TearDown() override
    {
        daemon.stop();
    }
    EnvGuard env;
    L2MonitorClient daemon;
};

TEST_F(DaemonLogHeader, TheDriverVersionReachesClientsAndEachNewLogFileStartsWithTheHeader)
{
    ASSERT_TRUE(daemon.start(TARNWICK2_PATH)) << daemon.error();
    const uint32_t driver = platform::CardOptions{}.driverVersion;
    ASSERT_NE(0u, driver);

    // System information, +44: what the card's driver reported.
    ASSERT_EQ(48u, daemon.systemInfo().size());
    EXPECT_EQ(driver, l2Get32(daemon.systemInfo(), 44));

    // Its number, then the banner, the versions, the card's calibration, the engine's radios and
    // the NSI connections, with this master among them.
    char chip[32];
    std::snprintf(chip, sizeof chip, "ZUrN VER = %08X", platform::CardOptions{}.chipVersion);
    const char* const lines[] = {"tarnwick2 sensor daemon", "SW Ver=", chip, "CAL: SerNr=", "Radio: ", "DUMP[",
                                 "DUMP: Master"};
    auto whole = [&lines](const std::string& text) {
        for (const char* line : lines)
            if (text.find(line) == std::string::npos)
                return false;
        return true;
    };

    // Platform information, +56, asked for until a later log file holds its whole header: each
    // request carries padding that the record dump writes out. The files roll on meanwhile, and a
    // file read as it is rewritten holds only part of its header, so it is read again until whole.
    const std::string second = daemon.folder() + "deLog1.txt";
    const Bytes padding(512, 0xA5);
    std::string log;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end && !(log.rfind("*** Logfile #", 0) == 0 && whole(log));) {
        ASSERT_TRUE(daemon.send(0x1017, padding));
        Bytes info = daemon.next(0x1117, 10000);
        ASSERT_GE(info.size(), 80u);
        ASSERT_EQ(driver, l2Get32(info, 56));
        log = readFile(second);
    }

    ASSERT_EQ(0u, log.find("*** Logfile #")) << log.substr(0, 200);
    for (const char* line : lines)
        EXPECT_NE(std::string::npos, log.find(line)) << line;
}

}  // namespace
