#include "kestrane/src/views/CDragFrame.h"
#include "kestrane/src/views/CPlotWndSpec.h"
#include "kestrane/src/views/CViduvudaView.h"
#include "kestrane/src/views/ClipboardRecord.h"
#include "kestrane/src/views/GraphKindRegistry.h"
#include "kestrane/src/views/ViewStrings.h"

#include "kestrane/src/plots/CPlotWndRTFFT.h"
#include "kestrane/src/plots/tests/PlotTestSupport.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace views {
namespace {

using namespace plots::testing;
using plots::CGraphWnd;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
constexpr std::chrono::seconds kWait{20};

// A real-time FFT buffer with a history of sweeps the test fills.
struct HistoryState {
    std::mutex lock;
    std::vector<std::vector<float>> sweeps; // oldest first
    std::int64_t startHz = 0, stopHz = 0;
    int fftType = -1;
    std::shared_ptr<NotificationCallback> callback;
    bool closed = false;
    int cacheCopies = 0;

    void Push(std::vector<float> v) {
        {
            std::lock_guard<std::mutex> g(lock);
            sweeps.push_back(std::move(v));
        }
        if (callback) {
            callback->status = 3;
            callback->code = 0;
            callback->notify();
        }
    }
};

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

class HistoryBuffer : public RtFftPlotBuffer {
public:
    explicit HistoryBuffer(std::shared_ptr<HistoryState> s) : state_(std::move(s)) {}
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
    int getLatestSweep(SoftSweep& out) override {
        std::lock_guard<std::mutex> g(state_->lock);
        if (state_->sweeps.empty())
            return 0;
        Fill(out, state_->sweeps.back(), static_cast<std::uint32_t>(1700000000 + state_->sweeps.size()));
        return static_cast<int>(out.getCount());
    }
    int shareLatestSweep(FftSweep&) override { return 0; }
    int getRecentSweeps(FftSweepCache& cache) override {
        std::lock_guard<std::mutex> g(state_->lock);
        ++state_->cacheCopies;
        const std::size_t n = std::min(cache.size(), state_->sweeps.size());
        const std::size_t first = state_->sweeps.size() - n;
        for (std::size_t k = 0; k < n; ++k)
            Fill(*cache[k], state_->sweeps[first + k], static_cast<std::uint32_t>(1700000001 + first + k));
        return static_cast<int>(n);
    }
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
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t band, std::int64_t start, std::int64_t stop, int type,
                                           std::shared_ptr<NotificationCallback> callback) override {
        auto s = std::make_shared<HistoryState>();
        s->startHz = start, s->stopHz = stop, s->fftType = type, s->callback = std::move(callback);
        s->sweeps = history;
        (void)band;
        streams.push_back(s);
        return refuse ? nullptr : new HistoryBuffer(s);
    }
    std::vector<std::vector<float>> history;
    std::vector<std::shared_ptr<HistoryState>> streams;
};

// 535 points of 2.4 GHz at -95 dBm with a raised block (a steady sender) between two bins.
std::vector<float> Spectrum(float floor, int from, int to, float level) {
    std::vector<float> v(535, floor);
    for (int i = from; i <= to; ++i)
        v[static_cast<std::size_t>(i)] = level;
    return v;
}

QColor PixelColour(std::uint32_t pixel) { return QColor::fromRgb(pixel); }

class SpectrogramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }
    ConsoleEnvironment console;
    HistoryEnvironment env;
};

