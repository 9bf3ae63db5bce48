// The device views in the console's window over the scripted library: their control panels stand
// in the control bar while they are in front, and the device finder steps aside where it may not
// run (a playback, an instant replay, a sensor at an address) without coming to the front again.

#include "kestrane/src/channels/CDevFinderView.h"
#include "kestrane/src/channels/CDevFinderViewControl.h"
#include "kestrane/src/channels/ConsoleChannels.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/CDevicesViewControl.h"
#include "kestrane/src/devices/ConsoleDevices.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/frame/CBaseFrame.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/CMsgControl.h"
#include "kestrane/src/frame/ReplayController.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/uiutil/CHelpWindow.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/views/ConsoleViews.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include <memory>
#include <set>

namespace {

using SM = BSensorStateMachine;
constexpr int kSpectrum = 32807, kDevices = ConsoleChannels::kDevicesViewCommand,
              kFinder = ConsoleChannels::kDeviceFinderCommand;

// Runs the whole main window over the session fixture's scripted library. A test calls StartUp
// first, then acts through real mouse clicks and keys, and looks at which sub-window is active and
// which panel stands in the control bar.
class ConsolePanelsTest : public SessionFixture {
protected:
    ConsolePanelsTest() {
        // Both settings are in place before StartUp builds the frame over the same settings
        // object.
        bed.settings->SetPromptAtStartup(false);
        bed.settings->SetControlPanelStatus(0);
    }
    ~ConsolePanelsTest() override {
        // The frame goes first: its parts point at views, and its view factory calls into all
        // three of the objects released after it.
        frame.reset();
        views.reset();
        channels.reset();
        devices.reset();
    }

    // The console as the program wires it, live on the scripted library.
    void StartUp() {
        views = std::make_unique<views::ConsoleViews>(*machine, *bed.settings, *bed.catalogue);
        devices = std::make_unique<ConsoleDevices>(*machine, *bed.settings, bed.catalogue.get());
        channels = std::make_unique<ConsoleChannels>(*machine, *bed.settings, bed.catalogue.get());
        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.app.isOpenFileGiven = [] { return false; };
        parts.app.clearOpenFile = [] {};
        parts.app.isNsiDebug = [] { return false; };
        parts.timers = &clock;
        // Answers a dialog as rejected without running it, so no modal loop can block the test.
        parts.runDialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        // Asks the owners in turn. A null result means the command is not theirs, and the last
        // one's answer is returned as it is, null included.
        parts.makeView = [this](int command) {
            if (CBaseView* view = devices->MakeView(command)) return view;
            if (CBaseView* view = channels->MakeView(command)) return view;
            return views->MakeView(command);
        };
        parts.viewFiles = views.get();
        frame = std::make_unique<CMainFrame>(parts);
        // The hooks below capture this plain pointer, so they can be set only once the frame
        // exists.
        CMainFrame* const f = frame.get();
        views::ConsoleViews::FrameHooks hooks;
        hooks.showHint = [f](std::uint32_t hint) { f->ShowMsgControl(hint); };
        hooks.openView = [f](int command) { f->OpenView(command, 0); };
        hooks.replayMoved = [f] { f->Replay().UpdateReplaySlider(); };
        hooks.showPanel = [f](QWidget* panel) { f->ShowControlPanel(panel); };
        views->SetFrameHooks(std::move(hooks));
        // Devices and channels share one function, so the panels of both kinds of view enter and
        // leave the bar by the same route.
        const auto bar = [f](QWidget* panel, bool show) { f->ShowViewControlPanel(panel, show); };
        devices->SetControlBar(bar);
        channels->SetControlBar(bar);
        devices->SetOpenView([f](int command) { f->OpenView(command, 0); });
        channels->SetOpenView([f](int command) { f->OpenView(command, 0); });
        frame->resize(1200, 800);
        frame->show();
        // Timers run on the manual clock, which moves only through Advance. The start-up work
        // therefore happens in these two steps, after the window is shown, and at no other moment.
        clock.Advance(20);
        clock.Advance(200);
        // A fatal assertion leaves just this function, which is why the tests wrap StartUp in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(machine->GetState(), SM::kLive);
        Pump();
    }
    static void Pump() { QCoreApplication::processEvents(); }
    // The user clicks a view's button on the toolbar.
    void ClickView(int command) {
        // The toolbar is found by its object name, which here is a number written as text.
        auto* toolbar = frame->findChild<QToolBar*>(QStringLiteral("170"));
        ASSERT_NE(toolbar, nullptr);
        // The finder's button has its own accessor, while the other views' buttons are looked up
        // by command number.
        QAction* action = command == kFinder ? frame->DeviceFinderButton() : frame->Command(static_cast<std::uint32_t>(command));
        // An action can exist without being on this toolbar. Then widgetForAction gives null and
        // there would be nothing to click.
        ASSERT_TRUE(action && toolbar->widgetForAction(action)) << command;
        QTest::mouseClick(toolbar->widgetForAction(action), Qt::LeftButton);
        Pump();
    }
    // The user clicks a view's tab.
    void ClickTab(int command) {
        auto* tabs = frame->Client()->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        // Relies on the tabs standing in the same order as the sub-window list. A view that is not
        // open gives -1, which the next line catches before a tab rectangle is asked for.
        const int index = static_cast<int>(frame->Client()->subWindowList().indexOf(frame->GetViewFrame(command)));
        ASSERT_GE(index, 0) << command;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        Pump();
    }
    int ActiveView() const {
        // The cast also takes a null pointer, so both no active sub-window and one of another type
        // give 0.
        auto* active = qobject_cast<CBaseFrame*>(frame->Client()->activeSubWindow());
        return active ? active->ViewCommand() : 0;
    }
    // The bar has no accessor of its own here, so it is reached as the parent of the message
    // control.
    QWidget* Bar() const { return frame->MsgControl()->parentWidget(); }
    // Being a descendant is not enough, since a panel may stay in the bar while hidden. A null
    // panel counts as not in the bar.
    bool InBar(QWidget* panel) const { return panel && Bar()->isAncestorOf(panel) && panel->isVisible(); }

