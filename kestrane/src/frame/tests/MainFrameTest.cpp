// The main window over the scripted library: start-up, the set-up loop, the session's messages,
// the status bar and the replay controls. Each state is rendered under the build's screens folder.

#include "kestrane/src/dialogs/CCapturePropertiesDlg.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/options/CSettings.h"
#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/CSettingsConsole.h"
#include "kestrane/src/frame/CBaseFrame.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/CMsgControl.h"
#include "kestrane/src/frame/CTransSliderCtrl.h"
#include "kestrane/src/frame/CXTPColoredStatusBar.h"
#include "kestrane/src/frame/CXTPControlStaticCustom.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/frame/ReplayController.h"
#include "kestrane/src/session/SessionMessages.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/power/SleepWatcher.h"
#include "platform/power/tests/PrivateBus.h"
#include "platform/resources/ResourceModule.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/testing/QtTestApplication.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"

#include "CaptureFiles.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using SM = BSensorStateMachine;
namespace cmd = res::cmd;
using Pane = StatusBarTexts;

// Runs the real main frame on a session whose library is scripted, with time, dialogs and message
// boxes all in the test's hands. A test changes settings or scripts first, then builds the frame
// with makeFrame, or with startUp to get it connected as well. Timed work happens when the test
// advances the clock, and posted messages are handled when it pumps events. What the frame did is
// then read from its panes, commands and pictures, and from the recorded dialogs, boxes and
// library calls.
class MainFrameTest : public SessionFixture {
protected:
    static constexpr std::uint32_t kStart = 1'600'000'000;
    // The slider counts from the capture's start, so these 600 units become its maximum and a
    // current time of kStart + 240 puts it at 240.
    static constexpr std::uint32_t kEnd = kStart + 600;

    // Without the prompt the first set-up connects with no dialog; a test of the prompt turns it
    // on again before start-up.
    MainFrameTest() { bed.settings->SetPromptAtStartup(false); }
    // The frame was given plain pointers to the session, the settings, the catalogue and the
    // clock, so it must go while they still exist.
    ~MainFrameTest() override { frame.reset(); }

