/*
 * Runs a manager against fake session data, a fake clock and hand-fired timers, and checks when it
 * notifies the server, what the messages hold and which link status it shows. A typical test
 * starts the link, reports interferers, ticks twice to reach the next notification and reads the
 * result back. Messages come either from the trace dumps, which need no server, or from the output
 * of an openssl process at the far end of the TLS connection. The fakes belong to the harness, and
 * tests steer the manager by changing them between calls.
 */
#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/BLocp/BLocpSender.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/LocpSocket.h"
#include "kestrane/src/BLocp/tests/FakeLocpConsole.h"
#include "kestrane/src/BLocp/tests/ManagerHarness.h"
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace locptest;
using Bytes = std::vector<uint8_t>;

// The colon keeps the two titles apart: the down report's title continues with a bracket at that
// point, so neither string is contained in the other and the two kinds can be counted separately.
constexpr const char* kNotificationDump = "Locp Unsolicited Notification Buffer:";
constexpr const char* kDownDump = "Locp Unsolicited Notification Buffer (Interferer Downs";

// A manager on a live session with LOCP enabled, the server at 127.0.0.1, a fake clock and timers
// fired by the test. openssl s_server plays the management server where one is needed.
class ManagerTest : public ::testing::Test, protected ManagerHarness {
protected:
    ManagerTest() : ManagerHarness(SharedPki::Get().consoleFolder)
    {
        // Port 0 lets the system pick a free receive port, which a test then learns from
        // WaitListening. Sends to the server port fail until Server() puts a real port in its
        // place.
        settings.SetReceivePort(0);
        settings.SetServerPort(ClosedPort());
        snmp.SetTrapTarget(L"127.0.0.1");
        console.AddWifiChannel(1, 1);
        console.AddWifiChannel(6, 6);
        SnmpChannelSummary one;
        one.runtimeChannelId = 1;
        one.maxInterfererPower = -60.0f;
        console.source->SetChannelSummaries({one});
        console.source->SetSensorMac(std::array<uint8_t, 6>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    }

    // A fatal failure here skips the test body but still runs TearDown, with the manager pointer
    // empty. The check cannot sit in the constructor, because ASSERT macros return from the
    // function they are in.
    void SetUp() override { ASSERT_TRUE(shared.ok); }

    // The manager's end waits on the link's clock; keep that clock moving so a test that failed
    // half-way still ends.
    void TearDown() override
    {
        // Destroying the manager blocks this thread, so another one has to move the clock: 200
        // fake milliseconds for every 10 real ones. The flag is set only after reset() returns,
        // and the join comes before the captured locals go out of scope.
        std::atomic<bool> done{false};
        std::thread pump([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                clock.Advance(200);
            }
        });
        manager.reset();
        done = true;
        pump.join();
    }

    void MakeManager()
    {
        manager = std::make_unique<BLocpManager>(Parts());
    }

    // Starts through the session event rather than a direct call. The event says Live even where a
    // test has set the console to Playback beforehand. A failed ASSERT leaves only this helper,
    // and the calling test carries on.
    void Start()
    {
        MakeManager();
        manager->OnStateChanged(SnmpConsole::Disconnected, SnmpConsole::Live);
        ASSERT_TRUE(manager->IsRunning()) << trace.Dump();
    }

    // Moves the clock on by a timer period and fires the timer, then waits for what it sent.
    void Tick()
    {
        // The clock moves before the timer fires, so the callback already sees the new time. With
        // a period of 5 seconds, two ticks make up one ten-second notification interval.
        clock.Advance(BLocpManager::kTimerPeriodMs);
        timers.Fire();
        WaitSent();
    }

    void WaitSent()
    {
        // Without a sender there is nothing to wait for. Otherwise the transmit thread must have
        // finished before a test reads failure counts or the link status, since these depend on
        // how the send ended.
        if (BLocpSender* sender = manager->Sender()) {
            ASSERT_TRUE(WaitUntil([&] { return !sender->IsTransmitThreadRunning(); }));
            sender->WaitForTransmitThread(0);
        }
    }

