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

#include <QCoreApplication>
#include <QDialog>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SM = BSensorStateMachine;
using snmptest::BackgroundTool;
using snmptest::RunTool;

const std::string E = ".1.3.6.1.4.1.32473";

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
        if (line.rfind(E + ".1.4.1.1.1.", 0) == 0 && at != std::string::npos) {
            ids.insert(static_cast<std::uint32_t>(std::stoul(line.substr(at + 9))));
        }
    }
    return ids;
}

class ConsoleManagementLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!snmptest::HaveTool("snmptrapd") || !snmptest::HaveTool("snmpwalk")) {
            GTEST_SKIP() << "net-snmp tools are not installed";
        }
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
        parts.runDialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        frame = std::make_unique<CMainFrame>(parts);
        machine->SetDispatcher(std::make_shared<FrameDispatcher>(frame.get()));
    }
    void TearDown() override {
        frame.reset();
        management.reset();
        feed.reset();
        machine.reset();
    }

    // The services and the devices view's feed as main.cpp wires them; the agent on a free port.
    bool StartServices() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            agentPort = snmptest::FreeUdpPort();
            GetSnmpSettings(*bed.settings)->SetAgentPort(agentPort);
            feed.reset();
            management.reset();
            management = std::make_unique<ConsoleManagement>(*machine, bed.catalogue.get(), *bed.settings,
                                                             ConsoleManagement::Options{bed.env.root() / "locp", {}});
            ConsoleManagement* const services = management.get();
            feed = std::make_unique<ManagementFeed>(
                devices->Sources(), [services](const SnmpInterferer* r) { services->Traps().OnInterferer(r); },
                [services](const SnmpInterferer* r) { services->Locp().OnInterferingDevice(r); },
                [services](bool running) { services->Traps().OnRunningChanged(running); });
            devices->SetManagement({[this](bool running) { feed->OnRunningChanged(running); },
                                    [this](const Interferer& record) { feed->OnInterferer(record); }});
            if (machine->GetState() != SM::kLive) {
                clock.Advance(20);
                clock.Advance(200);
            }
            if (management->Agent().GetRunningPort() == agentPort) return true;
        }
        return false;
    }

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
};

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
            if (row->IsDevice() && row->kind == 1 &&
                std::find(row->path.begin(), row->path.end(), category) != row->path.end()) {
                return static_cast<const Interferer&>(*row->record).instanceId;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return listedBy(L"Microwave Ovens") && listedBy(L"Video"); }, 90s));
    const std::uint32_t oven = *listedBy(L"Microwave Ovens"), video = *listedBy(L"Video");

    const std::string target = "udp:127.0.0.1:" + std::to_string(agentPort);
    std::set<std::uint32_t> ids;
    std::string walked;
    // The agent's worker answers beside the event loop, which keeps the view's records flowing.
    for (int attempt = 0; attempt < 10 && !(ids.count(oven) && ids.count(video)); ++attempt) {
        const auto walk = RunTool("snmpwalk", {"-v2c", "-c", "dadure", "-On", "-t", "2", "-r", "1", target,
                                               E + ".1.4.1.1.1"});
        walked = walk.output;
        ids = ListedIds(walk.output);
        if (!(ids.count(oven) && ids.count(video))) eventually([] { return false; }, 1s);
    }
    EXPECT_TRUE(ids.count(oven)) << walked;
    EXPECT_TRUE(ids.count(video)) << walked;

    const std::string alarm = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + E + ".1.1.0.1";
    EXPECT_TRUE(eventually([&] { return trapd->Output().find(alarm) != std::string::npos; }, 60s)) << trapd->Output();
}

} // namespace