    // Builds and shows the frame but moves no time, so it stays idle with its start-up timers
    // pending. Tests that need an unconnected console stop here.
    void makeFrame() {
        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.app.isOpenFileGiven = [] { return false; };
        parts.app.clearOpenFile = [] {};
        parts.app.isNsiDebug = [] { return false; };
        parts.timers = &clock;
        // Read at this point, so a test that wants its own folder sets it before the frame is
        // made.
        parts.predefinedFolder = predefinedFolder;
        parts.logsFolder = common::TextCodec::fromUtf8((bed.env.root() / "logs").string());
        // Stands in for running a dialog modally, so no test waits for a user. The class name is
        // noted first, whoever answers. If frameDialogs is set it decides alone, and neither the
        // error codes nor the queued answers are touched.
        parts.runDialog = [this](QDialog& dialog) {
            dialogs.push_back(dialog.metaObject()->className());
            if (frameDialogs) return frameDialogs(dialog);
            if (auto* error = qobject_cast<CSensorErrorDlg*>(&dialog)) errorCodes.push_back(error->Code());
            // With nothing queued a dialog counts as cancelled, which also ends a set-up loop that
            // would otherwise ask again.
            if (answers.empty()) return static_cast<int>(QDialog::Rejected);
            // Each answer serves one dialog, in the order they open: with one retry queued, a
            // second dialog is cancelled.
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        frame = std::make_unique<CMainFrame>(parts);
        frame->resize(1100, 700);
        frame->show();
    }
    // The start-up timers: the views open, then the first set-up runs.
    void startUp() {
        makeFrame();
        // The views are open after these 20 ms and the library is still untouched; the next 200
        // bring the connection.
        clock.Advance(20);
        clock.Advance(200);
    }
    void pump() { QCoreApplication::processEvents(); }
    QString pane(std::uint32_t id) const { return frame->StatusBar()->PaneText(id); }
    QString text(std::uint32_t id) const { return QString::fromStdWString(LoadResString(id)); }
    // Pending events are handled first so the picture shows the latest state. The image covers the
    // whole frame, so its pixels can be addressed in the frame's coordinates.
    QImage shot(const char* name) {
        pump();
        const QImage image = frame->grab().toImage();
        platform::testing::SaveScreen(image, name);
        return image;
    }
    // Gives a played file a ten-minute capture. The live session, which has no file name, and the
    // instant replay are left as they are. Call it before the session that should use it begins.
    void scriptPlayback() {
        script = [](FakeOrvex& f, const std::wstring& file) {
            if (file.empty() || file == L"<replay>") return;
            f.hasCaptureInfo = true;
            f.captureInfo.startTime = kStart;
            f.captureInfo.endTime = kEnd;
            f.captureInfo.currentTime = kStart;
            f.captureInfo.sizeKB = 4096;
        };
    }
    // Takes the same road as a notice from the library: the message is queued on the frame and
    // handled in the pump, so its effects are there when this returns. A failed assertion in here
    // leaves this helper, not the calling test.
    void post(std::uint32_t message, std::intptr_t lParam = 0) {
        ASSERT_TRUE(platform::PostWindowMessage(QPointer<QObject>(frame.get()), message, 1, lParam));
        pump();
    }

    // Replaces real timers: a delay passes when Advance is called, so tests can check both sides
    // of a deadline without waiting.
    platform::ManualTimerScheduler clock;
    // Takes the place of message boxes, keeping their texts in boxes and replying from its own
    // answers, which are separate from the dialogs' queue below.
    ScriptedMessages messages;
    std::deque<int> answers;
    std::vector<std::string> dialogs;
    // Filled by the default dialog handling, so it stays empty while frameDialogs is set.
    std::vector<int> errorCodes;
    std::function<int(QDialog&)> frameDialogs; // answers every dialog when set
    std::wstring predefinedFolder;             // empty: the program's (not written by these tests)
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, StartUpOpensTheViewsConnectsWithoutTheDialogAndShowsTheSessionLive) {
    // Slots in use end at 4, so 9 has to be brought back to the last one, command 32811. It is set
    // before the views open because that is when it is used.
    bed.settings->SetDefaultView(9);
    makeFrame();
    EXPECT_EQ(pane(Pane::kModePane), text(res::kIdsModeIdle));
    EXPECT_EQ(pane(Pane::kSensorPane), text(res::kIdsNotRunning));
    EXPECT_EQ(frame->MsgControl()->Text(), text(res::kIdsNotRunning));
    shot("main_frame_idle");

    clock.Advance(20);
    // One window for each of the commands 32807 to 32811; the temporary view's slot has none.
    EXPECT_EQ(frame->Client()->subWindowList().size(), 5);
    auto* active = qobject_cast<CBaseFrame*>(frame->Client()->activeSubWindow());
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->ViewCommand(), 32811) << "a default view past the last slot opens the last slot";
    EXPECT_EQ(library->inits, 0) << "the set-up waits for its own timer";