    // The server insists on a client certificate and ends the handshake if it does not verify
    // against the CA file. The caller must hold on to the returned process for as long as it needs
    // the server.
    std::unique_ptr<OpensslProcess> Server()
    {
        auto server = std::make_unique<OpensslProcess>(std::vector<std::string>{
            "s_server", "-accept", "127.0.0.1:0", "-cert", shared.pki->peer.string(), "-key",
            shared.pki->peerKey.string(), "-Verify", "1", "-verify_return_error", "-CAfile",
            certificates.CertificatePath().string()});
        // Port 0 was asked for, so the real one is known only from this output line; atoi stops at
        // the first character after the digits. If the line never appears, the port setting stays
        // as it was.
        if (server->WaitForOutput("ACCEPT 127.0.0.1:")) {
            const std::string out = server->Output();
            const std::string mark = "ACCEPT 127.0.0.1:";
            settings.SetServerPort(std::atoi(out.c_str() + out.find(mark) + mark.size()));
        }
        return server;
    }

    // A report of the devices view; the library's interferer list holds it as well (the filter
    // looks there).
    void Report(const SnmpInterferer& interferer)
    {
        // Entries are matched by uniqueId: status 0 removes one, any other status replaces or
        // appends. Reporting 1 to 20 and later 1 to 23 therefore leaves 23 entries, not 43. The
        // manager is told last, when the list already agrees with the report.
        std::vector<SnmpInterferer> list = console.source->Interferers();
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const SnmpInterferer& i) { return i.uniqueId == interferer.uniqueId; });
        if (interferer.status == 0) {
            if (same != list.end())
                list.erase(same);
        } else if (same != list.end()) {
            *same = interferer;
        } else {
            list.push_back(interferer);
        }
        console.source->SetInterferers(list);
        manager->OnInterferingDevice(&interferer);
    }

    std::vector<ReadMessage> Notifications(const char* title = kNotificationDump)
    {
        // Parses all dumps since the test began on each call, so the result only grows.
        // Notifications whose send failed are included too, which lets tests count attempts with
        // no server running.
        std::vector<ReadMessage> all;
        for (const Bytes& bytes : trace.Dumps(title)) {
            std::vector<ReadMessage> read;
            EXPECT_TRUE(ReadMessages(bytes, read));
            all.insert(all.end(), read.begin(), read.end());
        }
        return all;
    }

    // Initialised after the harness base, so the constructor has to call SharedPki::Get() itself
    // instead of using this member.
    SharedPki& shared = SharedPki::Get();
    // Empty until MakeManager runs. As a member of the derived class it is destroyed before the
    // harness base that supplied its parts.
    std::unique_ptr<BLocpManager> manager;
};

TEST_F(ManagerTest, TheServerGetsANotificationEveryTenSecondsAndHearsOfAnInterfererComingAndGoing)
{
    auto server = Server();
    Start();
    EXPECT_EQ(timers.lastPeriodMs, 5000u);
    EXPECT_EQ(timers.Live(), 1u);
    // Integer division gives the expected totals 0, 1, 1, 2, 2, 3: nothing on odd ticks, one more
    // notification on each even one.
    for (int tick = 1; tick <= 6; ++tick) {
        Tick();
        EXPECT_EQ(static_cast<int>(Notifications().size()), tick / 2) << "tick " << tick;
    }
    // The server is a separate process and prints with a delay, so its output is polled. The three
    // messages of type 25 have no entries, which shows that notifications go out even with nothing
    // to report.
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(server->Output(), 25).size() == 3; })) << trace.Dump();
    for (const ReadMessage& m : FindMessages(server->Output(), 25))
        EXPECT_EQ(EntryCount(m), 0);
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kLinkUp);

    const SnmpInterferer up = Interferer(0x42, {1});
    SnmpInterferer gone = up;
    gone.status = 0;
    // State bytes for a first report, a repeat of the same device and its disappearance. The last
    // still takes up an entry, and only after that is the device no longer tracked.
    const Bytes expected[] = {{0x20}, {0x40}, {0x00}};
    const SnmpInterferer* reports[] = {&up, &up, &gone};
    for (int i = 0; i < 3; ++i) {
        Report(*reports[i]);
        Tick();
        Tick();
        // Three empty notifications came before, so report i brings the total to 4 + i.
        ASSERT_TRUE(WaitUntil([&] { return FindMessages(server->Output(), 25).size() == 4u + i; }))
            << trace.Dump();
        const ReadMessage last = FindMessages(server->Output(), 25).back();
        EXPECT_EQ(StateBytes(last), expected[i]) << i;
        EXPECT_EQ(EntryCount(last), 1);
    }
    EXPECT_EQ(manager->GetInterfererTracker().TrackedCount(), 0u);
    // Each report is described in the trace in two lines.
    EXPECT_EQ(trace.Count("BLocpManager Informed of Interfering Device  : instance=00000042, uniqueID=42,"), 3);
    EXPECT_EQ(trace.Count("BLocpManager Informed of Interfering Device (continued): instance=00000042,"), 3);
    // Sequences count on from one notification to the next.
    const auto all = FindMessages(server->Output(), 25);
    // The cast makes the comparison wrap like the one-byte sequence field, where 255 is followed
    // by 0.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i].sequence, static_cast<uint8_t>(all[i - 1].sequence + 1));
}

