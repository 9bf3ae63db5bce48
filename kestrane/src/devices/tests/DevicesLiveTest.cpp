// The devices view and the device pane in the console's window, over the real analysis library
// and the local daemon on its simulated card playing the default scene.

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/CClassifierDetailDialog.h"
#include "kestrane/src/controls/CSxGroupBox.h"
#include "kestrane/src/devices/CClassifierSummaryDialog.h"
#include "kestrane/src/devices/CDevicesHeader.h"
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

#include <QApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <cwctype>
#include <fstream>
#include <map>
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
    // A left click on the section of a list column, where the mouse finds it on the header.
    static void ClickHeader(CDevicesView& view, int section, bool shift) {
        CDevicesHeader* header = view.Header();
        view.ListWidget()->horizontalScrollBar()->setValue(header->sectionPosition(section));
        QCoreApplication::processEvents();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        ASSERT_EQ(header->logicalIndexAt(at), section);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, at);
    }
    // The key a column sorts by, compared: below 0 when a goes before b ascending.
    static int CompareKey(const DeviceRow& a, const DeviceRow& b, int id) {
        auto order = [](const auto& x, const auto& y) { return x < y ? -1 : y < x ? 1 : 0; };
        auto lower = [](std::wstring t) {
            for (wchar_t& c : t) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
            return t;
        };
        switch (id) {
        case 2: return order(a.power, b.power);
        case 3: return order(a.frequency, b.frequency);
        case 4: return order(a.channelKeys, b.channelKeys);
        case 6: return order(a.record->firstSeen, b.record->firstSeen);
        case 7: return order(a.duration, b.duration);
        case 8: return order(a.duty, b.duty);
        default: return order(lower(a.texts[static_cast<std::size_t>(id)]), lower(b.texts[static_cast<std::size_t>(id)]));
        }
    }
    // The first pair of neighbouring rows out of the column's order, or nothing.
    static std::string Disorder(const DeviceListModel& list, int id, bool ascending) {
        const std::vector<const DeviceRow*> rows = Rows(list);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const int c = CompareKey(*rows[i - 1], *rows[i], id);
            if (ascending ? c > 0 : c < 0) {
                return "rows " + std::to_string(i - 1) + " and " + std::to_string(i) + ": " +
                       common::TextCodec::toUtf8(rows[i - 1]->texts[static_cast<std::size_t>(id)] + L" | " +
                                                 rows[i]->texts[static_cast<std::size_t>(id)]);
            }
        }
        return {};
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
    // Clicking each column's header sorts by it, ascending, then descending on the second click;
    // the header marks the key and keeps the selection.
    CDevicesHeader* header = view->Header();
    ASSERT_TRUE(header->sectionsClickable());
    ASSERT_GE(Rows(list).size(), 6u);
    for (int section = 0; section < header->count(); ++section) {
        const int id = view->Model()->ColumnId(section);
        SCOPED_TRACE("column id " + std::to_string(id));
        const QString title = view->Model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        // A click on the primary key's column turns its direction; any other column starts ascending.
        bool ascending = header->PrimarySection() == section ? !list.SortKeys()[0].ascending : true;
        for (int click = 0; click < 2; ++click, ascending = !ascending) {
            ClickHeader(*view, section, false);
            EXPECT_EQ(header->PrimarySection(), section);
            EXPECT_EQ(header->SectionText(section), title + QStringLiteral(" '"));
            EXPECT_EQ(list.SortKeys()[0].column, id);
            EXPECT_EQ(list.SortKeys()[0].ascending, ascending);
            EXPECT_EQ(Disorder(list, id, ascending), "") << (ascending ? "ascending" : "descending");
            EXPECT_EQ(view->SelectedDevice(), ovenId);
        }
    }
    // Shift makes the power the secondary key; shift on the primary column swaps the two.
    const int power = view->Model()->FindColumn(2), frequency = view->Model()->FindColumn(3);
    ClickHeader(*view, frequency, false);
    ClickHeader(*view, power, true);
    EXPECT_EQ(header->PrimarySection(), frequency);
    EXPECT_EQ(header->SecondarySection(), power);
    EXPECT_TRUE(header->SectionText(power).endsWith(QStringLiteral(" \"")));
    ClickHeader(*view, frequency, true);
    EXPECT_EQ(header->PrimarySection(), power);
    EXPECT_EQ(header->SecondarySection(), frequency);
    EXPECT_EQ(Disorder(list, 2, list.SortKeys()[0].ascending), "");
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
    // Three group boxes: about the device, what to do, and its signal, which holds the meters.
    for (int id : {CClassifierSummaryDialog::kGroupAbout, CClassifierSummaryDialog::kGroupAction,
                   CClassifierSummaryDialog::kGroupSignal}) {
        auto* box = summary.findChild<CSxGroupBox*>(QString::number(id));
        ASSERT_NE(box, nullptr) << id;
        EXPECT_FALSE(box->GetCaption().empty()) << id;
        EXPECT_EQ(box->GetBoxStyle(), 0x8000) << id;
    }
    EXPECT_EQ(summary.findChild<CSxGroupBox*>(QString::number(CClassifierSummaryDialog::kGroupSignal))->GetCaption(),
              L"Signal");
    EXPECT_TRUE(summary.findChild<CSxGroupBox*>(QString::number(CClassifierSummaryDialog::kGroupSignal))
                    ->isAncestorOf(summary.PowerMeter()));
    EXPECT_EQ(summary.PowerMeter()->GetPos(), static_cast<int>(record.transmitter.power));
    EXPECT_EQ(summary.DutyMeter()->GetPos(), record.weightedDuty);
    EXPECT_EQ(summary.PowerText()->text(), QString::asprintf("%1.1f dBm", static_cast<double>(record.transmitter.power)));
    EXPECT_EQ(summary.DutyText()->text(), QString::number(record.weightedDuty));

    // Its details, opened by the summary's button: the pulse duration is a time, the two duty
    // cycles are told apart, and a button closes the window.
    QPushButton* detailsButton = nullptr;
    for (QPushButton* b : summary.findChildren<QPushButton*>()) {
        if (b->text() == QString::fromStdWString(LoadResString(devices::ids::kDetailsButton)).remove(QLatin1Char('&'))) {
            detailsButton = b;
        }
    }
    ASSERT_NE(detailsButton, nullptr);
    std::map<QString, QString> detailRows;
    bool closedByItsButton = false;
    QTimer::singleShot(0, [&] {
        CClassifierDetailDialog* details = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CClassifierDetailDialog*>(w); d && d->isVisible()) details = d;
        }
        if (!details) return;
        platform::testing::SaveScreen(details->grab().toImage(), "devices_oven_details");
        for (int i = 0; i < details->List()->topLevelItemCount(); ++i) {
            detailRows[details->List()->topLevelItem(i)->text(0)] = details->List()->topLevelItem(i)->text(1);
        }
        auto* box = details->findChild<QDialogButtonBox*>();
        if (QPushButton* close = box ? box->button(QDialogButtonBox::Close) : nullptr) {
            QTest::mouseClick(close, Qt::LeftButton);
            closedByItsButton = !details->isVisible();
        }
        if (details->isVisible()) details->reject();
    });
    QTest::mouseClick(detailsButton, Qt::LeftButton);
    EXPECT_TRUE(closedByItsButton);
    ASSERT_FALSE(detailRows.empty());
    const QString durationLabel = QString::fromStdWString(LoadResString(devices::ids::kDetailDuration));
    if (record.transmitter.duration != 0) {
        EXPECT_TRUE(detailRows[durationLabel].endsWith(QStringLiteral(" ms"))) << detailRows[durationLabel].toStdString();
    }
    for (const auto& [label, value] : detailRows) {
        if (value.contains(QStringLiteral("MHz"))) {
            EXPECT_TRUE(label == QString::fromStdWString(LoadResString(devices::ids::kDetailCentre)) ||
                        label == QString::fromStdWString(LoadResString(devices::ids::kDetailBandwidth)))
                << label.toStdString() << " " << value.toStdString();
        }
    }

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
