/*
 * Connects the spectrum views to the session, the settings and the main frame. The constructor
 * fills one ViewContext with callbacks, SetFrameHooks adds the frame's, and MakeView hands that
 * same context to the views it creates. A view is listed here and registered with the session, and
 * leaves both when Qt destroys it. When the session leaves live the listed views keep their
 * graphs, which LoadDefaultView later prefers to the stored default.
 */
#include "kestrane/src/views/ConsoleViews.h"
#include "kestrane/src/views/SessionChartSources.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/views/CViduvudaView.h"

#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/views/CViduvudaViewFileDlg.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace views {
namespace {

constexpr std::size_t kFolderValueBytes = 520;

} // namespace

ConsoleViews::ConsoleViews(BSensorStateMachine& session, BLocalSettings& settings, BBCManager& catalogue)
    : session_(session), bands_(catalogue)
{
    // bands_ and context_ are declared before env_, so they already exist here and are destroyed
    // after it. context_.env is only a plain pointer to what env_ owns.
    env_ = std::make_unique<SessionGraphEnvironment>(session, settings, &bands_, context_.limits);
    env_->SetChartSources(std::make_unique<SessionChartSources>(session, settings, catalogue));
    context_.env = env_.get();
    context_.sessionState = [&session] { return session.GetState(); };
    context_.bandMode = [&session] { return session.GetBandMode(); };
    context_.isSlave = [&session] { return session.IsSlave(); };
    context_.ask = [](std::uint32_t id, int buttons) {
        return ShowMessageBox(LoadResString(id), L"", static_cast<unsigned>(buttons));
    };
    context_.tell = [](const std::wstring& text) { ShowMessageBox(text, L"", BUserMessages::kOk); };
    context_.chooseFile = [&session](bool open, const std::wstring& defaultPath, const std::wstring& initial) {
        // The band type's views folder, remembered per user.
        const char* const value = session.GetBandMode() == 2 ? "ViduvudaViewRfidFolder" : "ViduvudaViewWifiFolder";
        const BConsoleRegEntry_CU user;
        std::wstring folder;
        user.ReadString(value, folder, kFolderValueBytes);
        CViduvudaViewFileDlg dialog(open, defaultPath, initial, folder, session.GetState() == 3,
                                    QApplication::activeWindow());
        // Cancelling returns an empty path and the unchanged default, and leaves the remembered
        // folder alone.
        ViewContext::FileChoice choice{L"", defaultPath};
        if (dialog.exec() != QDialog::Accepted || dialog.GetResolvedPath().empty())
            return choice;
        choice.path = dialog.GetResolvedPath();
        choice.defaultPath = dialog.GetDefaultPath();
        const std::wstring chosenFolder = QFileInfo(QString::fromStdWString(choice.path)).absolutePath().toStdWString();
        // The folder is written back only when the chosen file lies in another one than the dialog
        // was given.
        if (chosenFolder != folder)
            user.WriteString(value, chosenFolder);
        return choice;
    };
    context_.defaultView = [&settings](int instance, const char* bandType) {
        return settings.GetDefaultViduvudaView(instance, bandType);
    };
    // The settings are saved at once, so a new default view does not wait for a later save.
    context_.storeDefaultView = [&settings](const std::wstring& path, int instance, const char* bandType) {
        settings.SetDefaultViduvudaView(path, instance, bandType);
        settings.Save();
    };
    // In the user's own data folder: the program's folder is not writable for users here.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(data);
    context_.transferFile = (data + QStringLiteral("/Xfer.xml")).toStdWString();
    context_.tempFolder = QDir::tempPath().toStdWString();
    // Capturing this is possible because the class can be neither copied nor moved, so the pointer
    // stays right for the object's whole life.
    context_.makeGraph = [this](int kind) { return MakeStandardGraph(*env_, kind); };
    context_.hasGraph = HasStandardGraph;
    // Registered last, so that a state change finds the context complete.
    session_.AddCallback(this);
}

ConsoleViews::~ConsoleViews() { session_.RemoveCallback(this); }

// The hooks are split between the view context and the graph environment. A later call replaces
// all of them, and a hook left unset becomes an empty function in its place.
void ConsoleViews::SetFrameHooks(FrameHooks hooks)
{
    context_.showHint = std::move(hooks.showHint);
    context_.showPanel = std::move(hooks.showPanel);
    env_->openView = std::move(hooks.openView);
    env_->replayMoved = std::move(hooks.replayMoved);
    env_->showChannel = std::move(hooks.showChannel);
    env_->channelHasData = std::move(hooks.channelHasData);
    env_->channelActivity = std::move(hooks.channelActivity);
}

// The view is created without a parent and views_ only records its pointer, so its lifetime is in
// the caller's hands. Commands other than the two spectrum slots give null.
CBaseView* ConsoleViews::MakeView(int command)
{
    if (command != 32807 && command != 32808)
        return nullptr;
    auto* view = new CViduvudaView(context_);
    views_.emplace_back(command, view);
    session_.AddCallback(view);
    // Without this, PostChangeState and ViewOf would go on using the pointer of a deleted view.
    QObject::connect(view, &QObject::destroyed, [this, view] {
        session_.RemoveCallback(view);
        std::erase_if(views_, [view](const auto& entry) { return entry.second == view; });
    });
    // A view made when the session is already past state 0 was not registered for the earlier
    // callbacks, so its default view is loaded here.
    if (session_.GetState() != 0)
        view->LoadDefaultView();
    return view;
}

// If a command has more than one view, the one made first is found until it is destroyed.
CViduvudaView* ConsoleViews::ViewOf(int command) const
{
    for (const auto& [c, view] : views_)
        if (c == command)
            return view;
    return nullptr;
}

void ConsoleViews::PostChangeState(int oldState, int newState)
{
    // Leaving live (for a playback, an instant replay or a reconnection): the graphs shown are
    // kept for the return. The first connection's views come with its band mode.
    const bool wasLive = oldState == 1 || oldState == 2;
    // A change from 2 to 3 keeps the graphs; one from 1 to 2 stays within live and keeps nothing.
    if (wasLive && (newState == 0 || newState == 3))
        for (const auto& entry : views_)
            entry.second->KeepLiveGraphs();
}

std::wstring ConsoleViews::SaveViewToTempFile(int viewCommand)
{
    CViduvudaView* view = ViewOf(viewCommand);
    return view ? view->SaveToTempFile() : std::wstring();
}

// A command with no view at the moment is ignored.
void ConsoleViews::LoadDefaultView(int viewCommand)
{
    // Back to live: the graphs the view had there, else its default view.
    if (CViduvudaView* view = ViewOf(viewCommand); view && !view->RestoreLiveGraphs())
        view->LoadDefaultView();
}

// The band change flag is passed on as RestoreFromFile's keepOnBandChange.
void ConsoleViews::RestoreViewFromFile(int viewCommand, const std::wstring& path, bool bandModeChanged)
{
    if (CViduvudaView* view = ViewOf(viewCommand))
        view->RestoreFromFile(path, bandModeChanged);
}

} // namespace views
