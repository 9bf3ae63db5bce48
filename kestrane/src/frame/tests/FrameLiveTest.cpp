// The console's window end to end: the main frame over the real analysis library and the local
// daemon on its simulated card. Run on the offscreen platform and once under Xvfb.

#include "kestrane/src/bbc/tests/LiveConsole.h"
#include "kestrane/src/dialogs/CAboutSensorDlg.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/frame/CXTPColoredStatusBar.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <regex>
#include <string>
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
            if (auto* about = qobject_cast<CAboutSensorDlg*>(&dialog)) {
                if (auto* text = about->findChild<QTextEdit*>()) sensorInfo = text->toPlainText().toStdString();
            }
            return static_cast<int>(QDialog::Rejected);
        };
        return options;
    }
    QString pane(std::uint32_t id) const { return console.frame->StatusBar()->PaneText(id); }

    // Tools > Sensor information, clicked as a user clicks it; the dialog's text is kept.
    bool OpenSensorInformation() {
        QMenuBar* bar = console.frame->menuBar();
        const QString id = QString::number(res::cmd::kSensorInfo);
        for (QAction* entry : bar->actions()) {
            QMenu* menu = entry->menu();
            QAction* item = nullptr;
            for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                if (a->objectName() == id) item = a;
            if (!item) continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
            if (!eventually([&] { return QApplication::activePopupWidget() == menu; }, 10s)) return false;
            if (!item->isEnabled()) {
                menu->close();
                return false;
            }
            sensorInfo.clear();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return eventually([&] { return !sensorInfo.empty(); }, 10s);
        }
        return false;
    }

    std::vector<int> errorCodes;
    std::string sensorInfo; // the text the sensor information dialog showed last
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

// Dwells the card could not hold reach the operator: an overrun the simulated card is made to
// have (its test hook) shows in the sensor information the user opens from the menu.
TEST_F(FrameLiveTest, AnOverrunOfTheCardShowsInTheSensorInformation) {
    setenv("KESTRANE_CARD_OVERRUN", "0@40", 1); // the statistics buffer, after 40 dwells
    console.Start();
    unsetenv("KESTRANE_CARD_OVERRUN");
    ASSERT_EQ(machine.GetState(), SM::kLive) << common::TextCodec::toUtf8(machine.GetErrorText());
    const std::regex line("Lost dwells \\(data buffer overruns\\) since the sensor started: ([0-9]+)");
    std::smatch found;
    auto next = std::chrono::steady_clock::now();
    const bool shown = eventually([&] {
        if (std::chrono::steady_clock::now() < next) return false;
        next = std::chrono::steady_clock::now() + 1s; // the user looks again a second later
        if (!OpenSensorInformation()) return false;
        return std::regex_search(sensorInfo, found, line) && found[1] != "0";
    }, 120s);
    ASSERT_TRUE(shown) << sensorInfo;
    EXPECT_EQ(found[1], "1");
}

} // namespace
