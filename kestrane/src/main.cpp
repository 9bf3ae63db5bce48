// The console program: start-up in order, the splash window, the main window (which connects to
// the chosen sensor through its set-up loop), the event loop, and shut-down in reverse order.
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/CKestraneApp.h"
#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/channels/ConsoleChannels.h"
#include "kestrane/src/devices/ConsoleDevices.h"
#include "kestrane/src/devices/ManagementFeed.h"
#include "kestrane/src/core/DisplayCheck.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CMessageBoxPresenter.h"
#include "kestrane/src/dialogs/CSplashScreen.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/CrashDumpFilter.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/frame/ReplayController.h"
#include "kestrane/src/frame/SignalCloser.h"
#include "kestrane/src/management/ConsoleManagement.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/views/ConsoleViews.h"
#include "platform/power/SleepWatcher.h"

#include <QApplication>
#include <QElapsedTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

constexpr int kSplashMs = 4500;

// While the toolkit opens the display: its fatal message ends the program with one line.
void OnStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    std::fprintf(stderr, "%s\n", common::TextCodec::toUtf8(LoadResString(res::kIdsDisplayNeeded)).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The splash window for its time, unless the user's SkipSplash says otherwise. The event loop
// keeps running meanwhile, so the window paints.
void ShowSplash() {
    std::uint32_t skip = 0;
    if (BConsoleRegEntry_CU().ReadDword("SkipSplash", skip) && skip != 0) return;
    // The console runs the LOCP manager, and before any analysis instance exists LOCP is available.
    CSplashScreen splash(true);
    splash.show();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kSplashMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The main window with the console's views, device windows and management services over the
// session, until the event loop ends. Everything made here is gone when it returns: the
// session, released afterwards, still exists for their observers to leave.
void RunWindows(CKestraneApp& app, QApplication& qt) {
    BSensorStateMachine& session = BSensorStateMachine::Instance();
    CMainFrame::Parts parts;
    parts.session = &session;
    parts.settings = &BLocalSettings::Instance();
    parts.catalogue = &BBCManager::Instance();
    parts.title = app.GetAppTitle();
    parts.app.isOpenFileGiven = [&app] { return app.IsOpenFileGiven(); };
    parts.app.clearOpenFile = [&app] { app.ClearOpenFile(); };
    parts.app.isNsiDebug = [] { return CKestraneApp::IsNsiDebug(); };
    parts.addressGiven = app.IsAddressGiven();
    views::ConsoleViews consoleViews(session, BLocalSettings::Instance(), BBCManager::Instance());
    ConsoleDevices consoleDevices(session, BLocalSettings::Instance(), &BBCManager::Instance());
    ConsoleChannels consoleChannels(session, BLocalSettings::Instance(), &BBCManager::Instance());
    parts.makeView = [&consoleViews, &consoleDevices, &consoleChannels](int command) {
        if (CBaseView* view = consoleDevices.MakeView(command)) return view;
        if (CBaseView* view = consoleChannels.MakeView(command)) return view;
        return consoleViews.MakeView(command);
    };
    parts.makeDevicePane = [&consoleDevices](QWidget* parent) { return consoleDevices.MakePane(parent); };
    auto management = std::make_unique<ConsoleManagement>(session, &BBCManager::Instance(), BLocalSettings::Instance());
    ConsoleManagement* const services = management.get();
    parts.locpStatus = [services]() -> std::optional<int> {
        if (!services->Locp().IsLocpActive(true)) return std::nullopt;
        return services->Locp().GetLinkStatus();
    };
    parts.viewFiles = &consoleViews;
    auto frame = std::make_unique<CMainFrame>(std::move(parts));
    session.SetDispatcher(std::make_shared<FrameDispatcher>(frame.get(), &consoleViews));
    CMainFrame* const mainFrame = frame.get();
    consoleDevices.SetOpenView([mainFrame](int command) { mainFrame->OpenView(command, 0); });
    const auto controlBar = [mainFrame](QWidget* panel, bool show) { mainFrame->ShowViewControlPanel(panel, show); };
    consoleDevices.SetControlBar(controlBar);
    consoleChannels.SetControlBar(controlBar);
    consoleDevices.SetChannelAlert(&ConsoleChannels::DeviceAlert);
    // The management services hear every interferer of the devices view, SNMP first.
    const ManagementFeed feed(
        consoleDevices.Sources(), [services](const SnmpInterferer* r) { services->Traps().OnInterferer(r); },
        [services](const SnmpInterferer* r) { services->Locp().OnInterferingDevice(r); },
        [services](bool running) { services->Traps().OnRunningChanged(running); });
    consoleDevices.SetManagement({[&feed](bool running) { feed.OnRunningChanged(running); },
                                  [&feed](const Interferer& record) { feed.OnInterferer(record); }});
    // The computer's sleep ends the local daemon (it would hold the card across it).
    platform::power::SleepWatcher sleep([mainFrame] { mainFrame->OnSuspend(); });
    if (!sleep.StartOnSystemBus()) {
        logWarn(LogHandle("bv.cons"), L"No system message bus (%ls): the sensor's daemon is not ended when the computer sleeps.",
                sleep.Error().toStdWString().c_str());
    }
    consoleViews.SetFrameHooks({[mainFrame](std::uint32_t hint) { mainFrame->ShowMsgControl(hint); },
                                [mainFrame](int command) { mainFrame->OpenView(command, 0); },
                                [mainFrame] { mainFrame->Replay().UpdateReplaySlider(); },
                                [mainFrame](QWidget* panel) { mainFrame->ShowControlPanel(panel); },
                                [&consoleChannels](int command, int id) { consoleChannels.ShowChannel(command, id); },
                                [&consoleChannels](int id) { return consoleChannels.ChannelHasData(id); },
                                [&consoleDevices](int id, std::uint32_t time, bool byPower) {
                                    return consoleDevices.ChannelActivityText(id, time, byPower);
                                }});
    consoleChannels.SetOpenView([mainFrame](int command) { mainFrame->OpenView(command, 0); });
    consoleChannels.SetChannelDataUpdated([services] { services->Locp().MarkChannelDataUpdated(); });

    std::vector<std::uint8_t> placement;
    if (BConsoleRegEntry_CU().ReadBinary("MainWindowPlacement", placement, 4096) &&
        frame->restoreGeometry(QByteArray(reinterpret_cast<const char*>(placement.data()),
                                          static_cast<qsizetype>(placement.size())))) {
        frame->show();
    } else {
        frame->showMaximized();
    }
    {
        // Ctrl-C, a stop request or a closed terminal closes the window as its close box would,
        // without questions.
        CMainFrame* const window = frame.get();
        const SignalCloser closer([window] {
            window->CloseUnattended();
            QCoreApplication::quit();
        });
        qt.exec();
    }

    // The windows go first, then the management services.
    frame.reset();
    management.reset();
}

} // namespace

int main(int argc, char** argv) {
    CrashDumpFilter::Install("Kestrane");
    std::setlocale(LC_ALL, "");

    CKestraneApp::Options options;
    for (int i = 1; i < argc; ++i) {
        options.arguments.push_back(common::TextCodec::fromUtf8(argv[i]));
    }
    options.createSections = [](BLocalSettings& settings) { ConsoleManagement::CreateSections(settings); };
    // Start-up reports its errors (a bad command line, missing files) before any window exists: they go
    // to the log and standard error.
    CKestraneApp app(std::move(options));
    if (!app.InitInstance()) {
        return app.ExitInstance();
    }
    // Start-up only, for checks of the command line and the settings: no window opens.
    if (const char* startOnly = std::getenv("KESTRANE_START_ONLY"); startOnly && *startOnly == '1') {
        std::printf("Kestrane started: settings loaded.\n");
        return app.ExitInstance();
    }
    if (!DisplayCheck::Available([](const char* name) { return std::getenv(name); })) {
        ShowMessageBox(LoadResString(res::kIdsDisplayNeeded), L"", BUserMessages::kIconError);
        app.ExitInstance();
        return 1;
    }
    // A display named but not there: the toolkit's fatal message becomes the same one line and
    // exit status (not a crash report).
    const QtMessageHandler previous = qInstallMessageHandler(OnStartMessage);
    QApplication qt(argc, argv);
    qInstallMessageHandler(previous);
    CMessageBoxPresenter messageBoxes;
    CrashDumpFilter::SetCaption(common::TextCodec::toUtf8(app.GetCrashCaption()));
    ShowSplash();

    // The windows and the console's parts end before the session is released.
    RunWindows(app, qt);
    return app.ExitInstance();
}