    clock.Advance(200);
    EXPECT_TRUE(dialogs.empty()) << "no prompt at start-up";
    ASSERT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(pane(Pane::kModePane), text(res::kIdsModeLive));
    EXPECT_EQ(pane(Pane::kSensorPane), text(res::kIdsSensorLocal));
    EXPECT_EQ(pane(Pane::kBandTypePane), text(res::kIdsBandTypeWifi));
    EXPECT_TRUE(pane(Pane::kBandsPane).startsWith(text(res::kIdsBandsPrefix)));
    // The scripted sensor monitors Wi-Fi bands without a Wi-Fi adapter: the warning pane, in red.
    ASSERT_TRUE(frame->StatusBar()->HasPane(Pane::kNicPane));
    EXPECT_EQ(frame->StatusBar()->Pane(Pane::kNicPane)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(frame->StatusBar()->HasPane(Pane::kSlavePane));
    EXPECT_FALSE(frame->StatusBar()->HasPane(Pane::kLocpPane));
    EXPECT_TRUE(frame->Command(cmd::kRecord)->isEnabled());
    EXPECT_FALSE(frame->Command(cmd::kPlay)->isEnabled());
    EXPECT_TRUE(frame->DeviceFinderButton()->isVisible());
    EXPECT_EQ(frame->windowTitle(), "Kestrane");
    const QImage image = shot("main_frame_live");
    // The status bar is drawn along the bottom, the toolbar at the top.
    const QRect bar = frame->StatusBar()->geometry();
    // A loose bound on purpose: the bar's exact place depends on font and style, its being in the
    // lower half does not.
    EXPECT_GT(bar.top(), image.height() / 2);
}

TEST_F(MainFrameTest, TheFirstWifiSessionBringsThePredefinedViewsInAsDefaults) {
    // The test's own predefined views: the build's program folder is not the test's to write.
    const std::filesystem::path predefined = bed.env.root() / "Predefined";
    std::filesystem::create_directories(predefined);
    // Has to come before startUp, which hands the folder to the frame.
    predefinedFolder = common::TextCodec::fromUtf8(predefined.string());
    std::ofstream(predefined / "Overview.1.dsv.wifi") << "<ViduvudaViewSettings><OpenPlots/></ViduvudaViewSettings>\n";
    // A precondition: defaults that were already set would be kept and nothing would be brought
    // in.
    ASSERT_FALSE(bed.settings->IsDefaultViewSet("WIFI"));
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    ASSERT_TRUE(bed.settings->IsDefaultViewSet("WIFI"));
    const std::wstring link = bed.settings->GetDefaultViduvudaView(0, "WIFI");
    // The default is a shortcut in one folder, and the view it points to is a copy in another,
    // under the band type's name. Both drop the source file's ending: Overview.1.dsv.wifi becomes
    // Overview.svc.
    EXPECT_EQ(link, getAppFolder(9) + L"/Overview.svc");
    std::wstring target, description;
    ASSERT_GE(readShortcut(nullptr, link, target, description), 0);
    EXPECT_EQ(target, getAppFolder(2) + L"/SavedViduvudaViews/WIFI/Overview.svc");
    EXPECT_TRUE(std::filesystem::exists(common::TextCodec::toUtf8(target)));
    EXPECT_FALSE(bed.settings->IsDefaultViewSet("RFID"));

    // A band type whose defaults are set keeps them.
    bed.settings->SetDefaultViduvudaView(L"/home/user/mine.svc", 0, "WIFI");
    // Repeats the notice for the same band type; the user's own choice set above must survive it.
    frame->OnBandModeChanged(1);
    EXPECT_EQ(bed.settings->GetDefaultViduvudaView(0, "WIFI"), L"/home/user/mine.svc");

    // A hint of 0 leaves the control pane to the selected graph.
    frame->ShowMsgControl(res::kIdsNotRunning);
    // Asks about visibility within the frame, so the answer does not depend on the frame itself
    // being on screen.
    EXPECT_TRUE(frame->MsgControl()->isVisibleTo(frame.get()));
    frame->ShowMsgControl(0);
    EXPECT_FALSE(frame->MsgControl()->isVisibleTo(frame.get()));
    // ... whose panel stands in the pane until another takes its place; the graph keeps owning it.
    auto first = std::make_unique<QWidget>(), second = std::make_unique<QWidget>();
    frame->ShowControlPanel(first.get());
    EXPECT_EQ(first->parentWidget(), frame->MsgControl()->parentWidget());
    EXPECT_TRUE(first->isVisibleTo(frame.get()));
    frame->ShowControlPanel(second.get());
    // A Qt parent deletes its children, so a panel that leaves the pane must also lose its parent;
    // the graph that owns it would otherwise delete it a second time.
    EXPECT_EQ(first->parentWidget(), nullptr);
    // A widget without a parent becomes a window of its own when visible, so taking it out has to
    // hide it as well.
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisibleTo(frame.get()));
    frame->ShowMsgControl(res::kIdsNotRunning);
    EXPECT_EQ(second->parentWidget(), nullptr) << "a hint takes the panel out";
    EXPECT_FALSE(second->isVisible());
}

TEST_F(MainFrameTest, WithThePromptTheSetUpDialogIsShownAndCancellingItStaysIdle) {
    // Must precede startUp, as the first set-up is what looks at it. No answer is queued, so the
    // dialog is cancelled and the library is never initialised.
    bed.settings->SetPromptAtStartup(true);
    startUp();
    EXPECT_EQ(dialogs, std::vector<std::string>{"CSensorSetupDlg"});
    EXPECT_EQ(machine->GetState(), SM::kIdle);
    EXPECT_EQ(library->inits, 0);
}