TEST_F(SpectrogramTest, FirstUpdateBringsTheBufferedHistoryAndFitsTheColourRange) {
    for (int k = 0; k < 30; ++k)
        env.history.push_back(Spectrum(-95.f, 300, 340, -50.f));
    CPlotWndSpec w(env);
    w.Create();
    w.resize(820, 520);
    w.show();
    ASSERT_EQ(w.ExecuteCommand(plots::cmd::kRestartAll, 0), 1);
    ASSERT_EQ(env.streams.size(), 1u);
    EXPECT_EQ(env.streams[0]->fftType, 2) << "trace type 1 without HD";
    EXPECT_EQ(env.streams[0]->startHz, w.GetSettings().GetStartFreq() - w.GetSettings().GetRBW() / 2);
    EXPECT_TRUE(w.IsPrimed());
    EXPECT_EQ(env.streams[0]->cacheCopies, 1) << "one copy of the whole history";
    EXPECT_EQ(w.Info().RowCount(), 30);
    // -95.5 .. -50 -> levels -94 and -49 (x + 0.5 truncated).
    EXPECT_EQ(w.GetSettings().GetVScale(), -94);
    EXPECT_EQ(w.GetSettings().GetRefLevel(), -49);
    EXPECT_EQ(w.Info().Bottom(), -94);
    EXPECT_NE(std::find(env.panelItems.begin(), env.panelItems.end(), 208), env.panelItems.end());

    // Later sweeps add one row each.
    env.streams[0]->Push(Spectrum(-95.f, 100, 120, -70.f));
    ASSERT_TRUE(ProcessUntil([&] { return w.Info().RowCount() == 31; }, kWait));
    EXPECT_EQ(env.streams[0]->cacheCopies, 1);

    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    SaveScreen(image, "views_spectrogram_fake");
    // The sender's columns carry the colour of its level, a quiet column the floor's, in every row.
    const QPoint origin = w.Info().Data().mapTo(&w, QPoint(0, 0));
    const int width = w.Info().Data().width(), height = w.Info().Data().height();
    const WaterfallColours& colours = w.Info().Data().Rows().Colours();
    const int sender = origin.x() + width * 320 / 535, quiet = origin.x() + width * 30 / 535;
    for (int y = height - 31; y < height - 1; ++y) { // the thirty rows of the history
        EXPECT_TRUE(Near(image.pixelColor(sender, origin.y() + y), PixelColour(colours.Pixel(-50.f)), 8)) << y;
        EXPECT_TRUE(Near(image.pixelColor(quiet, origin.y() + y), PixelColour(colours.Pixel(-95.f)), 8)) << y;
    }
    EXPECT_TRUE(Near(image.pixelColor(origin.x() + width * 110 / 535, origin.y() + height - 1),
                     PixelColour(colours.Pixel(-70.f)), 8))
        << "the newest row at the bottom";
    EXPECT_TRUE(Near(image.pixelColor(origin.x() + width / 2, origin.y() + 2), QColor(0, 0, 0)))
        << "background above the rows";

    // Pause keeps the picture; resuming empties it and rebuilds it from the library's history.
    w.ExecuteCommand(plots::cmd::kPause, 0);
    EXPECT_TRUE(env.streams[0]->closed);
    EXPECT_EQ(w.Info().RowCount(), 31);
    w.ExecuteCommand(plots::cmd::kPause, 0);
    ASSERT_EQ(env.streams.size(), 2u);
    EXPECT_EQ(w.Info().RowCount(), 30) << "the new stream's history";
    EXPECT_EQ(w.GetSettings().GetVScale(), -94) << "same band: the range is kept";

    // Text export: the two level lines and a column per shown row.
    const std::wstring text = w.ExportGraph();
    EXPECT_NE(text.find(L"Top level,-49 dBm"), std::wstring::npos) << common::TextCodec::toUtf8(text.substr(0, 300));
    EXPECT_NE(text.find(L"Sweep 0,Sweep -1"), std::wstring::npos);
}

TEST_F(SpectrogramTest, TraceTypeTwoAsksForDutyCycleAndAnUnmonitoredBandShowsNothing) {
    CPlotWndSpec w(env);
    w.Create();
    w.GetSettings().GetTraceSettings(0)->SetTraceType(2);
    w.ExecuteCommand(plots::cmd::kRestartRow, 0);
    ASSERT_EQ(env.streams.size(), 1u);
    EXPECT_EQ(env.streams[0]->fftType, 1);
    EXPECT_EQ(w.GetTraceName(0), L"Duty cycle");
    EXPECT_NE(w.Info().BottomLabel().find(L"%"), std::wstring::npos) << "levels in percent";

    env.refuse = true;
    w.ExecuteCommand(plots::cmd::kRestartAll, 0);
    EXPECT_EQ(w.Stream(), nullptr);
    EXPECT_EQ(w.Info().RowCount(), 0);
    EXPECT_FALSE(w.HasExportData());
}

