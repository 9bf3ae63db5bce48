/*
 * Drives a real session against a test peer over a loopback connection, covering the handshake,
 * signatures, keep-alives, record framing, the ways a session ends, and delivery on the callback
 * thread. The fixture opens the session with a clock that moves only when a test moves it, so
 * timing rules are checked without waiting for real seconds. Received records end up in a list
 * inside the session subclass, and events in a recording callback. To show that something did not
 * happen, a test first waits for a later step that could only follow it. Whoever takes over a
 * session's shutdown must clear the fixture's pointer, since teardown shuts down whatever is left
 * there.
 */
#include "serverLib/Qeb/session/SensorQeb.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiProbe.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/session/QebReaper.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/testsupport/NsiTestPeer.h"
#include "serverLib/testsupport/RecordingQebCallback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace std::chrono_literals;
using qeb::NsiBytes;
using qeb::OpenStatus;
using qeb::SensorQeb;
using Bytes = NsiTestPeer::Bytes;

namespace {

// An upper limit, not a delay: waits return as soon as their condition holds, so only a failing
// test uses up the time.
constexpr auto patience = 10s;         // for what should happen
constexpr uint32_t kMarker = 0x5FFF0000; // an event code no session raises

// Stands still until a test changes now, while the receive loop keeps turning every few
// milliseconds. Both members are atomic because the test thread and the session's thread use them
// at the same time.
class TestClock : public qeb::QebClock {
public:
    int64_t nowSeconds() override
    {
        ++reads; // one read per turn of the receive loop
        return now.load();
    }
    // Ignores the suggested wait, so a clock change made by a test is noticed within about 5 ms
    // instead of after a real keep-alive interval.
    std::chrono::milliseconds waitSlice(int64_t) override { return 5ms; }
    std::atomic<int64_t> now{1000000};
    std::atomic<uint64_t> reads{0};
};

// Waits (bounded) for a condition another thread makes true.
template <typename Pred> bool eventually(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // sleeping. The predicate runs on the calling thread and must do its own locking.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A session that records what reaches the response and stream hooks.
class TestSession : public SensorQeb {
public:
    using SensorQeb::SensorQeb;
    ~TestSession() override
    {
        // The flag belongs to the test and is set through a pointer, because it has to be readable
        // after this object is gone.
        if (destroyed)
            *destroyed = true;
    }
    // Both hooks append to the same list, so it shows the order in which responses and stream
    // records took effect, whichever hook they came through.
    void handleResponse(uint16_t type, std::span<const uint8_t> r) override
    {
        std::lock_guard lock(mutex);
        handled.emplace_back(r.begin(), r.end());
        cv.notify_all();
    }
    bool handleStream(uint16_t type, std::span<const uint8_t> r) override
    {
        std::lock_guard lock(mutex);
        handled.emplace_back(r.begin(), r.end());
        cv.notify_all();
        return true;
    }
    // Reports 0, still opening, for the one held stream while the hold is on, and 1 for any other.
    // heldStream is a plain pointer, so set it before queueing records that make the callback
    // thread ask.
    int streamState(QebStream* s) override { return s == heldStream && holdStream ? 0 : 1; }
    // Returns false on timeout. It waits for at least n records, so a test that wants an exact
    // number has to compare the list as well.
    bool waitHandled(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return handled.size() >= n; });
    }
    std::vector<Bytes> handledRecords()
    {
        std::lock_guard lock(mutex);
        return handled;
    }
    // Opens the session's event queue to the tests; the event goes out on the callback thread, not
    // on the caller's.
    void post(QebCallback* target, int level, uint32_t code) { postQebEvent(target, level, code, nullptr); }

    std::atomic<bool>* destroyed = nullptr;
    QebStream* heldStream = nullptr;
    std::atomic<bool> holdStream{false};
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Bytes> handled;
};

class SensorQebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep the log directories of parallel runs apart.
        logs = std::filesystem::temp_directory_path() /
               ("qeb_session_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(logs);
    }
    void TearDown() override
    {
        // The session goes first, while the peer and the callback it uses still exist. Its
        // shutdown also stops logging before the directory is removed.
        if (session)
            SensorQeb::shutdown(session);
        session = nullptr;
        peer.reset();
        std::filesystem::remove_all(logs);
    }

    // Starts a new peer and a new session and returns the status without checking it, so that a
    // test can expect a failure. The previous session must already be shut down, because its
    // pointer is simply overwritten here.
    OpenStatus open(NsiTestPeer::Options options, std::wstring_view key = {}, bool local = false)
    {
        peer = std::make_unique<NsiTestPeer>(options);
        session = new TestSession(&callback, logs.wstring(), clock, "");
        // Everything the handshake depends on is set before openSession, which puts these values
        // to use.
        session->setTarget(htonl(0x7F000001), peer->port(), L"peer", options.mac);
        session->setSigns(options.signs);
        session->setLocalDaemon(local);
        session->setKeyText(key);
        session->setClientName(L"console");
        return session->openSession();
    }

    // What follows proves that something did not happen, by waiting for a condition that comes
    // only after it would have.

    // The receive loop sent nothing more: it has gone round twice at the clock's time (so a
    // keep-alive due now would have been written) and the peer has read all it was sent.
    void settleKeepAlives()
    {
        // The next clock read begins a turn at the current time, and the one after it shows that
        // this turn has ended, so one further read would not be enough.
        const uint64_t turns = clock->reads;
        ASSERT_TRUE(eventually([&] { return clock->reads >= turns + 2; }));
        ASSERT_TRUE(peer->sync(patience));
    }
    // The callback thread has delivered everything it was given: a marker posted behind it
    // has arrived.
    void settleCallbacks()
    {
        // Counting the markers already seen lets this be called several times in one test: only a
        // new marker satisfies the wait.
        const size_t markers = callback.count(kMarker);
        session->post(&callback, qeb::QEB_WARNING, kMarker);
        ASSERT_TRUE(eventually([&] { return callback.count(kMarker) > markers; }));
    }
    // After a fatal event: the receive thread has gone, then the session itself, its threads
    // joined, so nothing more can be delivered.
    void settleEnd()
    {
        // This wait comes first so that the session is seen to stop by itself, not because
        // shutdown made it stop.
        ASSERT_TRUE(eventually([&] { return !session->receiveThreadRunning(); }));
        SensorQeb::shutdown(session);
        session = nullptr;
    }
    // The events seen, markers left out.
    std::vector<RecordingQebCallback::Seen> events()
    {
        auto seen = callback.seen();
        std::erase_if(seen, [](const auto& e) { return e.code == kMarker; });
        return seen;
    }

    std::filesystem::path logs;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    RecordingQebCallback callback;
    std::unique_ptr<NsiTestPeer> peer;
    // A raw pointer, because SensorQeb::shutdown destroys the session, possibly later and on
    // another thread. Null means there is nothing left to shut down.
    TestSession* session = nullptr;
};

// Builds the fault record that tells a session it was displaced: status at offset 0, address at 4,
// and from 8 a name field of 32 UTF-16 units, which gives 8 + 64 = 72 bytes.
Bytes kickRecord(uint32_t addressNetworkOrder, const std::u16string& name)
{
    Bytes body(72, 0);
    NsiBytes::putU16(body.data(), 0x0F08);
    // Copied as raw bytes because the value is already in network order; writing it as a number
    // could swap it.
    std::memcpy(body.data() + 4, &addressNetworkOrder, 4);
    // Units go low byte first: 'o' becomes 6F 00. Names beyond 32 units are cut, and shorter ones
    // are padded by the zeros already in the body.
    for (size_t i = 0; i < name.size() && i < 32; ++i) {
        body[8 + 2 * i] = static_cast<uint8_t>(name[i]);
        body[9 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
    }
    return NsiTestPeer::record(0x0204, body);
}

} // namespace

