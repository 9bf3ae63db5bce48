// The NSI server inside the daemon program: started as the sensor link starts it, reached over
// loopback with the test client.

#include "sensor/src/nsi/tests/NsiTestClient.h"
#include "sensor/src/nsi/tests/TestDaemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

// A daemon under ASan sharing a loaded 2-core machine may answer seconds late: waits for what
// it must send are generous (they end as soon as it comes).
constexpr int kAnswerMs = 60000;

// The sensor MAC the daemon reports: the key derivation needs it.
Bytes pollMac(NsiTestClient& c)
{
    Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
    Bytes poll = record(0x0000);
    out.insert(out.end(), poll.begin(), poll.end());
    c.sendRaw(out);
    Bytes si = c.read(kAnswerMs);
    return si.size() == 48 ? Bytes(si.begin() + 6, si.begin() + 12) : Bytes{};
}

// The next answer: sign records, and the monitor and channel lists the engine greets a new
// slave connection with (they may come before the answer), are passed over.
Bytes reply(NsiTestClient& c)
{
    Bytes r;
    do
        r = c.readSkippingSign(kAnswerMs);
    while (!r.empty() && (recType(r) == 0x0206 || recType(r) == 0x2211 || recType(r) == 0x2225));
    return r;
}

class Daemon : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& options, const uint8_t* unprivKey = nullptr)
    {
        TestDaemon::Options o;
        o.args = options;
        o.folderName = "nsi_daemon";
        if (unprivKey)
            o.configure = [unprivKey](nsiConfig_t& c) {
                std::memcpy(c.entry[1].key, unprivKey, 16);
                c.entry[1].keyId = 0x0A000009;
                c.entry[1].flags = 0x80;
            };
        ASSERT_TRUE(daemon_.start(TARNWICK2_PATH, o)) << daemon_.error();
        dir_ = daemon_.folder();
        port_ = daemon_.port();
    }

    TestDaemon daemon_;
    std::string dir_;
    uint16_t port_ = 0;
};

} // namespace

TEST_F(Daemon, KeylessLoopbackSessionWithDashR)
{
    start({"-r", "-l"});
    NsiTestClient probe;
    ASSERT_TRUE(probe.connect(port_));
    Bytes mac = pollMac(probe);
    ASSERT_EQ(6u, mac.size());

    NsiTestClient cl;
    ASSERT_TRUE(cl.connect(port_));
    NsiTestClient::Conn c;
    c.role = 0xC0;
    ASSERT_EQ(0, cl.handshake(c, mac.data()));
    ASSERT_TRUE(cl.sendRecords({record(0x1017), record(0x0003, {1, 2, 3, 4})}));
    Bytes p = reply(cl);
    ASSERT_EQ(0x1117, recType(p));
    EXPECT_EQ(port_, nsi_Get16(p.data() + 30));
    EXPECT_GT(p.size(), 80u) << "host text";
    Bytes ping = reply(cl);
    EXPECT_EQ(0x0103, recType(ping));

    // With -l nothing listens on the NSI port but the loopback address.
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", port_);
    for (const char* table : {"/proc/net/tcp", "/proc/net/udp", "/proc/net/tcp6", "/proc/net/udp6"}) {
        std::ifstream f(table);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string sl, local;
            in >> sl >> local;
            auto colon = local.find(':');
            if (colon != std::string::npos && local.substr(colon) == portHex) {
                EXPECT_EQ("0100007F", local.substr(0, colon)) << table;
            }
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ + "CSPRNG"));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(dir_ + "CSPRNG").permissions());
}