// ---- the spectrum view ----

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        context.env = &env;
        context.sessionState = [this] { return state; };
        context.bandMode = [this] { return mode; };
        context.ask = [this](std::uint32_t id, int) {
            asked.push_back(id);
            return answer;
        };
        context.tell = [this](const std::wstring& t) { told.push_back(t); };
        context.chooseFile = [this](bool, const std::wstring&, const std::wstring&) { return chosen; };
        context.defaultView = [this](int instance, const char* type) {
            return defaults[std::to_string(instance) + type];
        };
        context.transferFile = Path("Xfer.xml");
        context.tempFolder = Path("");
        context.makeGraph = [this](int kind) { return MakeStandardGraph(env, kind); };
    }
    std::wstring Path(const std::string& name) const {
        return common::TextCodec::fromUtf8((console.root() / name).string());
    }
    static std::string Read(const std::wstring& path) {
        std::ifstream in(common::TextCodec::toUtf8(path), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<CViduvudaView> MakeView() {
        auto v = std::make_unique<CViduvudaView>(context);
        v->resize(1100, 800);
        v->show();
        return v;
    }

    ConsoleEnvironment console;
    HistoryEnvironment env;
    ViewContext context;
    int state = 1, mode = 1, answer = 7;
    std::vector<std::uint32_t> asked;
    std::vector<std::wstring> told;
    std::wstring chosen;
    std::map<std::string, std::wstring> defaults;
};

TEST_F(ViewsTest, NineGraphsInTheGridAndTheTenthIsRefused) {
    auto view = MakeView();
    const int commands[] = {32783, 32784, 32785, 32783, 32784, 32785, 32783, 32784, 32785};
    for (int c : commands)
        ASSERT_TRUE(view->OnCommand(c)) << c;
    EXPECT_EQ(view->Model().Count(), 9);
    EXPECT_FALSE(view->OnCommand(32783));
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kNineGraphs}));
    EXPECT_FALSE(view->OnCommand(32788)) << "no power-vs-time plot in this console";
    EXPECT_TRUE(view->IsModified());
    // The newest graph is the selection; the grid is 3 x 3.
    const auto& graphs = view->Model().Graphs();
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{graphs.back()}));
    EXPECT_EQ(graphs[4]->geometry().center().x() > graphs[3]->geometry().right(), true);
    EXPECT_GT(graphs[6]->geometry().top(), graphs[3]->geometry().bottom());

    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    SaveScreen(image, "views_nine_graphs");
    // Gaps between graphs show the view's background; the selected one's frame its theme colour.
    const QPoint gap = graphs[0]->geometry().bottomRight() + QPoint(5, 5);
    EXPECT_TRUE(Near(image.pixelColor(gap), view->Canvas()->palette().color(QPalette::Window), 4));
    const QPoint frame = graphs.back()->geometry().topLeft() + QPoint(3, graphs.back()->height() / 2);
    EXPECT_TRUE(Near(image.pixelColor(frame), QColour(env.ThemeColor(true)), 8));
}

TEST_F(ViewsTest, ViewFileRoundTripsByteForByteAndLoadsAtMostNineGraphs) {
    auto view = MakeView();
    for (int c : {32785, 32783, 32787, 32784})
        ASSERT_TRUE(view->OnCommand(c));
    view->Model().Graphs()[0]->GetSettings().SetRefLevel(-20);
    const std::wstring first = Path("first.svc"), second = Path("second.svc");
    ASSERT_TRUE(view->SaveViewFile(first, false));

    auto other = MakeView();
    ASSERT_TRUE(other->LoadViewFile(first));
    ASSERT_EQ(other->Model().Count(), 4);
    EXPECT_EQ(other->Model().Graphs()[0]->GetSettings().GetRefLevel(), -20);
    EXPECT_EQ(other->Model().Selection(), (std::vector<CGraphWnd*>{other->Model().Graphs()[0]}));
    ASSERT_TRUE(other->SaveViewFile(second, false));
    const std::string bytes = Read(first);
    EXPECT_EQ(bytes, Read(second));
    EXPECT_NE(bytes.find("<ViduvudaViewSettings>"), std::string::npos);
    EXPECT_NE(bytes.find("<OpenPlots>"), std::string::npos);
    EXPECT_NE(bytes.find("<SweptSpectogramSettings>"), std::string::npos);
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const std::string command = "xmllint --noout '" + common::TextCodec::toUtf8(first) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Twelve graph elements (and one no kind takes): nine graphs, one message.
    std::string twelve = "<?xml version=\"1.0\"?><ViduvudaViewSettings><OpenPlots><Foreign/>";
    for (int i = 0; i < 12; ++i)
        twelve += "<RealTimeFFTGraphSettings/>";
    twelve += "</OpenPlots></ViduvudaViewSettings>";
    std::ofstream(console.root() / "twelve.svc") << twelve;
    auto full = MakeView();
    EXPECT_TRUE(full->LoadViewFile(Path("twelve.svc")));
    EXPECT_EQ(full->Model().Count(), 9);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), ids::kNineGraphs), 1);
    EXPECT_TRUE(full->Model().Selection().empty()) << "the first child was skipped";
    // A view holding eight graphs takes exactly one more.
    asked.clear();
    auto eight = MakeView();
    for (int i = 0; i < 8; ++i)
        eight->OnCommand(32783);
    eight->LoadViewFile(first);
    EXPECT_EQ(eight->Model().Count(), 9);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kNineGraphs}));

    // A damaged file: told why, nothing added.
    std::ofstream(console.root() / "bad.svc") << "<ViduvudaViewSettings><OpenPlots><RealTimeFFT";
    auto bad = MakeView();
    EXPECT_FALSE(bad->LoadViewFile(Path("bad.svc")));
    EXPECT_EQ(bad->Model().Count(), 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(L"bad.svc"), std::wstring::npos);
}

