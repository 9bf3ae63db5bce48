/*
 * Drives the spectrogram window and the whole spectrum view as a user would, against fake
 * surroundings instead of a sensor. A test fills a history, the fake environment hands it to each
 * new stream, and the stream's shared state stays with the test after the window has closed the
 * buffer. The view reaches the outside through callbacks in its context; the fixture answers them
 * from plain members and records what was asked, told or shown. Many reactions arrive through the
 * event queue, so tests either pump events or wait for a condition. Layout must be brought up to
 * date before positions are taken from it.
 */
#include "common/AppFolders.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEdit.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/views/CDragFrame.h"
#include "kestrane/src/views/CPlotWndSpec.h"
#include "kestrane/src/views/CViduvudaView.h"
#include "kestrane/src/views/ClipboardRecord.h"
#include "kestrane/src/views/GraphKindRegistry.h"
#include "kestrane/src/views/EdgeScroll.h"
#include "kestrane/src/views/ViewMenuPlan.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/views/ViewNames.h"
#include "kestrane/src/views/SoftwarePlotLimits.h"
#include "kestrane/src/views/ViewStrings.h"

#include "kestrane/src/plots/CPlotWndPvT.h"
#include "kestrane/src/plots/CPlotWndRTFFT.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/propgrid/PropertyGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace views {
namespace {

using namespace plots::testing;
using plots::CGraphWnd;

// Registered during static initialisation because Google Test must know its environments before
// the tests run. It also takes ownership, so the object is not deleted here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
// The longest wait for something that arrives through the event queue.
constexpr std::chrono::seconds kWait{20};

// A real-time FFT buffer with a history of sweeps the test fills.
struct HistoryState {
    // Guards the sweeps, which Push writes and the buffer's methods read. It is not recursive, so
    // it must not be held while calling out.
    std::mutex lock;
    std::vector<std::vector<float>> sweeps; // oldest first
    std::int64_t startHz = 0, stopHz = 0;
    // Stays -1 until the environment records which type the window asked for.
    int fftType = -1;
    // Dropped when the buffer closes, so a later Push stores its sweep and notifies nobody.
    std::shared_ptr<NotificationCallback> callback;
    // The buffer deletes itself on closing, so this flag is how a test can still see that it was
    // closed.
    bool closed = false;
    // Counts the requests for the whole history, to show that later sweeps do not copy it again.
    int cacheCopies = 0;

    // Appends a sweep and then signals it. The inner block releases the lock before notify,
    // because a listener that reads the buffer at once would otherwise block on the same mutex.
    void Push(std::vector<float> v) {
        {
            std::lock_guard<std::mutex> g(lock);
            sweeps.push_back(std::move(v));
        }
        if (callback) {
            // Status and code are set before the call so that the listener finds them when it
            // runs.
            callback->status = 3;
            callback->code = 0;
            callback->notify();
        }
    }
};

// Copies the values and works out their extremes. Minimum and maximum start at opposite infinities
// so that the first value replaces both; with no values they stay there.
void Fill(SoftSweep& s, const std::vector<float>& v, std::uint32_t time) {
    s.SetCount(static_cast<std::uint32_t>(v.size()));
    s.minimum = INFINITY;
    s.maximum = -INFINITY;
    for (std::size_t i = 0; i < v.size(); ++i) {
        s.setValueAt(static_cast<std::uint32_t>(i), v[i]);
        s.minimum = std::min(s.minimum, v[i]);
        s.maximum = std::max(s.maximum, v[i]);
    }
    s.setTime(time);
}

// A buffer without a library behind it: each answer comes from the shared state, which the test
// keeps as well.
class HistoryBuffer : public RtFftPlotBuffer {
public:
    explicit HistoryBuffer(std::shared_ptr<HistoryState> s) : state_(std::move(s)) {}
    // Ends the buffer's life, so the caller must not use the pointer afterwards. The lock is
    // released before the delete, because this object may hold the last reference to the state and
    // with it the mutex.
    void close() override {
        {
            std::lock_guard<std::mutex> g(state_->lock);
            state_->closed = true;
            state_->callback.reset();
        }
        delete this;
    }
    int getStatus() override { return 0; }
    int getCount() override { return getSweepCount(); }
    void detach() override {}
    // Returns the number of points, or 0 when there is no sweep yet. The time is the base plus the
    // sweep count, so the thirtieth sweep is stamped 1700000030.
    int getLatestSweep(SoftSweep& out) override {
        std::lock_guard<std::mutex> g(state_->lock);
        if (state_->sweeps.empty())
            return 0;
        Fill(out, state_->sweeps.back(), static_cast<std::uint32_t>(1700000000 + state_->sweeps.size()));
        return static_cast<int>(out.getCount());
    }
    int shareLatestSweep(FftSweep&) override { return 0; }
    // Fills the cache with the newest sweeps, oldest first. With 30 held and room for 10, first is
    // 20 and the times run from 1700000021 to 1700000030, which matches the stamp getLatestSweep
    // gives the newest one.
    int getRecentSweeps(FftSweepCache& cache) override {
        std::lock_guard<std::mutex> g(state_->lock);
        ++state_->cacheCopies;
        const std::size_t n = std::min(cache.size(), state_->sweeps.size());
        const std::size_t first = state_->sweeps.size() - n;
        for (std::size_t k = 0; k < n; ++k)
            Fill(*cache[k], state_->sweeps[first + k], static_cast<std::uint32_t>(1700000001 + first + k));
        return static_cast<int>(n);
    }
    // The width of the newest sweep, or 0 while there is none.
    int getPointCount() override {
        std::lock_guard<std::mutex> g(state_->lock);
        return state_->sweeps.empty() ? 0 : static_cast<int>(state_->sweeps.back().size());
    }
    int getSweepCount() override {
        std::lock_guard<std::mutex> g(state_->lock);
        return static_cast<int>(state_->sweeps.size());
    }
    std::uint32_t getDimensions() override { return 0; }
    int getFftType() override { return state_->fftType; }

private:
    std::shared_ptr<HistoryState> state_;
};

// The plots' fake surroundings with history buffers; the next stream starts with `history`.
class HistoryEnvironment : public FakeEnvironment {
public:
    // Records the request, then hands out a buffer. The caller owns that buffer and gives it up
    // through close.
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t band, std::int64_t start, std::int64_t stop, int type,
                                           std::shared_ptr<NotificationCallback> callback) override {
        // The state is shared by the buffer and the streams list, so a test can push sweeps into
        // it and inspect it after closing.
        auto s = std::make_shared<HistoryState>();
        s->startHz = start, s->stopHz = stop, s->fftType = type, s->callback = std::move(callback);
        s->sweeps = history;
        (void)band;
        // Happens before the refusal is looked at, so a refused request is recorded too.
        streams.push_back(s);
        return refuse ? nullptr : new HistoryBuffer(s);
    }
    // Copied when a stream is created. Sweeps must be added before the graph opens; a stream that
    // is already running does not see later additions.
    std::vector<std::vector<float>> history;
    // In the order of opening, and closed streams stay in the list.
    std::vector<std::shared_ptr<HistoryState>> streams;

    // What the graphs' context menus and exports ask of the console.
    std::uint32_t CurrentTime() const override { return now; }
    void SaveExport(const std::wstring& text) override { exports.push_back(text); }
    // Stands in for the user: keeps the offered entries for inspection and returns the prepared
    // choice. An answer of 0 chooses nothing.
    int TrackContextMenu(const std::vector<plots::MenuEntry>& entries) override {
        menus.push_back(entries);
        return menuAnswer;
    }
    bool OffersReplayTimes() const override { return offersTimes; }
    std::uint32_t ReplayReferenceTime() const override { return reference; }
    void ReplayFrom(std::uint32_t time) override { replays.push_back(time); }
    void ShowChannelIn(int view, const plots::GraphChannel& c) override { channelsShown.emplace_back(view, c.name); }
    // The views' stream limits follow the graphs' streams, as in the console.
    void AddStreamCount(int kind, int delta) override {
        // The base class keeps its own count, so it must still be called.
        FakeEnvironment::AddStreamCount(kind, delta);
        if (limits)
            limits->Adjust(kind, delta);
    }
    // Not owned, and null unless a fixture connects it. ViewsTest points it at the limits in the
    // view's context.
    SoftwarePlotLimits* limits = nullptr;
    std::uint32_t now = 1700000000, reference = 0;
    bool offersTimes = false;
    int menuAnswer = 0;
    std::vector<std::wstring> exports;
    std::vector<std::vector<plots::MenuEntry>> menus;
    std::vector<std::uint32_t> replays;
    std::vector<std::pair<int, std::wstring>> channelsShown;
};

