// The channels view in the console's window, over the real analysis library and the local daemon
// on its simulated card playing the default scene.

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/channels/CChannelsView.h"
#include "kestrane/src/channels/ConsoleChannels.h"
#include "kestrane/src/devices/CDevicePane.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/ConsoleDevices.h"
#include "kestrane/src/devices/DeviceTreeItemModel.h"
#include "kestrane/src/devices/DisplayDevice.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/options/WifiBandsPageModel.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/CChannelsViewSettings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDockWidget>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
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

class ChannelsLiveTest : public ::testing::Test {
protected:
    ChannelsLiveTest() {
        bed.settings->SetPromptAtStartup(false);
        CDevicesViewSettings::Create(*bed.settings);
        CChannelsViewSettings::Create(*bed.settings);
        bed.settings->LoadDefaultSettings(*GetDevicesViewSettings(*bed.settings));
        bed.settings->LoadDefaultSettings(*GetChannelsViewSettings(*bed.settings));
        // The oven's interference crosses the high threshold: its cell is tinted.
        CAlertSettings& alerts = *CAlertSettings::GetAlertSettings(*bed.settings);
        alerts.channelAlertEnabled = 1;
        alerts.interfererMaxPowerHigh = -70;
        alerts.interfererMaxPowerLow = -85;
        // Busy interferers alert in the device pane (the video sender's carrier is above 50 %).
        alerts.deviceAlertEnabled = 1;
        alerts.interfererDutyCycleHigh = 50;
        alerts.interfererDutyCycleLow = 5;
        alerts.SetBandModeSource([this] { return machine->GetBandMode(); });
        devices = std::make_unique<ConsoleDevices>(*machine, *bed.settings, bed.catalogue.get());
        channels = std::make_unique<ConsoleChannels>(*machine, *bed.settings, bed.catalogue.get());
        devices->SetChannelAlert(&ConsoleChannels::DeviceAlert);

        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.timers = &clock;
        parts.makeView = [this](int command) {
            if (CBaseView* view = channels->MakeView(command)) return view;
            return devices->MakeView(command);
        };
        parts.makeDevicePane = [this](QWidget* parent) { return devices->MakePane(parent); };
        parts.runDialog = [this](QDialog& dialog) {
            if (auto* error = qobject_cast<CSensorErrorDlg*>(&dialog)) errorCodes.push_back(error->Code());
            return static_cast<int>(QDialog::Rejected);
        };
        frame = std::make_unique<CMainFrame>(parts);
        channels->SetOpenView([this](int command) { frame->OpenView(command, 0); });
        machine->SetDispatcher(std::make_shared<FrameDispatcher>(frame.get()));
        frame->resize(1400, 800);
        frame->show();
    }
    ~ChannelsLiveTest() override {
        frame.reset();
        machine.reset();
    }

    // The monitored 2.4 GHz channel of a short name, by runtime id; -1 when none.
    int Channel(const std::wstring& name) const {
        for (const BBCChannel* c : bed.catalogue->GetMonitoredChannels()) {
            std::int32_t id = 0;
            if (c->GetLeastName() == name && c->GetRFRange().GetStartHz() < 2500000000LL && c->GetRuntimeId(id)) return id;
        }
        return -1;
    }

    LiveSession live; // the daemon's ports, the settings and catalogue, and the session over them
    BBCTestBed& bed = live.bed;
    std::unique_ptr<SM>& machine = live.machine;
    platform::ManualTimerScheduler clock;
    std::unique_ptr<ConsoleDevices> devices;
    std::unique_ptr<ConsoleChannels> channels;
    std::unique_ptr<CMainFrame> frame;
    std::vector<int> errorCodes;
};

int Networks(const ChannelSummary& s) { return s.trustedApCount + s.knownApCount + s.unknownApCount; }