TEST_F(SensorQebTest, UnsignedConnectCommandIsLaidOutByteForByte)
{
    NsiTestPeer::Options o;
    ASSERT_EQ(open(o, {}, true), qeb::OPEN_OK);
    const Bytes c = peer->connCmd();
    ASSERT_EQ(c.size(), 100u);
    EXPECT_EQ(NsiBytes::getU16(c.data()), 100);
    EXPECT_EQ(NsiBytes::getU16(c.data() + 2), 0x0001);
    // The two words are the oldest and the newest protocol version the client accepts; the
    // handshake cases further down probe both limits.
    EXPECT_EQ(NsiBytes::getU32(c.data() + 4), 0x01000001u);
    EXPECT_EQ(NsiBytes::getU32(c.data() + 8), 0x01020001u);
    EXPECT_EQ(NsiBytes::getU16(c.data() + 12), 10);
    EXPECT_EQ(c[14], 0);    // no authentication
    EXPECT_EQ(c[15], 0xC0); // master or slave
    EXPECT_EQ(NsiBytes::getU32(c.data() + 16), 0u);
    // The 16 nonce bytes stay zero when nothing is to be signed.
    EXPECT_TRUE(std::all_of(c.begin() + 20, c.begin() + 36, [](uint8_t b) { return b == 0; }));
    // Seven characters at two bytes each make 14. The lengths are given explicitly because the
    // text contains zero bytes that would otherwise end it.
    const std::string name(reinterpret_cast<const char*>(c.data() + 36), 14);
    EXPECT_EQ(name, std::string("c\0o\0n\0s\0o\0l\0e\0", 14));
    // The name field runs from 36 to the end at 100, and what the name leaves free must be zero.
    EXPECT_TRUE(std::all_of(c.begin() + 50, c.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(session->nsiVersion(), 0x01020001u);
    EXPECT_EQ(session->getSensorStatus()->nsiVersion, 0x01020001u);
    EXPECT_EQ(session->pingInterval(), 6);
}

TEST_F(SensorQebTest, SignedSessionWithDefaultKeyOpensAndSignsItsRecords)
{
    NsiTestPeer::Options o;
    o.signs = true;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    ASSERT_TRUE(peer->waitForHandshake(patience));
    const Bytes c = peer->connCmd();
    EXPECT_EQ(c[14], 1);
    EXPECT_FALSE(std::all_of(c.begin() + 20, c.begin() + 36, [](uint8_t b) { return b == 0; }));

    const Bytes cmd = NsiTestPeer::record(0x1017);
    // The last argument asks for a signature, so two commands must bring two signature records,
    // type 0x0202, to the peer.
    ASSERT_TRUE(session->sendRecord(cmd.data(), cmd.size(), true));
    ASSERT_TRUE(session->sendRecord(cmd.data(), cmd.size(), true));
    ASSERT_TRUE(peer->waitForRecords(0x0202, 2, patience));
    EXPECT_EQ(peer->goodClientSignatures(), 2u);
    EXPECT_EQ(peer->badClientSignatures(), 0u);
    // The peer's signed answers check out on this side: the session stays open.
    ASSERT_TRUE(session->waitHandled(2, patience));
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(callback.seen().empty());
}

TEST_F(SensorQebTest, NoncesDifferBetweenConnects)
{
    NsiTestPeer::Options o;
    o.signs = true;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    const Bytes first = peer->connCmd();
    // The first session has to go before open replaces the pointer. The first command was copied
    // out, so it outlives its peer.
    SensorQeb::shutdown(session);
    session = nullptr;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    const Bytes second = peer->connCmd();
    // Only bytes 20 to 35 are compared, because the rest of the command is the same for equal
    // options.
    EXPECT_FALSE(std::equal(first.begin() + 20, first.begin() + 36, second.begin() + 20));
}

TEST_F(SensorQebTest, HandshakeOutcomes)
{
    struct Case {
        const char* what;
        bool signs;
        const wchar_t* key;
        uint32_t version;
        uint16_t status;
        bool split;
        OpenStatus expected;
    } cases[] = {
        {"wrong key", true, L"not-the-key", 0x01020001, 0, false, qeb::OPEN_BAD_SIGNATURE},
        {"hex form of the default key", true, L"6B65737472616E652D73656E736F7200", 0x01020001, 0, false, qeb::OPEN_OK},
        {"too old", false, nullptr, 0x01000000, 0, false, qeb::OPEN_BAD_VERSION},
        {"too new", false, nullptr, 0x01020002, 0, false, qeb::OPEN_BAD_VERSION},
        {"oldest accepted", false, nullptr, 0x01000001, 0, false, qeb::OPEN_OK},
        {"session limit", false, nullptr, 0x01020001, 0x0F01, false, qeb::OPEN_SESSION_LIMIT},
        {"refused", false, nullptr, 0x01020001, 0x0F04, false, qeb::OPEN_CONNRSP_ERROR},
        {"split CONNRSP, signed", true, nullptr, 0x01020001, 0, true, qeb::OPEN_OK},
        {"split CONNRSP, unsigned", false, nullptr, 0x01020001, 0, true, qeb::OPEN_OK},
    };
    for (const auto& c : cases) {
        NsiTestPeer::Options o;
        o.signs = c.signs;
        o.version = c.version;
        o.connStatus = c.status;
        o.splitConnRsp = c.split;
        // A null key must be replaced here, since a wstring_view cannot be built from a null
        // pointer.
        EXPECT_EQ(open(o, c.key ? c.key : L""), c.expected) << c.what;
        // The status and isOpen have to agree: whatever the reason for a refusal, the session must
        // not count as open afterwards.
        EXPECT_EQ(session->isOpen(), c.expected == qeb::OPEN_OK) << c.what;
        SensorQeb::shutdown(session);
        session = nullptr;
    }
}

TEST_F(SensorQebTest, FailedOpenCanBeRetriedOnTheSameSession)
{
    NsiTestPeer::Options o;
    o.signs = true;
    // A failed handshake leaves the object usable, so correcting the key is enough. This differs
    // from a session that was open and then ended, which refuses to open again.
    ASSERT_EQ(open(o, L"wrong"), qeb::OPEN_BAD_SIGNATURE);
    session->setKeyText(L"kestrane-sensor");
    EXPECT_EQ(session->openSession(), qeb::OPEN_OK);
}

TEST_F(SensorQebTest, KeepAliveFollowsTheClock)
{
    for (bool signs : {false, true}) {
        SCOPED_TRACE(signs ? "signed" : "unsigned");
        NsiTestPeer::Options o;
        o.signs = signs;
        ASSERT_EQ(open(o), qeb::OPEN_OK);
        settleKeepAlives();
        EXPECT_EQ(peer->countReceived(0x0003), 0u);

        for (int i = 1; i <= 9; ++i) { // 54 s: nine Pings, no Poll
            clock->now += 6;
            // Waiting for each Ping before moving on matters: two steps taken together could reach
            // the loop as one 12 s jump and produce a single Ping.
            ASSERT_TRUE(peer->waitForRecords(0x0003, i, patience)) << i;
        }
        EXPECT_EQ(peer->countReceived(0x0000), 0u);
        clock->now += 6; // 60 s: the Poll replaces the Ping
        ASSERT_TRUE(peer->waitForRecords(0x0000, 1, patience));
        // Lets the peer read everything already written, so a stray tenth Ping or a late signature
        // would be included in the counts below.
        settleKeepAlives();
        EXPECT_EQ(peer->countReceived(0x0003), 9u);

        // Each keep-alive is followed by two signatures on signed sessions.
        const auto recs = peer->received();
        size_t signs_seen = 0;
        for (const auto& r : recs)
            signs_seen += NsiBytes::getU16(r.data() + 2) == 0x0202;
        // Nine Pings and one Poll are ten keep-alives, and with two signatures each that makes 20.
        EXPECT_EQ(signs_seen, signs ? 20u : 0u);
        if (signs) {
            ASSERT_GE(recs.size(), 3u);
            EXPECT_EQ(NsiBytes::getU16(recs[0].data() + 2), 0x0003);
            EXPECT_EQ(recs[0].size(), 8u);
            EXPECT_EQ(NsiBytes::getU16(recs[1].data() + 2), 0x0202);
            EXPECT_EQ(NsiBytes::getU16(recs[2].data() + 2), 0x0202);
            EXPECT_EQ(peer->badClientSignatures(), 0u);
            EXPECT_EQ(peer->goodClientSignatures(), 20u);
        }

        // Without special handling, the next keep-alive would not come due until the clock had
        // caught up the 100 s.
        clock->now -= 100; // the clock went back: a Poll at once
        ASSERT_TRUE(peer->waitForRecords(0x0000, 2, patience));
        EXPECT_TRUE(session->isOpen());
        SensorQeb::shutdown(session);
        session = nullptr;
    }
}

TEST_F(SensorQebTest, ASensorSilentThroughFiveKeepAlivesEndsTheSession)
{
    NsiTestPeer::Options o;
    o.autoAnswer = false; // the sensor stops answering after the handshake
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    for (int i = 1; i <= 4; ++i) { // 24 s: four unanswered Pings are tolerated
        clock->now += 6;
        ASSERT_TRUE(peer->waitForRecords(0x0003, i, patience)) << i;
    }
    // A late answer counts as life: the silence starts again from it.
    peer->send({NsiTestPeer::record(0x0103, Bytes(4, 0))}, false);
    ASSERT_TRUE(session->waitHandled(1, patience));
    settleKeepAlives(); // the loop has seen the answer at this time
    // This makes 30 s since the handshake but only 6 s since the answer. Had the answer not
    // restarted the count, the session would end here.
    clock->now += 6;
    ASSERT_TRUE(peer->waitForRecords(0x0003, 5, patience));
    settleKeepAlives();
    settleCallbacks();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(session->isOpen());

    // The steps need no Ping in between, because the elapsed time decides: 6 + 24 = 30 s of
    // silence, or five intervals of 6 s.
    for (int i = 0; i < 4; ++i)
        clock->now += 6; // 30 s after the answer
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, qeb::EventCode::fatal);
    EXPECT_EQ(ev[0].level, qeb::QEB_ERROR);
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(peer->waitForDisconnect(patience));
}

TEST_F(SensorQebTest, RecordsAreFramedAcrossAnySegmentation)
{
    NsiTestPeer::Options o;
    o.signs = true;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    std::vector<Bytes> recs;
    // Bodies of 10, 47, 84, 121 and 158 bytes, each with its own type and fill byte, so a wrong
    // boundary or a swapped record shows in the comparison.
    for (int i = 0; i < 5; ++i)
        recs.push_back(NsiTestPeer::record(static_cast<uint16_t>(0x2213 + i), Bytes(10 + i * 37, static_cast<uint8_t>(i))));
    // Two and a half records in the first write, then byte-sized pieces, then the rest.
    const size_t firstWrite = recs[0].size() + recs[1].size() + recs[2].size() / 2;
    peer->send(recs, true, {firstWrite, 1, 1, 1, 3});
    ASSERT_TRUE(session->waitHandled(5, patience));
    // Equality with the list sent also shows that the signature records were consumed by the
    // session and never handed to the hooks.
    EXPECT_EQ(session->handledRecords(), recs);
    EXPECT_TRUE(session->isOpen());
}

TEST_F(SensorQebTest, LengthBelowHeaderEndsTheSessionWithAnError)
{
    NsiTestPeer::Options o;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    // The length field says 2, too short to cover even the length and type fields. No later record
    // boundary can be worked out from it, so the stream cannot be resumed.
    peer->sendRaw({0x00, 0x02, 0x22, 0x13, 0, 0, 0, 0});
    ASSERT_TRUE(callback.waitFor(1, patience));
    const auto ev = callback.seen();
    EXPECT_EQ(ev[0].code, qeb::EventCode::fatal);
    EXPECT_EQ(ev[0].level, qeb::QEB_ERROR);
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(peer->waitForDisconnect(patience));
    // A closed session is closed for good.
    EXPECT_EQ(session->openSession(), qeb::OPEN_CLOSED_FOR_GOOD);
}

TEST_F(SensorQebTest, KickDeliversOneEventWithTheKickersAddressAndName)
{
    for (bool signs : {false, true}) {
        SCOPED_TRACE(signs ? "signed" : "unsigned");
        // The callback belongs to the fixture, so events from the first pass would otherwise be
        // counted in the second.
        callback.clear();
        NsiTestPeer::Options o;
        o.signs = signs;
        o.autoAnswer = false;
        ASSERT_EQ(open(o), qeb::OPEN_OK);
        const auto data = NsiTestPeer::record(0x2213, Bytes(8, 1));
        if (signs) {
            // Unsigned so far: the kick must wait for its signature, and so does what follows it.
            const uint64_t framed = session->recordsFramed();
            peer->send({kickRecord(htonl(0x0A010203), u"other console"), data}, false);
            // Both records have been read by now, so the silence that follows is due to the
            // missing signature and not to slow arrival.
            ASSERT_TRUE(eventually([&] { return session->recordsFramed() >= framed + 2; }));
            settleCallbacks();
            EXPECT_TRUE(events().empty());
            EXPECT_TRUE(session->isOpen());
            // Sends a signature with no new records; it covers the two already waiting, and the
            // kick then takes effect.
            peer->send({}, true);
        } else {
            peer->send({kickRecord(htonl(0x0A010203), u"other console"), data}, false);
        }
        ASSERT_TRUE(callback.waitFor(1, patience));
        ASSERT_TRUE(eventually([&] { return !session->receiveThreadRunning(); }));
        // The data record behind the kick is dropped even though its signature was good, because
        // the session ended before its turn came.
        EXPECT_TRUE(session->handledRecords().empty());
        EXPECT_FALSE(session->isOpen());
        // With the threads joined, a second event could no longer arrive unseen, so the count of
        // one is final.
        settleEnd();
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].code, qeb::EventCode::kicked);
        EXPECT_EQ(ev[0].level, qeb::QEB_ERROR);
        EXPECT_EQ(ev[0].address, L"10.1.2.3");
        EXPECT_EQ(ev[0].name, L"other console");
    }
}