// Searches depth first through the submenus and returns the first match, or null. The result
// points into the given vector and is valid only as long as that vector is unchanged.
const plots::MenuEntry* FindEntry(const std::vector<plots::MenuEntry>& entries, int command) {
    for (const plots::MenuEntry& e : entries) {
        if (e.command == command)
            return &e;
        if (const plots::MenuEntry* inner = FindEntry(e.items, command))
            return inner;
    }
    return nullptr;
}

// 535 points of 2.4 GHz at -95 dBm with a raised block (a steady sender) between two bins.
std::vector<float> Spectrum(float floor, int from, int to, float level) {
    // Both ends of the block are included and are not checked, so they must lie between 0 and 534.
    std::vector<float> v(535, floor);
    for (int i = from; i <= to; ++i)
        v[static_cast<std::size_t>(i)] = level;
    return v;
}

// The packed value's alpha is ignored, so the comparison is about red, green and blue.
QColor PixelColour(std::uint32_t pixel) { return QColor::fromRgb(pixel); }

class SpectrogramTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }
    ConsoleEnvironment console;
    // Outlives the windows, which are locals of the test bodies and hold a reference to it.
    HistoryEnvironment env;
};

TEST_F(SpectrogramTest, FirstUpdateBringsTheBufferedHistoryAndFitsTheColourRange) {
    // Has to come before the restart, since the stream copies the history when it is created.
    for (int k = 0; k < 30; ++k)
        env.history.push_back(Spectrum(-95.f, 300, 340, -50.f));
    CPlotWndSpec w(env);
    w.Create();
    w.resize(820, 520);
    w.show();
    // Opens the stream and makes the first update within the call. The checks that follow need no
    // event processing.
    ASSERT_EQ(w.ExecuteCommand(plots::cmd::kRestartAll, 0), 1);
    ASSERT_EQ(env.streams.size(), 1u);
    EXPECT_EQ(env.streams[0]->fftType, 2) << "trace type 1 without HD";
    // The window asks for half a resolution bandwidth below the graph's start frequency.
    EXPECT_EQ(env.streams[0]->startHz, w.GetSettings().GetStartFreq() - w.GetSettings().GetRBW() / 2);
    EXPECT_TRUE(w.IsPrimed());
    EXPECT_EQ(env.streams[0]->cacheCopies, 1) << "one copy of the whole history";
    // All thirty sweeps become rows at once, without waiting for a notification.
    EXPECT_EQ(w.Info().RowCount(), 30);
    // -95.5 .. -50 -> levels -94 and -49 (x + 0.5 truncated).
    EXPECT_EQ(w.GetSettings().GetVScale(), -94);
    // The trace: -95 + 0.5 = -94.5 becomes -94, and -50 + 0.5 = -49.5 becomes -49.
    EXPECT_EQ(w.GetSettings().GetRefLevel(), -49);
    EXPECT_EQ(w.Info().Bottom(), -94);
    EXPECT_NE(std::find(env.panelItems.begin(), env.panelItems.end(), 208), env.panelItems.end());

    // Later sweeps add one row each.
    env.streams[0]->Push(Spectrum(-95.f, 100, 120, -70.f));
    // Push only signals the sweep; the row appears once the window has handled its events.
    ASSERT_TRUE(ProcessUntil([&] { return w.Info().RowCount() == 31; }, kWait));
    EXPECT_EQ(env.streams[0]->cacheCopies, 1);

    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    SaveScreen(image, "views_spectrogram_fake");
    // The sender's columns carry the colour of its level, a quiet column the floor's, in every row.
    const QPoint origin = w.Info().Data().mapTo(&w, QPoint(0, 0));
    const int width = w.Info().Data().width(), height = w.Info().Data().height();
    const WaterfallColours& colours = w.Info().Data().Rows().Colours();
    // Bin 320 is the middle of the raised block from 300 to 340. Bin 30 lies outside this block
    // and also outside the one from 100 to 120 in the last sweep. Multiplying before dividing
    // keeps the integer scaling exact to a pixel.
    const int sender = origin.x() + width * 320 / 535, quiet = origin.x() + width * 30 / 535;
    // Each sweep is one pixel high and the rows sit at the bottom. With 31 rows the history takes
    // height - 31 to height - 2, and the pushed sweep takes the last line.
    for (int y = height - 31; y < height - 1; ++y) { // the thirty rows of the history
        EXPECT_TRUE(Near(image.pixelColor(sender, origin.y() + y), PixelColour(colours.Pixel(-50.f)), 8)) << y;
        EXPECT_TRUE(Near(image.pixelColor(quiet, origin.y() + y), PixelColour(colours.Pixel(-95.f)), 8)) << y;
    }
    // Bin 110 is the middle of the block that exists in the pushed sweep alone, so its colour
    // proves which row lies lowest.
    EXPECT_TRUE(Near(image.pixelColor(origin.x() + width * 110 / 535, origin.y() + height - 1),
                     PixelColour(colours.Pixel(-70.f)), 8))
        << "the newest row at the bottom";
    EXPECT_TRUE(Near(image.pixelColor(origin.x() + width / 2, origin.y() + 2), QColor(0, 0, 0)))
        << "background above the rows";

    // Pause keeps the picture; resuming empties it and rebuilds it from the library's history.
    w.ExecuteCommand(plots::cmd::kPause, 0);
    // Pausing closes the stream, while the rows already drawn belong to the window and remain.
    EXPECT_TRUE(env.streams[0]->closed);
    EXPECT_EQ(w.Info().RowCount(), 31);
    // The same command resumes, and it does so with a new stream.
    w.ExecuteCommand(plots::cmd::kPause, 0);
    ASSERT_EQ(env.streams.size(), 2u);
    // Thirty and not 31: the pushed sweep went into the first stream's state and never into the
    // environment's history.
    EXPECT_EQ(w.Info().RowCount(), 30) << "the new stream's history";
    EXPECT_EQ(w.GetSettings().GetVScale(), -94) << "same band: the range is kept";

    // Text export: the two level lines and a column per shown row.
    const std::wstring text = w.ExportGraph();
    // The top level is the fitted reference level of -49, not the strongest value of -50.
    EXPECT_NE(text.find(L"Top level,-49 dBm"), std::wstring::npos) << common::TextCodec::toUtf8(text.substr(0, 300));
    // The column headings count backwards from 0.
    EXPECT_NE(text.find(L"Sweep 0,Sweep -1"), std::wstring::npos);
}

// Also covers the refused stream, which is how the environment presents a band that is not
// monitored.
TEST_F(SpectrogramTest, TraceTypeTwoAsksForDutyCycleAndAnUnmonitoredBandShowsNothing) {
    CPlotWndSpec w(env);
    w.Create();
    // The type is set directly in the settings, so it takes effect when the row is restarted.
    w.GetSettings().GetTraceSettings(0)->SetTraceType(2);
    w.ExecuteCommand(plots::cmd::kRestartRow, 0);
    ASSERT_EQ(env.streams.size(), 1u);
    // The numbers cross over: trace type 2 asks for FFT type 1, while trace type 1 asks for FFT
    // type 2.
    EXPECT_EQ(env.streams[0]->fftType, 1);
    EXPECT_EQ(w.GetTraceName(0), L"Duty cycle");
    EXPECT_NE(w.Info().BottomLabel().find(L"%"), std::wstring::npos) << "levels in percent";

    // From here on the environment returns null instead of a buffer. The restart must then empty
    // the picture rather than leave old rows standing.
    env.refuse = true;
    w.ExecuteCommand(plots::cmd::kRestartAll, 0);
    EXPECT_EQ(w.Stream(), nullptr);
    EXPECT_EQ(w.Info().RowCount(), 0);
    EXPECT_FALSE(w.HasExportData());
}

