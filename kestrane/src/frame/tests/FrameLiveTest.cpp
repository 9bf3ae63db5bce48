// The console's window end to end: the main frame over the real analysis library and the local
// daemon on its simulated card. Run on the offscreen platform and once under Xvfb.

#include "kestrane/src/bbc/tests/LiveConsole.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/frame/CXTPColoredStatusBar.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

namespace {

using SM = BSensorStateMachine;
using namespace std::chrono_literals;

// Waits for a condition with the window's events flowing.
template <typename Pred> bool eventually(Pred pred, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class FrameLiveTest : public ::testing::Test {
protected:
    // The frame alone (plain views); a sensor error's dialog is answered "retry" and its code kept.
    LiveConsole::Options Options() {
        LiveConsole::Options options;
        options.views = false;
        options.size = QSize(1000, 640);
        options.runDialog = [this](QDialog& dialog) {
            if (auto* error = qobject_cast<CSensorErrorDlg*>(&dialog)) {
                errorCodes.push_back(error->Code());
                return static_cast<int>(CSensorErrorDlg::kRetry);
            }
            return static_cast<int>(QDialog::Rejected);
        };
        return options;
    }
    QString pane(std::uint32_t id) const { return console.frame->StatusBar()->PaneText(id); }

    std::vector<int> errorCodes;
    LiveConsole console{Options()};
    SM& machine = console.machine();
};

TEST_F(FrameLiveTest, TheConsoleGoesLiveOnTheLocalSensorReconnectsAfterTheDaemonIsKilledAndEndsIt) {
    console.Start();
    ASSERT_EQ(machine.GetState(), SM::kLive) << common::TextCodec::toUtf8(machine.GetErrorText());
    EXPECT_EQ(pane(StatusBarTexts::kModePane).toStdWString(), LoadResString(res::kIdsModeLive));
    EXPECT_EQ(pane(StatusBarTexts::kSensorPane).toStdWString(), LoadResString(res::kIdsSensorLocal));
    QCoreApplication::processEvents();
    platform::testing::SaveScreen(console.frame->grab().toImage(), "main_frame_local_sensor");
    const std::vector<pid_t> first = console.live.Daemons();
    ASSERT_EQ(first.size(), 1u);

    // The daemon dies: the library's notice reaches the frame as a posted message, the frame
    // disconnects and connects again (explaining first unless the notice's code says otherwise).
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        const std::vector<pid_t> now = console.live.Daemons();
        return machine.GetState() == SM::kLive && now.size() == 1 && now[0] != first[0];
    })) << "state " << machine.GetState();
    for (int code : errorCodes) EXPECT_GT(code, 0);
    EXPECT_EQ(pane(StatusBarTexts::kModePane).toStdWString(), LoadResString(res::kIdsModeLive));

    // Closing the console ends the session and its daemon.
    EXPECT_TRUE(console.frame->close());
    console.frame.reset();
    console.live.machine.reset();
    EXPECT_TRUE(eventually([&] { return console.live.Daemons().empty(); }, 20s)) << "no daemon left running";
}

} // namespace