TEST_F(SensorQebTest, BadSignatureIsFatalAndVoidsWhatItCovered)
{
    NsiTestPeer::Options o;
    o.signs = true;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    peer->send({kickRecord(htonl(0x0A010203), u"x")}, false);
    // The kick is still waiting for its signature at this point. A bad one discards it, so the
    // caller learns of a fatal error and not of a kick that was never proven.
    peer->sendBadSignature();
    ASSERT_TRUE(callback.waitFor(1, patience));
    EXPECT_FALSE(session->isOpen());
    settleEnd();
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, qeb::EventCode::fatal); // not the kick
}

TEST_F(SensorQebTest, OtherSystemFaultsAndDroppedLinksAreFatal)
{
    // Variant 0 sends a fault with status 0x0F03, which is not the kick's 0x0F08; variant 1 breaks
    // the connection without a word. Both must be reported as the same fatal event.
    for (int variant = 0; variant < 2; ++variant) {
        callback.clear();
        NsiTestPeer::Options o;
        o.autoAnswer = false;
        ASSERT_EQ(open(o), qeb::OPEN_OK);
        if (variant == 0)
            peer->send({NsiTestPeer::record(0x0204, {0x0F, 0x03, 0, 0})}, false);
        else
            peer->dropLink();
        ASSERT_TRUE(callback.waitFor(1, patience)) << variant;
        EXPECT_EQ(callback.seen()[0].code, qeb::EventCode::fatal);
        EXPECT_TRUE(eventually([&] { return !session->receiveThreadRunning(); }));
        SensorQeb::shutdown(session);
        session = nullptr;
    }
}