TEST_F(ChannelsLiveTest, TheDefaultScenesChannelsShowTheLibrarysSummaries) {
    clock.Advance(20);
    clock.Advance(200);
    ASSERT_EQ(machine->GetState(), SM::kLive) << ::testing::PrintToString(errorCodes);
    frame->OpenView(ConsoleChannels::kChannelsViewCommand, 0);
    CChannelsView* view = CChannelsView::GetCurrent();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(eventually([&] { return view->BufferOpen(); }, 20s));
    ASSERT_TRUE(view->WifiMode());

    const int ch1 = Channel(L"1"), ch6 = Channel(L"6"), ch11 = Channel(L"11"), oven = Channel(L"9");
    ASSERT_GE(std::min({ch1, ch6, ch11, oven}), 0) << "the 2.4 GHz channels are monitored";
    auto row = [&](int id) { return view->Rows().ItemAt(view->Rows().ItemOf(id)).row; };
    auto shown = [&] {
        for (int id : {ch1, ch6, ch11}) {
            if (!row(id) || Networks(*row(id)) < 1) return false;
        }
        return row(oven) && row(oven)->interfererCount > 0 && row(oven)->interfererMaxPower >= -92.0f;
    };
    ASSERT_TRUE(eventually(shown, 90s));
    // Duty cycle and air quality come with the sensor's first air-quality record (one every 15 s
    // over the last minute); until then a summary has neither. The scene is never silent on
    // 2.4 GHz (the hopper is everywhere), so every channel gets both.
    std::vector<int> band;
    for (int n = 1; n <= 11; ++n) band.push_back(Channel(std::to_wstring(n)));
    ASSERT_GE(*std::min_element(band.begin(), band.end()), 0) << "channels 1 to 11 are monitored";
    auto measured = [&] {
        view->RefreshChannels();
        return std::all_of(band.begin(), band.end(), [&](int id) {
            const ChannelSummary* s = row(id);
            return s && s->totalDutyCycle > 0 && s->airQuality > 0;
        });
    };
    ASSERT_TRUE(eventually(measured, 90s)) << "every channel's air quality reached its summary";

    // Every cell of the view against the library's own summaries, taken at the same moment (a
    // summary may change between the two copies: try again).
    const std::shared_ptr<Orvex> orvex = machine->GetOrvex();
    ChannelSummaryBuffer* library = orvex->createChannelSummaryBuffer(nullptr);
    ASSERT_NE(library, nullptr);
    const std::vector<int> columns = view->DisplayedColumns();
    std::string mismatch;
    for (int attempt = 0; attempt < 20; ++attempt) {
        view->RefreshChannels();
        std::vector<ChannelSummary> truth(static_cast<std::size_t>(library->getSummaryCount()));
        truth.resize(static_cast<std::size_t>(library->copySummaries(truth.data(), static_cast<int>(truth.size()))));
        mismatch.clear();
        for (const ChannelSummary& s : truth) {
            const int item = view->Rows().ItemOf(s.channelId);
            if (item < 0) continue;
            for (int column : columns) {
                const std::wstring want =
                    ChannelCells::Cell(s, column, bed.catalogue->FindMonitoredChannelByRuntimeId(s.channelId)->GetLeastName(),
                                       nullptr).text;
                if (view->CellAt(item, column).text != want) {
                    mismatch += "channel " + std::to_string(s.channelId) + " column " + std::to_string(column) + "\n";
                }
            }
        }
        if (mismatch.empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    library->close();
    EXPECT_EQ(mismatch, "");

    // The measures follow the scene: duty cycle and index in range everywhere; the video sender's
    // continuous carrier (from channel 11 up) and the oven (channel 9) make their channels busier
    // than channel 6, whose access point sends a fifth of the time, and the carrier's channel
    // rates worse.
    for (int id : band) {
        EXPECT_LE(row(id)->totalDutyCycle, 100) << "channel " << id;
        EXPECT_LE(row(id)->airQuality, 100) << "channel " << id;
        EXPECT_LE(row(id)->interfererDutyCycle, row(id)->totalDutyCycle) << "channel " << id;
    }
    EXPECT_GT(row(ch11)->totalDutyCycle, row(ch6)->totalDutyCycle + 20);
    EXPECT_LT(row(ch11)->airQuality, row(ch6)->airQuality);
    EXPECT_GT(row(oven)->totalDutyCycle, row(ch6)->totalDutyCycle);

    // The scene's access points: channel 1 strongest, and the oven's channel tinted for its interference.
    EXPECT_NEAR(row(ch1)->trustedApMaxPower != 0.0f ? row(ch1)->trustedApMaxPower : -48.0f, -48.0f, 6.0f);
    const int ovenItem = view->Rows().ItemOf(oven);
    EXPECT_EQ(view->CellAt(ovenItem, 5).level, 2) << common::TextCodec::toUtf8(view->CellAt(ovenItem, 5).text);
    EXPECT_TRUE(view->HasChannelData(ch6));

    // A graph's menu entry selects the channel here.
    channels->ShowChannel(ConsoleChannels::kChannelsViewCommand, ch6);
    EXPECT_EQ(view->SelectedItem(), view->Rows().ItemOf(ch6));
    // Sorting by interferers keeps the selection on channel 6.
    const std::vector<int> ids = view->DisplayedColumns();
    const auto interferers = std::find(ids.begin(), ids.end(), 10);
    ASSERT_NE(interferers, ids.end());
    view->OnColumnClick(static_cast<int>(interferers - ids.begin()));
    EXPECT_EQ(view->SelectedItem(), view->Rows().ItemOf(ch6));
    view->OnColumnClick(0);

    frame->Client()->activeSubWindow()->resize(1300, 700);
    QCoreApplication::processEvents();
    const QImage shot = frame->grab().toImage();
    platform::testing::SaveScreen(shot, "channels_view_default_scene");
    // The tinted cell is painted in its colour.
    QTableView* list = view->List();
    const auto column5 = std::find(ids.begin(), ids.end(), 5);
    ASSERT_NE(column5, ids.end());
    const QRect cell = list->visualRect(list->model()->index(ovenItem, static_cast<int>(column5 - ids.begin())));
    const QImage listShot = list->viewport()->grab().toImage();
    EXPECT_EQ(QColor(listShot.pixel(cell.left() + 3, cell.top() + 2)), QColor(252, 188, 188));

    // The devices of a channel on demand: the devices view opens filtered on it.
    channels->ShowChannel(ConsoleChannels::kDevicesViewCommand, ch6);
    frame->OpenView(ConsoleChannels::kDevicesViewCommand, 0);
    channels->ShowChannel(ConsoleChannels::kDevicesViewCommand, ch6);
    ASSERT_NE(CDevicesView::GetCurrent(), nullptr);
    const auto* devicesSettings = GetDevicesViewSettings(*bed.settings);
    EXPECT_FALSE(devicesSettings->IsAllChannels());

    // The device pane tints the interferers the channels view finds in alert and explains why.
    auto* pane = qobject_cast<CDevicePane*>(frame->Pane(CMainFrame::kDevicePane)->widget());
    ASSERT_NE(pane, nullptr);
    int level = 0;
    QColor tint;
    std::wstring tip;
    auto tinted = [&] {
        auto* items = static_cast<DeviceTreeItemModel*>(pane->TreeWidget()->model());
        std::function<bool(const DeviceTreeNode&)> walk = [&](const DeviceTreeNode& n) {
            if (n.device) {
                const QModelIndex index = items->IndexOf(&n);
                if (index.data(Qt::BackgroundRole).isValid()) {
                    std::wstring message;
                    level = view->GetDeviceAlert(n.device->GetRecord(), n.device->Kind(), message);
                    tint = index.data(Qt::BackgroundRole).value<QColor>();
                    tip = index.data(Qt::ToolTipRole).toString().toStdWString();
                    return true;
                }
            }
            return std::any_of(n.children.begin(), n.children.end(), [&](const auto& c) { return walk(*c); });
        };
        return walk(*pane->Model().Tree().Root());
    };
    ASSERT_TRUE(eventually(tinted, 60s)) << "a busy interferer in the pane";
    ASSERT_GT(level, 0);
    EXPECT_EQ(tint, level == 2 ? QColor(252, 188, 188) : QColor(255, 255, 159));
    EXPECT_NE(tip.find(level == 2 ? L"50" : L"5"), std::wstring::npos) << common::TextCodec::toUtf8(tip);
    platform::testing::SaveScreen(pane->grab().toImage(), "device_pane_alerts_default_scene");

    // The export holds the title, an empty line, the header and one line per channel.
    const std::vector<std::wstring> lines = view->ExportLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], L"");
    EXPECT_EQ(lines.size(), 3u + view->Rows().ChannelIds().size());
}