    platform::ManualTimerScheduler clock;
    ScriptedMessages messages;
    // The three view owners are declared before the frame that uses them, so even the implicit
    // destruction order would release the frame first.
    std::unique_ptr<views::ConsoleViews> views;
    std::unique_ptr<ConsoleDevices> devices;
    std::unique_ptr<ConsoleChannels> channels;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(ConsolePanelsTest, TheDeviceViewsPanelsStandInTheControlBarAndTheSpectrumViewsComesBack) {
    ASSERT_NO_FATAL_FAILURE(StartUp());
    ClickView(kSpectrum);
    // The spectrum view's own: its selected graph's panel, or a hint.
    ASSERT_EQ(ActiveView(), kSpectrum);
    // Whichever of the two is showing is remembered, so that the same widget can be looked for
    // after the visit to the device views. QPointer turns null if the widget is deleted meanwhile,
    // and InBar then fails cleanly.
    QPointer<QWidget> spectrumShows = frame->MsgControl()->isVisible() ? frame->MsgControl() : frame->ControlPanel();
    ASSERT_TRUE(InBar(spectrumShows));

    ClickView(kDevices);
    CDevicesView* devicesView = CDevicesView::GetCurrent();
    ASSERT_NE(devicesView, nullptr);
    QPointer<QWidget> devicesPanel = devicesView->ControlPanel();
    EXPECT_TRUE(InBar(devicesPanel)) << "the devices view's panel in the control bar";
    // The view still hands out the panel, but in the widget tree the panel belongs to the bar and
    // not to the view.
    EXPECT_FALSE(devicesView->isAncestorOf(devicesPanel));
    EXPECT_FALSE(frame->MsgControl()->isVisible()) << "no 'not connected' text beside it";
    platform::testing::SaveScreen(frame->grab().toImage(), "control_bar_devices_view");

    ClickView(kFinder);
    CDevFinderView* finder = CDevFinderView::GetCurrent();
    ASSERT_NE(finder, nullptr);
    ASSERT_EQ(ActiveView(), kFinder);
    QPointer<QWidget> finderPanel = finder->Panel();
    EXPECT_TRUE(InBar(finderPanel)) << "the device finder's panel in the control bar";
    // The devices view is still open behind the finder; its panel is hidden because the view is no
    // longer in front.
    EXPECT_FALSE(devicesPanel->isVisible());
    EXPECT_FALSE(frame->MsgControl()->isVisible());
    platform::testing::SaveScreen(frame->grab().toImage(), "control_bar_device_finder");

    // Back to the spectrum view: its own again, neither device panel.
    ClickTab(kSpectrum);
    ASSERT_EQ(ActiveView(), kSpectrum);
    EXPECT_TRUE(InBar(spectrumShows));
    EXPECT_FALSE(devicesPanel->isVisible());
    EXPECT_FALSE(finderPanel->isVisible());
    platform::testing::SaveScreen(frame->grab().toImage(), "control_bar_spectrum_view_again");

    ClickTab(kDevices);
    EXPECT_TRUE(InBar(devicesPanel));
    // Closing the view takes its panel with it, out of the bar.
    frame->GetViewFrame(kDevices)->close();
    // Objects given to deleteLater wait for an event loop to come round, and the plain event
    // processing in Pump does not delete them. They are flushed here so that the null check below
    // sees the finished close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Pump();
    EXPECT_TRUE(devicesPanel.isNull());
    // The frame must also forget the panel, or it would keep a pointer to a deleted widget.
    EXPECT_EQ(frame->ControlPanel(), nullptr);
}

TEST_F(ConsolePanelsTest, TheFinderStepsAsideWhereItMayNotRunAndComesBackBehindTheViewInFront) {
    // Set before StartUp so that the session already has it when it goes live; an instant replay
    // is asked for further down.
    bed.settings->SetFifoEnabled(true);
    ASSERT_NO_FATAL_FAILURE(StartUp());
    ClickView(kSpectrum);
    ClickView(kFinder);
    ASSERT_EQ(ActiveView(), kFinder);
    // The same sub-window is checked through the whole test: stepping aside hides it and does not
    // close it, so this pointer stays good.
    QMdiSubWindow* finderFrame = frame->GetViewFrame(kFinder);

    // A playback: the finder is hidden and another view comes to the front.
    ASSERT_EQ(machine->BeginPlayback(L"/captures/morning.jrf"), SM::kOk);
    Pump();
    EXPECT_TRUE(finderFrame->isHidden());
    // The spectrum view was opened before the finder, so it is the one left to take the front.
    EXPECT_EQ(ActiveView(), kSpectrum);
    platform::testing::SaveScreen(frame->grab().toImage(), "device_finder_hidden_in_playback");
    // Back to live: the finder is there again, behind the view in front.
    frame->Command(res::cmd::kLeavePlayback)->trigger();
    Pump();
    ASSERT_EQ(machine->GetState(), SM::kLive);
    EXPECT_FALSE(finderFrame->isHidden());
    EXPECT_EQ(ActiveView(), kSpectrum) << "not thrown to the front";

    // An instant replay started from the spectrum view, and back.
    ASSERT_EQ(machine->InstantReplay(0), SM::kOk);
    Pump();
    EXPECT_TRUE(finderFrame->isHidden());
    EXPECT_EQ(ActiveView(), kSpectrum);
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    Pump();
    EXPECT_FALSE(finderFrame->isHidden());
    EXPECT_EQ(ActiveView(), kSpectrum);

    // The permission of the device windows is the toolbar's: the local daemon's alias allows the
    // finder, a sensor at another address does not.
    struct Case {
        int mode;
        const wchar_t* address;
        bool allowed;
    };
    for (const Case& c : {Case{2, L"127.0.0.255", true}, Case{2, L"10.0.0.9", false}, Case{1, L"10.0.0.9", true}}) {
        bed.settings->SetSensorMode(c.mode);
        bed.settings->SetRemoteIP(c.address);
        // The settings are changed directly, so the frame is told to look at them again.
        frame->UpdateDeviceFinderVisibility();
        Pump();
        EXPECT_EQ(devices->FinderAllowed(), c.allowed) << c.mode << " " << QString::fromWCharArray(c.address).toStdString();
        EXPECT_EQ(frame->DeviceFinderButton()->isVisible(), c.allowed);
        EXPECT_EQ(finderFrame->isHidden(), !c.allowed);
        // Holds in all three rounds: neither hiding the finder nor showing it again may move the
        // front view.
        EXPECT_EQ(ActiveView(), kSpectrum);
    }
}

TEST_F(ConsolePanelsTest, F1OnEachViewAndTheHelpMenuOpenTheirTopicsPages) {
    ASSERT_NO_FATAL_FAILURE(StartUp());
    // The spectrum view's F1 is its selected graph's topic (the default view selects one) or its own.
    const std::set<int> spectrum = {43, 12, 13, 14, 15, 16, 7, 8, 22, 34, 41, 60};
    struct Case {
        int view;
        // A set, because the spectrum view may answer with one of several topics; the other views
        // have exactly one.
        std::set<int> topics;
    };
    for (const Case& c : {Case{kSpectrum, spectrum}, Case{kDevices, {37}}, Case{ConsoleChannels::kChannelsViewCommand, {26}},
                          Case{kFinder, {17}}}) {
        ClickView(c.view);
        ASSERT_EQ(ActiveView(), c.view);
        // The key goes to the view inside the sub-window, not to the main window, so the view's
        // own topic is what answers.
        QTest::keyClick(frame->GetViewFrame(c.view)->View(), Qt::Key_F1);
        CHelpWindow* help = CHelpWindow::Current();
        ASSERT_NE(help, nullptr) << c.view;
        // The help window is not closed between rounds. As the expected sets do not overlap, a
        // page left over from the previous view cannot pass.
        EXPECT_TRUE(c.topics.count(help->Topic())) << c.view << " " << help->Topic();
        EXPECT_TRUE(help->PageFound()) << help->Topic();
        EXPECT_FALSE(help->Browser()->documentTitle().isEmpty()) << help->Topic();
    }

    // Help > Help topics: the main window's page; F1 in an open menu: the menu commands' page.
    QMenuBar* bar = frame->menuBar();
    // Help is taken to be the last menu. On an empty bar value() gives null for the index -1, and
    // the assertion below stops the test.
    QAction* helpMenu = bar->actions().value(bar->actions().size() - 1);
    ASSERT_NE(helpMenu, nullptr);
    QAction* topics = frame->Command(res::cmd::kHelpFinder);
    ASSERT_NE(topics, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(helpMenu).center());
    // The click opens the menu as a popup and returns, so the open menu can be picked up here and
    // clicked in turn.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(topics).center());
    Pump();
    ASSERT_NE(CHelpWindow::Current(), nullptr);
    EXPECT_EQ(CHelpWindow::Current()->Topic(), CMainFrame::kFrameHelpTopic);
    platform::testing::SaveScreen(CHelpWindow::Current()->grab().toImage(), "help_window_main_window");

    // Choosing an entry closed the menu, so it is opened again and its pointer fetched anew.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(helpMenu).center());
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_F1);
    Pump();
    EXPECT_EQ(CHelpWindow::Current()->Topic(), CMainFrame::kMenuHelpTopic);
    EXPECT_TRUE(CHelpWindow::Current()->PageFound());
    // F1 does not have to close the menu, and an open popup would go on taking the input. Both it
    // and the help window are closed so that neither is left for a later test.
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    CHelpWindow::Current()->close();
}

} // namespace
