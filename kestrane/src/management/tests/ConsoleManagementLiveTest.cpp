// The management services as the console runs them, over the real analysis library and the local
// daemon on its simulated card playing the default scene: the devices view feeds the traps, the
// console's agent answers net-snmp's snmpwalk with the scene's interferers, and a trap reaches
// snmptrapd when one comes up.

#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/ConsoleDevices.h"
#include "kestrane/src/devices/DeviceRow.h"
#include "kestrane/src/devices/ManagementFeed.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/BLocp/tests/OpensslTool.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/options/CSettings.h"
#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/CSettingsConsole.h"
#include "kestrane/src/management/ConsoleManagement.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SM = BSensorStateMachine;
using snmptest::BackgroundTool;
using snmptest::RunTool;

// Root of the object ids the tests look for, with the leading dot that net-snmp prints for numeric
// output.
const std::string E = ".1.3.6.1.4.1.32473";

// Polls pred until it holds or the limit has passed, running Qt's event loop between tries so that
// timers and queued calls go on. pred is tested before the deadline, so it runs at least once.
// With a predicate that never holds, the function serves as a pause during which events are still
// handled.
template <typename Pred> bool eventually(Pred pred, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The instance ids the interferer table lists: the values of its first column.
std::set<std::uint32_t> ListedIds(const std::string& walk) {
    std::set<std::uint32_t> ids;
    std::istringstream lines(walk);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("Gauge32: ");
        // The row's object id has to start the line, which leaves error text and other columns
        // out. The 9 is the length of "Gauge32: ": a line ending in ".1.4.1.1.1.3 = Gauge32: 17"
        // yields 17, the value, and not the index 3.
        if (line.rfind(E + ".1.4.1.1.1.", 0) == 0 && at != std::string::npos) {
            ids.insert(static_cast<std::uint32_t>(std::stoul(line.substr(at + 9))));
        }
    }
    return ids;
}