TEST_F(MainFrameTest, AFailureNoticeReconnectsWithoutADialogOnlyForItsOwnCodeAndRetriesOnRequest) {
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    // The state is live before and after a reconnection, so the count of initialisations is what
    // proves that one took place.
    const int inits = library->inits;
    post(session_msg::WM_SENSOR_FAILURE, 0x10030000);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_GT(library->inits, inits);

    // One answer for the error dialog alone. Had a set-up dialog followed, it would have been
    // cancelled, and both the dialog count and the live state would be wrong.
    answers = {CSensorErrorDlg::kRetry};
    post(session_msg::WM_SENSOR_FAILURE, 0x70010000);
    EXPECT_EQ(errorCodes, std::vector<int>{38});
    EXPECT_EQ(dialogs.size(), 1u) << "retry reconnects without the set-up dialog";
    EXPECT_EQ(machine->GetState(), SM::kLive);

    // Closing the explanation brings the set-up dialog, whose cancel leaves the console idle.
    post(session_msg::WM_SENSOR_FAILURE, 0x00990000);
    // This notice has no code of its own and is explained as the general exception. The queue is
    // empty by now, so the explanation and the set-up dialog after it are both cancelled.
    EXPECT_EQ(errorCodes.back(), SM::kException);
    EXPECT_EQ(dialogs.back(), "CSensorSetupDlg");
    EXPECT_EQ(machine->GetState(), SM::kIdle);
    EXPECT_EQ(pane(Pane::kModePane), text(res::kIdsModeIdle));
}

TEST_F(MainFrameTest, TheLibrarysThreadsOnlyPostAndAPostToAClosedFrameIsDropped) {
    startUp();
    // Held apart from the frame, because it is used once more after the frame is gone.
    auto dispatcher = std::make_shared<FrameDispatcher>(frame.get());
    // From another thread: queued, handled on the user-interface thread.
    std::thread library([&] { dispatcher->PostToMainFrame(session_msg::WM_ANALYSIS_ERROR, 0, 0); });
    // After the join the message has certainly been posted, but no events have run on this thread,
    // so an empty list shows that it was only queued.
    library.join();
    EXPECT_TRUE(messages.boxes.empty()) << "nothing runs on the posting thread";
    // Waits for the handling with a limit: 50 rounds of 10 ms, about half a second, and then the
    // next check fails instead of hanging.
    for (int i = 0; i < 50 && messages.boxes.empty(); ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(res::kIdsAnalysisError));

    // With the window destroyed, the post must report failure and not reach for it.
    frame.reset();
    EXPECT_FALSE(dispatcher->PostToMainFrame(session_msg::WM_SESSION_STATUS, 0, 0));
}