// Edits go through the panel's items, as a user's would, and are then checked in the settings and
// in the picture.
TEST_F(SpectrogramTest, PanelColourRangeFollowsTheTraceTypeAndRefusesCrossedLevels) {
    CPlotWndSpec w(env);
    w.Create();
    w.resize(820, 520);
    w.ExecuteCommand(plots::cmd::kRestartAll, 0);
    plots::CGraphControl* control = w.ControlPanel();
    ASSERT_NE(control, nullptr);
    // A failed cast gives null, which the combined check below catches before an item is used.
    auto* upper = dynamic_cast<CPropGridItemEdit*>(control->Grid().FindItem(212));
    auto* lower = dynamic_cast<CPropGridItemEdit*>(control->Grid().FindItem(211));
    auto* type = dynamic_cast<CPropGridItem*>(control->Grid().FindItem(plots::panel::kTraceType0));
    ASSERT_TRUE(upper && lower && type);
    EXPECT_EQ(upper->GetMin(), -170);
    EXPECT_EQ(upper->GetMax(), 30);
    EXPECT_EQ(type->GetConstraints().size(), 3u);

    // The duty cycle in percent: 0 to 100 with levels 100 and 0; back to dBm: -35 and -105.
    const std::size_t opened = env.streams.size();
    // Items take the displayed text, so the choice is loaded from the same resource the panel
    // uses.
    type->OnValueChanged(LoadResString(ids::kSpecDutyCycle));
    EXPECT_EQ(w.GetSettings().GetTraceSettings(0)->GetTraceType(), 2);
    // At least one new stream is required; how many restarts the change takes is left open.
    EXPECT_GT(env.streams.size(), opened);
    EXPECT_EQ(env.streams.back()->fftType, 1) << "the restarted row asks for the duty cycle";
    EXPECT_EQ(upper->GetMax(), 100);
    EXPECT_EQ(lower->GetMin(), 0);
    // The levels are replaced along with the limits, because the old dBm values would lie outside
    // 0 to 100.
    EXPECT_EQ(upper->GetNumber(), 100);
    EXPECT_EQ(lower->GetNumber(), 0);
    type->OnValueChanged(LoadResString(plots::ids::kRtLive));
    EXPECT_EQ(upper->GetMin(), -170);
    // Switching back brings the default levels, not those in use before the change to percent.
    EXPECT_EQ(w.GetSettings().GetRefLevel(), -35);
    EXPECT_EQ(w.GetSettings().GetVScale(), -105);

    // A lower level at the upper one is refused; a valid one reaches the picture's range.
    ASSERT_TRUE(lower->TrySetNumber(-35, true));
    // The item accepts -35 because it is within its own limits. The graph then refuses it, since
    // the lower level must stay below the upper one, and writes -105 back into the item.
    EXPECT_EQ(w.GetSettings().GetVScale(), -105);
    EXPECT_EQ(lower->GetNumber(), -105);
    ASSERT_TRUE(lower->TrySetNumber(-90, true));
    EXPECT_EQ(w.GetSettings().GetVScale(), -90);
    // The picture follows at once, without a restart.
    EXPECT_EQ(w.Info().Bottom(), -90);
}

// ---- the spectrum view ----

class ViewsTest : public ::testing::Test {
protected:
    // Connects the context's callbacks to the fixture's members. The lambdas read those members
    // when called, so a test changes the session, the band type or an answer simply by assigning
    // to them. They hold this fixture's address, so the context must not be used after it.
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        context.env = &env;
        // Closes the loop for the stream limits: a graph reports its stream to the environment,
        // which adjusts the same counts the view asks before adding a graph.
        env.limits = &context.limits;
        context.sessionState = [this] { return state; };
        context.bandMode = [this] { return mode; };
        // Records each question by its message id and gives the prepared answer.
        context.ask = [this](std::uint32_t id, int) {
            asked.push_back(id);
            return answer;
        };
        // Plain messages are kept apart from questions, so a test can tell which way the view
        // reported something.
        context.tell = [this](const std::wstring& t) { told.push_back(t); };
        // Returns the prepared path. Unless chosenDefault is set, the current default view is
        // handed back, which means that the box was left alone.
        context.chooseFile = [this](bool, const std::wstring& defaultPath, const std::wstring&) {
            return ViewContext::FileChoice{chosen, chosenDefault ? *chosenDefault : defaultPath};
        };
        // The key is the instance number followed by the band type's name, such as 0WIFI. An
        // unknown key yields an empty path, which stands for no default view.
        context.defaultView = [this](int instance, const char* type) {
            return defaults[std::to_string(instance) + type];
        };
        context.storeDefaultView = [this](const std::wstring& path, int instance, const char* type) {
            defaults[std::to_string(instance) + type] = path;
        };
        context.transferFile = Path("Xfer.xml");
        // Joining an empty name leaves the root folder with a trailing separator.
        context.tempFolder = Path("");
        // The graphs get the fake environment, so each stream they open shows up in its lists.
        context.makeGraph = [this](int kind) { return MakeStandardGraph(env, kind); };
        context.hasGraph = HasStandardGraph;
        // Separate from the environment's menus, which belong to the graphs. Tests rely on this to
        // see who handled a right click.
        context.trackMenu = [this](const std::vector<plots::MenuEntry>& entries) {
            viewMenus.push_back(entries);
            return viewMenuAnswer;
        };
        context.showHelp = [this](int topic) { helpTopics.push_back(topic); };
    }
    // Builds a path below the test's root folder and does not create the file.
    std::wstring Path(const std::string& name) const {
        return common::TextCodec::fromUtf8((console.root() / name).string());
    }
    // Reads the file as raw bytes so that two files can be compared exactly. A file that cannot be
    // opened gives an empty string.
    static std::string Read(const std::wstring& path) {
        std::ifstream in(common::TextCodec::toUtf8(path), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Each view takes the next instance number from the context, so the first one made in a test
    // is instance 0. It is shown at a fixed size, since the tests need real geometry.
    std::unique_ptr<CViduvudaView> MakeView() {
        auto v = std::make_unique<CViduvudaView>(context);
        v->resize(1100, 800);
        v->show();
        return v;
    }

    ConsoleEnvironment console;
    HistoryEnvironment env;
    ViewContext context;
    // In these tests state 0 is no session, 1 is live and 3 is playback. Mode 1 is Wi-Fi and 2 is
    // RFID. An answer of 7 declines to save.
    int state = 1, mode = 1, answer = 7;
    std::vector<std::uint32_t> asked;
    std::vector<std::wstring> told;
    std::wstring chosen;
    std::optional<std::wstring> chosenDefault; // the dialog's default view choice; unset: unchanged
    std::map<std::string, std::wstring> defaults;
    std::vector<std::vector<plots::MenuEntry>> viewMenus;
    int viewMenuAnswer = 0;
    std::vector<int> helpTopics;
};

TEST_F(ViewsTest, NineGraphsInTheGridAndTheTenthIsRefused) {
    auto view = MakeView();
    // Three kinds that are not limited by the software plot counts, so the refusal below can come
    // only from the number of graphs.
    const int commands[] = {32783, 32784, 32785, 32783, 32784, 32785, 32783, 32784, 32785};
    for (int c : commands)
        ASSERT_TRUE(view->OnCommand(c)) << c;
    EXPECT_EQ(view->Model().Count(), 9);
    EXPECT_FALSE(view->OnCommand(32783));
    // The refusal is reported once, by its message id, and leaves the list as it was.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kNineGraphs}));
    // The limit applies to the view as a whole, also for a kind that is not open yet.
    EXPECT_FALSE(view->OnCommand(32788)) << "nor a power-vs-time plot";
    EXPECT_TRUE(view->IsModified());
    // The newest graph is the selection; the grid is 3 x 3.
    const auto& graphs = view->Model().Graphs();
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{graphs.back()}));
    // Index 3 starts the second row, so index 4 must lie to its right and index 6 below it.
    EXPECT_EQ(graphs[4]->geometry().center().x() > graphs[3]->geometry().right(), true);
    EXPECT_GT(graphs[6]->geometry().top(), graphs[3]->geometry().bottom());

    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    SaveScreen(image, "views_nine_graphs");
    // Gaps between graphs show the view's background; the selected one's frame its theme colour.
    const QPoint gap = graphs[0]->geometry().bottomRight() + QPoint(5, 5);
    EXPECT_TRUE(Near(image.pixelColor(gap), view->Canvas()->palette().color(QPalette::Window), 4));
    // Three pixels in from the left edge at half height, which is on the frame and not yet on the
    // plot.
    const QPoint frame = graphs.back()->geometry().topLeft() + QPoint(3, graphs.back()->height() / 2);
    EXPECT_TRUE(Near(image.pixelColor(frame), QColour(env.ThemeColor(true)), 8));
}