// Sets up the frame, the devices and snmptrapd around a live session, but leaves the services to
// StartServices, so that a test can still change the settings they are built on. The frame's
// timers follow the manual clock, while the event loop and the external tools run in real time.
class ConsoleManagementLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, before the frame and the devices exist; TearDown
        // copes, as resetting a null pointer does nothing.
        if (!snmptest::HaveTool("snmptrapd") || !snmptest::HaveTool("snmpwalk")) {
            GTEST_SKIP() << "net-snmp tools are not installed";
        }
        // Started ahead of the settings below, which need trapPort as the trap target's port.
        trapd = snmptest::StartTrapd(bed.env.root(), trapPort);
        bed.settings->SetPromptAtStartup(false);
        CDevicesViewSettings::Create(*bed.settings);
        bed.settings->LoadDefaultSettings(*GetDevicesViewSettings(*bed.settings));
        ConsoleManagement::CreateSections(*bed.settings);
        BSettingsContainerSNMP& snmp = *GetSnmpSettings(*bed.settings);
        snmp.SetAgentEnabled(true);
        snmp.SetSendTraps(true);
        snmp.SetTrapTarget(L"127.0.0.1");
        snmp.SetTrapPort(trapPort);
        // Every active interferer is worth an alarm here.
        snmp.SetChannelUtilFilterOn(false);
        snmp.SetPowerFilterOn(false);

        devices = std::make_unique<ConsoleDevices>(*machine, *bed.settings, bed.catalogue.get());
        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.timers = &clock;
        parts.makeView = [this](int command) { return devices->MakeView(command); };
        parts.makeDevicePane = [this](QWidget* parent) { return devices->MakePane(parent); };
        parts.runDialog = [this](QDialog& d) { return dialogs ? dialogs(d) : static_cast<int>(QDialog::Rejected); };
        frame = std::make_unique<CMainFrame>(parts);
        // Comes last because the dispatcher needs the finished frame.
        machine->SetDispatcher(std::make_shared<FrameDispatcher>(frame.get()));
    }
    void TearDown() override {
        // The frame goes first, since its views come from devices. The services go before the
        // session because their destructor still calls it to remove the callback.
        frame.reset();
        management.reset();
        feed.reset();
        machine.reset();
    }

    // The services and the devices view's feed as main.cpp wires them; the agent on a free port.
    bool StartServices(const std::filesystem::path& certificates = {}) {
        // A port that was free when looked up can be taken before the agent binds it, so a failed
        // start is tried again on a new port, five times at most.
        for (int attempt = 0; attempt < 5; ++attempt) {
            agentPort = snmptest::FreeUdpPort();
            GetSnmpSettings(*bed.settings)->SetAgentPort(agentPort);
            // The feed's callbacks hold a raw pointer to the services, so it has to go before
            // them.
            feed.reset();
            management.reset();
            management = std::make_unique<ConsoleManagement>(*machine, bed.catalogue.get(), *bed.settings,
                                                             ConsoleManagement::Options{certificates.empty() ? bed.env.root() / "locp" : certificates, {}});
            ConsoleManagement* const services = management.get();
            feed = std::make_unique<ManagementFeed>(
                devices->Sources(), [services](const SnmpInterferer* r) { services->Traps().OnInterferer(r); },
                [services](const SnmpInterferer* r) { services->Locp().OnInterferingDevice(r); },
                [services](bool running) { services->Traps().OnRunningChanged(running); });
            // These callbacks look up the feed member at each call instead of keeping a pointer,
            // so after a retry they reach the new feed.
            devices->SetManagement({[this](bool running) { feed->OnRunningChanged(running); },
                                    [this](const Interferer& record) { feed->OnInterferer(record); }});
            // Needed on the first attempt only. On a retry the session is already live, and the
            // ConsoleManagement constructor starts the agent itself when it finds the session
            // running. The manual clock stands still unless advanced, so the frame's timers fire
            // here.
            if (machine->GetState() != SM::kLive) {
                clock.Advance(20);
                clock.Advance(200);
            }
            // Comparing with the port just chosen proves that this attempt's agent is up.
            if (management->Agent().GetRunningPort() == agentPort) return true;
        }
        return false;
    }

    // Declared first because bed and machine are references into it; it is also destroyed last,
    // after everything built on it.
    LiveSession live; // the daemon's ports, the settings and catalogue, and the session over them
    BBCTestBed& bed = live.bed;
    std::unique_ptr<SM>& machine = live.machine;
    platform::ManualTimerScheduler clock;
    std::unique_ptr<BackgroundTool> trapd;
    int trapPort = 0, agentPort = 0;
    std::unique_ptr<ConsoleDevices> devices;
    std::unique_ptr<ManagementFeed> feed;
    std::unique_ptr<ConsoleManagement> management;
    std::unique_ptr<CMainFrame> frame;
    std::function<int(QDialog&)> dialogs; // answers the frame's dialogs; none: cancelled
};

// Takes the ids of two interferers from the devices view, then expects the same ids in the agent's
// table and an alarm trap in snmptrapd's log. This ties the view, the feed, the agent and the trap
// manager together over one running scene.
TEST_F(ConsoleManagementLiveTest, TheAgentListsTheScenesInterferersAndAnInterfererUpRaisesATrap) {
    ASSERT_NE(trapd, nullptr) << "snmptrapd started";
    ASSERT_TRUE(StartServices()) << "the agent runs on its port once the session is live";
    ASSERT_EQ(machine->GetState(), SM::kLive);
    frame->OpenView(ConsoleDevices::kDevicesViewCommand, 0);
    CDevicesView* view = CDevicesView::GetCurrent();
    ASSERT_NE(view, nullptr);

    // The interferers the view lists: the oven and the video sender of the scene at least.
    auto listedBy = [&](const std::wstring& category) -> std::optional<std::uint32_t> {
        for (int i = 0; i < view->List().ItemCount(); ++i) {
            const DeviceRow* row = view->List().Item(i);
            // Matches on a category name anywhere in the row's path, so subcategories count too;
            // the first match wins, and nullopt means not listed yet.
            if (row->IsDevice() && row->kind == 1 &&
                std::find(row->path.begin(), row->path.end(), category) != row->path.end()) {
                return static_cast<const Interferer&>(*row->record).instanceId;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return listedBy(L"Microwave Ovens") && listedBy(L"Video"); }, 90s));
    // Dereferencing without a check works because the wait has just seen both, and no events ran
    // in between that could change the list.
    const std::uint32_t oven = *listedBy(L"Microwave Ovens"), video = *listedBy(L"Video");

    const std::string target = "udp:127.0.0.1:" + std::to_string(agentPort);
    std::set<std::uint32_t> ids;
    std::string walked;
    // The agent's worker answers beside the event loop, which keeps the view's records flowing.
    for (int attempt = 0; attempt < 10 && !(ids.count(oven) && ids.count(video)); ++attempt) {
        // The -On option prints numeric object ids, the form ListedIds matches; -t 2 -r 1 allows
        // two seconds per request and one retry.
        const auto walk = RunTool("snmpwalk", {"-v2c", "-c", "dadure", "-On", "-t", "2", "-r", "1", target,
                                               E + ".1.4.1.1.1"});
        walked = walk.output;
        ids = ListedIds(walk.output);
        // A one-second pause between walks that keeps the event loop going, so new records can
        // still reach the agent's source.
        if (!(ids.count(oven) && ids.count(video))) eventually([] { return false; }, 1s);
    }
    EXPECT_TRUE(ids.count(oven)) << walked;
    EXPECT_TRUE(ids.count(video)) << walked;

    // The first object id is the standard snmpTrapOID.0, whose value names the trap; the suffix
    // .1.1.0.1 is the one Count adds as an announcement.
    const std::string alarm = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.1";
    EXPECT_TRUE(eventually([&] { return trapd->Output().find(alarm) != std::string::npos; }, 60s)) << trapd->Output();
}