TEST_F(ManagerTest, ThreeNewAndTwentyUpdatesSendFifteenEntriesAndShowThrottled)
{
    Start();
    for (uint64_t id = 1; id <= 20; ++id) {
        const SnmpInterferer i = Interferer(id, {1});
        Report(i);
    }
    Tick();
    Tick();
    ASSERT_EQ(Notifications().size(), 1u);
    EXPECT_EQ(EntryCount(Notifications()[0]), 20); // new ones are never held back
    // Identities 1 to 20 are now updates and 21 to 23 are new. The new ones take 3 of the 15
    // places, which leaves 12 for updates.
    for (uint64_t id = 1; id <= 23; ++id) {
        const SnmpInterferer i = Interferer(id, {1});
        Report(i);
    }
    Tick();
    Tick();
    const auto sent = Notifications();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(EntryCount(sent[1]), 15);
    const Bytes states = StateBytes(sent[1]);
    EXPECT_EQ(std::count(states.begin(), states.end(), 0x20), 3);
    EXPECT_EQ(std::count(states.begin(), states.end(), 0x40), 12);
    // The trace gives all 20 updates that were waiting, not the 12 that went out. Throttling shows
    // in the link status even though no server has answered.
    EXPECT_TRUE(trace.Contains("Notification msg interfererCount=15, updates=20"));
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kThrottled);
}

TEST_F(ManagerTest, TheTenthFailureMarksTheServerDownAndRetriesEveryTenMinutes)
{
    Start();
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kNoExchange);
    // Each pass is two ticks and so one attempt. The status changes exactly on the tenth failure;
    // nine still count as no exchange.
    for (int failure = 1; failure <= 10; ++failure) {
        Tick();
        Tick();
        EXPECT_EQ(manager->Sender()->GetFailureCount(), failure);
        EXPECT_EQ(manager->GetLinkStatus(), failure < 10 ? BLocpManager::kNoExchange : BLocpManager::kServerDown);
    }
    // Already due in ten seconds; from then on every 600.
    Tick();
    Tick();
    EXPECT_EQ(manager->Sender()->GetFailureCount(), 11);
    EXPECT_EQ(manager->GetNextNotificationTime(), clock.NowSeconds() + 600);
    const std::size_t attempts = Notifications().size();
    // 119 ticks are 595 seconds, just short of the retry; the next tick reaches 600 and brings
    // exactly one more attempt.
    for (int tick = 0; tick < 119; ++tick)
        Tick();
    EXPECT_EQ(Notifications().size(), attempts);
    Tick();
    EXPECT_EQ(Notifications().size(), attempts + 1);

    // The server comes back: the first success brings the next notification to two seconds on.
    auto server = Server();
    // The attempt above failed as well, so a further 600 seconds, or 120 ticks, must pass. The
    // running link picks up the new port without OnSettingsChanged being called.
    for (int tick = 0; tick < 120; ++tick)
        Tick();
    ASSERT_TRUE(WaitUntil([&] { return !FindMessages(server->Output(), 25).empty(); })) << trace.Dump();
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kLinkUp);
    EXPECT_EQ(manager->GetNextNotificationTime(), clock.NowSeconds() + 2);
    EXPECT_EQ(manager->Sender()->GetFailureCount(), 0);
}