TEST_F(MainFrameTest, APlaybackMovesTheSliderAndPausesAtTheEndOrLoopsASecondLater) {
    // The script has to be in place before the playback starts, since it supplies the capture's
    // times.
    scriptPlayback();
    startUp();
    ASSERT_EQ(machine->BeginPlayback(L"/captures/morning.jrf"), SM::kOk);
    pump();
    // The title takes the file's name without its folder.
    EXPECT_EQ(frame->windowTitle().toStdWString(), L"Kestrane" + LoadResString(res::kIdsCaptionPlayback) + L"morning.jrf");
    CTransSliderCtrl* slider = frame->Slider();
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->maximum(), 600);
    EXPECT_TRUE(frame->SizeLabel()->isVisible());
    EXPECT_EQ(pane(Pane::kModePane), text(res::kIdsModePlayback));
    // Pause and play share one place: whichever applies is visible and the other is hidden.
    EXPECT_TRUE(frame->Command(cmd::kPause)->isVisible());
    EXPECT_FALSE(frame->Command(cmd::kPlay)->isVisible());
    EXPECT_FALSE(frame->DeviceFinderButton()->isVisible()) << "no device finder in a playback";
    EXPECT_TRUE(frame->Command(32811)->isVisible()) << "its menu item stays";

    // The message carries no position; the frame asks the library for the current time, so this is
    // set first.
    live().captureInfo.currentTime = kStart + 240;
    post(session_msg::WM_PLAYBACK_POSITION);
    EXPECT_EQ(slider->value(), 240);
    EXPECT_TRUE(frame->TimeLabel()->isVisible());
    shot("main_frame_playback");

    live().captureInfo.currentTime = kEnd;
    post(session_msg::WM_PLAYBACK_POSITION);
    // Reaching the end with looping off pauses the playback and does not leave it.
    EXPECT_TRUE(machine->IsPaused());
    EXPECT_TRUE(frame->Command(cmd::kPlay)->isVisible());
    EXPECT_EQ(pane(Pane::kModePane), text(res::kIdsModePaused));
    shot("main_frame_playback_paused");

    frame->Command(cmd::kPlay)->trigger();
    EXPECT_FALSE(machine->IsPaused());
    frame->Command(cmd::kLoopOn)->trigger();
    EXPECT_TRUE(frame->Command(cmd::kLoopOff)->isVisible());
    // Drops the seeks made so far, so that the list below holds those of the loop alone.
    live().seeks.clear();
    // The time still stands at the end, but with looping on the same message now starts a wait in
    // place of a pause.
    post(session_msg::WM_PLAYBACK_POSITION);
    EXPECT_FALSE(machine->IsPaused());
    EXPECT_TRUE(live().seeks.empty());
    // The scripted capture is put back to its start by hand, so the time the frame can read agrees
    // with the seek to 0.
    live().captureInfo.currentTime = kStart;
    // 999 ms and then 1 more pin the delay to exactly one second, and the list of one 0 shows a
    // single seek to the start.
    clock.Advance(999);
    EXPECT_TRUE(live().seeks.empty()) << "not before a second";
    clock.Advance(1);
    EXPECT_EQ(live().seeks, std::vector<int>{0});
    EXPECT_EQ(slider->value(), 0);

    // Back to live ends the playback: the caption and the slider return.
    frame->Command(cmd::kLeavePlayback)->trigger();
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(frame->windowTitle(), "Kestrane");
    EXPECT_FALSE(frame->SizeLabel()->isVisible());
}

TEST_F(MainFrameTest, ClosingWhileRecordingAsksAndNoKeepsTheRecording) {
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    ASSERT_EQ(machine->StartRecording(L"/captures/rec.jrf", 0, 0), SM::kOk);
    pump();
    EXPECT_EQ(pane(Pane::kModePane), text(res::kIdsModeRecording));
    EXPECT_TRUE(frame->Command(cmd::kStop)->isEnabled());
    shot("main_frame_recording");

    messages.answers = {BUserMessages::kIdNo};
    // A refused close leaves the window and the recording as they were, which is why the same
    // frame can be closed again below.
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(machine->GetState(), SM::kRecording);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(res::kIdsCloseWhileRecording));

    // Makes slot 2 active (32809 less 32807), the number the close is expected to save as the
    // default view.
    frame->OpenView(32809, 0);
    messages.answers = {BUserMessages::kIdYes};
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(machine->GetState(), SM::kLive) << "the recording ended, the session stays live";
    EXPECT_EQ(bed.settings->GetDefaultView(), 2) << "the active view opens first next time";
}

TEST_F(MainFrameTest, TheControlPaneFollowsTheViewAndIsClosedForTheChannelsView) {
    // Saved as the pane's state before start-up, so that 0 is what the pane should come back to.
    bed.settings->SetControlPanelStatus(0);
    startUp();
    frame->OpenView(32807, 0);
    EXPECT_EQ(frame->GetPaneState(CMainFrame::kControlPane), 0);
    frame->OpenView(32810, 0);
    // Views differ in whether they have a control panel: 32810 has none, so its pane is closed and
    // its command disabled.
    EXPECT_EQ(frame->GetPaneState(CMainFrame::kControlPane), 2);
    EXPECT_FALSE(frame->Command(cmd::kControlPanel)->isEnabled());
    frame->OpenView(32807, 0);
    // The closing belonged to the view and was not the user's choice, so the earlier state returns
    // with the earlier view.
    EXPECT_EQ(frame->GetPaneState(CMainFrame::kControlPane), 0);
    EXPECT_TRUE(frame->Command(cmd::kControlPanel)->isEnabled());
    // Ctrl+Tab backwards from the first view reaches the last one in use.
    frame->OpenView(32807, -1);
    auto* active = qobject_cast<CBaseFrame*>(frame->Client()->activeSubWindow());
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->ViewCommand(), 32811);
}