// How often each device was announced: alarm traps per unique id, and the LOCP entries that said
// "new" per device address, each less its "down" and clear announcements (a device that went and
// came back is announced again, rightly).
struct Announcements {
    std::map<std::string, int> traps, locp;
    // The highest net count over both maps, or 0 when nothing was announced. A device that is
    // present stands at 1, so 2 means it was announced again with no clear in between.
    int Worst() const {
        int worst = 0;
        for (const auto* m : {&traps, &locp})
            for (const auto& [id, n] : *m) worst = std::max(worst, n);
        return worst;
    }
};

// Adds up both logs into net counts per device. A raise, a clear and another raise for the same
// device give 1 - 1 + 1 = 1, while two raises in a row give 2.
Announcements Count(const std::string& trapLog, const std::string& serverStream) {
    Announcements a;
    // Group 1 is the trap kind, 1 for raise and 2 for clear, and group 2 the device's id. The dots
    // of E are escaped so that they match only dots. The search runs line by line, so both values
    // have to stand on one log line.
    const std::regex trap("\\.1\\.3\\.6\\.1\\.6\\.3\\.1\\.1\\.4\\.1\\.0 = OID: [.0-9]+\\.1\\.1\\.0\\.([12])[\\s\\S]*?" +
                          std::regex_replace(E, std::regex("\\."), "\\.") + "\\.1\\.1\\.1\\.4 = INTEGER: (-?\\d+)");
    std::istringstream lines(trapLog);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, trap)) a.traps[m[2].str()] += m[1].str() == "1" ? 1 : -1;
    }
    for (const locptest::ReadMessage& message : locptest::FindMessages(serverStream, 25)) {
        const auto& elements = message.elements;
        // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size
        // below zero.
        for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
            // An address (element 1) counts only when a non-empty state (element 34) follows
            // directly. Of the state's first byte, 0x20 adds one and 0x00 takes one away; other
            // values change nothing.
            if (elements[i].first != 1 || elements[i + 1].first != 34 || elements[i + 1].second.empty()) continue;
            const std::string address(elements[i].second.begin(), elements[i].second.end());
            const std::uint8_t state = elements[i + 1].second[0];
            if (state == 0x20) ++a.locp[address];
            if (state == 0x00) --a.locp[address];
        }
    }
    return a;
}