TEST_F(ManagerTest, StoppingReportsEveryTrackedInterfererDown)
{
    Start();
    for (uint64_t id : {7u, 8u}) {
        const SnmpInterferer i = Interferer(id, {1});
        Report(i);
    }
    Tick();
    Tick();
    EXPECT_EQ(manager->GetInterfererTracker().TrackedCount(), 2u);
    // The console's state is moved along with the event, because the manager also consults it when
    // deciding whether LOCP is active.
    console.state = SnmpConsole::Disconnected;
    manager->OnStateChanged(SnmpConsole::Live, SnmpConsole::Disconnected);
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_EQ(timers.Live(), 0u);
    const auto down = Notifications(kDownDump);
    // Both devices share a single down message, produced by the stop itself without another tick.
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(EntryCount(down[0]), 2);
    EXPECT_EQ(StateBytes(down[0]), (Bytes{0x00, 0x00}));
    for (const Bytes& state : down[0].Of(34))
        EXPECT_EQ(state, (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(down[0].Of(4)[0], Bytes{0}); // an empty AP list first
    EXPECT_EQ(manager->GetInterfererTracker().TrackedCount(), 0u);
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kInactive);
    // A report of an identity no longer tracked that is gone is ignored.
    console.state = SnmpConsole::Live;
    // The same manager object is started again. Identity 7 was forgotten at the stop, so its
    // disappearance adds no entry to the next notification.
    manager->OnStateChanged(SnmpConsole::Disconnected, SnmpConsole::Live);
    SnmpInterferer gone = Interferer(7, {1});
    gone.status = 0;
    Report(gone);
    Tick();
    Tick();
    EXPECT_EQ(EntryCount(Notifications().back()), 0);
}

TEST_F(ManagerTest, SettingsChangesRestartTheLinkOnlyWhenTheServerOrCertificatesChange)
{
    Start();
    // Nothing has changed yet, so the call ends in a start request that a running link turns away.
    manager->OnSettingsChanged();
    EXPECT_TRUE(trace.Contains("Warning: StartLocp called while running.  Short-circuited."));
    EXPECT_FALSE(trace.Contains("Locp shutdown or restart due to settings change."));

    snmp.SetTrapTarget(L"127.0.0.2");
    manager->OnSettingsChanged();
    EXPECT_EQ(trace.Count("Locp shutdown or restart due to settings change."), 1);
    EXPECT_TRUE(manager->IsRunning());
    // The restart stops the old link first, and that stop writes a down report even with no
    // interferer tracked.
    EXPECT_EQ(Notifications(kDownDump).size(), 1u);

    settings.MarkRestartNeeded();
    manager->OnSettingsChanged();
    EXPECT_EQ(trace.Count("Locp shutdown or restart due to settings change."), 2);
    EXPECT_FALSE(settings.IsRestartNeeded());

    settings.SetEnabled(false);
    // The status follows the setting at once, before the manager has been told of the change; the
    // link is checked as stopped only after OnSettingsChanged.
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kEnabledOff);
    manager->OnSettingsChanged();
    EXPECT_TRUE(trace.Contains("LOCP off after Settings change."));
    EXPECT_FALSE(manager->IsRunning());
}

TEST_F(ManagerTest, AvailabilityAndActivityFollowTheSession)
{
    MakeManager();
    EXPECT_TRUE(manager->IsLocpAvailable());
    console.bandMode = 2; // a sensor without Wi-Fi bands
    EXPECT_FALSE(manager->IsLocpAvailable());
    // An unavailable sensor keeps the link from starting even when the session goes live.
    manager->OnStateChanged(SnmpConsole::Disconnected, SnmpConsole::Live);
    EXPECT_FALSE(manager->IsRunning());
    console.bandMode = 1;
    // Availability does not depend on analysis data, but activity does. Playback counts as active
    // only once traps during playback are switched on.
    console.hasAnalysis = false;
    EXPECT_TRUE(manager->IsLocpAvailable());
    EXPECT_FALSE(manager->IsLocpActive(false));
    console.hasAnalysis = true;
    console.state = SnmpConsole::Playback;
    EXPECT_FALSE(manager->IsLocpActive(false));
    console.trapsDuringPlayback = 1;
    EXPECT_TRUE(manager->IsLocpActive(true));
    console.state = SnmpConsole::Recording;
    EXPECT_TRUE(manager->IsLocpActive(true));
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kInactive); // not started

    // Channel data ages on the tick count, and not across its wrap.
    clock.SetSteadyMs(0xFFFFFF00ULL);
    // The first age is 0xFFFFFFF0 - 0xFFFFFF00 = 0xF0, or 240 ms. At 0x100000010 the low 32 bits
    // are 0x10, below the stored mark, and the age comes out as 0 instead of 272.
    manager->MarkChannelDataUpdated();
    clock.SetSteadyMs(0xFFFFFFF0ULL);
    EXPECT_EQ(manager->GetChannelDataAgeMs(), 0xF0u);
    clock.SetSteadyMs(0x100000010ULL);
    EXPECT_EQ(manager->GetChannelDataAgeMs(), 0u);
}