TEST_F(MainFrameTest, TheComputersSleepAnnouncedOnTheBusEndsTheSensorsDaemon) {
    PrivateBus bus;
    // The test needs a real message bus; where none can be started it is skipped and does not
    // fail.
    if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed or did not start (scripts/setup installs it)";
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    // Wired as the program wires it, on a bus of the test's own instead of the system bus.
    platform::power::SleepWatcher sleep([this] { frame->OnSuspend(); });
    ASSERT_TRUE(sleep.StartOnBus(bus.Address())) << sleep.Error().toStdString();
    // Counts the library's recorded calls afresh each time, so it serves both the wait and the
    // check.
    const auto kills = [this] { return std::count(live().calls.begin(), live().calls.end(), "killTarnwick"); };
    // False announces the wake-up and true the sleep; one kill is expected from the two.
    ASSERT_TRUE(bus.AnnounceSleep(false));
    ASSERT_TRUE(bus.AnnounceSleep(true));
    // The signal arrives through the event loop in real time, which the manual clock cannot move,
    // so this waits on the system's clock for at most 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kills() == 0 && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(kills(), 1) << "once, for the sleep and not for the wake-up";

    // Without a session there is no daemon to end.
    ASSERT_EQ(machine->Disconnect(true), SM::kOk);
    // Nothing is checked after this call beyond its returning normally with the session gone.
    frame->OnSuspend();
}

TEST_F(MainFrameTest, ADroppedFileThatIsNoCaptureIsRefusedAndTheStateStays) {
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    // Goes straight to the set-up loop, as a drop on the window would end there. The file's name
    // is enough for the refusal: one box, and the live session is not ended first.
    frame->SetupLoop().DropFile(L"/tmp/readme.txt");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(res::kIdsDropNotCapture));
    EXPECT_EQ(machine->GetState(), SM::kLive);
}

TEST_F(MainFrameTest, SettingsAreExportedAsTheyStandAndAnImportWhileIdleReplacesThem) {
    // Only the frame, without start-up: the console stays idle, so an import has no session to
    // reconnect.
    makeFrame();
    const std::filesystem::path exported = bed.env.root() / "exported.xml";
    bed.settings->SetStopParam(321);
    bed.settings->Save();
    // Answers a file dialog by choosing the exported file, for saving and for opening alike. The
    // cast is unchecked, so no other kind of dialog may come up while this is in use.
    std::function<int(QDialog&)> choose = [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(exported.string()));
        return static_cast<int>(QDialog::Accepted);
    };
    // The frame's dialogs are answered by the test; the file dialogs choose the file above.
    answers.clear();
    frameDialogs = choose;
    frame->Command(cmd::kExportSettings)->trigger();
    ASSERT_TRUE(std::filesystem::exists(exported));

    // Moves the setting away from the exported 321, so that finding 321 again can only come from
    // the file.
    bed.settings->SetStopParam(7);
    bed.settings->Save();
    frame->Command(cmd::kImportSettings)->trigger();
    EXPECT_EQ(bed.settings->GetStopParam(), 321) << "the imported file is in force";
    EXPECT_EQ(library->inits, 0) << "idle: nothing connects";
}

TEST_F(MainFrameTest, CapturePropertiesOpenDuringAPlaybackOnItsCapture) {
    scriptPlayback();
    startUp();
    EXPECT_FALSE(frame->Command(cmd::kCaptureProperties)->isEnabled()) << "live";
    TestFolder dir;
    const std::wstring path = dir.file("morning.jrf").wstring();
    // A real file on disk, because the properties are read from the capture itself and not from
    // the scripted session.
    writeCapture(path, CaptureSpec{});
    ASSERT_EQ(machine->BeginPlayback(path.c_str()), SM::kOk);
    pump();
    ASSERT_TRUE(frame->Command(cmd::kCaptureProperties)->isEnabled());

    // Filled inside the handler, since the dialog is out of reach once the command returns.
    CaptureInfoPage shown;
    frameDialogs = [&](QDialog& dialog) {
        if (auto* properties = qobject_cast<CCapturePropertiesDlg*>(&dialog)) {
            shown = properties->Page();
            dialog.show();
            dialog.adjustSize();
            platform::testing::SaveScreen(dialog.grab().toImage(), "main_frame_capture_properties");
        }
        return static_cast<int>(QDialog::Accepted);
    };
    frame->Command(cmd::kCaptureProperties)->trigger();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back(), "CCapturePropertiesDlg");
    EXPECT_EQ(shown.fileName, L"morning.jrf");
    EXPECT_FALSE(shown.startTime.empty());
    // Compares the whole page with one filled directly from the same path, so the dialog must add
    // or lose nothing.
    EXPECT_TRUE(shown == fillCaptureInfoPage(path, *GetResourceModule())) << "the file managers' texts";
}

} // namespace

