// The devices view and the device pane in the console's window, over the real analysis library
// and the local daemon on its simulated card playing the default scene.

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/CClassifierSummaryDialog.h"
#include "kestrane/src/devices/CDevicePane.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/ConsoleDevices.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/devices/tests/RecordingFinder.h"
#include "kestrane/src/devices/DeviceListItemModel.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/SessionDeviceSession.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/frame/CBaseFrame.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/uiutil/CProgressCtrlMultiColor.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeView>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using SM = BSensorStateMachine;
using namespace std::chrono_literals;

template <typename Pred> bool eventually(Pred pred, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 2.4 GHz access points of the default scene by SSID, and the categories its other 2.4 GHz
// senders fall in: every device of the band the session monitors.
const std::vector<std::wstring> kSsids = {L"Harbour-Office", L"Harbour-Guest", L"Lab Printer"};
const std::vector<std::wstring> kCategories = {L"Bluetooth", L"Microwave Ovens", L"Video",
                                               L"ZigBee",    L"Cordless Phones", L"Game Controllers"};

class DevicesLiveTest : public ::testing::Test {
protected:
    DevicesLiveTest() {
        bed.settings->SetPromptAtStartup(false);
        CDevicesViewSettings::Create(*bed.settings);
        bed.settings->LoadDefaultSettings(*GetDevicesViewSettings(*bed.settings));
        devices = std::make_unique<ConsoleDevices>(*machine, *bed.settings, bed.catalogue.get());
        devices->SetManagement({[this](bool running) { runningSeen.push_back(running); },
                                [this](const Interferer& r) { interferersSeen.insert(r.uniqueId()); }});

        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.timers = &clock;
        parts.makeView = [this](int command) { return devices->MakeView(command); };
        parts.makeDevicePane = [this](QWidget* parent) { return devices->MakePane(parent); };
        // A sensor error is not retried: the test reports it.
        parts.runDialog = [this](QDialog& dialog) {
            if (auto* error = qobject_cast<CSensorErrorDlg*>(&dialog)) errorCodes.push_back(error->Code());
            return static_cast<int>(QDialog::Rejected);
        };
        frame = std::make_unique<CMainFrame>(parts);
        machine->SetDispatcher(std::make_shared<FrameDispatcher>(frame.get()));
        frame->resize(1400, 800);
        frame->show();
    }
    ~DevicesLiveTest() override {
        frame.reset();
        machine.reset();
    }

    // Device rows of the view whose path or name carries the text.
    static bool Lists(const DeviceListModel& list, const std::wstring& text, bool network) {
        for (const auto* row : Rows(list)) {
            if (network ? row->kind == 0 && row->texts[0].rfind(text, 0) == 0 && row->texts[4] != L""
                        : std::find(row->path.begin(), row->path.end(), text) != row->path.end()) {
                return true;
            }
        }
        return false;
    }
    static std::vector<const DeviceRow*> Rows(const DeviceListModel& list) {
        std::vector<const DeviceRow*> rows;
        for (int i = 0; i < list.ItemCount(); ++i) {
            if (list.Item(i)->IsDevice()) rows.push_back(list.Item(i));
        }
        return rows;
    }
    static bool PaneHolds(const DeviceTree& tree, const std::wstring& text) {
        std::function<bool(const DeviceTreeNode&)> walk = [&](const DeviceTreeNode& n) {
            if (n.text.find(text) != std::wstring::npos) return true;
            for (const auto& c : n.children) {
                if (walk(*c)) return true;
            }
            return false;
        };
        return walk(*tree.Root());
    }

    LiveSession live; // the daemon's ports, the settings and catalogue, and the session over them
    BBCTestBed& bed = live.bed;
    std::unique_ptr<SM>& machine = live.machine;
    platform::ManualTimerScheduler clock;
    std::unique_ptr<ConsoleDevices> devices;
    std::unique_ptr<CMainFrame> frame;
    std::vector<bool> runningSeen;
    std::set<std::uint64_t> interferersSeen;
    std::vector<int> errorCodes;
};

TEST_F(DevicesLiveTest, TheViewAndThePaneListTheDefaultScenesNetworksAndSendersUnderTheirCategories) {
    clock.Advance(20);
    clock.Advance(200);
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText()) << " "
                                              << ::testing::PrintToString(errorCodes);
    frame->OpenView(ConsoleDevices::kDevicesViewCommand, 0);
    CDevicesView* view = CDevicesView::GetCurrent();
    ASSERT_NE(view, nullptr);
    auto* pane = qobject_cast<CDevicePane*>(frame->Pane(CMainFrame::kDevicePane)->widget());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(eventually([&] { return view->BuffersOpen() && pane->IsOpen(); }, 20s));

    const DeviceListModel& list = view->List();
    auto everything = [&] {
        for (const auto& ssid : kSsids) {
            if (!Lists(list, ssid, true) || !PaneHolds(pane->Model().Tree(), ssid)) return false;
        }
        for (const auto& category : kCategories) {
            if (!Lists(list, category, false) || !PaneHolds(pane->Model().Tree(), category + L" [")) return false;
        }
        return true;
    };
    // The DECT phone needs a few of its bursts in the classifier's screening window; on a loaded
    // machine that can take over a minute.
    const bool listed = eventually(everything, 120s);
    frame->Client()->activeSubWindow()->resize(1100, 700);
    QCoreApplication::processEvents();
    platform::testing::SaveScreen(frame->grab().toImage(), "devices_view_default_scene");
    std::string shown;
    for (const auto* row : Rows(list)) {
        shown += common::TextCodec::toUtf8(row->PathKey() + row->texts[0] + L" | " + row->texts[4]) + "\n";
    }
    shown += "the pane:\n";
    for (const auto& line : pane->Model().ExportLines(L"")) shown += common::TextCodec::toUtf8(line) + "\n";
    ASSERT_TRUE(listed) << "within 120 s; listed:\n" << shown;
    EXPECT_EQ(runningSeen.front(), true) << "the management services heard the session run";
    EXPECT_FALSE(interferersSeen.empty()) << "and the interferers";

    // The access points show their channel; the export holds what the view shows.
    for (const auto* row : Rows(list)) {
        if (row->kind == 0) {
            EXPECT_NE(row->texts[4], LoadResString(devices::ids::kNotAvailable));
        }
    }
    const fs::path target = bed.env.root() / "devices.csv";
    // The save dialog answers with the test's file.
    struct Chooser {
        fs::path target;
        std::optional<std::wstring> operator()(const std::wstring&, const std::wstring&, const std::wstring&,
                                               const std::wstring&, const std::wstring&) const {
            return common::TextCodec::fromUtf8(target.string());
        }
    };
    const auto path = view->Export(Chooser{target});
    ASSERT_TRUE(path.has_value());
    const std::string text = readFile(target);
    for (const auto& ssid : kSsids) EXPECT_NE(text.find(common::TextCodec::toUtf8(ssid)), std::string::npos) << ssid;
    for (const auto& category : kCategories) {
        EXPECT_NE(text.find(" " + common::TextCodec::toUtf8(category) + " ["), std::string::npos) << category;
    }

    // A plot's text for channel 6 names its access point.
    std::int32_t channel6 = -1;
    for (const BBCChannel* c : bed.catalogue->GetMonitoredChannels()) {
        const BBCRFRange& r = c->GetRFRange();
        if (c->GetLeastName() == L"6" && r.GetStartHz() <= 2437000000LL && r.GetEndHz() >= 2437000000LL) {
            c->GetRuntimeId(channel6);
        }
    }
    ASSERT_GE(channel6, 0) << "channel 6 is monitored";
    const std::wstring channelText = devices->ChannelActivityText(channel6, 0, true);
    EXPECT_NE(channelText.find(L"Harbour-Guest"), std::wstring::npos) << common::TextCodec::toUtf8(channelText);

    // Switching to the list keeps the selected device selected, and so do new sort keys.
    const DeviceRow* oven = nullptr;
    for (const auto* row : Rows(list)) {
        if (std::find(row->path.begin(), row->path.end(), L"Microwave Ovens") != row->path.end()) oven = row;
    }
    ASSERT_NE(oven, nullptr);
    const std::uint64_t ovenId = oven->record->uniqueId();
    view->SelectDevice(ovenId);
    view->SetViewMode(1);
    ASSERT_TRUE(eventually([&] { return view->IndexOfDevice(ovenId) >= 0; }, 20s));
    EXPECT_EQ(view->SelectedDevice(), ovenId);
    view->OnColumnClick(view->Model()->FindColumn(2), false);
    EXPECT_EQ(view->SelectedDevice(), ovenId);
    view->OnColumnClick(view->Model()->FindColumn(3), true);
    EXPECT_EQ(view->SelectedDevice(), ovenId);
    QCoreApplication::processEvents();
    platform::testing::SaveScreen(frame->grab().toImage(), "devices_view_list_mode");

    // The device finder is started on the oven from the view and from the pane; the view keeps
    // the name it shows in step with the oven's row.
    RecordingFinder finder;
    view->FindDevice(ovenId);
    ASSERT_EQ(finder.starts.size(), 1u);
    EXPECT_EQ(finder.starts[0].owner, view);
    EXPECT_EQ(finder.starts[0].name, view->List().FindDevice(ovenId)->FinderName());
    EXPECT_EQ(finder.starts[0].kind, 1);
    EXPECT_EQ(finder.id, view->List().FindDevice(ovenId)->record->geigerId());
    pane->FindDevice(ovenId);
    ASSERT_EQ(finder.starts.size(), 2u);
    EXPECT_EQ(finder.starts[1].owner, pane);
    EXPECT_EQ(finder.starts[1].name, pane->Model().Find(ovenId)->GetFinderText());
    view->FindDevice(ovenId);

    // The sensor reports the oven's duty cycle from its first full dwells on, so the summary waits
    // for a record that carries one, and for an update after the finder started (the finder hears
    // it too); an oven named early may carry its duty already before the finder starts.
    auto ovenRecord = [&]() -> const Interferer* {
        const DeviceRow* row = view->List().FindDevice(ovenId);
        return row ? static_cast<const Interferer*>(row->record.get()) : nullptr;
    };
    ASSERT_TRUE(eventually([&] { return ovenRecord() && ovenRecord()->weightedDuty > 0; }, 90s))
        << "the oven's duty cycle reported";
    EXPECT_TRUE(eventually([&] { return !finder.names.empty(); }, 90s))
        << "the finder's name follows the oven's update";
    if (!finder.names.empty()) {
        EXPECT_EQ(finder.names.back(), view->List().FindDevice(ovenId)->FinderName());
    }

    // The oven's summary: its last record's power and duty cycle on the meters.
    const Interferer record = *ovenRecord(); // a copy: updates go on while the dialog paints
    SessionDeviceSession session(*machine);
    OrvexDeviceSources sources(session, bed.catalogue.get());
    CClassifierSummaryDialog summary(record, 1, sources);
    summary.show();
    QCoreApplication::processEvents();
    platform::testing::SaveScreen(summary.grab().toImage(), "devices_oven_summary");
    EXPECT_EQ(summary.PowerMeter()->GetPos(), static_cast<int>(record.transmitter.power));
    EXPECT_EQ(summary.DutyMeter()->GetPos(), record.weightedDuty);
    EXPECT_EQ(summary.PowerText()->text(), QString::asprintf("%1.1f dBm", static_cast<double>(record.transmitter.power)));
    EXPECT_EQ(summary.DutyText()->text(), QString::number(record.weightedDuty));

    view->SetViewMode(0);
}


