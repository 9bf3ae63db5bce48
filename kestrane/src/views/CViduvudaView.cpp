/*
 * Manages the graphs of one view together with its view file, its default file and the mark for
 * unsaved changes. Opening, starting anew and restoring a recording close the present graphs, so
 * the question about saving has to come first. KeepLiveGraphs parks the graphs in a temporary file
 * and RestoreLiveGraphs brings them back; in between, keptShown_ suppresses that question.
 * keepView_ lets a restored view survive the next band mode change.
 */
#include "kestrane/src/views/CViduvudaView.h"

#include "common/TextCodec.h"
#include "kestrane/src/charts/CChartWndDCvCh.h"
#include "kestrane/src/charts/CChartWndDCvT.h"
#include "kestrane/src/charts/CChartWndDevices.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/CChartWndDvT.h"
#include "kestrane/src/charts/CChartWndPvCh.h"
#include "kestrane/src/charts/CChartWndSNR.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/CPlotWndFFTDC.h"
#include "kestrane/src/plots/CPlotWndPvF.h"
#include "kestrane/src/plots/CPlotWndPvT.h"
#include "kestrane/src/plots/CPlotWndRTFFT.h"
#include "kestrane/src/views/CPlotWndSpec.h"
#include "kestrane/src/views/GraphKindRegistry.h"
#include "kestrane/src/views/ViewNames.h"

#include <filesystem>
#include <utility>

#include <unistd.h>

