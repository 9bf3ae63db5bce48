// The seven statistics charts in a spectrum view of the console, over the real analysis library and
// the local daemon on its simulated card playing the default scene: one session for every check.

#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/bbc/tests/LiveConsole.h"
#include "kestrane/src/charts/CChartWndDCvCh.h"
#include "kestrane/src/charts/CChartWndDCvT.h"
#include "kestrane/src/charts/CChartWndDevices.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/CChartWndDvT.h"
#include "kestrane/src/charts/CChartWndPvCh.h"
#include "kestrane/src/charts/CChartWndSNR.h"
#include "kestrane/src/channels/CChannelSetGrid.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "platform/propgrid/PropertyGrid.h"
#include "kestrane/src/frame/CBaseFrame.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"
#include "kestrane/src/views/CViduvudaView.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

namespace charts {
namespace {

using SM = BSensorStateMachine;
using namespace std::chrono_literals;
using plots::testing::QColour;
using plots::testing::TopmostOf;
using Clock = std::chrono::steady_clock;

constexpr int kFirstView = 32807;
const std::set<int> kWifiCategories = {-2, -3, -6, -7};

std::string Utf8(const std::wstring& s) { return common::TextCodec::toUtf8(s); }

template <typename Pred> bool Eventually(Pred pred, Clock::time_point deadline) {
    while (!pred()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Clicks through popup menus as they open, as a user does: each step picks the entry of the menu
// open now (a submenu to open, or the command to choose); null waits for the next tick.
class MenuWalker {
public:
    using Step = std::function<QAction*(QMenu&)>;
    explicit MenuWalker(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(30);
    }
    bool Done() const { return next_ == steps_.size(); }

    // The entry of a submenu, and the entry of a command.
    static Step Submenu() {
        return [](QMenu& m) -> QAction* {
            for (QAction* a : m.actions())
                if (a->menu())
                    return a;
            return nullptr;
        };
    }
    static Step Command(int command, std::map<int, bool>* seen = nullptr) {
        return [command, seen](QMenu& m) -> QAction* {
            QAction* found = nullptr;
            for (QAction* a : m.actions()) {
                if (seen && !a->menu() && a->data().toInt() != 0)
                    (*seen)[a->data().toInt()] = a->isEnabled() && !a->text().isEmpty();
                if (a->data().toInt() == command && a->isEnabled())
                    found = a;
            }
            return found;
        };
    }

private:
    void Tick() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Done() && Clock::now() > deadline_) {
            // An entry that never came: the menus close, so nothing waits on them forever.
            for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
                QApplication::activePopupWidget()->close();
            timer_.stop();
            return;
        }
        if (Done() || !menu || menu == last_ || !menu->isVisible())
            return;
        QAction* a = steps_[next_](*menu);
        if (!a)
            return;
        last_ = menu;
        ++next_;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    }

    std::vector<Step> steps_;
    const Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(20);
    std::size_t next_ = 0;
    QMenu* last_ = nullptr;
    QTimer timer_;
};

// The chart's picture and its plot area in the picture's pixels.
struct Shot {
    QImage image;
    QRect plot;
};

Shot Take(plots::CGraphWndCfx& w, const char* name) {
    QApplication::processEvents();
    Shot s{w.Chart().grab().toImage(), w.Chart().plotArea()};
    platform::testing::SaveScreen(w.grab().toImage(), name);
    return s;
}

// A chart value's pixel column.
int ColumnOf(plots::CGraphWndCfx& w, double x, double y = 0) {
    QPoint p;
    EXPECT_TRUE(w.Chart().valueToPixel(x, y, p));
    return p.x();
}

bool HasColour(const Shot& s, QColor colour) {
    for (int y = s.plot.top(); y <= s.plot.bottom(); ++y)
        for (int x = s.plot.left(); x <= s.plot.right(); ++x)
            if (plots::testing::Near(s.image.pixelColor(x, y), colour, 12))
                return true;
    return false;
}

class ChartsLiveTest : public ::testing::Test {
protected:
    views::CViduvudaView& View() {
        CBaseFrame* f = frame->GetViewFrame(kFirstView);
        auto* v = f ? dynamic_cast<views::CViduvudaView*>(f->View()) : nullptr;
        EXPECT_NE(v, nullptr);
        return *v;
    }
    template <typename T> T* Find() {
        for (plots::CGraphWnd* g : View().Model().Graphs())
            if (auto* w = dynamic_cast<T*>(g))
                return w;
        return nullptr;
    }
    // The axis position of a 2.4 GHz channel by its number; -1 when not on the axis.
    static int PositionOf(const CChannelChartWnd& w, const std::wstring& number) {
        for (int k = 0; k < w.Axis().Count(); ++k)
            if (w.Axis().At(k).shortName == number && w.Axis().At(k).startHz < 2'500'000'000LL)
                return k;
        return -1;
    }
    static std::wstring CategoryName(const std::vector<ChartCategory>& categories, int id) {
        for (const ChartCategory& c : categories)
            if (c.id == id)
                return c.name;
        return {};
    }

    // Live on the default scene with a new view of the seven charts, the devices-over-time chart
    // counting all devices of the 2.4 GHz band.
    void GoLiveWithEveryChart() {
        console.Start();
        ASSERT_EQ(machine->GetState(), SM::kLive) << Utf8(machine->GetErrorText());
        liveSince = Clock::now();
        // The toolbar's button opens the first spectrum view.
        auto* toolbar = frame->findChild<QToolBar*>(QStringLiteral("170"));
        auto* open = frame->findChild<QAction*>(QString::number(kFirstView));
        ASSERT_TRUE(toolbar && open && toolbar->widgetForAction(open));
        QTest::mouseClick(toolbar->widgetForAction(open), Qt::LeftButton);
        views::CViduvudaView& view = View();
        // Its menu (a right click between the graphs) empties it; the first chart comes from
        // there, the others from View > Add Graph.
        ASSERT_TRUE(RightClickTheView({MenuWalker::Command(views::CViduvudaView::kNew)}));
        ASSERT_EQ(view.Model().Count(), 0);
        std::map<int, bool> offered;
        ASSERT_TRUE(RightClickTheView({MenuWalker::Submenu(), MenuWalker::Command(32799, &offered)}));
        EXPECT_EQ(offered.size(), 12u) << "every graph kind in the view's menu";
        for (const int command : {32798, 32796, 32797, 32795, 32800, 32801}) {
            offered.clear();
            ASSERT_TRUE(ChooseInViewMenu(command, offered)) << command;
            EXPECT_EQ(offered.size(), 12u) << "every graph kind under View > Add Graph";
            for (const auto& [c, enabled] : offered)
                EXPECT_TRUE(enabled) << c << ": live in Wi-Fi band mode, every kind can be added";
        }
        ASSERT_EQ(view.Model().Count(), 7);
        pie = Find<CChartWndDevices>();
        dvch = Find<CChartWndDvCh>();
        dvt = Find<CChartWndDvT>();
        dcvch = Find<CChartWndDCvCh>();
        dcvt = Find<CChartWndDCvT>();
        pvch = Find<CChartWndPvCh>();
        snr = Find<CChartWndSNR>();
        ASSERT_TRUE(pie && dvch && dvt && dcvch && dcvt && pvch && snr);
        ASSERT_NE(dvch->Env().Charts(), nullptr);
        for (const ChartBand& b : dvch->Env().Charts()->MonitoredBands())
            if (b.band.startHz < 2'500'000'000LL)
                dvt->DevicesSettings().SetChannel(b.band);
        dvt->DevicesSettings().Trace(0)->SetOn(true);
        dvt->ExecuteCommand(plots::cmd::kRestartAll, 0);
    }

    // A right click on the view's background, then the menu entries chosen as they open.
    bool RightClickTheView(std::vector<MenuWalker::Step> steps) {
        views::CViduvudaView& view = View();
        view.RelayoutNow();
        QApplication::processEvents();
        QWidget* canvas = view.Canvas();
        std::optional<QPoint> free;
        for (int y = 2; y < canvas->height() && !free; y += 3)
            for (int x = 2; x < canvas->width() && !free; x += 3)
                if (!canvas->childAt(x, y))
                    free = QPoint(x, y);
        EXPECT_TRUE(free.has_value()) << "no background between the graphs";
        if (!free)
            return false;
        MenuWalker walker(std::move(steps));
        QTest::mousePress(canvas, Qt::RightButton, Qt::NoModifier, *free);
        QTest::mouseRelease(canvas, Qt::RightButton, Qt::NoModifier, *free);
        return walker.Done();
    }
    // View > Add Graph > the command, from the menu bar.
    bool ChooseInViewMenu(int command, std::map<int, bool>& offered) {
        QMenuBar* bar = frame->menuBar();
        QAction* viewMenu = bar->actions().value(1);
        if (!viewMenu)
            return false;
        const int before = View().Model().Count();
        MenuWalker walker({MenuWalker::Submenu(), MenuWalker::Command(command, &offered)});
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(viewMenu).center());
        return Eventually([&] { return walker.Done() && View().Model().Count() == before + 1; }, Clock::now() + 20s);
    }

    static LiveConsole::Options Options() {
        LiveConsole::Options options;
        options.size = QSize(1900, 1300);
        return options;
    }

    LiveConsole console{Options()};
    BBCTestBed& bed = console.bed();
    std::unique_ptr<SM>& machine = console.live.machine;
    std::unique_ptr<CMainFrame>& frame = console.frame;
    Clock::time_point liveSince;
    CChartWndDevices* pie = nullptr;
    CChartWndDvCh* dvch = nullptr;
    CChartWndDvT* dvt = nullptr;
    CChartWndDCvCh* dcvch = nullptr;
    CChartWndDCvT* dcvt = nullptr;
    CChartWndPvCh* pvch = nullptr;
    CChartWndSNR* snr = nullptr;
};

// The resident set of the process in kB.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(ChartsLiveTest, EveryKindShowsTheDefaultSceneAfterAMinute) {
    ASSERT_NO_FATAL_FAILURE(GoLiveWithEveryChart());
    const auto live = liveSince;
    views::CViduvudaView& view = View();
    ChartSources& sources = *dvch->Env().Charts();

