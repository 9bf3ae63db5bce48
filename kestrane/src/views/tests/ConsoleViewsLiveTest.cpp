// The console's spectrum views end to end: the main frame, its two spectrum views and the shipped
// predefined views over the real analysis library and the local daemon on its simulated card.
// Graphs added or opened while the session runs show data; the views keep their graphs across a
// playback and a reconnection.

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/bbc/tests/LiveConsole.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEdit.h"
#include "kestrane/src/frame/CBaseFrame.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/plots/CGraphWndCfx.h"
#include "kestrane/src/plots/CPlotWndPvF.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "kestrane/src/plots/TraceColours.h"
#include "kestrane/src/views/CPlotWndSpec.h"
#include "kestrane/src/views/CViduvudaView.h"
#include "kestrane/src/views/ViewStrings.h"
#include "kestrane/src/options/WifiBandsPageModel.h"
#include "kestrane/src/plots/BandChannelRules.h"
#include "kestrane/src/plots/GraphBands.h"
#include "kestrane/src/views/Waterfall.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "kestrane/src/uiutil/CLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

namespace {

using SM = BSensorStateMachine;
using namespace std::chrono_literals;
using plots::CGraphWnd;

constexpr int kFirstView = 32807, kSecondView = 32808;
// A starved daemon on a busy machine is late by a quarter second a timer; a passing wait ends at
// the first frame with data.
constexpr std::chrono::milliseconds kDataWait = 90s;

template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

// Whether the graph's picture shows data: a chart has pixels of an open row's trace colour inside its
// plot area; a spectrogram has rows that are not all background.
bool showsData(CGraphWnd& g) {
    if (auto* chart = dynamic_cast<plots::CGraphWndCfx*>(&g)) {
        chart->TickUpdateTimer();
        const QImage image = chart->Chart().grab().toImage();
        const QRect plot = chart->Chart().plotArea();
        for (int row = 0; row < g.GetSettings().GetTraceCount(); ++row) {
            if (g.GetTraceStatus(row) != 1) continue;
            const QColor trace = QColor::fromRgb(g.GetTraceColor(row) & 0xFF, (g.GetTraceColor(row) >> 8) & 0xFF,
                                                 (g.GetTraceColor(row) >> 16) & 0xFF);
            for (int y = plot.top(); y <= plot.bottom(); y += 1)
                for (int x = plot.left(); x <= plot.right(); x += 2)
                    if (near(image.pixelColor(x, y), trace)) return true;
        }
        return false;
    }
    if (auto* spec = dynamic_cast<views::CPlotWndSpec*>(&g)) {
        if (spec->Info().RowCount() == 0) return false;
        const QImage image = spec->Info().Data().grab().toImage();
        const int y = image.height() - 1; // the newest row
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(0, 0, 0)) return true;
    }
    return false;
}

// Every text a panel's grid offers: captions, values and list entries.
std::vector<std::wstring> gridTexts(plots::CGraphControl& panel) {
    std::vector<std::wstring> texts;
    std::function<void(const platform::propgrid::PropertyGridItem&)> walk = [&](const platform::propgrid::PropertyGridItem& i) {
        texts.push_back(i.GetCaption());
        texts.push_back(i.GetValue());
        for (const std::wstring& c : i.GetConstraints()) texts.push_back(c);
        for (const auto& child : i.GetChildren()) walk(*child);
    };
    for (const auto& category : panel.Grid().GetCategories()) walk(*category);
    return texts;
}

// The rows of a spectrogram that hold colour other than the background's, newest first, as drawn.
int colouredRows(views::CPlotWndSpec& spec) {
    const QImage image = spec.Info().Data().grab().toImage();
    int rows = 0;
    for (int y = image.height() - 1; y >= 0; --y) {
        int coloured = 0;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(0, 0, 0)) ++coloured;
        if (coloured > image.width() / 2) ++rows;
    }
    return rows;
}