TEST_F(ViewsTest, ViewFileRoundTripsByteForByteAndLoadsAtMostNineGraphs) {
    auto view = MakeView();
    for (int c : {32785, 32783, 32787, 32784})
        ASSERT_TRUE(view->OnCommand(c));
    // Changes one setting from its default; a load that ignored the file's contents would
    // otherwise pass unnoticed.
    view->Model().Graphs()[0]->GetSettings().SetRefLevel(-20);
    const std::wstring first = Path("first.svc"), second = Path("second.svc");
    ASSERT_TRUE(view->SaveViewFile(first, false));

    auto other = MakeView();
    ASSERT_TRUE(other->LoadViewFile(first));
    ASSERT_EQ(other->Model().Count(), 4);
    EXPECT_EQ(other->Model().Graphs()[0]->GetSettings().GetRefLevel(), -20);
    // Loading selects the first graph of the file.
    EXPECT_EQ(other->Model().Selection(), (std::vector<CGraphWnd*>{other->Model().Graphs()[0]}));
    ASSERT_TRUE(other->SaveViewFile(second, false));
    const std::string bytes = Read(first);
    // Saving what was just loaded must give the same bytes. This fails as soon as a setting is
    // lost, reordered or formatted differently on the way.
    EXPECT_EQ(bytes, Read(second));
    EXPECT_NE(bytes.find("<ViduvudaViewSettings>"), std::string::npos);
    EXPECT_NE(bytes.find("<OpenPlots>"), std::string::npos);
    EXPECT_NE(bytes.find("<SweptSpectogramSettings>"), std::string::npos);
    // An additional check by an outside parser, made only where the tool is installed. The path is
    // quoted for the shell.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const std::string command = "xmllint --noout '" + common::TextCodec::toUtf8(first) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Twelve graph elements (and one no kind takes): nine graphs, one message.
    std::string twelve = "<?xml version=\"1.0\"?><ViduvudaViewSettings><OpenPlots><Foreign/>";
    // With the foreign element in front, the file offers thirteen children, of which twelve are
    // graphs.
    for (int i = 0; i < 12; ++i)
        twelve += "<RealTimeFFTGraphSettings/>";
    twelve += "</OpenPlots></ViduvudaViewSettings>";
    std::ofstream(console.root() / "twelve.svc") << twelve;
    auto full = MakeView();
    EXPECT_TRUE(full->LoadViewFile(Path("twelve.svc")));
    // The foreign element takes no place: nine real graphs are loaded after it.
    EXPECT_EQ(full->Model().Count(), 9);
    // Three graphs do not fit, but loading reports the limit once and not for each of them.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), ids::kNineGraphs), 1);
    EXPECT_TRUE(full->Model().Selection().empty()) << "the first child was skipped";
    // A view holding eight graphs takes exactly one more.
    asked.clear();
    auto eight = MakeView();
    for (int i = 0; i < 8; ++i)
        eight->OnCommand(32783);
    // The file holds four graphs and the view has room for one. The load adds that one and reports
    // the limit.
    eight->LoadViewFile(first);
    EXPECT_EQ(eight->Model().Count(), 9);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kNineGraphs}));

    // A damaged file: told why, nothing added.
    std::ofstream(console.root() / "bad.svc") << "<ViduvudaViewSettings><OpenPlots><RealTimeFFT";
    auto bad = MakeView();
    EXPECT_FALSE(bad->LoadViewFile(Path("bad.svc")));
    // The file breaks off inside a graph element, and nothing of it may reach the view.
    EXPECT_EQ(bad->Model().Count(), 0);
    // The only message so far: the loads that stopped at nine graphs asked through the other
    // callback.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(L"bad.svc"), std::wstring::npos);
}

TEST_F(ViewsTest, OneSelectedGraphShowsItsPanelWhoseEditsAreSavedWithTheView) {
    // Declared before the view, so it outlives the view whose callback writes to it.
    std::vector<QWidget*> panels;
    context.showHint = [](std::uint32_t) {};
    context.showPanel = [&](QWidget* p) { panels.push_back(p); };
    auto view = MakeView();
    ASSERT_TRUE(view->OnCommand(32787));
    ASSERT_TRUE(view->OnCommand(32787));
    // The newest graph is the selected one, so its panel is the one on show.
    CGraphWnd* g = view->Model().Graphs()[1];
    ASSERT_FALSE(panels.empty());
    ASSERT_NE(g->ControlPanel(), nullptr);
    EXPECT_EQ(panels.back(), g->ControlPanel());
    auto* ref = dynamic_cast<CPropGridItemEdit*>(g->ControlPanel()->Grid().FindItem(plots::panel::kRefLevel));
    ASSERT_NE(ref, nullptr);
    // Goes through the panel's item and not the settings, to prove that an edit reaches the graph.
    ASSERT_TRUE(ref->TrySetNumber(-37, true));
    EXPECT_EQ(g->GetSettings().GetRefLevel(), -37);

    // Adds the first graph to the selection. A panel edits one graph, so with two selected a null
    // panel is reported.
    view->Select(view->Model().Graphs()[0], false);
    EXPECT_EQ(panels.back(), nullptr) << "two selected: no panel";
    view->Select(view->Model().Graphs()[0], true);
    EXPECT_EQ(panels.back(), view->Model().Graphs()[0]->ControlPanel());

    const std::wstring file = Path("panel.svc");
    ASSERT_TRUE(view->SaveViewFile(file, false));
    auto other = MakeView();
    // The value must come back from the file, as the second view shares no graph with the first.
    ASSERT_TRUE(other->LoadViewFile(file));
    ASSERT_EQ(other->Model().Count(), 2);
    EXPECT_EQ(other->Model().Graphs()[1]->GetSettings().GetRefLevel(), -37);
}

TEST_F(ViewsTest, AnInstantReplayRebuildsThePanelAndABandNoLongerMonitoredFallsBackWithTheNotice) {
    context.showHint = [](std::uint32_t) {};
    context.showPanel = [](QWidget*) {};
    // A monitored 5 GHz band whose reference levels lie between -100 and -10 dBm.
    plots::GraphBand five = plots::FakeGraphBands::TwoPointFour();
    // Based on the standard test band, so fields not set here keep values the graphs accept.
    five.id = L"5g", five.name = L"5 GHz", five.startHz = 5470000000, five.endHz = 5725000000;
    five.minLevelDbm = -100, five.maxLevelDbm = -10;
    // The map is keyed by the band's id, while the panel's list shows its name.
    env.bands.bands[five.id] = five;
    auto view = MakeView();
    ASSERT_TRUE(view->OnCommand(32787));
    CGraphWnd* g = view->Model().Graphs()[0];
    plots::CGraphSettings& s = g->GetSettings();
    plots::CGraphControl* panel = g->ControlPanel();
    ASSERT_NE(panel, nullptr);
    // Looks the item up on every call. A rebuilt grid has new items, so a pointer kept from before
    // a replay must not be used after it.
    auto item = [&](int id) { return dynamic_cast<CPropGridItem*>(panel->Grid().FindItem(id)); };
    auto number = [&](int id) { return dynamic_cast<CPropGridItemEdit*>(item(id))->GetNumber(); };

    // The power plots keep the reference level within the band's limits.
    s.SetRefLevel(0);
    // The panel's item receives the displayed name and has to find the band from it.
    item(plots::panel::kBand)->OnValueChanged(L"5 GHz");
    auto* ref = dynamic_cast<CPropGridItemEdit*>(item(plots::panel::kRefLevel));
    EXPECT_EQ(ref->GetMin(), -100);
    EXPECT_EQ(ref->GetMax(), -10);
    // The level of 0 lies above the new band's maximum of -10 and is moved to that maximum.
    EXPECT_EQ(s.GetRefLevel(), -10) << "pulled into the band's limits";
    // A typed value outside the limits is refused outright, whereas a change of band clamps the
    // value.
    EXPECT_FALSE(ref->TrySetNumber(-120, true));

    // An instant replay (live to playback) rebuilds the grid from the settings, from the panel's queue.
    s.SetRefLevel(-44);
    view->PostChangeState(1, 3);
    // The grid still shows the old level, because the rebuild is queued and must not happen while
    // the state change is being reported.
    EXPECT_EQ(number(plots::panel::kRefLevel), -10) << "not within the state machine's notification";
    ASSERT_TRUE(ProcessUntil([&] { return number(plots::panel::kRefLevel) == -44; }, kWait));
    EXPECT_EQ(item(plots::panel::kBand)->GetValue(), L"5 GHz");
    s.SetRefLevel(-50);
    // Neither the return to live nor the step from state 1 to 2 may rebuild the grid.
    view->PostChangeState(3, 1);
    view->PostChangeState(1, 2);
    // Gives a wrongly queued rebuild the chance to run, so the check below would notice it.
    QCoreApplication::processEvents();
    // The settings hold -50 by now, and the grid keeps the -44 of the last rebuild.
    EXPECT_EQ(number(plots::panel::kRefLevel), -44) << "only an instant replay rebuilds";

    // The band is no longer monitored: the next band refresh falls back to the first monitored
    // band and the view gives its notice.
    env.bands.bands[five.id].monitored = false;
    // The fallback happens when the panel refreshes its band item, not at the moment the band
    // drops out.
    panel->UpdateItem(plots::panel::kBand, true);
    EXPECT_EQ(s.GetBandId(), plots::FakeGraphBands::TwoPointFour().id);
    EXPECT_EQ(item(plots::panel::kBand)->GetValue(), L"2.4 GHz");
    // The frequencies must move along with the band, or the graph would go on showing a range it
    // no longer receives.
    EXPECT_EQ(s.GetCenterFreq(), plots::FakeGraphBands::TwoPointFour().centreHz());
    // The notice is delayed: first it is pending, and the question follows when the wait ends.
    EXPECT_TRUE(view->IsAdjustNoticePending());
    ASSERT_TRUE(ProcessUntil([&] { return !view->IsAdjustNoticePending(); }, kWait));
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kAdjustNotice}));
}