TEST_F(Daemon, WithoutDashRKeylessIsRefusedAndTheDefaultKeySigns)
{
    uint8_t other[16] = {'u', 'n', 'p', 'r', 'i', 'v'};
    start({"-l"}, other);
    NsiTestClient probe;
    ASSERT_TRUE(probe.connect(port_));
    Bytes mac = pollMac(probe);
    ASSERT_EQ(6u, mac.size());

    NsiTestClient refused;
    ASSERT_TRUE(refused.connect(port_));
    NsiTestClient::Conn c;
    EXPECT_EQ(0x0F04, refused.handshake(c, mac.data()));

    uint8_t key[16];
    nsi_DefaultKey(key);
    NsiTestClient cl;
    ASSERT_TRUE(cl.connect(port_));
    NsiTestClient::Conn k;
    k.auth = 1;
    k.key = key;
    k.role = 0xC0;
    ASSERT_EQ(0, cl.handshake(k, mac.data()));
    ASSERT_TRUE(cl.sendRecords({record(0x0000)}));
    Bytes si = reply(cl);
    ASSERT_EQ(0x0100, recType(si));
    EXPECT_EQ(2u, nsi_Get32(si.data() + 36));
    while (cl.signsSeen < 1 && !cl.read(kAnswerMs).empty()) {
    }
    EXPECT_GE(cl.signsSeen, 1);
    EXPECT_EQ(0, cl.badSigns);

    // A connection keyed with an unprivileged entry may not set the debug flags.
    NsiTestClient up;
    ASSERT_TRUE(up.connect(port_));
    NsiTestClient::Conn u = k;
    u.key = other;
    u.keyId = 1;
    u.role = 0x40;
    ASSERT_EQ(0, up.handshake(u, mac.data()));
    ASSERT_TRUE(up.sendRecords({record(0x1018, {0, 0, 0, 2})}));
    Bytes d = reply(up);
    EXPECT_EQ(0x1118, recType(d));
    EXPECT_EQ(0x0F09, recStatus(d));

    // The key is in no log file.
    int logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        if (e.path().filename().string().rfind("deLog", 0) != 0)
            continue;
        logs++;
        std::ifstream f(e.path());
        std::string text((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(std::string::npos, text.find("kestrane-sensor")) << e.path();
        EXPECT_EQ(std::string::npos, text.find("unpriv")) << e.path();
    }
    EXPECT_GE(logs, 1);
}

TEST_F(Daemon, AFloodOfLargeRecordsLeavesTheStartUpLinesInTheLog)
{
    start({"-r", "-l"});
    NsiTestClient probe;
    ASSERT_TRUE(probe.connect(port_));
    Bytes mac = pollMac(probe);
    ASSERT_EQ(6u, mac.size());
    NsiTestClient cl;
    ASSERT_TRUE(cl.connect(port_));
    NsiTestClient::Conn c;
    c.role = 0xC0;
    ASSERT_EQ(0, cl.handshake(c, mac.data()));

    const auto logText = [this](const char* name) {
        std::ifstream f(dir_ + name);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    // Requests of a module nobody serves, each as long as a record can be: every one is answered
    // with a status, and none may push the daemon's own history out of its log files.
    constexpr int kRecords = 24;
    const Bytes big = record(0x3001, Bytes(65000, 0xA5));
    int answered = 0;
    for (; answered < kRecords; answered++) {
        // One at a time: a peer that sends faster than the daemon frees buffers is faulted.
        ASSERT_TRUE(cl.sendRecords({big}));
        const Bytes r = reply(cl);
        if (r.empty())
            break;
        EXPECT_EQ(0x3101, recType(r));
    }
    EXPECT_EQ(kRecords, answered);

    // The log is drained every 100 ms: wait until it stops growing.
    auto size = [&] { return logText("deLog0.txt").size() + logText("deLog1.txt").size(); };
    size_t last = size();
    for (int stable = 0, tries = 0; stable < 5 && tries < 100; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const size_t now = size();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
    const std::string first = logText("deLog0.txt");
    EXPECT_EQ(0u, first.find("*** Logfile #0 ***")) << first.substr(0, 200);
    EXPECT_NE(std::string::npos, first.find("sensor daemon")) << "the start-up banner";
    EXPECT_FALSE(std::filesystem::exists(dir_ + "deLog1.txt")) << "the log rolled over";
    EXPECT_LT(first.size(), 64u * 1024) << "about 1.5 MB of requests should log a few lines, not their bytes";
}