class ConsoleViewsLiveTest : public ::testing::Test {
protected:
    views::CViduvudaView& view(int command) {
        CBaseFrame* f = frame->GetViewFrame(command);
        auto* v = f ? dynamic_cast<views::CViduvudaView*>(f->View()) : nullptr;
        EXPECT_NE(v, nullptr);
        return *v;
    }
    // Every graph of the view shows data within the limit; the picture is kept.
    void expectAllShowData(views::CViduvudaView& v, const char* screen, std::chrono::milliseconds limit = kDataWait) {
        frame->OpenView(v.Instance() == 0 ? kFirstView : kSecondView, 0);
        for (CGraphWnd* g : v.Model().Graphs()) {
            SCOPED_TRACE(g->GetTitle().empty() ? "graph" : common::TextCodec::toUtf8(g->GetTitle()));
            EXPECT_TRUE(eventually([&] { return showsData(*g); }, limit))
                << "legend: " << common::TextCodec::toUtf8(g->ItemText(plots::item::kLegend0));
        }
        QCoreApplication::processEvents();
        platform::testing::SaveScreen(frame->grab().toImage(), screen);
    }
    std::vector<std::string> kinds(views::CViduvudaView& v) {
        std::vector<std::string> names;
        for (CGraphWnd* g : v.Model().Graphs()) names.push_back(g->metaObject()->className());
        return names;
    }

    LiveConsole console;
    BBCTestBed& bed = console.bed();
    ScriptedMessages& messages = console.messages;
    std::unique_ptr<SM>& machine = console.live.machine;
    std::unique_ptr<CMainFrame>& frame = console.frame;
};

TEST_F(ConsoleViewsLiveTest, AFirstStartShowsThePredefinedViewsAndGraphsAddedOrOpenedWhileLiveShowData) {
    // First start with no settings of the user's: the views, then the set-up without its dialog.
    console.Start();
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText());
    views::CViduvudaView& first = view(kFirstView);
    views::CViduvudaView& second = view(kSecondView);
    ASSERT_EQ(first.Model().Count(), 4) << "the predefined Wi-Fi views became the defaults";
    ASSERT_EQ(second.Model().Count(), 2);
    EXPECT_FALSE(first.IsModified());
    expectAllShowData(first, "console_first_start_view1");
    expectAllShowData(second, "console_first_start_view2");

    // Each kind added while the session runs.
    for (int command : {32783, 32784, 32785, 32787}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(second.OnViewCommand(command));
        CGraphWnd* added = second.Model().Graphs().back();
        EXPECT_TRUE(added->IsRunning());
        if (command == 32787) {
            // The power-vs-frequency plot's first sweep within its sweep time.
            EXPECT_TRUE(eventually([&] { return showsData(*added); }, kDataWait))
                << common::TextCodec::toUtf8(added->ItemText(plots::item::kLegend0));
        }
    }
    expectAllShowData(second, "console_graphs_added_live");

    // A saved view opened while live.
    const std::wstring saved = wide(bed.env.root() / "saved.svc");
    ASSERT_TRUE(second.SaveViewFile(saved, false));
    ASSERT_TRUE(second.OnViewCommand(views::CViduvudaView::kNew));
    EXPECT_EQ(second.Model().Count(), 0);
    second.OpenViewFile(saved);
    ASSERT_EQ(second.Model().Count(), 6);
    expectAllShowData(second, "console_view_opened_live");
}