TEST_F(ViewsTest, CopyAndPasteThroughTheClipboardRecord) {
    auto from = MakeView();
    for (int c : {32783, 32784, 32785, 32783, 32785})
        from->OnCommand(c);
    const auto g = from->Model().Graphs();
    from->Select(g[1], true);
    from->Select(g[2], false);
    from->Select(g[4], false);
    ASSERT_TRUE(from->OnCommand(CGraphView::kCopy));
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat(ClipboardRecord::kMimeType));
    const QByteArray bytes = mime->data(ClipboardRecord::kMimeType);
    EXPECT_EQ(ClipboardRecord::Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
              L"WIFI=" + context.transferFile);
    const std::string transfer = Read(context.transferFile);
    EXPECT_LT(transfer.find("FFTDutyCycleGraphSettings"), transfer.find("SweptSpectogramSettings"))
        << "view order";
    EXPECT_EQ(transfer.find("RealTimeFFTGraphSettings"), std::string::npos) << "only the selected ones";

    auto to = MakeView();
    to->OnCommand(32783);
    ASSERT_TRUE(to->OnCommand(CGraphView::kPaste));
    EXPECT_EQ(to->Model().Count(), 4);
    EXPECT_TRUE(to->IsModified());
    EXPECT_EQ(to->Model().Graphs()[1]->GetSettings().GetRefLevel(), g[1]->GetSettings().GetRefLevel());

    // Under the other band type nothing is pasted.
    mode = 2;
    EXPECT_TRUE(to->OnCommand(CGraphView::kPaste));
    EXPECT_EQ(to->Model().Count(), 4);
    EXPECT_EQ(asked.back(), ids::kOtherBandType);

    // Cut copies, then closes the selection.
    mode = 1;
    from->Select(g[0], true);
    ASSERT_TRUE(from->OnCommand(CGraphView::kCut));
    EXPECT_EQ(from->Model().Count(), 4);
    EXPECT_EQ(from->Model().Selection(), (std::vector<CGraphWnd*>{g[1]})) << "closing the first selects the next";
}

TEST_F(ViewsTest, MouseSelectsAndDragsReorderOrDuplicateGraphs) {
    auto view = MakeView();
    for (int c : {32783, 32784, 32785})
        view->OnCommand(c);
    view->RelayoutNow();
    QApplication::processEvents();
    const auto g = view->Model().Graphs();
    // A click on a graph's title row selects it alone; Ctrl+click adds another.
    QTest::mouseClick(g[0], Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[0]}));
    EXPECT_TRUE(g[0]->IsSelected());
    QTest::mouseClick(g[2], Qt::LeftButton, Qt::ControlModifier, QPoint(40, 8));
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[0], g[2]}));
    // A click on the background deselects.
    QTest::mouseClick(view->Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(view->Model().Selection().empty());

    // Dragging the wide first graph to the right half of the third puts it after the third.
    view->Select(g[0], true);
    ASSERT_TRUE(view->BeginDrag(g[0], false));
    const QPoint right = g[2]->geometry().center() + QPoint(g[2]->width() / 4, 0);
    view->DragMove(view->Canvas()->mapToGlobal(right));
    ASSERT_TRUE(view->DragFrame()->IsVisible());
    EXPECT_EQ(view->DragFrame()->Target(), 2);
    EXPECT_FALSE(view->DragFrame()->Before());
    QApplication::processEvents();
    SaveScreen(view->grab().toImage(), "views_dragging");
    EXPECT_TRUE(view->DragFrame()->Bar()->isVisible());
    view->EndDrop(false);
    EXPECT_EQ(view->Model().Graphs(), (std::vector<CGraphWnd*>{g[1], g[2], g[0]}));
    EXPECT_FALSE(view->DragFrame()->IsVisible());

    // Copy-dropping before the first makes a duplicate there, selected.
    view->Select(g[2], true);
    view->BeginDrag(g[2], false);
    view->DragMove(view->Canvas()->mapToGlobal(g[1]->geometry().topLeft() + QPoint(5, 5)));
    view->EndDrop(true);
    ASSERT_EQ(view->Model().Count(), 4);
    CGraphWnd* copy = view->Model().Graphs()[0];
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{copy}));
    EXPECT_NE(dynamic_cast<CPlotWndSpec*>(copy), nullptr);

    // Released outside any graph: nothing changes.
    view->Select(g[1], true);
    view->BeginDrag(g[1], false);
    view->DragMove(QPoint(-5000, -5000));
    view->EndDrop(false);
    EXPECT_EQ(view->Model().Graphs()[1], g[1]);
}