TEST_F(ViewsTest, APowerVsTimeGraphRunsItsStreamAndASecondWaitsUntilItCloses) {
    env.resolutionUnit = 4096; // the sweep time's range comes from the library's resolution unit
    auto view = MakeView();
    ASSERT_TRUE(view->OnCommand(32788));
    // Access through at() throws on an empty list, so a graph that failed to open ends the test
    // cleanly.
    auto* pvt = dynamic_cast<plots::CPlotWndPvT*>(view->Model().Graphs().at(0));
    ASSERT_NE(pvt, nullptr);
    ASSERT_EQ(env.pvtStreams.size(), 1u) << "the new graph opened its stream";
    // The first graph's stream has raised the count to the limit of one, so the view refuses
    // before making a second window.
    EXPECT_FALSE(view->OnCommand(32788));
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{SoftwarePlotLimits::kPvtMessage}));
    EXPECT_EQ(view->Model().Count(), 1);
    // Closes the selected graph, which is the one just added.
    ASSERT_TRUE(view->OnCommand(CGraphView::kClose));
    EXPECT_EQ(view->Model().Count(), 0);
    // The graph is gone, but its stream's record can still be read.
    EXPECT_TRUE(env.pvtStreams[0]->closed);
    EXPECT_TRUE(view->OnCommand(32788)) << "the stream closed with its graph";

    // The panel's values go into the view file, and an edit marks the view modified.
    pvt = dynamic_cast<plots::CPlotWndPvT*>(view->Model().Graphs().at(0));
    ASSERT_NE(pvt, nullptr);
    const std::wstring file = Path("pvt.svc");
    ASSERT_TRUE(view->SaveViewFile(file, false));
    // Clears the mark left by adding the graph, so that the panel edit alone can set it again.
    view->SetModified(false);
    plots::CGraphControl* control = pvt->ControlPanel();
    auto* sweep = dynamic_cast<CPropGridItemEdit*>(control->Grid().FindItem(plots::panel::kSweepTime));
    auto* type = dynamic_cast<CPropGridItem*>(control->Grid().FindItem(plots::panel::kTriggerType));
    ASSERT_TRUE(sweep && type);
    ASSERT_TRUE(sweep->TrySetNumber(8000, true));
    EXPECT_TRUE(view->IsModified());
    type->OnValueChanged(LoadResString(plots::ids::kTriggerContinuous));
    ASSERT_TRUE(view->SaveViewFile(file, false));
    // Has to happen before the load. The views share one count of power-versus-time streams, and
    // the open graph occupies its only place.
    view.reset();
    auto other = MakeView();
    ASSERT_TRUE(other->LoadViewFile(file));
    auto* loaded = dynamic_cast<plots::CPlotWndPvT*>(other->Model().Graphs().at(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->PvtSettings().GetSweepTime(), 8000);
    // The trigger was chosen by its displayed text and is stored as number 2.
    EXPECT_EQ(loaded->PvtSettings().GetTriggerType(), 2);
}

TEST_F(ViewsTest, CopyAndPasteThroughTheClipboardRecord) {
    auto from = MakeView();
    for (int c : {32783, 32784, 32785, 32783, 32785})
        from->OnCommand(c);
    // A copy of the list, so the indexes below stay fixed while the view selects, closes and
    // pastes.
    const auto g = from->Model().Graphs();
    from->Select(g[1], true);
    from->Select(g[2], false);
    from->Select(g[4], false);
    ASSERT_TRUE(from->OnCommand(CGraphView::kCopy));
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat(ClipboardRecord::kMimeType));
    // The clipboard carries only the short record. The graphs themselves are written to the
    // transfer file it names.
    const QByteArray bytes = mime->data(ClipboardRecord::kMimeType);
    EXPECT_EQ(ClipboardRecord::Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
              L"WIFI=" + context.transferFile);
    const std::string transfer = Read(context.transferFile);
    // The duty cycle graph is index 1 and the first spectrogram index 2, so the file follows the
    // view and not the kinds' numbers.
    EXPECT_LT(transfer.find("FFTDutyCycleGraphSettings"), transfer.find("SweptSpectogramSettings"))
        << "view order";
    // Indexes 0 and 3 are real-time graphs and were not selected.
    EXPECT_EQ(transfer.find("RealTimeFFTGraphSettings"), std::string::npos) << "only the selected ones";

    auto to = MakeView();
    to->OnCommand(32783);
    ASSERT_TRUE(to->OnCommand(CGraphView::kPaste));
    // One graph of its own and three pasted after it.
    EXPECT_EQ(to->Model().Count(), 4);
    EXPECT_TRUE(to->IsModified());
    // Index 1 is the first pasted graph, which corresponds to the first one copied.
    EXPECT_EQ(to->Model().Graphs()[1]->GetSettings().GetRefLevel(), g[1]->GetSettings().GetRefLevel());

    // Under the other band type nothing is pasted.
    mode = 2;
    // The command counts as handled although nothing is added. The reason goes to the user as a
    // message.
    EXPECT_TRUE(to->OnCommand(CGraphView::kPaste));
    EXPECT_EQ(to->Model().Count(), 4);
    EXPECT_EQ(asked.back(), ids::kOtherBandType);

    // Cut copies, then closes the selection.
    mode = 1;
    // Back under the first band type. Cutting rewrites the record and then closes the graph.
    from->Select(g[0], true);
    ASSERT_TRUE(from->OnCommand(CGraphView::kCut));
    EXPECT_EQ(from->Model().Count(), 4);
    EXPECT_EQ(from->Model().Selection(), (std::vector<CGraphWnd*>{g[1]})) << "closing the first selects the next";
}

TEST_F(ViewsTest, MouseSelectsAndDragsReorderOrDuplicateGraphs) {
    auto view = MakeView();
    for (int c : {32783, 32784, 32785})
        view->OnCommand(c);
    // Layout is otherwise done later, and the clicks and drags below need final positions.
    view->RelayoutNow();
    QApplication::processEvents();
    const auto g = view->Model().Graphs();
    // A click on a graph's title row selects it alone; Ctrl+click adds another.
    QTest::mouseClick(g[0], Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
    // The click replaces the selection, which was the newest graph.
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[0]}));
    EXPECT_TRUE(g[0]->IsSelected());
    QTest::mouseClick(g[2], Qt::LeftButton, Qt::ControlModifier, QPoint(40, 8));
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[0], g[2]}));
    // A click on the background deselects.
    QTest::mouseClick(view->Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The point (2, 2) lies in the outer margin, where there is no graph.
    EXPECT_TRUE(view->Model().Selection().empty());

    // Dragging the wide first graph to the right half of the third puts it after the third.
    view->Select(g[0], true);
    // A drag takes three steps: begin it on a graph, move with global positions, then drop or
    // cancel.
    ASSERT_TRUE(view->BeginDrag(g[0], false));
    // A quarter of the width right of the centre is clearly in the right half, which means after
    // that graph.
    const QPoint right = g[2]->geometry().center() + QPoint(g[2]->width() / 4, 0);
    view->DragMove(view->Canvas()->mapToGlobal(right));
    ASSERT_TRUE(view->DragFrame()->IsVisible());
    EXPECT_EQ(view->DragFrame()->Target(), 2);
    EXPECT_FALSE(view->DragFrame()->Before());
    QApplication::processEvents();
    SaveScreen(view->grab().toImage(), "views_dragging");
    EXPECT_TRUE(view->DragFrame()->Bar()->isVisible());
    // False moves the graph and true copies it.
    view->EndDrop(false);
    // The saved list keeps the old order, so this reads: the first graph now stands behind the
    // third.
    EXPECT_EQ(view->Model().Graphs(), (std::vector<CGraphWnd*>{g[1], g[2], g[0]}));
    EXPECT_FALSE(view->DragFrame()->IsVisible());

    // Copy-dropping before the first makes a duplicate there, selected.
    view->Select(g[2], true);
    view->BeginDrag(g[2], false);
    // This graph leads the list since the move, and a point near its left edge means in front of
    // it.
    view->DragMove(view->Canvas()->mapToGlobal(g[1]->geometry().topLeft() + QPoint(5, 5)));
    view->EndDrop(true);
    ASSERT_EQ(view->Model().Count(), 4);
    // The duplicate takes index 0 and pushes the others back by one.
    CGraphWnd* copy = view->Model().Graphs()[0];
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{copy}));
    // It has the kind of the dragged graph, a spectrogram, and not that of its new neighbour.
    EXPECT_NE(dynamic_cast<CPlotWndSpec*>(copy), nullptr);

    // Released outside any graph: nothing changes.
    view->Select(g[1], true);
    view->BeginDrag(g[1], false);
    // Far off the canvas, so the move finds no target and the drop does nothing.
    view->DragMove(QPoint(-5000, -5000));
    view->EndDrop(false);
    // Index 1 is where this graph has stood since the copy was inserted before it.
    EXPECT_EQ(view->Model().Graphs()[1], g[1]);
}