    const int ch1 = PositionOf(*dvch, L"1"), ch6 = PositionOf(*dvch, L"6"), ch11 = PositionOf(*dvch, L"11");
    ASSERT_GE(std::min({ch1, ch6, ch11}), 0) << "the 2.4 GHz channels are monitored";

    // Every chart has its data, the minute has passed and the library named the oven (bounded).
    auto wifiOn = [&](int k) {
        for (const DeviceChannelCounts::Series& s : dvch->Counts().GetSeries())
            if (kWifiCategories.count(s.categoryId) && s.counts.at(static_cast<std::size_t>(k)) > 0)
                return true;
        return false;
    };
    auto ovenNamed = [&] {
        for (const Interferer& d : pvch->Buffers().Interferers())
            if (d.status == 1 && CategoryName(sources.Categories(), d.categoryId) == L"Microwave Ovens")
                return true;
        return false;
    };
    std::map<std::string, std::function<bool()>> conditions = {
        {"a minute", [&] { return Clock::now() - live >= 60s; }},
        {"Wi-Fi on 1, 6, 11", [&] { return wifiOn(ch1) && wifiOn(ch6) && wifiOn(ch11); }},
        {"pie slices", [&] { return !pie->Pie().Slices().empty(); }},
        {"duty bars", [&] { return !dcvch->Duty().GetSeries().empty(); }},
        {"oven named", ovenNamed},
        {"oven's duty share", [&] {
             const auto& series = dcvch->Duty().GetSeries();
             return std::any_of(series.begin(), series.end(), [](const auto& d) { return d.name == L"Microwave Ovens"; });
         }},
        {"duty rows", [&] { return !dcvt->RowPoints(0).empty() && !dcvt->RowPoints(1).empty() && !dcvt->RowPoints(2).empty(); }},
        {"device row", [&] { return !dvt->RowPoints(0).empty(); }},
    };
    auto missing = [&] {
        std::string m;
        for (const auto& [name, holds] : conditions)
            if (!holds())
                m += name + "; ";
        return m;
    };
    Eventually([&] { return missing().empty(); }, live + 150s);
    const std::string notMet = missing();
    EXPECT_EQ(notMet, "") << "within two and a half minutes of going live";