TEST_F(ManagerTest, PausedPlaybackReportsEverythingDownAndResumingMovesTheTimeBase)
{
    console.state = SnmpConsole::Playback;
    console.trapsDuringPlayback = 1;
    Start();
    const SnmpInterferer i = Interferer(9, {1});
    Report(i);
    Tick();
    Tick();
    ASSERT_EQ(manager->GetInterfererTracker().TrackedCount(), 1u);
    // Pausing sends the down report straight away, with no tick in between, and clears the
    // tracker.
    manager->OnRunningChanged(false);
    ASSERT_EQ(Notifications(kDownDump).size(), 1u);
    EXPECT_EQ(StateBytes(Notifications(kDownDump)[0]), Bytes{0x00});
    EXPECT_EQ(manager->GetInterfererTracker().TrackedCount(), 0u);
    clock.Advance(30000);
    manager->OnRunningChanged(true);
    EXPECT_EQ(manager->GetTimeBase(), static_cast<uint32_t>(clock.NowSeconds()));
}

TEST_F(ManagerTest, RequestsOverTheListenerAreAnsweredFromTheSession)
{
    Start();
    const int port = manager->WaitListening(20000);
    ASSERT_GT(port, 0) << trace.Dump();
    const SnmpInterferer i = Interferer(0x51, {1});
    // The device is placed only in the session's list and never reported to the manager, so the
    // answer must come from that list.
    console.source->SetInterferers({i});
    OpensslProcess client({"s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-quiet", "-nocommands",
                           "-cert", shared.pki->peer.string(), "-key", shared.pki->peerKey.string()});
    // Nine header bytes, the last giving the payload length of 9, then the payload: 23 for the
    // request, sequence 1, and element 35 with one option byte. The kind is in the upper bits of
    // that byte: 0x40 >> 5 = 2.
    const Bytes kind2 = {0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 23, 1, 0, 0, 35, 0, 1, 0x40};
    ASSERT_TRUE(client.Write(kind2));
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(client.Output(), 24).size() == 1; })) << trace.Dump();
    // The same request on the same connection now finds the device already reported, so its state
    // goes from 0x20 to 0x40. Client output accumulates, which is why the expected count rises to
    // 2.
    ASSERT_TRUE(client.Write(kind2));
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(client.Output(), 24).size() == 2; })) << trace.Dump();
    const auto responses = FindMessages(client.Output(), 24);
    EXPECT_EQ(StateBytes(responses[0]), Bytes{0x20});
    EXPECT_EQ(StateBytes(responses[1]), Bytes{0x40});
    const Bytes sensorEntry = responses[0].Of(4).back();
    EXPECT_EQ(Bytes(sensorEntry.begin() + 1, sensorEntry.begin() + 7), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));

    const Bytes kind0 = {0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 23, 2, 0, 0, 35, 0, 1, 0x00};
    ASSERT_TRUE(client.Write(kind0));
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(client.Output(), 24).size() == 3; })) << trace.Dump();
    const ReadMessage aq = FindMessages(client.Output(), 24)[2];
    // Channel 6 is configured but has no summary, so only channel 1 gets an air quality element.
    ASSERT_EQ(aq.Of(37).size(), 1u);
    EXPECT_EQ(aq.Of(38).size(), 1u);
    EXPECT_EQ(aq.Of(1)[0], (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    // A response is an exchange with the server.
    EXPECT_EQ(manager->GetLinkStatus(), BLocpManager::kLinkUp);
}

TEST_F(ManagerTest, ExitFlushesTheDownReportWithinItsBudget)
{
    auto server = Server();
    Start();
    const SnmpInterferer i = Interferer(0x77, {1});
    Report(i);
    Tick();
    Tick();
    // The device must have gone out as up before the exit, otherwise there would be nothing to
    // report down.
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(server->Output(), 25).size() == 1; })) << trace.Dump();
    std::vector<bool> notices;
    manager->SetFlushNotice([&](bool showing) { notices.push_back(showing); });
    // Measured in real time, since the fake clock stands still here: the pump thread runs only in
    // TearDown.
    const auto start = std::chrono::steady_clock::now();
    // Destruction does the flushing. The notice callback holds a reference to the local vector,
    // which outlives the manager at this point.
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    ASSERT_TRUE(WaitUntil([&] { return FindMessages(server->Output(), 25).size() == 2; })) << trace.Dump();
    EXPECT_EQ(StateBytes(FindMessages(server->Output(), 25)[1]), Bytes{0x00});
    EXPECT_TRUE(trace.Contains("BLocpManager Released."));
}

} // namespace
