#include "kestrane/src/views/CViduvudaView.h"

#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/CPlotWndFFTDC.h"
#include "kestrane/src/plots/CPlotWndPvF.h"
#include "kestrane/src/plots/CPlotWndRTFFT.h"
#include "kestrane/src/views/CPlotWndSpec.h"
#include "kestrane/src/views/ViewNames.h"

#include <filesystem>

namespace views {
namespace {

constexpr int kYesNo = 4, kYesNoCancel = 3, kAnswerCancel = 2;
constexpr std::uint32_t kTitleString = 32807;

// The menu text of the view's command without its mnemonic and prompt.
std::wstring BaseTitle()
{
    std::wstring t = LoadResString(kTitleString);
    t = t.substr(0, t.find(L'\n'));
    std::erase(t, L'&');
    return t;
}

} // namespace

plots::CGraphWnd* MakeStandardGraph(plots::GraphEnvironment& env, int kind)
{
    switch (kind) {
    case 0: return new plots::CPlotWndRTFFT(env);
    case 1: return new plots::CPlotWndFFTDC(env);
    case 2: return new CPlotWndSpec(env);
    case 4: return new plots::CPlotWndPvF(env);
    default: return nullptr; // power vs time and the statistics charts are not in this console
    }
}

bool HasStandardGraph(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 4; }

CViduvudaView::CViduvudaView(ViewContext& context, QWidget* parent)
    : CGraphView(context, parent), instance_(context.nextInstance++)
{
    UpdateTitle();
}

CViduvudaView::~CViduvudaView() = default;

const char* CViduvudaView::BandType() const
{
    return ViewNames::BandTypeName(context_.bandMode && context_.bandMode() == 1 ? 0 : 1);
}

void CViduvudaView::UpdateTitle()
{
    title_ = ViewNames::Title(BaseTitle(), instance_, currentFile_);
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
        modified_ = false;
    }
    if (path.empty() || !loaded)
        currentFile_.clear();
    UpdateTitle();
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
    return command == kSave ? session && !Model().IsMaximized() : session;
}

bool CViduvudaView::OnCommandFile(int command)
{
    if (!IsFileCommandEnabled(command) || !context_.chooseFile)
        return false;
    switch (command) {
    case kOpen: {
        if (PromptSaveIfModified(kYesNoCancel) == kAnswerCancel)
            return false;
        const std::wstring path = context_.chooseFile(true, defaultPath_, L"");
        if (path.empty())
            return false;
        CloseAllGraphs();
        OpenViewFile(ViewNames::WithViewExtension(path));
        return true;
    }
    case kSave: {
        const std::wstring chosen = context_.chooseFile(false, defaultPath_, currentFile_);
        if (chosen.empty())
            return false;
        const std::wstring path = ViewNames::WithViewExtension(chosen);
        if (!SaveViewFile(path, false))
            return false;
        currentFile_ = path;
        modified_ = false;
        UpdateTitle();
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

void CViduvudaView::LoadDefaultView()
{
    CloseAllGraphs();
    modified_ = false;
    defaultPath_ = context_.defaultView ? context_.defaultView(instance_, BandType()) : std::wstring();
    OpenViewFile(defaultPath_);
}

void CViduvudaView::RestoreFromFile(const std::wstring& path, bool keepOnBandChange)
{
    PromptSaveIfModified(kYesNo);
    CloseAllGraphs();
    LoadViewFile(path);
    modified_ = false;
    currentFile_ = path;
    if (ViewNames::IsOwnTempFile(path, instance_))
        currentFile_.clear();
    UpdateTitle();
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

void CViduvudaView::OnBandModeChanged(int mode)
{
    if (mode != 0 && !keepView_) {
        // The prompt speaks of the band type the graphs were made for.
        if (context_.swapBandModes)
            context_.swapBandModes(1);
        PromptSaveIfModified(kYesNo);
        if (context_.swapBandModes)
            context_.swapBandModes(0);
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
    if (running)
        UpdateControlBar();
}

} // namespace views