// Counts announcements before and after a settings change made through the real options dialog. A
// change that made the services treat known devices as new would lift a device's net count from 1
// to 2.
TEST_F(ConsoleManagementLiveTest, ApplyingTheConsoleSettingsAnnouncesNoDeviceAgain) {
    ASSERT_NE(trapd, nullptr) << "snmptrapd started";
    locptest::SharedPki& pki = locptest::SharedPki::Get();
    ASSERT_TRUE(pki.ok);
    // The management server: it takes the console's notifications on its port.
    locptest::OpensslProcess server({"s_server", "-accept", "127.0.0.1:0", "-cert", pki.pki->peer.string(), "-key",
                                     pki.pki->peerKey.string(), "-Verify", "1", "-verify_return_error", "-CAfile",
                                     (pki.consoleFolder / "bv_cert.pem").string()});
    // The server was given port 0, so the system picks a free one, and its ACCEPT line is the only
    // place to learn which. The -Verify and -verify_return_error options make it insist on a valid
    // client certificate.
    ASSERT_TRUE(server.WaitForOutput("ACCEPT 127.0.0.1:")) << server.Errors();
    const std::string accepted = server.Output();
    const int serverPort = std::atoi(accepted.c_str() + accepted.find("127.0.0.1:") + 10);
    BLocpSettings& locp = *GetLocpSettings(*bed.settings);
    // Set before StartServices, which builds the LOCP manager on this section.
    locp.SetEnabled(true);
    locp.SetServerPort(serverPort);
    locp.SetReceivePort(0);
    locp.SetNotifyInterval(1);
    ASSERT_TRUE(StartServices(pki.consoleFolder)) << "the agent runs on its port once the session is live";
    frame->OpenView(ConsoleDevices::kDevicesViewCommand, 0);
    ASSERT_NE(CDevicesView::GetCurrent(), nullptr);

    const std::string alarm = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.1";
    auto notifications = [&] { return locptest::FindMessages(server.Output(), 25).size(); };
    // The baseline waits until traps and LOCP entries have both arrived; with an empty log the
    // later comparison would prove nothing.
    ASSERT_TRUE(eventually([&] { return trapd->Output().find(alarm) != std::string::npos; }, 90s)) << trapd->Output();
    ASSERT_TRUE(eventually([&] { return Count(trapd->Output(), server.Output()).locp.size() >= 1; }, 90s))
        << server.Errors();
    const Announcements before = Count(trapd->Output(), server.Output());
    EXPECT_LE(before.Worst(), 1);

    // The user changes the date format and the plot background on the console page and presses OK:
    // the views hear of both.
    dialogs = [](QDialog& dialog) {
        // Dialogs other than the options dialog are refused.
        auto* options = qobject_cast<CSettings*>(&dialog);
        if (!options) return static_cast<int>(QDialog::Rejected);
        options->show();
        options->SelectPage(1);
        QWidget* page = options->CurrentPage();
        auto* date = page->findChild<QComboBox*>(QString::number(CSettingsConsole::kDateFormat));
        if (!date) return static_cast<int>(QDialog::Rejected);
        // The modulo wraps the last entry to the first: with three formats, index 2 becomes 0. The
        // choice therefore differs from the current one whenever there is more than one.
        date->setCurrentIndex((date->currentIndex() + 1) % date->count());
        auto* white = page->findChild<QAbstractButton*>(QString::number(CSettingsConsole::kPlot1));
        auto* dark = page->findChild<QAbstractButton*>(QString::number(CSettingsConsole::kPlot0));
        if (!white || !dark) return static_cast<int>(QDialog::Rejected);
        // Clicks whichever button is not checked, so the background changes whatever it was
        // before.
        QTest::mouseClick(white->isChecked() ? dark : white, Qt::LeftButton);
        QAbstractButton* ok = options->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // Pressing the real OK button sends the change down the same path as a user's click.
        QTest::mouseClick(ok, Qt::LeftButton);
        return options->result();
    };
    // Counted before the command is triggered, so the wait below can tell later notifications from
    // earlier ones.
    const std::size_t sent = notifications();
    frame->Command(res::cmd::kSettings)->trigger();
    // Two more notifications after the change: whatever the change sent has reached the server.
    ASSERT_TRUE(eventually([&] { return notifications() >= sent + 2; }, 60s)) << server.Errors();
    eventually([] { return false; }, 2s); // traps are sent at once; a late one would be here by now
    const Announcements after = Count(trapd->Output(), server.Output());
    EXPECT_LE(after.Worst(), 1) << trapd->Output();
}

} // namespace