TEST_F(SensorQebTest, UnknownClassIsSkipped)
{
    NsiTestPeer::Options o;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    // The two types differ in the high byte: 0x23 is passed over without reaching a hook, while
    // 0x22 is handled as usual.
    peer->send({NsiTestPeer::record(0x2313, {0, 0}), NsiTestPeer::record(0x2213, {1})}, false);
    ASSERT_TRUE(session->waitHandled(1, patience));
    EXPECT_EQ(session->handledRecords().size(), 1u);
    EXPECT_TRUE(session->isOpen());
}

TEST_F(SensorQebTest, ShutdownFromInsideTheFatalCallbackIsHandedOver)
{
    NsiTestPeer::Options o;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    // Lives on this stack frame, so the test must not finish before the session's destructor has
    // written to it.
    std::atomic<bool> destroyed{false};
    session->destroyed = &destroyed;
    TestSession* s = session;
    // The callback runs on a thread of the session, and a thread cannot join itself, so the
    // destruction has to be finished elsewhere. The pointer is captured by value because the
    // fixture's own is cleared next.
    callback.onEvent = [s](QebEvent*) { SensorQeb::shutdown(s); };
    session = nullptr; // the callback owns the shutdown now
    peer->dropLink();
    ASSERT_TRUE(callback.waitFor(1, patience));
    // The callback records the event before it shuts down; wait for the hand-over to finish.
    for (int i = 0; i < 500 && !destroyed; ++i) {
        qeb::QebReaper::instance().drain(patience);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(destroyed);
}

TEST_F(SensorQebTest, ShutdownFromInsideAQueuedCallback)
{
    NsiTestPeer::Options o;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    std::atomic<bool> destroyed{false};
    session->destroyed = &destroyed;
    TestSession* s = session;
    callback.onEvent = [s](QebEvent*) { SensorQeb::shutdown(s); };
    session = nullptr;
    // A warning leaves the session running, so unlike the dropped link above, the shutdown meets a
    // session whose threads are all still busy.
    s->post(&callback, qeb::QEB_WARNING, qeb::EventCode::noWifiNics);
    ASSERT_TRUE(callback.waitFor(1, patience));
    // The callback records the event before it shuts down; wait for the hand-over to finish.
    for (int i = 0; i < 500 && !destroyed; ++i) {
        qeb::QebReaper::instance().drain(patience);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(destroyed);
}

namespace {

// Keeps only the time stamps, which the tests use as serial numbers to check the order of
// delivery.
class CountingRequest : public QebStreamRequest {
public:
    CountingRequest() : QebStreamRequest(qeb::REQ_FAST_RSS) {}
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override
    {
        std::lock_guard lock(mutex);
        stamps.push_back(msg->timeStamp);
    }
    std::vector<int32_t> got()
    {
        std::lock_guard lock(mutex);
        return stamps;
    }
    std::mutex mutex;
    std::vector<int32_t> stamps;
};

// Holds its first record in the callback until released.
class BlockingRequest : public QebStreamRequest {
public:
    BlockingRequest() : QebStreamRequest(qeb::REQ_FAST_RSS) {}
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override
    {
        // The mutex guards entered and released, and waiting gives it up so that release can get
        // in. The wait is bounded, so a failing test cannot hang the callback thread for good.
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, patience, [&] { return released; });
        finished = true;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // Atomic because the closing thread reads it without taking the mutex.
    std::atomic<bool> finished{false};
};

} // namespace

TEST_F(SensorQebTest, ClosingAStreamWaitsForARecordStillBeingDelivered)
{
    NsiTestPeer::Options o;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    auto request = std::make_unique<BlockingRequest>();
    // Points to no object: it serves only as an identity to compare, and must never be
    // dereferenced.
    auto* stream = reinterpret_cast<QebStream*>(0x10);
    session->queueStreamRecord({request.get(), stream, std::make_shared<StreamMsg>(1L), qeb::REQ_FAST_RSS});
    {
        std::unique_lock lock(request->mutex);
        // The record has to be inside the callback before the close begins. While still queued, it
        // would just be dropped and there would be nothing to wait for.
        ASSERT_TRUE(request->changed.wait_for(lock, patience, [&] { return request->entered; }));
    }
    // The close as a stream does it: drop what is queued, then wait before the request goes.
    std::atomic<bool> closed{false};
    bool deliveryFinishedFirst = false;
    // The close runs on its own thread because it is meant to block; on this one it would keep
    // release from ever being called.
    std::thread closer([&] {
        session->dropQueuedRecords(stream);
        session->waitForDelivery(stream);
        // Read right after the wait returns, so it records whether the delivery had ended by then.
        // The plain bool is looked at only after the join.
        deliveryFinishedFirst = request->finished;
        closed = true;
    });
    // That the close is still blocked can only be shown by letting time pass; the loop leaves
    // early if it returns too soon.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (!closed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(closed) << "the close returned while its record was still in the callback";
    request->release();
    closer.join();
    EXPECT_TRUE(deliveryFinishedFirst);
    request.reset(); // what the owner does once the close returns
    // The thread carries on with other streams' records.
    CountingRequest later;
    session->queueStreamRecord({&later, reinterpret_cast<QebStream*>(0x20), std::make_shared<StreamMsg>(2L),
                                qeb::REQ_FAST_RSS});
    ASSERT_TRUE(eventually([&] { return later.got().size() == 1; }));
}

TEST_F(SensorQebTest, CallbackThreadDeliversEventsThenRecordsInOrder)
{
    NsiTestPeer::Options o;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    CountingRequest request;
    auto* opening = reinterpret_cast<QebStream*>(0x10);
    auto* other = reinterpret_cast<QebStream*>(0x20);
    // Set before the first record is queued, because the callback thread may ask for the stream's
    // state as soon as one arrives.
    session->heldStream = opening;
    session->holdStream = true;
    session->queueStreamRecord({&request, other, std::make_shared<StreamMsg>(1L), qeb::REQ_FAST_RSS});
    session->queueStreamRecord({&request, opening, std::make_shared<StreamMsg>(2L), qeb::REQ_FAST_RSS});
    session->queueStreamRecord({&request, other, std::make_shared<StreamMsg>(3L), qeb::REQ_FAST_RSS});
    session->post(&callback, qeb::QEB_WARNING, 0x50010000);
    session->post(&callback, qeb::QEB_INFO, 0x50020000); // info raises no event
    session->post(&callback, qeb::QEB_WARNING, 0x50020000);
    ASSERT_TRUE(callback.waitFor(2, patience));
    // The thread hands records over after the events it woke for: once a later event has
    // arrived, its pass over the records is done.
    settleCallbacks();
    // A record of a stream still opening holds back everything behind it.
    EXPECT_EQ(request.got(), std::vector<int32_t>{1});
    // Changing the flag signals nobody, which is why an event is posted afterwards to start
    // another pass over the records.
    session->holdStream = false;
    session->post(&callback, qeb::QEB_WARNING, 0x50010000); // wakes the thread
    ASSERT_TRUE(eventually([&] { return request.got().size() >= 3; }));
    EXPECT_EQ(request.got(), (std::vector<int32_t>{1, 2, 3}));
    const auto ev = events();
    // Events go out ahead of records, so once the third record is in, the third warning has been
    // delivered too. The info post is not among them.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].code, 0x50010000u);
    EXPECT_EQ(ev[1].code, 0x50020000u);
}

TEST_F(SensorQebTest, EventsWithoutASessionAreDeliveredAtOnce)
{
    SensorQeb::postQebEventWithoutSession(&callback, qeb::QEB_INFO, 1, L"info only");
    SensorQeb::postQebEventWithoutSession(&callback, qeb::QEB_WARNING, qeb::EventCode::classifiersFailed,
                                          L"Load of Classifiers failed");
    const auto ev = callback.seen(); // no waiting: delivered on this thread
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, qeb::EventCode::classifiersFailed);
    EXPECT_EQ(ev[0].level, qeb::QEB_WARNING);
}

TEST_F(SensorQebTest, ProbeReadsSplitAnswers)
{
    for (bool split : {false, true}) {
        NsiTestPeer::Options o;
        o.splitProbeAnswer = split;
        o.version = 0x01010000;
        // Given in network order, so the result below lists the address bytes from the first to
        // the last.
        o.masterAddress = htonl(0xC0A80001);
        NsiTestPeer p(o);
        qeb::NsiProbeResult r;
        ASSERT_TRUE(qeb::probeSensor(htonl(0x7F000001), p.port(), r)) << split;
        EXPECT_EQ(r.mac, o.mac);
        EXPECT_EQ(r.nsiVersion, 0x01010000u);
        EXPECT_TRUE(r.slaveCapable);
        EXPECT_EQ(r.masterAddress, (std::array<uint8_t, 4>{192, 168, 0, 1}));
    }
}

TEST_F(SensorQebTest, ProbeRejectsWrongAnswers)
{
    NsiTestPeer::Options o;
    o.version = 0x01000005;
    NsiTestPeer p(o);
    qeb::NsiProbeResult r;
    // The probe itself succeeds with this older version; what changes is that the sensor is not
    // reported as able to be a slave, unlike with 0x01010000 above.
    ASSERT_TRUE(qeb::probeSensor(htonl(0x7F000001), p.port(), r));
    EXPECT_FALSE(r.slaveCapable);
}

TEST_F(SensorQebTest, DebugFlagsStretchThePingBeyondThePoll)
{
    peer = std::make_unique<NsiTestPeer>(NsiTestPeer::Options{});
    session = new TestSession(&callback, logs.wstring(), clock, "");
    session->setTarget(htonl(0x7F000001), peer->port(), L"peer");
    // Has to be set before the session opens, since it changes the interval announced in the
    // connect command. That is why this test does not use the fixture's open.
    session->debugFlags = 1;
    ASSERT_EQ(session->openSession(), qeb::OPEN_OK);
    EXPECT_EQ(NsiBytes::getU16(peer->connCmd().data() + 12), 310);
    EXPECT_EQ(session->pingInterval(), 300);
    for (int i = 1; i <= 6; ++i) {
        // Six steps come to 360 s, more than the 300 s Ping interval, yet no Ping is due: each
        // Poll counts as a keep-alive and starts the interval again.
        clock->now += 60;
        ASSERT_TRUE(peer->waitForRecords(0x0000, i, patience)) << i;
    }
    settleKeepAlives();
    EXPECT_EQ(peer->countReceived(0x0003), 0u);
}

TEST_F(SensorQebTest, UnsignedFloodBehindAHeldRecordIsBounded)
{
    NsiTestPeer::Options o;
    o.signs = true;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    // The kick at the front makes everything behind it wait. Twenty bodies of 60000 bytes then
    // pile up to 1.2 million bytes with no signature, and the session ends instead of holding them
    // all.
    std::vector<Bytes> flood{kickRecord(htonl(0x0A010203), u"x")};
    for (int i = 0; i < 20; ++i)
        flood.push_back(NsiTestPeer::record(0x2213, Bytes(60000, 1)));
    peer->send(flood, false);
    ASSERT_TRUE(callback.waitFor(1, patience));
    const auto ev = callback.seen();
    ASSERT_EQ(ev.size(), 1u);
    // The kick is never carried out, since no signature confirmed it, and none of the data reaches
    // a hook.
    EXPECT_EQ(ev[0].code, qeb::EventCode::fatal);
    EXPECT_TRUE(session->handledRecords().empty());
}

TEST_F(SensorQebTest, HeldRecordsTakeEffectInOrderOnceSigned)
{
    NsiTestPeer::Options o;
    o.signs = true;
    o.autoAnswer = false;
    ASSERT_EQ(open(o), qeb::OPEN_OK);
    // A plain data record takes effect at once even on a signed session; it is the 0x0206 record
    // that starts the waiting.
    const Bytes before = NsiTestPeer::record(0x2213, {1});
    const Bytes master = NsiTestPeer::record(0x0206, {0, 0, 0, 0, 0, 0, 1, 0});
    const Bytes after = NsiTestPeer::record(0x2215, {2});
    const uint64_t framed = session->recordsFramed();
    peer->send({before, master, after}, false);
    ASSERT_TRUE(eventually([&] { return session->recordsFramed() >= framed + 3; }));
    // Only what came before the session-changing record has taken effect.
    EXPECT_EQ(session->handledRecords(), std::vector<Bytes>{before});
    // The signature alone is sent now, and it releases the held records in the order they arrived.
    peer->send({}, true);
    ASSERT_TRUE(session->waitHandled(3, patience));
    EXPECT_EQ(session->handledRecords(), (std::vector<Bytes>{before, master, after}));
    EXPECT_TRUE(session->isOpen());
}

TEST_F(SensorQebTest, UnsignedSessionSkipsSignatures)
{
    NsiTestPeer::Options o;
    o.autoAnswer = false;
    ASSERT_EQ(open(o, {}, true), qeb::OPEN_OK);
    const Bytes data = NsiTestPeer::record(0x2213, {3});
    // The 12 bytes would not pass as a signature, but an unsigned session does not check them: the
    // record neither ends the session nor reaches a hook.
    peer->send({NsiTestPeer::record(0x0202, Bytes(12, 0xEE)), data}, false);
    ASSERT_TRUE(session->waitHandled(1, patience));
    EXPECT_EQ(session->handledRecords(), std::vector<Bytes>{data});
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(callback.seen().empty());
}

TEST_F(SensorQebTest, ArbitraryRecordsNeverCrashTheReceiveStep)
{
    // Any type, any short length: the session either carries on or ends with one fatal event.
    for (bool signs : {false, true}) {
        SCOPED_TRACE(signs ? "signed" : "unsigned");
        callback.clear();
        NsiTestPeer::Options o;
        o.signs = signs;
        o.autoAnswer = false;
        ASSERT_EQ(open(o), qeb::OPEN_OK);
        // A fixed seed gives the same records on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::vector<Bytes> recs;
        for (int i = 0; i < 300; ++i) {
            // Lengths from 0 to 79, so many bodies are shorter than the fields a given type would
            // need.
            Bytes body(rng() % 80);
            for (auto& b : body)
                b = static_cast<uint8_t>(rng());
            recs.push_back(NsiTestPeer::record(static_cast<uint16_t>(rng()), body));
        }
        // Makes sure the session ends even if it survives the 300 random records; otherwise the
        // wait below could run out.
        recs.push_back(NsiTestPeer::record(0x0204, {})); // a fault too short for its status
        peer->send(recs, true, {1, 7, 100, 3});
        ASSERT_TRUE(callback.waitFor(1, patience));
        EXPECT_FALSE(session->isOpen());
        settleEnd();
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        // Only the level is checked, because an earlier random record may be the one that ends the
        // session.
        EXPECT_EQ(ev[0].level, qeb::QEB_ERROR);
    }
}
