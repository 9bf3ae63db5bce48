// The console's window end to end: the main frame over the real analysis library and the local
// daemon on its simulated card. Run on the offscreen platform and once under Xvfb.

#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/CXTPColoredStatusBar.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using SM = BSensorStateMachine;
using namespace std::chrono_literals;

// The daemons started for this test (their command line names the test's folders).
std::vector<pid_t> daemonsOf(const fs::path& root) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read with plain calls: a process that ends meanwhile gives an error, not an exception.
        std::string line;
        const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        if (line.find("tarnwick2") != std::string::npos && line.find(root.string()) != std::string::npos) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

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
    FrameLiveTest() {
        bed.settings->SetPromptAtStartup(false);
        BSensorStateMachine::Options session;
        session.settings = bed.settings.get();
        session.catalogue = bed.catalogue.get();
        machine = std::make_unique<SM>(session);

        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.timers = &clock;
        parts.runDialog = [this](QDialog& dialog) {
            if (auto* error = qobject_cast<CSensorErrorDlg*>(&dialog)) {
                errorCodes.push_back(error->Code());
                return static_cast<int>(CSensorErrorDlg::kRetry);
            }
            return static_cast<int>(QDialog::Rejected);
        };
        frame = std::make_unique<CMainFrame>(parts);
        machine->SetDispatcher(std::make_shared<FrameDispatcher>(frame.get()));
        frame->resize(1000, 640);
        frame->show();
    }
    ~FrameLiveTest() override {
        frame.reset();
        machine.reset();
    }
    QString pane(std::uint32_t id) const { return frame->StatusBar()->PaneText(id); }

    LocalDaemon daemon; // the daemon's own ports while the test runs
    BBCTestBed bed;
    ScriptedMessages messages;
    platform::ManualTimerScheduler clock;
    std::vector<int> errorCodes;
    std::unique_ptr<SM> machine;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameLiveTest, TheConsoleGoesLiveOnTheLocalSensorReconnectsAfterTheDaemonIsKilledAndEndsIt) {
    // The start-up timers: views, then the set-up loop without its dialog.
    clock.Advance(20);
    clock.Advance(200);
    ASSERT_EQ(machine->GetState(), SM::kLive) << common::TextCodec::toUtf8(machine->GetErrorText());
    EXPECT_EQ(pane(StatusBarTexts::kModePane).toStdWString(), LoadResString(res::kIdsModeLive));
    EXPECT_EQ(pane(StatusBarTexts::kSensorPane).toStdWString(), LoadResString(res::kIdsSensorLocal));
    QCoreApplication::processEvents();
    platform::testing::SaveScreen(frame->grab().toImage(), "main_frame_local_sensor");
    const std::vector<pid_t> first = daemonsOf(bed.env.root());
    ASSERT_EQ(first.size(), 1u);

    // The daemon dies: the library's notice reaches the frame as a posted message, the frame
    // disconnects and connects again (explaining first unless the notice's code says otherwise).
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        const std::vector<pid_t> now = daemonsOf(bed.env.root());
        return machine->GetState() == SM::kLive && now.size() == 1 && now[0] != first[0];
    })) << "state " << machine->GetState();
    for (int code : errorCodes) EXPECT_GT(code, 0);
    EXPECT_EQ(pane(StatusBarTexts::kModePane).toStdWString(), LoadResString(res::kIdsModeLive));

    // Closing the console ends the session and its daemon.
    EXPECT_TRUE(frame->close());
    frame.reset();
    machine.reset();
    EXPECT_TRUE(eventually([&] { return daemonsOf(bed.env.root()).empty(); }, 20s)) << "no daemon left running";
}

} // namespace