TEST_F(ConsoleViewsLiveTest, ALiveGraphsPanelOffersTheCataloguesChannelGroupsChannelsAndLevelLimits) {
    console.Start();
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText());
    views::CViduvudaView& second = view(kSecondView);
    frame->OpenView(kSecondView, 0);
    ASSERT_TRUE(second.OnViewCommand(32787));
    auto* g = dynamic_cast<plots::CGraphWndCfx*>(second.Model().Graphs().back());
    ASSERT_NE(g, nullptr);
    second.Select(g, true);
    plots::CGraphControl* panel = g->ControlPanel();
    ASSERT_NE(panel, nullptr);
    plots::CGraphSettings& s = g->GetSettings();
    auto item = [&](int id) { return dynamic_cast<CPropGridItem*>(panel->Grid().FindItem(id)); };

    // The band's level limits as the sensor reported them bound the reference level.
    const BBCBand* band = bed.catalogue->FindBandByIdText(s.GetBandId());
    ASSERT_NE(band, nullptr);
    auto* ref = dynamic_cast<CPropGridItemEdit*>(item(plots::panel::kRefLevel));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetMin(), band->GetMinLevelDbm());
    EXPECT_EQ(ref->GetMax(), band->GetMaxLevelDbm());

    // The catalogue's group of the monitored Wi-Fi channels, drawn over the live plot.
    CPropGridItem* group = item(plots::panel::kChannelGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetValue(), L"2.4 GHz");
    EXPECT_FALSE(s.GetChannelIdentifier().empty());
    ASSERT_TRUE(eventually([&] { return showsData(*g); }, kDataWait));
    const auto overlayPixels = [&](const char* screen) {
        QCoreApplication::processEvents();
        const QImage image = g->Chart().grab().toImage();
        platform::testing::SaveScreen(frame->grab().toImage(), screen);
        const auto colour = [&](std::uint32_t c) {
            const std::uint32_t a = g->Env().AdjustPlotColor(c);
            return QColor(a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF);
        };
        const QRect plot = g->Chart().plotArea();
        int n = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x)
                if (image.pixelColor(x, y) == colour(0xFF8000) || image.pixelColor(x, y) == colour(0x80FF80))
                    ++n;
        return n;
    };
    EXPECT_GT(overlayPixels("console_panel_channel_group"), 100) << "the group's channel brackets";

    // Channel mode: a monitored channel of the catalogue, the plot over its range.
    auto* mode = dynamic_cast<CPropGridItemCombo*>(item(plots::panel::kFreqMode));
    ASSERT_NE(mode, nullptr);
    mode->SetCurSel(2);
    mode->OnDlgSelChange(2);
    const std::wstring channelName = item(plots::panel::kBand)->GetValue();
    const BBCChannel* channel = bed.catalogue->FindMonitoredChannelByName(channelName);
    ASSERT_NE(channel, nullptr) << common::TextCodec::toUtf8(channelName);
    EXPECT_EQ(s.GetCenterFreq(), channel->GetRFRange().GetCenterHz());
    EXPECT_EQ(s.GetFreqSpan(), channel->GetRFRange().GetSpanHz());
    EXPECT_TRUE(eventually([&] {
        const double lo = g->Chart().model().axis(platform::chart::AxisId::X).minimum();
        const double hi = g->Chart().model().axis(platform::chart::AxisId::X).maximum();
        return std::abs(hi - lo - static_cast<double>(channel->GetRFRange().GetSpanHz())) < 2e6 && showsData(*g);
    }, kDataWait)) << "the plot shows the channel";
    overlayPixels("console_panel_channel_mode");
}

TEST_F(ConsoleViewsLiveTest, TheViewsKeepTheirGraphsThroughAPlaybackAndAReconnectionAndCloseAsksToSave) {
    console.Start();
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText());
    views::CViduvudaView& first = view(kFirstView);
    views::CViduvudaView& second = view(kSecondView);
    // The user's own arrangement: a graph added to each view (both now unsaved).
    ASSERT_TRUE(first.OnViewCommand(32785));
    ASSERT_TRUE(second.OnViewCommand(32784));
    const auto firstKinds = kinds(first), secondKinds = kinds(second);
    ASSERT_EQ(firstKinds.size(), 5u);
    ASSERT_EQ(secondKinds.size(), 3u);

    // A short recording, played back: the capture's views stand in the views meanwhile.
    const std::wstring capture = wide(bed.env.root() / "short.jrf");
    ASSERT_EQ(machine->StartRecording(capture.c_str(), 0, 0), SM::kOk);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    ASSERT_EQ(machine->BeginPlayback(capture.c_str()), SM::kOk) << common::TextCodec::toUtf8(machine->GetErrorText());
    ASSERT_EQ(machine->GetState(), SM::kPlayback);
    EXPECT_TRUE(messages.boxes.empty()) << "kept graphs need no question";

    // Back to live: the graphs the views had there, still unsaved.
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    ASSERT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(kinds(first), firstKinds);
    EXPECT_EQ(kinds(second), secondKinds);
    EXPECT_TRUE(first.IsModified());
    expectAllShowData(first, "console_back_live_view1");

    // A reconnection keeps them as well.
    ASSERT_EQ(machine->Restart(nullptr), SM::kOk);
    ASSERT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(kinds(first), firstKinds);
    EXPECT_EQ(kinds(second), secondKinds);
    expectAllShowData(second, "console_reconnected_view2");

    // Closing asks to save each unsaved view; Cancel keeps the console open, No closes it.
    messages.boxes.clear();
    messages.answers = {BUserMessages::kIdCancel};
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(views::ids::kSavePrompt));
    EXPECT_TRUE(frame->isVisible());
    messages.answers = {BUserMessages::kIdNo, BUserMessages::kIdNo};
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(messages.boxes.size(), 3u) << "one question for each unsaved view";
}