// The snapshot capture's toolbar button is there only while Shift is held; a Shift-click on it
// opens the capture dialog. The Tools menu keeps the command either way.
bool near(QColor a, QColor b, int tolerance) {
    // Each channel has to be within the tolerance by itself: with 12, 200 against 212 passes and
    // 213 fails, however close the other two are. Transparency is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A view named after its file has a two-line tab: the view's name above, the file's below without
// its apostrophes. Every tab is as long as the widest caption needs, and clicking one opens its view.
TEST_F(MainFrameTest, ViewTabsShowFileNamesOnASecondLineAndShareOneLength) {
    startUp();
    auto* tabs = frame->Client()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->count(), 5);
    // The ampersand marks a shortcut letter in Qt and is not drawn as text.
    frame->GetViewFrame(32807)->setWindowTitle(QStringLiteral("Spectrum &1 'Wi-Fi Spectrum'"));
    // Another view is made active, so the click on the two-line tab at the end has something to
    // change.
    frame->OpenView(32809, 0);
    pump();
    const QImage image = shot("main_frame_view_tabs");
    const QFontMetrics metrics(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        EXPECT_EQ(tabs->tabRect(i).width(), tabs->tabRect(0).width());
        // Tabs with a single line are measured too, as one two-line caption sets the height for
        // the whole row.
        EXPECT_GE(tabs->tabRect(i).height(), 2 * metrics.height()) << "room for two lines";
    }
    // The two-line tab: text in its upper and in its lower half, right of the icon.
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).contains(QStringLiteral("Wi-Fi"))) index = i;
    ASSERT_GE(index, 0);
    // Moves the tab's rectangle into the frame's coordinates, the ones the picture uses.
    const QRect r = tabs->tabRect(index).translated(tabs->mapTo(frame.get(), QPoint()));
    // Counts the pixel rows in a band that hold at least one dark pixel. Starting 40 pixels in
    // skips the icon, and stopping 20 short keeps the tab's right edge out.
    const auto darkRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            bool dark = false;
            for (int x = r.left() + 40; x < r.right() - 20 && !dark; ++x) dark = image.pixelColor(x, y).lightness() < 90;
            rows += dark ? 1 : 0;
        }
        return rows;
    };
    const int middle = r.top() + r.height() / 2;
    // The 3 pixels left off keep the tab's border from counting, and four rows are more than a
    // stray line would give.
    EXPECT_GE(darkRows(r.top() + 3, middle), 4) << "the view's name";
    EXPECT_GE(darkRows(middle, r.bottom() - 3), 4) << "the file's name";

    // The menu bar's gradient runs from the theme's light colour to its main one; the header
    // behind the tabs ends in the same colour at the same right edge.
    const int menuY = frame->menuBar()->height() / 2;
    EXPECT_TRUE(near(image.pixelColor(1, menuY), ToQColor(GetThemeColor(2)), 12));
    EXPECT_TRUE(near(image.pixelColor(image.width() - 2, menuY), ToQColor(GetThemeColor(0)), 12));
    // Two pixels from the right end, so the comparison with the menu bar at the same x looks at
    // the same place in both gradients.
    const QPoint headerEnd = tabs->mapTo(frame.get(), QPoint(tabs->width() - 2, 3));
    EXPECT_TRUE(near(image.pixelColor(headerEnd), image.pixelColor(headerEnd.x(), menuY), 8));

    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    auto* active = qobject_cast<CBaseFrame*>(frame->Client()->activeSubWindow());
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->ViewCommand(), 32807);
}