TEST_F(ViewsTest, MaximizeRefusalsKeysAndClosing) {
    auto view = MakeView();
    for (int i = 0; i < 5; ++i)
        view->OnCommand(32783);
    const auto g = view->Model().Graphs();
    view->OnCommand(CGraphView::kSelectAll);
    // Five selected graphs are too many, so the view asks its message and stays in the grid.
    view->ToggleMaximize();
    EXPECT_EQ(asked.back(), ids::kMaximizeTooMany);
    EXPECT_FALSE(view->IsMaximized());
    view->Select(g[1], true);
    view->Select(g[3], false);
    // Two of the five are now selected, which is accepted.
    view->ToggleMaximize();
    ASSERT_TRUE(view->IsMaximized());
    view->RelayoutNow();
    // Graphs that are not shown are moved far aside instead of being hidden, so their x position
    // is the thing to check.
    EXPECT_EQ(g[0]->x(), GraphGrid::kParked);
    EXPECT_GT(g[1]->width(), 400);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(view->Model().Count(), 5) << "Delete does nothing while maximized";
    // Escape returns to the grid, after which Delete works again.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->IsMaximized());
    view->Select(g[0], true);
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[4]})) << "wraps to the last";
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(view->Model().Count(), 4);
    // The last graph was closed, so the selection falls back to the one before it.
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[3]}));
    // The view asks for the state at each command, so this takes effect without telling it.
    state = 0;
    EXPECT_FALSE(view->OnCommand(CGraphView::kClose)) << "no session, no closing";
}

// Follows one view through a change of band type, the temporary files written for a recording, and
// the names that result.
TEST_F(ViewsTest, BandModeChangeSwapsToTheSavedViewOfTheNewBandType) {
    auto view = MakeView();
    view->OnCommand(32785);
    view->OnCommand(32783);
    const std::wstring rfid = Path("rfid.svc");
    ASSERT_TRUE(view->SaveViewFile(rfid, false));
    view->CloseAllGraphs();
    // Leaves an unsaved graph in the view, which is what makes the save question appear.
    view->OnCommand(32784);
    // Stores the file as the default view of instance 0 for the other band type.
    defaults["0RFID"] = rfid;
    answer = 7; // do not save the Wi-Fi graphs
    // Set before the notification, because the view also asks the context for the band type.
    mode = 2;
    view->OnBandModeChanged(2);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kSavePrompt}));
    ASSERT_EQ(view->Model().Count(), 2);
    EXPECT_NE(dynamic_cast<CPlotWndSpec*>(view->Model().Graphs()[0]), nullptr);
    // The loaded file becomes the view's own file, and its name appears in the title.
    EXPECT_EQ(view->CurrentFile(), rfid);
    EXPECT_NE(view->Title().find(L"'rfid'"), std::wstring::npos);
    // A freshly loaded view has nothing to save.
    EXPECT_FALSE(view->IsModified());

    // Restored from a recording with the keep flag: the next band change keeps the graphs once.
    const std::wstring temp = view->SaveToTempFile();
    // The temporary file takes the name of the view's current file.
    EXPECT_NE(temp.find(L"rfid.svc"), std::wstring::npos);
    view->CloseAllGraphs();
    // Closing all graphs has also made the view unnamed, so this file gets the placeholder name.
    const std::wstring unnamed = view->SaveToTempFile();
    EXPECT_NE(unnamed.find(L"__unnamed1__.svc"), std::wstring::npos);
    view->RestoreFromFile(temp, true);
    view->OnBandModeChanged(1);
    EXPECT_EQ(view->Model().Count(), 2);
    // The flag covers a single band change and is then used up.
    EXPECT_FALSE(view->KeepsViewOnBandChange());
    view->RestoreFromFile(unnamed, false);
    // Otherwise a later save would go to the temporary file instead of asking for a name.
    EXPECT_TRUE(view->CurrentFile().empty()) << "its own temporary file leaves the view unnamed";

    // Made while the first view still exists, so it becomes instance 1 and counts as the second.
    auto second = MakeView();
    EXPECT_EQ(second->Title(), L"Spectrum 2") << "as its command in the View menu";
    EXPECT_NE(second->SaveToTempFile().find(L"__unnamed2__.svc"), std::wstring::npos);
}