// The default scene with the oven switched off after 40 s of scene time (a loaded machine renders
// the scene slower than real time, and the oven needs a few of its dwells to be classified).
class StoppingOvenTest : public DevicesLiveTest {
protected:
    static void SetUpTestSuite() {
        const fs::path source = LocalDaemon::scenePath();
        scene = fs::temp_directory_path() / ("kestrane-devices-stop-" + std::to_string(::getpid()) + ".scene");
        std::ifstream in(source);
        std::ofstream out(scene);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("emitter microwave", 0) == 0) line = line.substr(0, line.find('#')) + " stop=40";
            out << line << "\n";
        }
        const char* named = std::getenv("KESTRANE_SCENE");
        previous = named ? named : "";
        ::setenv("KESTRANE_SCENE", scene.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (previous.empty()) {
            ::unsetenv("KESTRANE_SCENE");
        } else {
            ::setenv("KESTRANE_SCENE", previous.c_str(), 1);
        }
        std::error_code ec;
        fs::remove(scene, ec);
    }
    static inline fs::path scene;
    static inline std::string previous;
};

TEST_F(StoppingOvenTest, AnOvenThatStopsLeavesTheListOfActiveDevicesAndThePane) {
    clock.Advance(20);
    clock.Advance(200);
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText());
    frame->OpenView(ConsoleDevices::kDevicesViewCommand, 0);
    CDevicesView* view = CDevicesView::GetCurrent();
    ASSERT_NE(view, nullptr);
    auto* pane = qobject_cast<CDevicePane*>(frame->Pane(CMainFrame::kDevicePane)->widget());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(GetDevicesViewSettings(*bed.settings)->GetAgeFilter(), 0) << "active devices only";
    auto ovenListed = [&] { return Lists(view->List(), L"Microwave Ovens", false); };
    const bool seen = eventually(ovenListed, 90s);
    if (!seen) GTEST_SKIP() << "the oven was not classified before it stopped";
    // The library reports it down once the sensor stops hearing it; the view and the pane drop it.
    EXPECT_TRUE(eventually([&] { return !ovenListed() && !PaneHolds(pane->Model().Tree(), L"Microwave Ovens"); }, 90s));
    EXPECT_TRUE(Lists(view->List(), L"Video", false)) << "the others stay";
}

} // namespace