// A pane undocked by a double-click on its title floats; it can be made small, though never
// smaller than 110 x 110, and docked again it keeps its docked width.
TEST_F(MainFrameTest, AFloatingPaneShrinksToNoLessThan110By110) {
    startUp();
    QDockWidget* pane = frame->Pane(CMainFrame::kDevicePane);
    ASSERT_NE(pane, nullptr);
    // Measured while still docked, as the value to come back to after floating.
    const int dockedWidth = pane->width();
    // Aims at the middle of the title strip, 8 pixels down; a double-click in the pane's content
    // would not undock it.
    const QPoint title(pane->width() / 2, 8);
    QTest::mouseDClick(pane, Qt::LeftButton, {}, title);
    pump();
    ASSERT_TRUE(pane->isFloating());
    struct Case {
        QSize asked, got;
    };
    // The minimum holds for each side and includes 110 itself: 50 x 40 is raised on both sides,
    // while 110 x 300 stays as asked.
    for (const Case& c : {Case{{50, 40}, {110, 110}}, Case{{150, 130}, {150, 130}}, Case{{110, 300}, {110, 300}}}) {
        pane->resize(c.asked);
        pump();
        EXPECT_EQ(pane->size(), c.got) << c.asked.width() << "x" << c.asked.height();
    }
    pane->setFloating(false);
    pump();
    // The last floating size was 110 wide and must not be carried into the dock; one pixel is
    // allowed for the layout's rounding.
    EXPECT_GE(pane->width(), dockedWidth - 1) << "the docked width again";
}

TEST_F(MainFrameTest, TheSnapshotButtonShowsOnlyWhileShiftIsHeldAndOpensTheCapture) {
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    auto* toolbar = frame->findChild<QToolBar*>(QStringLiteral("170"));
    ASSERT_NE(toolbar, nullptr);
    QAction* button = frame->SnapshotButton();
    ASSERT_NE(button, nullptr);
    // The visibility is checked on the button drawn in the toolbar, since the command also lives
    // in the menu, where it stays.
    QWidget* widget = toolbar->widgetForAction(button);
    ASSERT_NE(widget, nullptr);
    pump();
    EXPECT_FALSE(widget->isVisible());

    // Shift counts as held until the release further down, so the checks between the two see the
    // button.
    QTest::keyPress(frame.get(), Qt::Key_Shift);
    pump();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(widget->isEnabled());
    // A simulated click carries its own modifiers, so Shift is named here again although the key
    // is already down.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back(), "CSnapshotBufferCaptureDlg");
    QTest::keyRelease(frame.get(), Qt::Key_Shift);
    pump();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_TRUE(frame->Command(cmd::kSnapshot)->isEnabled()) << "the menu's command stays";
}

TEST_F(MainFrameTest, TheSettingsCommandOpensTheOptionsDialogAndReconnectsWhenAPageAsksForIt) {
    startUp();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    ASSERT_TRUE(frame->Command(cmd::kSettings)->isEnabled());
    // The console page's co-channel counting takes effect at the next connection.
    frameDialogs = [](QDialog& dialog) {
        auto* options = qobject_cast<CSettings*>(&dialog);
        if (!options) return static_cast<int>(QDialog::Rejected);
        options->show();
        options->SelectPage(1);
        options->CurrentPage()->findChild<QAbstractButton*>(QString::number(CSettingsConsole::kCci))->click();
        options->accept();
        return options->result();
    };
    const int inits = library->inits;
    // Boxes from before the command are dropped, so the one counted below belongs to the restart.
    messages.boxes.clear();
    frame->Command(cmd::kSettings)->trigger();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back(), "CSettings");
    EXPECT_FALSE(bed.settings->GetRestartRequired()) << "the frame takes the flag";
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(res::kIdsRestartSensor));
    // The command returns before the reconnection, which runs 20 ms later from a timer; until then
    // the old session is still in place.
    EXPECT_EQ(library->inits, inits) << "the restart waits for its timer";
    clock.Advance(20);
    EXPECT_GT(library->inits, inits);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    // Read from the new connection: the changed option has gone from the dialog through the
    // settings to the library.
    EXPECT_TRUE(live().countWifiCCI);
}