    QApplication::processEvents();
    platform::testing::SaveScreen(frame->grab().toImage(), "charts_live_view");

    // Devices by channel: the Wi-Fi categories' colours stand on channels 1, 6 and 11.
    {
        const Shot s = Take(*dvch, "charts_live_devices_by_channel");
        for (int k : {ch1, ch6, ch11}) {
            bool drawn = false;
            for (const DeviceChannelCounts::Series& series : dvch->Counts().GetSeries())
                if (kWifiCategories.count(series.categoryId) && series.counts.at(static_cast<std::size_t>(k)) > 0)
                    drawn |= TopmostOf(s.image, ColumnOf(*dvch, k), QColour(dvch->GetTraceColor(series.categoryIndex)),
                                       s.plot.top(), s.plot.bottom()) >= 0;
            EXPECT_TRUE(drawn) << "channel position " << k << "\n" << Utf8(dvch->ExportGraph());
        }
    }
    // The pie: the Wi-Fi slice covers the most pixels.
    {
        const Shot s = Take(*pie, "charts_live_active_devices");
        std::map<int, int> pixels;
        for (int y = 0; y < s.image.height(); ++y)
            for (int x = 0; x < s.image.width(); ++x)
                for (const DevicePie::Slice& slice : pie->Pie().Slices())
                    if (s.image.pixelColor(x, y) == QColour(pie->GetTraceColor(slice.categoryIndex)))
                        ++pixels[slice.categoryId];
        ASSERT_FALSE(pixels.empty());
        const auto largest = std::max_element(pixels.begin(), pixels.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_TRUE(kWifiCategories.count(largest->first)) << Utf8(pie->ExportGraph());
    }
    int oven = -1;
    // Duty cycle by channel: the oven's share stands highest on its own channel. (The total is
    // highest where the video sender's continuous carrier is, on 10 and 11.)
    {
        const Shot s = Take(*dcvch, "charts_live_duty_by_channel");
        const DutyByChannel::Series* ovenSeries = nullptr;
        for (const DutyByChannel::Series& series : dcvch->Duty().GetSeries())
            if (series.name == L"Microwave Ovens")
                ovenSeries = &series;
        ASSERT_NE(ovenSeries, nullptr) << Utf8(dcvch->ExportGraph());
        // The oven's channel is where its measured share is largest: the card reports the centre it
        // measures, which wanders over the oven's sweep (2446-2458 MHz spans channels 7 to 10).
        oven = static_cast<int>(std::max_element(ovenSeries->duty.begin(), ovenSeries->duty.end()) -
                                ovenSeries->duty.begin());
        const QColor colour = QColour(dcvch->GetTraceColor(ovenSeries->categoryIndex));
        auto top = [&](int k) { return TopmostOf(s.image, ColumnOf(*dcvch, k), colour, s.plot.top(), s.plot.bottom()); };
        const int ovenTop = top(oven);
        ASSERT_GE(ovenTop, 0) << Utf8(dcvch->ExportGraph());
        for (int k = 0; k < dcvch->Axis().Count(); ++k)
            if (k != oven) {
                EXPECT_TRUE(top(k) < 0 || top(k) >= ovenTop)
                    << Utf8(dcvch->Axis().At(k).name) << " above the oven's channel\n" << Utf8(dcvch->ExportGraph());
            }
    }
    // Interference power: the oven's channel's column is the tallest and painted.
    {
        const Shot s = Take(*pvch, "charts_live_interference_power");
        std::map<int, QRect> columns(pvch->Columns().begin(), pvch->Columns().end());
        ASSERT_TRUE(columns.count(oven)) << Utf8(pvch->ExportGraph());
        for (const auto& [k, r] : columns)
            EXPECT_GE(r.top(), columns[oven].top()) << Utf8(pvch->Axis().At(k).name) << "\n" << Utf8(pvch->ExportGraph());
        const QPoint top = columns[oven].center();
        EXPECT_NE(s.image.pixelColor(top.x(), columns[oven].top() + 1), QColor(Qt::white));
    }
    Take(*snr, "charts_live_signal_to_noise");
    // The time charts draw their rows.
    {
        const Shot s = Take(*dcvt, "charts_live_duty_over_time");
        for (int r = 0; r < 3; ++r)
            EXPECT_TRUE(HasColour(s, QColour(dcvt->GetTraceColor(r)))) << "row " << r << " status " << dcvt->GetTraceStatus(r);
        const Shot d = Take(*dvt, "charts_live_devices_over_time");
        EXPECT_TRUE(HasColour(d, QColour(dvt->GetTraceColor(0))));
    }
    // Every export holds something.
    for (plots::CGraphWnd* g : view.Model().Graphs())
        EXPECT_TRUE(g->HasExportData() || g == snr) << g->metaObject()->className();

    // A band change: the European plan adds channels 12 and 13 and the session starts again.
    const std::deque<TimeTrace::Point> dutyBefore = dcvt->RowPoints(0), devicesBefore = dvt->RowPoints(0);
    ASSERT_FALSE(dutyBefore.empty());
    BBCChannelIDList& plans = bed.catalogue->GetSelectedPlans();
    plans.clear();
    plans.AddUnique(L"12345678-1234-5678-9011-123456789015");
    const std::int64_t changed = sources.CurrentTime();
    ASSERT_EQ(machine->Restart(nullptr), SM::kOk) << Utf8(machine->GetErrorText());
    ASSERT_EQ(machine->GetState(), SM::kLive);
    const auto restarted = Clock::now();
    int monitored = 0;
    for (const ChartBand& b : sources.MonitoredBands())
        monitored += static_cast<int>(b.channels.size());
    EXPECT_EQ(monitored, 13);
    EXPECT_EQ(dvch->Axis().Count(), monitored) << "the by-channel charts follow the channels monitored now";
    EXPECT_EQ(dcvch->Axis().Count(), monitored);
    // The rows open again on the new session and read what the library holds: its device
    // statistics reach back before the change but predate the new analysis instance, so they
    // draw as a gap; the duty cycles start with the new session.
    EXPECT_TRUE(Eventually([&] { return !dcvt->RowPoints(0).empty() && !dvt->RowPoints(0).empty(); }, restarted + 60s));
    ASSERT_FALSE(dvt->RowPoints(0).empty());
    EXPECT_LT(dvt->RowPoints(0).front().x, static_cast<double>(changed) - 60) << devicesBefore.size() << " points before";
    const double init = static_cast<double>(sources.InitTime());
    for (const TimeTrace::Point& p : dvt->RowPoints(0))
        if (p.x + 20 < init) {
            EXPECT_TRUE(platform::chart::isNoPoint(p.y)) << p.x - init;
        }
    for (int r = 0; r < 3; ++r) {
        EXPECT_NE(dcvt->GetTraceStatus(r), 0) << "row " << r << " open again";
        for (const TimeTrace::Point& p : dcvt->RowPoints(r))
            EXPECT_GE(p.x + 20, static_cast<double>(changed)) << "row " << r;
    }
    Take(*dcvt, "charts_live_duty_over_time_after_band_change");
    Take(*dvt, "charts_live_devices_over_time_after_band_change");
    platform::testing::SaveScreen(frame->grab().toImage(), "charts_live_view_after_band_change");

    // The channel set of a by-channel chart: a click on the chart's title selects it, the control
    // bar shows its panel with a category per monitored band, and choosing a range there opens
    // the band's first and last channel.
    {
        QTest::mouseClick(dcvch, Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
        QApplication::processEvents();
        plots::CGraphControl* panel = dcvch->ControlPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible()) << "in the control bar";
        EXPECT_FALSE(view.isAncestorOf(panel)) << "in the control bar, not the view";
        platform::propgrid::PropertyGrid& grid = panel->Grid();
        auto* band = dynamic_cast<CPropGridItemCombo*>(grid.FindItem(CChannelSetGrid::kFirstId));
        ASSERT_NE(band, nullptr) << "the channel-set grid's first band";
        ASSERT_EQ(band->GetChildren().size(), 2u) << "its first and last channel";
        grid.EnsureVisible(band);
        grid.UpdateLayout();
        QApplication::processEvents();
        QComboBox* list = band->GetDialog() ? band->GetDialog()->GetList() : nullptr;
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        // All channels, a range, none: the range is chosen with the keyboard on the band's list.
        if (band->GetCurSel() == 1) {
            QTest::keyClick(list, Qt::Key_Up);
            QApplication::processEvents();
            ASSERT_EQ(band->GetCurSel(), 0);
        }
        QTest::keyClick(list, band->GetCurSel() == 0 ? Qt::Key_Down : Qt::Key_Up);
        QApplication::processEvents();
        EXPECT_EQ(band->GetCurSel(), 1) << "a range of the band's channels";
        auto* first = dynamic_cast<CPropGridItem*>(band->GetChildren()[0].get());
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(first->GetReadOnly()) << "the range's first channel can be chosen";
        EXPECT_FALSE(first->GetValue().empty());
        platform::testing::SaveScreen(panel->grab().toImage(), "charts_live_channel_set_grid");
        platform::testing::SaveScreen(frame->grab().toImage(), "charts_live_view_chart_selected");
    }
}

// A long run of the seven charts for KESTRANE_CHARTS_LONG_RUN_SECONDS (not set: skipped); the
// process's resident memory is written every half minute and may grow by little in the second half.
TEST_F(ChartsLiveTest, ALongRunKeepsTheMemoryFlat) {
    const char* seconds = std::getenv("KESTRANE_CHARTS_LONG_RUN_SECONDS");
    if (!seconds || std::atoi(seconds) <= 0)
        GTEST_SKIP() << "KESTRANE_CHARTS_LONG_RUN_SECONDS not set";
    ASSERT_NO_FATAL_FAILURE(GoLiveWithEveryChart());
    const auto end = liveSince + std::chrono::seconds(std::atoi(seconds));
    std::vector<long> samples;
    for (auto next = liveSince; next <= end; next += 30s) {
        Eventually([] { return false; }, next);
        samples.push_back(ResidentKb());
        std::cout << "after " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - liveSince).count()
                  << " s: " << samples.back() << " kB" << std::endl;
    }
    ASSERT_GE(samples.size(), 4u);
    const long half = samples[samples.size() / 2];
    EXPECT_LT(samples.back() - half, half / 20) << "more than 5 % growth in the second half";
    EXPECT_TRUE(machine->IsState(SM::kLive));
    EXPECT_FALSE(dcvt->RowPoints(0).empty());
}

} // namespace
} // namespace charts