TEST_F(ViewsTest, MaximizeRefusalsKeysAndClosing) {
    auto view = MakeView();
    for (int i = 0; i < 5; ++i)
        view->OnCommand(32783);
    const auto g = view->Model().Graphs();
    view->OnCommand(CGraphView::kSelectAll);
    view->ToggleMaximize();
    EXPECT_EQ(asked.back(), ids::kMaximizeTooMany);
    EXPECT_FALSE(view->IsMaximized());
    view->Select(g[1], true);
    view->Select(g[3], false);
    view->ToggleMaximize();
    ASSERT_TRUE(view->IsMaximized());
    view->RelayoutNow();
    EXPECT_EQ(g[0]->x(), GraphGrid::kParked);
    EXPECT_GT(g[1]->width(), 400);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(view->Model().Count(), 5) << "Delete does nothing while maximized";
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->IsMaximized());
    view->Select(g[0], true);
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[4]})) << "wraps to the last";
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(view->Model().Count(), 4);
    EXPECT_EQ(view->Model().Selection(), (std::vector<CGraphWnd*>{g[3]}));
    state = 0;
    EXPECT_FALSE(view->OnCommand(CGraphView::kClose)) << "no session, no closing";
}

TEST_F(ViewsTest, BandModeChangeSwapsToTheSavedViewOfTheNewBandType) {
    auto view = MakeView();
    view->OnCommand(32785);
    view->OnCommand(32783);
    const std::wstring rfid = Path("rfid.svc");
    ASSERT_TRUE(view->SaveViewFile(rfid, false));
    view->CloseAllGraphs();
    view->OnCommand(32784);
    defaults["0RFID"] = rfid;
    answer = 7; // do not save the Wi-Fi graphs
    mode = 2;
    view->OnBandModeChanged(2);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{ids::kSavePrompt}));
    ASSERT_EQ(view->Model().Count(), 2);
    EXPECT_NE(dynamic_cast<CPlotWndSpec*>(view->Model().Graphs()[0]), nullptr);
    EXPECT_EQ(view->CurrentFile(), rfid);
    EXPECT_NE(view->Title().find(L"'rfid'"), std::wstring::npos);
    EXPECT_FALSE(view->IsModified());

    // Restored from a recording with the keep flag: the next band change keeps the graphs once.
    const std::wstring temp = view->SaveToTempFile();
    EXPECT_NE(temp.find(L"rfid.svc"), std::wstring::npos);
    view->CloseAllGraphs();
    const std::wstring unnamed = view->SaveToTempFile();
    EXPECT_NE(unnamed.find(L"__unnamed1__.svc"), std::wstring::npos);
    view->RestoreFromFile(temp, true);
    view->OnBandModeChanged(1);
    EXPECT_EQ(view->Model().Count(), 2);
    EXPECT_FALSE(view->KeepsViewOnBandChange());
    view->RestoreFromFile(unnamed, false);
    EXPECT_TRUE(view->CurrentFile().empty()) << "its own temporary file leaves the view unnamed";

    auto second = MakeView();
    EXPECT_NE(second->Title().find(L"(2)"), std::wstring::npos);
    EXPECT_NE(second->SaveToTempFile().find(L"__unnamed2__.svc"), std::wstring::npos);
}

} // namespace
} // namespace views
