// The project's sensor link against the daemon: both ends of NSI built independently check
// each other (handshake, signing in both directions, core requests).

#include "sensor/src/nsi/tests/NsiTestClient.h"
#include "sensor/src/nsi/tests/TestDaemon.h"

#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/session/SensorQeb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

using qeb::SensorQeb;

namespace {

// Drops the events: these tests judge by return values and by the responses Session stores.
class Events : public QebCallback {
public:
    void notify(QebEvent*) override {}
};

// A session that keeps the responses it receives.
class Session : public SensorQeb {
public:
    using SensorQeb::SensorQeb;
    // The span is only a view, so the bytes are copied. The lock pairs with waitResponse(), which
    // searches the same vector from the test's thread.
    void handleResponse(uint16_t type, std::span<const uint8_t> r) override
    {
        std::lock_guard<std::mutex> g(m);
        responses.emplace_back(r.begin(), r.end());
        cv.notify_all();
    }
    // The nth response of a type (1: the first), empty when it does not come in time.
    Bytes waitResponse(uint16_t type, int nth = 1)
    {
        // The predicate recounts from the first stored response on every wake-up, so one that
        // arrived before the call counts too. The match is copied out under the lock, since a
        // later emplace_back may move the vector's elements.
        std::unique_lock<std::mutex> g(m);
        Bytes found;
        cv.wait_for(g, std::chrono::seconds(10), [&] {
            int seen = 0;
            for (const Bytes& r : responses)
                if (recType(r) == type && ++seen == nth) {
                    found = r;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Bytes> responses;
};

// Runs one daemon per test. start() must come before open(), which uses the port_ and mac_ it
// fills in.
class Interop : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& options)
    {
        TestDaemon::Options o;
        o.args = options;
        o.folderName = "nsi_interop";
        ASSERT_TRUE(daemon_.start(TARNWICK2_PATH, o)) << daemon_.error();
        dir_ = daemon_.folder();
        port_ = daemon_.port();

        // The sensor MAC from a pre-handshake Poll: the key derivation mixes it in.
        NsiTestClient probe;
        ASSERT_TRUE(probe.connect(port_));
        Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
        Bytes poll = record(0x0000);
        out.insert(out.end(), poll.begin(), poll.end());
        ASSERT_TRUE(probe.sendRaw(out));
        Bytes si = probe.read();
        // The exact size is checked first because the MAC is copied from bytes 6 to 11 of the
        // reply; a time-out gives an empty record and fails here.
        ASSERT_EQ(48u, si.size());
        std::memcpy(mac_.data(), si.data() + 6, 6);
    }

    // Returns the session even when opening failed, with the outcome in *status. The caller must
    // add it to sessions_, or TearDown() will not shut it down.
    Session* open(bool signs, qeb::OpenStatus* status)
    {
        auto* s = new Session(&events_, std::filesystem::path(dir_).wstring(), {}, "");
        s->setTarget(htonl(0x7F000001), port_, L"tarnwick2", mac_);
        s->setSigns(signs);
        s->setLocalDaemon(true);
        s->setClientName(L"interop");
        *status = s->openSession();
        return s;
    }

    // Sessions go first, while the daemon still runs and events_, which they point to, still
    // exists. GoogleTest calls this after a failed ASSERT in the test body as well.
    void TearDown() override
    {
        for (Session* s : sessions_)
            SensorQeb::shutdown(s);
        daemon_.stop();
    }

    Events events_;
    std::vector<Session*> sessions_;
    TestDaemon daemon_;
    std::string dir_;
    uint16_t port_ = 0;
    qeb::NsiSigning::Mac mac_{};
};

} // namespace

TEST_F(Interop, SignedSessionWithTheDefaultKey)
{
    start({"-l"});
    qeb::OpenStatus st;
    Session* s = open(true, &st);
    sessions_.push_back(s);
    ASSERT_EQ(qeb::OPEN_OK, st);
    ASSERT_TRUE(s->isOpen());
    Bytes ping = record(0x0003, {1, 2, 3, 4});
    ASSERT_TRUE(s->sendRecord(ping.data(), ping.size(), true));
    Bytes r = s->waitResponse(0x0103);
    ASSERT_EQ(8u, r.size());
    EXPECT_EQ(0, recStatus(r));
    Bytes plt = record(0x1017);
    ASSERT_TRUE(s->sendRecord(plt.data(), plt.size(), true));
    Bytes p = s->waitResponse(0x1117);
    // Guards the read below, which takes four bytes at offset 60.
    ASSERT_GE(p.size(), 80u);
    EXPECT_EQ(0x010D002Bu, nsi_Get32(p.data() + 60));
    // The SIGN behind that burst reaches the link before the next answer does: once that answer
    // is in, the link has checked the signature.
    Bytes again = record(0x0003, {5, 6, 7, 8});
    ASSERT_TRUE(s->sendRecord(again.data(), again.size(), true));
    // Asks for the second 0x0103, because the answer to the first ping is still stored and would
    // match at once.
    EXPECT_EQ(8u, s->waitResponse(0x0103, 2).size());
    EXPECT_TRUE(s->isOpen()) << "the daemon's signatures were accepted";
    // The link may still be adding responses, so the vector is read under its lock. Three is the
    // least there can be: two ping answers and one 0x1117.
    std::lock_guard<std::mutex> g(s->m);
    EXPECT_GE(s->responses.size(), 3u);
}

TEST_F(Interop, UnsignedLoopbackSessionOnlyWithDashR)
{
    start({"-r", "-l"});
    qeb::OpenStatus st;
    Session* s = open(false, &st);
    sessions_.push_back(s);
    ASSERT_EQ(qeb::OPEN_OK, st);
    Bytes ping = record(0x0003, {9, 9, 9, 9});
    ASSERT_TRUE(s->sendRecord(ping.data(), ping.size(), false));
    Bytes r = s->waitResponse(0x0103);
    EXPECT_EQ(8u, r.size());
}

// The counterpart of the test above: the same unsigned open, but with a daemon started without -r.
// The refused session is still listed for TearDown().
TEST_F(Interop, UnsignedSessionIsRefusedWithoutDashR)
{
    start({"-l"});
    qeb::OpenStatus st;
    Session* s = open(false, &st);
    sessions_.push_back(s);
    EXPECT_NE(qeb::OPEN_OK, st);
    EXPECT_FALSE(s->isOpen());
}