TEST_F(ViewsTest, ViewContextMenuAndHelp) {
    auto view = MakeView();
    view->OnCommand(32785);
    view->OnCommand(32783);
    view->RelayoutNow();
    QApplication::processEvents();
    const auto g = view->Model().Graphs();

    // A right press on the background shows the view's menu; what is chosen runs.
    viewMenuAnswer = CGraphView::kSelectAll;
    // Press and release go to the canvas itself, at a point in the outer margin.
    QTest::mousePress(view->Canvas(), Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseRelease(view->Canvas(), Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
    ASSERT_EQ(viewMenus.size(), 1u);
    // The prepared answer was carried out: both graphs are now selected.
    EXPECT_EQ(view->Model().SelectionCount(), 2);
    // A reference into the recorded menus. The next menu may move the vector's contents, so it is
    // used only before that.
    const auto& menu = viewMenus[0];
    const plots::MenuEntry* add = FindEntry(menu, 32785);
    ASSERT_TRUE(add && add->enabled);
    EXPECT_NE(FindEntry(menu, 32788), nullptr);
    EXPECT_NE(FindEntry(menu, 32787), nullptr);
    for (int command : {CViduvudaView::kOpen, CViduvudaView::kSave, CViduvudaView::kNew, CGraphView::kSelectAll})
        ASSERT_NE(FindEntry(menu, command), nullptr) << command;
    EXPECT_TRUE(FindEntry(menu, CGraphView::kSelectAll)->enabled);
    viewMenuAnswer = 0;
    // Calls the menu directly, this time with nothing chosen.
    view->ShowViewContextMenu(QPoint(10, 10));
    ASSERT_EQ(viewMenus.size(), 2u);
    EXPECT_FALSE(FindEntry(viewMenus[1], CGraphView::kSelectAll)->enabled) << "all are selected";
    EXPECT_EQ(view->Model().SelectionCount(), 2) << "nothing chosen, nothing done";

    // Maximized, adding and saving are refused; the file commands go to the spectrum view.
    view->Select(g[1], true);
    view->ToggleMaximize();
    ASSERT_TRUE(view->IsMaximized());
    // The prepared choice for the next menu; an answer of 7 then declines to save the modified
    // graphs.
    viewMenuAnswer = CViduvudaView::kNew;
    answer = 7;
    view->ShowViewContextMenu(QPoint(10, 10));
    ASSERT_EQ(viewMenus.size(), 3u);
    // The entries stay in the menu while maximized and are disabled.
    EXPECT_FALSE(FindEntry(viewMenus[2], 32783)->enabled);
    EXPECT_FALSE(FindEntry(viewMenus[2], CViduvudaView::kSave)->enabled);
    // New view works while maximized too, and it closes both graphs, the hidden one included.
    EXPECT_EQ(view->Model().Count(), 0) << "new view";

    // Without a session there is no menu.
    state = 0;
    // No menu is recorded, so the count stays at three.
    view->ShowViewContextMenu(QPoint(10, 10));
    EXPECT_EQ(viewMenus.size(), 3u);
    state = 1;

    // F1: the single selected graph's help, otherwise the view's; the help tool button likewise.
    view->OnCommand(32785);
    // The newest graph is selected alone, so the first F1 asks for the duty cycle graph's topic.
    view->OnCommand(32784);
    QTest::keyClick(view.get(), Qt::Key_F1);
    view->OnCommand(CGraphView::kSelectAll);
    QTest::keyClick(view.get(), Qt::Key_F1);
    viewMenuAnswer = ViewMenuPlan::kHelp;
    view->ShowViewContextMenu(QPoint(10, 10));
    view->ShowGraphHelp(view->Model().Graphs()[0]);
    // In order: F1 on the duty cycle graph, F1 with both selected, the menu's help entry, and the
    // help of the spectrogram at index 0.
    EXPECT_EQ(helpTopics, (std::vector<int>{14, 43, 43, 13}));
}

TEST_F(ViewsTest, GraphContextMenuAndExportOfTheSelectedGraphs) {
    // Filled before the graphs are added, so the spectrogram has rows under the click.
    for (int k = 0; k < 20; ++k)
        env.history.push_back(Spectrum(-95.f, 300, 340, -50.f));
    auto view = MakeView();
    view->OnCommand(32783);
    view->OnCommand(32785);
    view->OnCommand(32784);
    view->RelayoutNow();
    QApplication::processEvents();
    const auto g = view->Model().Graphs();
    auto* spec = dynamic_cast<CPlotWndSpec*>(g[1]);
    ASSERT_NE(spec, nullptr);

    // A right click on the waterfall over channel 1 (alone at 2403 MHz), ten rows above the newest one.
    const QRect plot = spec->Info().Data().geometry();
    const double start = static_cast<double>(spec->GetSettings().GetStartFreq());
    const double stop = static_cast<double>(spec->GetSettings().GetStopFreq());
    // Scales the frequency linearly onto the plot's width. Floating point is used up to the final
    // cast, because the frequencies exceed the range of a 32-bit integer.
    const int x = plot.left() + static_cast<int>((2403e6 - start) * plot.width() / (stop - start));
    const QPoint at(x, plot.top() + plot.height() - 10);
    env.offersTimes = true;
    // Lies earlier than the time picked below, so the replay entry can be enabled.
    env.reference = env.now - 60;
    env.menuAnswer = plots::GraphMenuPlan::kReplayFrom;
    QTest::mousePress(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_EQ(env.menus.size(), 1u);
    // The spectrogram's own plot area handles the press, which must not reach the canvas behind
    // it.
    EXPECT_TRUE(viewMenus.empty()) << "the press on a graph is not the view's";
    // The right press selects the graph alone; before it the newest graph was selected.
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{spec}));
    const plots::MenuEntry* channel = FindEntry(env.menus[0], plots::GraphMenuPlan::kChannelInList);
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(channel->text.find(L"Channel 1"), std::wstring::npos);
    const plots::MenuEntry* replay = FindEntry(env.menus[0], plots::GraphMenuPlan::kReplayFrom);
    ASSERT_TRUE(replay && replay->enabled);
    ASSERT_EQ(env.replays.size(), 1u);
    // The point is ten pixels above the plot's lower edge, which gives ten seconds before the
    // current time. The sweeps' own stamps start later than that, so the time is not taken from
    // them.
    EXPECT_EQ(env.replays[0], env.now - 10);

    // Outside replay times no time is offered; the channel goes to the channels view.
    env.offersTimes = false;
    env.menuAnswer = plots::GraphMenuPlan::kChannelInList;
    QTest::mousePress(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_EQ(env.menus.size(), 2u);
    // The entry is left out altogether here, not merely disabled.
    EXPECT_EQ(FindEntry(env.menus[1], plots::GraphMenuPlan::kReplayFrom), nullptr);
    ASSERT_EQ(env.channelsShown.size(), 1u);
    // The channel goes to the view with command number 32810.
    EXPECT_EQ(env.channelsShown[0], std::make_pair(32810, std::wstring(L"Channel 1")));

    // A release away from the press shows no menu.
    QTest::mousePress(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(&spec->Info(), Qt::RightButton, Qt::NoModifier, at + QPoint(5, 0));
    // Five pixels between press and release count as a drag, and no third menu is recorded.
    EXPECT_EQ(env.menus.size(), 2u);

    // The graph's own export, then the view's export of the selection in list order.
    env.menuAnswer = plots::GraphMenuPlan::kExport;
    QTest::mousePress(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(&spec->Info(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_EQ(env.exports.size(), 1u);
    // No sweep arrives in between, so a second export gives the same text.
    EXPECT_EQ(env.exports[0], spec->ExportGraph());
    // Selected in reverse order, to show that the export follows the list and not the clicks.
    view->Select(g[2], true);
    view->Select(g[0], false);
    ASSERT_TRUE(view->OnCommand(CGraphView::kExport));
    ASSERT_EQ(env.exports.size(), 2u);
    // The texts are joined into a single export and not saved one by one.
    EXPECT_EQ(env.exports[1], g[0]->ExportGraph() + g[2]->ExportGraph());
    view->DeselectAll();
    EXPECT_FALSE(view->OnCommand(CGraphView::kExport)) << "nothing selected";
}

TEST_F(ViewsTest, AdjustedLoadsGiveOneNoticeAndShortcutsLoadTheirTarget) {
    // Graphs of a band that is not monitored, loaded twice within half a second: one notice.
    std::ofstream(console.root() / "away.svc")
        << "<?xml version=\"1.0\"?><ViduvudaViewSettings><OpenPlots>"
           "<SweptSpectogramSettings><BandId>NotHere</BandId></SweptSpectogramSettings>"
           "<RealTimeFFTGraphSettings><BandId>NotHere</BandId></RealTimeFFTGraphSettings>"
           "</OpenPlots></ViduvudaViewSettings>";
    // Both graphs in the file name a band the environment does not know, so each has to be
    // adjusted on loading.
    auto view = MakeView();
    ASSERT_TRUE(view->LoadViewFile(Path("away.svc")));
    // The second load falls within the delay of the first and joins its notice.
    ASSERT_TRUE(view->LoadViewFile(Path("away.svc")));
    EXPECT_TRUE(view->IsAdjustNoticePending());
    EXPECT_TRUE(asked.empty()) << "not before the half second";
    ASSERT_TRUE(ProcessUntil([&] { return !view->IsAdjustNoticePending(); }, kWait));
    // Two loads of two graphs each lead to a single question.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kAdjustNotice}));

    // A slave connection is not told.
    bool slave = true;
    // Captures the local by reference, and the view asks at the time of the notice.
    context.isSlave = [&] { return slave; };
    view->LoadViewFile(Path("away.svc"));
    ASSERT_TRUE(ProcessUntil([&] { return !view->IsAdjustNoticePending(); }, kWait));
    // Still the one question from before: the notice ended without being shown.
    EXPECT_EQ(asked.size(), 1u);

    // A shortcut to a view file loads the file it names.
    auto source = MakeView();
    source->OnCommand(32785);
    const std::wstring file = Path("target.svc"), link = Path("link.svc");
    ASSERT_TRUE(source->SaveViewFile(file, false));
    // Results below zero mean failure, as is usual for this kind of status code.
    ASSERT_GE(createShortcut(file, link, L"target"), 0);
    auto other = MakeView();
    // The view is given the link's path and follows it to the file.
    ASSERT_TRUE(other->LoadViewFile(link));
    ASSERT_EQ(other->Model().Count(), 1);
    EXPECT_NE(dynamic_cast<CPlotWndSpec*>(other->Model().Graphs()[0]), nullptr);

    // A shortcut to a view file that is gone says so (1050) and loads nothing, with no second message.
    const std::wstring gone = Path("gone.svc"), goneLink = Path("gone-link.svc");
    // The target is never written, so the link is valid and points to nothing.
    ASSERT_GE(createShortcut(gone, goneLink, L"gone"), 0);
    // Both records are cleared, so that the checks below see this load alone.
    console.messages.boxes.clear();
    told.clear();
    auto third = MakeView();
    EXPECT_FALSE(third->LoadViewFile(goneLink));
    EXPECT_EQ(third->Model().Count(), 0);
    // The message comes from following the shortcut and uses the console's message box, not the
    // view's callback. The empty told list shows that the view does not report the same failure
    // again.
    ASSERT_EQ(console.messages.boxes.size(), 1u);
    EXPECT_EQ(console.messages.boxes[0].text, LoadResString(res::kIdsShortcutTargetMissing));
    EXPECT_TRUE(told.empty());
}

TEST_F(ViewsTest, DraggingNearAnEdgeScrollsTheViewUntilItCannot) {
    auto view = MakeView();
    // Made small before the graphs are added, so nine cells of minimum size cannot fit.
    view->resize(500, 360);
    for (int i = 0; i < 9; ++i)
        view->OnCommand(32783);
    view->RelayoutNow();
    QApplication::processEvents();
    QScrollBar* vertical = view->ScrollArea()->verticalScrollBar();
    ASSERT_GT(vertical->maximum(), 0) << "the grid is taller than the view";
    ASSERT_EQ(vertical->value(), 0);
    const auto g = view->Model().Graphs();
    view->Select(g[0], true);
    ASSERT_TRUE(view->BeginDrag(g[0], false));
    QWidget* viewport = view->ScrollArea()->viewport();
    // Three pixels above the lower edge, within the ten-pixel scroll zone.
    const QPoint nearBottom = viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() - 3));
    view->DragMove(nearBottom);
    // The move starts the scrolling, and the position then changes tick by tick through the event
    // queue, even if the pointer rests.
    EXPECT_TRUE(view->IsEdgeScrolling());
    ASSERT_TRUE(ProcessUntil([&] { return vertical->value() > 0; }, kWait));
    // Scrolling began at 0 and has not reached the end, so no step was cut short.
    EXPECT_EQ(vertical->value() % EdgeScroll::kStep, 0) << "whole steps";
    // Close to the end, the next tick reaches it and the scrolling stops.
    vertical->setValue(vertical->maximum() - 3);
    // The remaining three pixels are less than one step. The tick is cut to the maximum, and with
    // no way left to go the scrolling ends by itself.
    ASSERT_TRUE(ProcessUntil([&] { return !view->IsEdgeScrolling(); }, kWait)) << "stops at the end";
    EXPECT_EQ(vertical->value(), vertical->maximum());

    // Near the top it scrolls back; in the middle it stops; ending the drag stops it too.
    view->DragMove(viewport->mapToGlobal(QPoint(viewport->width() / 2, 2)));
    EXPECT_TRUE(view->IsEdgeScrolling());
    // The middle lies in no scroll zone, so a move there stops the scrolling although the drag
    // goes on.
    view->DragMove(viewport->mapToGlobal(viewport->rect().center()));
    EXPECT_FALSE(view->IsEdgeScrolling());
    view->DragMove(viewport->mapToGlobal(QPoint(viewport->width() / 2, 2)));
    // Called while scrolling is active again, since a timer left running would move the view after
    // the drag.
    view->CancelDrag();
    EXPECT_FALSE(view->IsEdgeScrolling());
}

} // namespace
} // namespace views

namespace views {
namespace {

// Sends the clicks to the widget that would really receive them, for each plot kind, after filling
// the view from its own menu.
TEST_F(ViewsTest, ARealRightClickOnEachPlotKindOpensTheGraphMenuAndTheViewMenuAddsGraphs) {
    auto view = MakeView();
    // The View menu's add-graph entries come from the view; each adds its kind.
    QMenu add;
    view->FillAddGraphMenu(add);
    std::vector<int> commands;
    // Each action carries its command number as data.
    for (QAction* a : add.actions()) commands.push_back(a->data().toInt());
    // Every kind of the table: the five plots, then the seven statistics charts.
    EXPECT_EQ(commands, (std::vector<int>{32783, 32784, 32785, 32788, 32787, 32799, 32798, 32796, 32797, 32795,
                                          32800, 32801}));
    for (QAction* a : add.actions()) {
        EXPECT_TRUE(a->isEnabled()) << a->data().toInt();
        EXPECT_FALSE(a->text().isEmpty()) << a->data().toInt();
        // Triggers the five plots and leaves out the charts, whose numbers start at 32795. One of
        // each software plot stays within the limits.
        if (a->data().toInt() < 32795) a->trigger();
    }
    ASSERT_EQ(view->Model().Count(), 5);
    view->RelayoutNow();
    QApplication::processEvents();

    for (CGraphWnd* g : view->Model().Graphs()) {
        SCOPED_TRACE(g->metaObject()->className());
        // The plot area is found by its object name, which is its item number written in decimal.
        auto* plot = g->findChild<QWidget*>(QString::number(plots::item::kPlot));
        ASSERT_NE(plot, nullptr);
        const QPoint centre = plot->rect().center();
        // The widget the user's click lands on (the spectrogram's rows sit inside its plot area).
        QWidget* target = plot->childAt(centre) ? plot->childAt(centre) : plot;
        // The same point in the coordinates of the widget that receives the click.
        const QPoint at = target->mapFrom(plot, centre);
        const std::size_t before = env.menus.size();
        QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, at);
        // Exactly one menu for each click: a child that passed the event on to its parent as well
        // would open two.
        ASSERT_EQ(env.menus.size(), before + 1) << "the graph's menu opened";
        EXPECT_NE(FindEntry(env.menus.back(), plots::GraphMenuPlan::kExport), nullptr);
        EXPECT_TRUE(viewMenus.empty()) << "not the view's menu";
    }
}

TEST_F(ViewsTest, TheAddGraphEntriesFollowTheSessionStateAndTheBandMode) {
    auto view = MakeView();
    // The last four columns state which groups of entries must be enabled.
    struct Case {
        int state, mode;
        bool plots, software, charts, snr;
    };
    // Software plots need a live stream; the signal-to-noise chart a Wi-Fi band; no session, nothing.
    const Case cases[] = {
        {1, 1, true, true, true, true},  {2, 1, true, true, true, true},   {3, 1, true, false, true, true},
        {1, 2, true, true, true, false}, {3, 2, true, false, true, false}, {0, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The view reads both values through its context when the menu is filled, so they must be
        // set first.
        state = c.state;
        mode = c.mode;
        SCOPED_TRACE(testing::Message() << "state " << c.state << " mode " << c.mode);
        // A fresh menu for each case, because filling adds entries.
        QMenu add;
        view->FillAddGraphMenu(add);
        std::map<int, bool> enabled;
        for (QAction* a : add.actions()) enabled[a->data().toInt()] = a->isEnabled();
        // All twelve entries are present even without a session; the state only enables or
        // disables them. It also ensures that the lookups below find real entries and do not
        // create new ones.
        ASSERT_EQ(enabled.size(), 12u);
        for (int command : {32783, 32784, 32785}) EXPECT_EQ(enabled[command], c.plots) << command;
        for (int command : {32787, 32788}) EXPECT_EQ(enabled[command], c.software) << command;
        for (int command = 32795; command <= 32800; ++command) EXPECT_EQ(enabled[command], c.charts) << command;
        // The last chart follows its own rule: it also needs the Wi-Fi band type.
        EXPECT_EQ(enabled[32801], c.snr);
        // The view's direct answer for a command must agree with what the menu shows.
        EXPECT_EQ(view->IsViewCommandEnabled(32801), c.snr);
    }
}

TEST_F(ViewsTest, TheSaveDialogsDefaultViewChoiceIsStoredAndOpensAtTheNextStart) {
    auto view = MakeView();
    ASSERT_TRUE(view->OnCommand(32783));
    ASSERT_TRUE(view->OnCommand(32785));
    // Typed without an extension; the view adds its own before it saves.
    chosen = Path("mine");
    chosenDefault = Path("mine.svc"); // the box ticked
    ASSERT_TRUE(view->OnCommandFile(CViduvudaView::kSave));
    // The first view under Wi-Fi, with the path as the dialog returned it.
    EXPECT_EQ(defaults["0WIFI"], Path("mine.svc"));
    EXPECT_EQ(view->DefaultViewPath(), Path("mine.svc"));

    // The next start of the first view opens it.
    view.reset();
    // Imitates a new start of the program. Without it the next view would be the second one and
    // look up a different default.
    context.nextInstance = 0;
    auto next = MakeView();
    // The default view is not loaded on construction; it has to be asked for.
    next->LoadDefaultView();
    EXPECT_EQ(next->Model().Count(), 2);
    EXPECT_EQ(next->CurrentFile(), Path("mine.svc"));

    // Unticked for the default view's own file: no default any more.
    chosenDefault = std::wstring();
    // The dialog returns an empty default, and the view must store that instead of ignoring it.
    ASSERT_TRUE(next->OnCommandFile(CViduvudaView::kSave));
    EXPECT_EQ(defaults["0WIFI"], L"");
}

TEST(ViewNamesTest, TheDefaultViewBoxFollowsTheFileName) {
    // The extension is added before comparing, so a name typed without it still matches the
    // default view's file.
    EXPECT_TRUE(ViewNames::IsDefaultView(L"/v/a.svc", L"/v/a"));
    EXPECT_TRUE(ViewNames::IsDefaultView(L"/v/a.svc", L"/v/a.svc"));
    EXPECT_FALSE(ViewNames::IsDefaultView(L"/v/a.svc", L"/v/b.svc"));
    // Without a default view nothing matches, not even an empty name.
    EXPECT_FALSE(ViewNames::IsDefaultView(L"", L""));
    // Ticked: the chosen file; unticked: the default stays unless it was the chosen file.
    EXPECT_EQ(ViewNames::DefaultAfterChoice(L"/v/a.svc", L"/v/b", true), L"/v/b.svc");
    // Another file was saved with the box unticked, which says nothing about the existing default.
    EXPECT_EQ(ViewNames::DefaultAfterChoice(L"/v/a.svc", L"/v/b.svc", false), L"/v/a.svc");
    // The chosen name becomes /v/a.svc, which is the default itself, so unticking the box clears
    // it.
    EXPECT_EQ(ViewNames::DefaultAfterChoice(L"/v/a.svc", L"/v/a", false), L"");
}

} // namespace
} // namespace views