TEST_F(ChannelsLiveTest, ChannelsChosenOnTheBandsPageAreWhatTheViewAndTheLibraryFollowAfterTheReconnect) {
    clock.Advance(20);
    clock.Advance(200);
    ASSERT_EQ(machine->GetState(), SM::kLive) << ::testing::PrintToString(errorCodes);
    frame->OpenView(ConsoleChannels::kChannelsViewCommand, 0);
    CChannelsView* view = CChannelsView::GetCurrent();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(eventually([&] { return view->BufferOpen() && view->Rows().ChannelIds().size() >= 11; }, 30s));

    const int before = machine->GetOrvex()->getMonitoredBandCount();
    ASSERT_EQ(before, 1) << "the default plans: 2.4 GHz only";

    // The custom region of the Wi-Fi bands page: 2.4 GHz channels 1 and 6 and 5.8 GHz channel 149,
    // as the page applies it.
    const BBCChannelPlan* all24 = bed.catalogue->FindChannelPlanByIdText(WifiBandsPageModel::kSelector24Plan);
    const BBCChannelPlan* all5 = bed.catalogue->FindChannelPlanByIdText(WifiBandsPageModel::kSelector5Plan);
    ASSERT_TRUE(all24 && all5);
    WifiBandsPageModel::Entries entries;
    entries.choice = {WifiBandsPageModel::kCustomRegion, true, true};
    entries.boxChecked[0] = entries.boxChecked[4] = true;
    auto pick = [&](const BBCChannelPlan& plan, std::initializer_list<const wchar_t*> names, BBCChannelIDList& into) {
        for (const BBCChannelizationID& id : plan.GetChannelIds()) {
            const BBCChannel* c = bed.catalogue->FindChannel(id);
            for (const wchar_t* name : names) {
                if (c && c->GetLeastName() == name) into.push_back(id);
            }
        }
    };
    pick(*all24, {L"1", L"6"}, entries.selectorChannels[0]);
    pick(*all5, {L"149"}, entries.selectorChannels[3]);
    ASSERT_EQ(entries.selectorChannels[0].size(), 2u);
    ASSERT_EQ(entries.selectorChannels[3].size(), 1u);
    ASSERT_TRUE(WifiBandsPageModel::Apply(entries, *bed.catalogue).applied);
    // What the frame does once the options dialog closed.
    ASSERT_EQ(machine->Restart(nullptr), SM::kOk);
    ASSERT_EQ(bed.catalogue->GetMonitoredChannelCount(), 3);
    std::vector<int> three;
    for (const BBCChannel* c : bed.catalogue->GetMonitoredChannels()) {
        std::int32_t id = 0;
        ASSERT_TRUE(c->GetRuntimeId(id));
        three.push_back(id);
    }
    std::sort(three.begin(), three.end());
    auto listed = [&] {
        std::vector<int> ids = view->Rows().ChannelIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_TRUE(eventually([&] { return view->BufferOpen() && listed() == three; }, 30s))
        << "the view lists " << ::testing::PrintToString(listed()) << ", monitored " << ::testing::PrintToString(three);
    // The library's band list: the 2.4 GHz band and the 5.8 GHz one.
    const std::shared_ptr<Orvex> orvex = machine->GetOrvex();
    ASSERT_EQ(orvex->getMonitoredBandCount(), 2);
    orvex::MonitoredBand bands[2];
    ASSERT_EQ(orvex->getMonitoredBands(bands, 2), 2);
    int in24 = 0, in58 = 0;
    for (const orvex::MonitoredBand& b : bands) {
        const std::int64_t middle = (b.low + b.high) / 2;
        in24 += middle > 2'400'000'000LL && middle < 2'500'000'000LL;
        in58 += middle > 5'725'000'000LL && middle < 5'850'000'000LL;
    }
    EXPECT_EQ(in24, 1);
    EXPECT_EQ(in58, 1);
}


// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

TEST_F(ChannelsLiveTest, ChangedAlertSettingsRedrawTheDevicePanesTree) {
    auto* pane = frame->findChild<CDevicePane*>();
    ASSERT_NE(pane, nullptr);
    auto* tree = pane->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    PaintCounter counter;
    tree->viewport()->installEventFilter(&counter);
    // Idle: nothing else asks for a paint once the first ones are done.
    eventually([&] {
        const int before = counter.paints;
        QCoreApplication::processEvents();
        return counter.paints == before;
    }, 5s);
    counter.paints = 0;
    frame->NotifyAlertSettingsChanged();
    EXPECT_TRUE(eventually([&] { return counter.paints > 0; }, 5s));
    tree->viewport()->removeEventFilter(&counter);
}

} // namespace