// A user switches 5 GHz on (the bands page's 5 GHz plan of the region, then the restart that the
// settings ask for): every band list of the console offers the new bands at once, and the swept
// spectrogram fills rows in the 2.4 GHz and the 5 GHz bands, live and in the playback of a capture.
TEST_F(ConsoleViewsLiveTest, WithFiveGigahertzOnEveryBandListOffersItAndTheSpectrogramFillsRowsInBothBands) {
    console.Start();
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText());
    views::CViduvudaView& second = view(kSecondView);
    frame->OpenView(kSecondView, 0);
    // The graphs with band lists: a spectrogram, a power-vs-frequency plot, and the two charts
    // whose panels list the bands.
    for (int command : {32785, 32787, 32798, 32799}) ASSERT_TRUE(second.OnViewCommand(command)) << command;
    std::vector<CGraphWnd*> graphs(second.Model().Graphs().end() - 4, second.Model().Graphs().end());
    auto* spec = dynamic_cast<views::CPlotWndSpec*>(graphs[0]);
    ASSERT_NE(spec, nullptr);
    for (CGraphWnd* g : graphs) ASSERT_NE(g->ControlPanel(), nullptr);

    BBCManager& catalogue = *bed.catalogue;
    WifiBandsPageModel::Entries entries;
    entries.choice = WifiBandsPageModel::FromActivePlans(catalogue.GetActivePlans());
    ASSERT_GE(entries.choice.region, 0);
    ASSERT_FALSE(entries.choice.use5) << "the first start monitors 2.4 GHz only";
    entries.choice.use5 = true;
    ASSERT_TRUE(WifiBandsPageModel::Apply(entries, catalogue).applied);
    ASSERT_EQ(machine->Restart(nullptr), SM::kOk);
    ASSERT_EQ(machine->GetState(), SM::kLive);

    std::vector<plots::GraphBand> fiveGHz;
    for (const plots::GraphBand& b : spec->Env().Bands()->MonitoredBands())
        if (b.startHz >= 4'900'000'000LL) fiveGHz.push_back(b);
    ASSERT_FALSE(fiveGHz.empty()) << "5 GHz bands monitored";
    auto offersEveryBand = [&](CGraphWnd& g) {
        const std::vector<std::wstring> texts = gridTexts(*g.ControlPanel());
        for (const plots::GraphBand& b : spec->Env().Bands()->MonitoredBands()) {
            const std::wstring name = plots::BandChannelRules::ListName(b);
            if (std::find(texts.begin(), texts.end(), name) == texts.end()) return false;
        }
        return true;
    };
    // The charts list channels (the duty-cycle-versus-time chart channels only): a 5 GHz one.
    auto offersFiveGHzChannels = [&](CGraphWnd& g) {
        const std::vector<std::wstring> texts = gridTexts(*g.ControlPanel());
        for (const plots::GraphChannel& c : spec->Env().Bands()->MonitoredChannels())
            if (c.startHz >= fiveGHz.front().startHz && std::find(texts.begin(), texts.end(), c.name) != texts.end())
                return true;
        return false;
    };
    for (CGraphWnd* g : graphs) {
        SCOPED_TRACE(g->metaObject()->className());
        if (QString::fromLatin1(g->metaObject()->className()).startsWith(QStringLiteral("charts::")))
            EXPECT_TRUE(eventually([&] { return offersFiveGHzChannels(*g); }, 10s));
        else
            EXPECT_TRUE(eventually([&] { return offersEveryBand(*g); }, 10s));
    }

    // The spectrogram in each band, chosen from its panel's band list.
    auto fillsRowsIn = [&](const plots::GraphBand& band, const char* screen) {
        SCOPED_TRACE(common::TextCodec::toUtf8(plots::BandChannelRules::ListName(band)));
        second.Select(spec, true);
        auto* list = dynamic_cast<CPropGridItem*>(spec->ControlPanel()->Grid().FindItem(plots::panel::kBand));
        ASSERT_NE(list, nullptr);
        list->OnValueChanged(plots::BandChannelRules::ListName(band)); // picked from the item's list
        EXPECT_EQ(spec->GetSettings().GetBandId(), band.id);
        const bool filled = eventually([&] { return colouredRows(*spec) >= 3; }, kDataWait);
        QCoreApplication::processEvents();
        platform::testing::SaveScreen(frame->grab().toImage(), screen);
        EXPECT_TRUE(filled) << "rows " << spec->Info().RowCount() << ", drawn " << colouredRows(*spec)
                            << ", legend " << common::TextCodec::toUtf8(spec->ItemText(plots::item::kLegend0));
        EXPECT_GE(spec->Info().Data().Rows().StartHz(), band.startHz - band.resBwHz);
        EXPECT_LE(spec->Info().Data().Rows().StopHz(), band.endHz + band.resBwHz);
    };
    const plots::GraphBand band24 = plots::BandChannelRules::EmptyBand(*spec->Env().Bands());
    ASSERT_LT(band24.startHz, 2'500'000'000LL);
    fillsRowsIn(band24, "console_spectrogram_2g4_with_5g");
    fillsRowsIn(fiveGHz.front(), "console_spectrogram_5g_live");

    // A capture of both bands, played back.
    const std::wstring capture = wide(bed.env.root() / "both.jrf");
    ASSERT_EQ(machine->StartRecording(capture.c_str(), 0, 0), SM::kOk);
    std::this_thread::sleep_for(8s);
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    ASSERT_EQ(machine->BeginPlayback(capture.c_str()), SM::kOk) << common::TextCodec::toUtf8(machine->GetErrorText());
    ASSERT_EQ(machine->GetState(), SM::kPlayback);
    views::CViduvudaView& played = view(kSecondView);
    frame->OpenView(kSecondView, 0);
    views::CPlotWndSpec* replayed = nullptr;
    for (CGraphWnd* g : played.Model().Graphs())
        if (auto* s2 = dynamic_cast<views::CPlotWndSpec*>(g)) replayed = s2;
    ASSERT_NE(replayed, nullptr);
    spec = replayed;
    fillsRowsIn(fiveGHz.front(), "console_spectrogram_5g_playback");
    fillsRowsIn(band24, "console_spectrogram_2g4_playback");
}

// What a user sees on a 1280 x 720 screen: the first view with a fifth graph, the panel of the
// selected one. No text is cut without an ellipsis and its whole text as the tooltip.
class ConsoleAtSmallScreenTest : public ::testing::Test {
protected:
    LiveConsole console{LiveConsole::Options{.size = QSize(1280, 720)}};
};

TEST_F(ConsoleAtSmallScreenTest, AFiveGraphViewCutsNoTextWithoutAnEllipsisAndATooltip) {
    console.Start();
    BSensorStateMachine& machine = console.machine();
    ASSERT_EQ(machine.GetState(), SM::kLive) << common::TextCodec::toUtf8(machine.GetErrorText());
    CMainFrame& frame = *console.frame;
    CBaseFrame* f = frame.GetViewFrame(kFirstView);
    auto* first = f ? dynamic_cast<views::CViduvudaView*>(f->View()) : nullptr;
    ASSERT_NE(first, nullptr);
    frame.OpenView(kFirstView, 0);
    ASSERT_TRUE(first->OnViewCommand(32787));
    ASSERT_EQ(first->Model().Count(), 5);
    for (CGraphWnd* g : first->Model().Graphs()) {
        g->SetMarkerMode(1);
        EXPECT_TRUE(eventually([&] { return showsData(*g); }, kDataWait)) << g->metaObject()->className();
    }
    first->Select(first->Model().Graphs().back(), true);
    QCoreApplication::processEvents();
    const QImage screen = frame.grab().toImage();
    platform::testing::SaveScreen(screen, "console_five_graphs_1280x720");
    EXPECT_EQ(screen.size(), QSize(1280, 720));

    int labels = 0, cut = 0;
    for (CGraphWnd* g : first->Model().Graphs()) {
        SCOPED_TRACE(g->metaObject()->className());
        EXPECT_GE(g->width(), 200) << "five graphs share the view";
        for (const CLabel* l : g->findChildren<CLabel*>()) {
            if (!l->isVisibleTo(g) || l->GetText().isEmpty()) continue;
            SCOPED_TRACE(l->GetText().toStdString());
            ++labels;
            EXPECT_TRUE(g->rect().contains(QRect(l->mapTo(g, QPoint()), l->size()))) << "clipped by its graph";
            EXPECT_GT(l->width(), 0);
            if (!l->TextFits()) {
                ++cut;
                EXPECT_EQ(l->toolTip(), l->GetText()) << "a cut label tells its whole text";
            }
        }
    }
    EXPECT_GE(labels, 5 * 10) << "titles, captions, values, legends and markers";
    std::cout << labels << " graph labels, " << cut << " cut with an ellipsis\n";
    // Plain labels elsewhere in the window cannot cut with an ellipsis: their text fits.
    for (const QLabel* l : frame.findChildren<QLabel*>()) {
        if (!l->isVisibleTo(&frame) || l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
        if (Qt::mightBeRichText(l->text())) continue;
        SCOPED_TRACE(l->text().toStdString());
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width());
    }
}

} // namespace