namespace views {
namespace {

constexpr int kYesNo = 4, kYesNoCancel = 3, kAnswerCancel = 2;
constexpr std::uint32_t kTitleString = 32807;

// The menu text of the view's own command (both spectrum views have one) without its mnemonic and
// prompt, so that the tab and the menu name the view alike.
std::wstring BaseTitle(int instance)
{
    std::wstring t = LoadResString(kTitleString + static_cast<std::uint32_t>(instance == 1 ? 1 : 0));
    // Text without a line break is kept whole, since find then returns npos.
    t = t.substr(0, t.find(L'\n'));
    std::erase(t, L'&');
    return t;
}

} // namespace

// Returns a new graph that the caller must take over, or null for an unknown kind.
plots::CGraphWnd* MakeStandardGraph(plots::GraphEnvironment& env, int kind)
{
    switch (kind) {
    case 0: return new plots::CPlotWndRTFFT(env);
    case 1: return new plots::CPlotWndFFTDC(env);
    case 2: return new CPlotWndSpec(env);
    case 3: return new plots::CPlotWndPvT(env);
    case 4: return new plots::CPlotWndPvF(env);
    case 5: return new charts::CChartWndDCvT(env);
    case 6: return new charts::CChartWndDCvCh(env);
    case 7: return new charts::CChartWndDvCh(env);
    case 8: return new charts::CChartWndDvT(env);
    case 9: return new charts::CChartWndDevices(env);
    case 10: return new charts::CChartWndPvCh(env);
    case 11: return new charts::CChartWndSNR(env);
    default: return nullptr;
    }
}

// The registry's count has to agree with the cases above, or a kind would be reported that cannot
// be made.
bool HasStandardGraph(int kind) { return kind >= 0 && kind < GraphKindRegistry::kCount; }

CViduvudaView::CViduvudaView(ViewContext& context, QWidget* parent)
    : CGraphView(context, parent), instance_(context.nextInstance++)
{
    UpdateTitle();
}

// Removes a parked file that RestoreLiveGraphs never took back. The error code form reports a
// failure without throwing, which a destructor must not do.
CViduvudaView::~CViduvudaView()
{
    if (!liveFile_.empty()) {
        std::error_code ec;
        std::filesystem::remove(common::TextCodec::toUtf8(liveFile_), ec);
    }
}

const char* CViduvudaView::BandType() const
{
    // Band mode 1 selects name 0; other modes, or no bandMode callback, select name 1.
    return ViewNames::BandTypeName(context_.bandMode && context_.bandMode() == 1 ? 0 : 1);
}

void CViduvudaView::UpdateTitle()
{
    // A view past the second has no command of its own: the first's text numbered.
    title_ = ViewNames::Title(BaseTitle(instance_), instance_ == 1 ? 0 : instance_, currentFile_);
    setWindowTitle(QString::fromStdWString(title_));
    if (parentWidget())
        parentWidget()->setWindowTitle(QString::fromStdWString(title_));
}

void CViduvudaView::OpenViewFile(const std::wstring& path)
{
    bool loaded = false;
    if (!path.empty()) {
        currentFile_ = path;
        loaded = LoadViewFile(path);
        // Reset after the load, so that building the graphs does not count as an edit.
        modified_ = false;
    }
    // After a failed load the view has no file name, so neither the title nor a later save refers
    // to the file.
    if (path.empty() || !loaded)
        currentFile_.clear();
    UpdateTitle();
}

void CViduvudaView::TakeDefaultPath(const std::wstring& path)
{
    // The default is stored only when the path really changes.
    if (path == defaultPath_)
        return;
    defaultPath_ = path;
    StoreDefaultView();
}

void CViduvudaView::StoreDefaultView()
{
    if (context_.storeDefaultView)
        context_.storeDefaultView(defaultPath_, instance_, BandType());
}

void CViduvudaView::ShowViewHelp()
{
    constexpr int kViewHelpTopic = 43;
    ShowHelp(kViewHelpTopic);
}

bool CViduvudaView::OnViewCommand(int command)
{
    if (command == kOpen || command == kSave || command == kNew)
        return OnCommandFile(command);
    return OnCommand(command);
}

bool CViduvudaView::IsViewCommandEnabled(int command) const
{
    if (command == kOpen || command == kSave || command == kNew)
        return IsFileCommandEnabled(command);
    return IsCommandEnabled(command);
}

bool CViduvudaView::IsFileCommandEnabled(int command) const
{
    const bool session = SessionState() != 0;
    // Saving is also refused while a graph is maximized.
    return command == kSave ? session && !Model().IsMaximized() : session;
}

bool CViduvudaView::OnCommandFile(int command)
{
    if (!IsFileCommandEnabled(command) || !context_.chooseFile)
        return false;
    switch (command) {
    case kOpen: {
        // Cancelling here or in the file choice leaves the graphs as they are, because they are
        // closed only once a path is known.
        if (PromptSaveIfModified(kYesNoCancel) == kAnswerCancel)
            return false;
        const ViewContext::FileChoice choice = context_.chooseFile(true, defaultPath_, L"");
        if (choice.path.empty())
            return false;
        CloseAllGraphs();
        OpenViewFile(ViewNames::WithViewExtension(choice.path));
        TakeDefaultPath(choice.defaultPath);
        return true;
    }
    case kSave: {
        const ViewContext::FileChoice choice = context_.chooseFile(false, defaultPath_, currentFile_);
        if (choice.path.empty())
            return false;
        const std::wstring path = ViewNames::WithViewExtension(choice.path);
        // A failed save keeps the old file name and the unsaved mark.
        if (!SaveViewFile(path, false))
            return false;
        currentFile_ = path;
        modified_ = false;
        UpdateTitle();
        TakeDefaultPath(choice.defaultPath);
        return true;
    }
    case kNew:
        if (PromptSaveIfModified(kYesNoCancel) == kAnswerCancel)
            return false;
        CloseAllGraphs();
        currentFile_.clear();
        modified_ = false;
        UpdateTitle();
        return true;
    default: return false;
    }
}

// Closes the graphs without asking, so a caller that wants the question must put it first. The
// default is looked up by the current band type, which must already be the new one.
void CViduvudaView::LoadDefaultView()
{
    keptShown_ = false;
    CloseAllGraphs();
    modified_ = false;
    defaultPath_ = context_.defaultView ? context_.defaultView(instance_, BandType()) : std::wstring();
    OpenViewFile(defaultPath_);
}

void CViduvudaView::RestoreFromFile(const std::wstring& path, bool keepOnBandChange)
{
    // Graphs kept for the return to live need no question: they come back.
    if (!std::exchange(keptShown_, false))
        PromptSaveIfModified(kYesNo);
    CloseAllGraphs();
    LoadViewFile(path);
    modified_ = false;
    currentFile_ = path;
    // A temporary file written by this view is no file of the user's, so its name is not kept for
    // the title or the next save.
    if (ViewNames::IsOwnTempFile(path, instance_))
        currentFile_.clear();
    UpdateTitle();
    // Used up by the next call of OnBandModeChanged.
    keepView_ = keepOnBandChange;
}

std::wstring CViduvudaView::SaveToTempFile()
{
    const std::filesystem::path folder(common::TextCodec::toUtf8(
        context_.tempFolder.empty() ? common::TextCodec::fromUtf8(std::filesystem::temp_directory_path().string())
                                    : context_.tempFolder));
    const std::wstring path = common::TextCodec::fromUtf8(
        (folder / common::TextCodec::toUtf8(ViewNames::TempFileName(instance_, currentFile_))).string());
    // A view that could not be saved gives the recording no file (the user was told).
    return SaveViewFile(path, false) ? path : std::wstring();
}

void CViduvudaView::KeepLiveGraphs()
{
    const std::filesystem::path folder(common::TextCodec::toUtf8(
        context_.tempFolder.empty() ? common::TextCodec::fromUtf8(std::filesystem::temp_directory_path().string())
                                    : context_.tempFolder));
    // One file per process and view: two consoles of one user share the temporary folder.
    const std::wstring path = common::TextCodec::fromUtf8(
        (folder / ("kestrane-live-" + std::to_string(::getpid()) + "-" + std::to_string(instance_) + ".svc")).string());
    // The state is noted only after the file is written. On failure keptShown_ stays as it was,
    // and a later restore can still ask about saving.
    if (!WriteViewFile(path, false))
        return;
    liveFile_ = path;
    liveCurrentFile_ = currentFile_;
    liveDefaultPath_ = defaultPath_;
    liveModified_ = modified_;
    keptShown_ = true;
}

bool CViduvudaView::RestoreLiveGraphs()
{
    if (liveFile_.empty())
        return false;
    // Emptying the member first makes a second call return false and leaves the destructor nothing
    // to delete.
    const std::wstring path = std::exchange(liveFile_, std::wstring());
    keptShown_ = false;
    CloseAllGraphs();
    LoadViewFile(path);
    std::error_code ec;
    std::filesystem::remove(common::TextCodec::toUtf8(path), ec);
    // Put back after the load, so the view regains its own file name and unsaved mark instead of
    // those of the temporary file.
    currentFile_ = liveCurrentFile_;
    defaultPath_ = liveDefaultPath_;
    modified_ = liveModified_;
    UpdateTitle();
    return true;
}

// Mode 0 only drops keepView_. Any other mode replaces the graphs with the default view, unless
// they came from a restore that asked to keep them.
void CViduvudaView::OnBandModeChanged(int mode)
{
    if (mode != 0 && !keepView_) {
        // The prompt speaks of the band type the graphs were made for.
        if (!keptShown_) {
            // The two swap calls belong together: 1 before the prompt, 0 after it. LoadDefaultView
            // must run after the second, since it reads the band type.
            if (context_.swapBandModes)
                context_.swapBandModes(1);
            PromptSaveIfModified(kYesNo);
            if (context_.swapBandModes)
                context_.swapBandModes(0);
        }
        CloseAllGraphs();
        modified_ = false;
        LoadDefaultView();
    }
    keepView_ = false;
}

void CViduvudaView::OnRunningChanged(bool running)
{
    for (plots::CGraphWnd* g : Model().Graphs())
        g->OnRunningChanged(running);
    // The control bar is refreshed only on starting, after the graphs have been told.
    if (running)
        UpdateControlBar();
}

void CViduvudaView::PostChangeState(int oldState, int newState)
{
    for (plots::CGraphWnd* g : Model().Graphs())
        g->OnSessionStateChanged(oldState, newState);
}

} // namespace views
