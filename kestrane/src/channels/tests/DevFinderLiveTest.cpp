// The device finder in the console's window following the default scene's channel 6 access point
// through the analysis library and the local daemon on its simulated card; then the same access
// point 10 dB weaker in a second scene.

#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/channels/CDevFinderView.h"
#include "kestrane/src/channels/CDevFinderViewControl.h"
#include "kestrane/src/channels/CLevelMeter.h"
#include "kestrane/src/channels/ConsoleChannels.h"
#include "kestrane/src/devices/ConsoleDevices.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "platform/chart/ChartWidget.h"
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using SM = BSensorStateMachine;
using namespace std::chrono_literals;

// Waits in real time for something that arrives from other threads, and keeps the event loop
// turning so that queued deliveries reach the window. The condition is tested before the deadline,
// so it gets at least one try and an already true one returns at once.
template <typename Pred> bool eventually(Pred pred, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Gives the library and the daemon time to work instead of spinning on the condition.
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A copy of the default scene with the channel 6 access point's power lowered.
fs::path WeakerScene(const fs::path& folder, int dB) {
    std::ifstream in(LocalDaemon::scenePath());
    const fs::path scene = folder / "weaker.scene";
    std::ofstream out(scene);
    for (std::string line; std::getline(in, line);) {
        // The space after the name keeps longer names with the same beginning from matching.
        if (line.rfind("emitter wifi name=ap-ch6 ", 0) == 0) {
            // The text replaced is nine characters long: with dB = 10, "power=-58" becomes
            // "power=-68". The default scene must hold exactly this power on the line, as replace
            // throws when the search finds nothing.
            const std::size_t at = line.find("power=-58");
            line.replace(at, 9, "power=" + std::to_string(-58 - dB));
        }
        out << line << "\n";
    }
    // Both streams close on return, so the file is complete before the caller passes its path on.
    return scene;
}

// Joins a live session to a main window that offers just the channel and device views. Two clocks
// are at work: the window's timers follow the manual clock, while the library's data comes in real
// time and is waited for with eventually.
class DevFinderLiveTest : public ::testing::Test {
protected:
    DevFinderLiveTest() {
        bed.settings->SetPromptAtStartup(false);
        channels = std::make_unique<ConsoleChannels>(*machine, *bed.settings, bed.catalogue.get());
        devices = std::make_unique<ConsoleDevices>(*machine, *bed.settings, bed.catalogue.get());
        CMainFrame::Parts parts;
        parts.session = machine.get();
        parts.settings = bed.settings.get();
        parts.catalogue = bed.catalogue.get();
        parts.title = L"Kestrane";
        parts.timers = &clock;
        parts.makeView = [this](int command) {
            if (CBaseView* view = channels->MakeView(command)) return view;
            return devices->MakeView(command);
        };
        parts.runDialog = [this](QDialog& dialog) {
            // Keeps the code of each sensor error dialog, so that a failed start can print why it
            // failed.
            if (auto* error = qobject_cast<CSensorErrorDlg*>(&dialog)) errorCodes.push_back(error->Code());
            return static_cast<int>(QDialog::Rejected);
        };
        frame = std::make_unique<CMainFrame>(parts);
        // The devices view's find command needs this to bring up the finder in the frame.
        devices->SetOpenView([this](int command) { frame->OpenView(command, 0); });
        // The dispatcher is built on the frame, so it can be set only after the frame exists.
        machine->SetDispatcher(std::make_shared<FrameDispatcher>(frame.get()));
        frame->resize(1400, 900);
        frame->show();
    }
    ~DevFinderLiveTest() override {
        // The frame was given the session's plain pointer, so it has to go before the session
        // does.
        frame.reset();
        machine.reset();
        // Puts back what previousScene recorded, so that the weaker scene does not leak into later
        // tests of the same process.
        if (previousScene.empty()) {
            ::unsetenv("KESTRANE_SCENE");
        } else {
            ::setenv("KESTRANE_SCENE", previousScene.c_str(), 1);
        }
    }

    // The library's record of the channel 6 access point, once it reports it.
    bool FindAccessPoint(Bss& out) {
        // No callback is given; the buffer is polled below instead.
        BssBuffer* networks = machine->GetOrvex()->createBssBuffer(nullptr);
        if (!networks) return false;
        const bool found = eventually(
            [&] {
                std::vector<Bss> list(64);
                const int n = networks->copyNetworks(list.data(), static_cast<int>(list.size()));
                for (int i = 0; i < n; ++i) {
                    // A network name may fill all 32 bytes without a terminator, so the comparison
                    // is bounded. The level must also be negative, which skips a record that has
                    // no power reading yet.
                    if (std::strncmp(reinterpret_cast<const char*>(list[static_cast<std::size_t>(i)].ssid), "Harbour-Guest", 32) == 0 &&
                        list[static_cast<std::size_t>(i)].rssi < 0) {
                        out = list[static_cast<std::size_t>(i)];
                        return true;
                    }
                }
                return false;
            },
            60s);
        // Closed whether or not the access point turned up; out is written only when it did.
        networks->close();
        return found;
    }

    // Follows the access point until n batches have arrived; the mean level of the last batches.
    // The first start comes the way the devices view's find command sends it.
    double Follow(CDevFinderView& view, const Bss& ap, int batches, bool fromDevices) {
        if (fromDevices) {
            // Goes through the devices view's command, which also covers the route that opens the
            // finder. The other branch starts on the view directly.
            devices->FindDevice(nullptr, L"Harbour-Guest", 0, ap);
        } else {
            view.StartFinding(nullptr, L"Harbour-Guest", 0, ap);
        }
        EXPECT_EQ(view.GetDeviceId(), ap.geigerId());
        EXPECT_TRUE(view.Following());
        // An expectation and not an assertion, because fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(eventually([&] { return view.BatchesTaken() >= batches; }, 90s)) << view.BatchesTaken();
        const auto* t = view.Model().Current();
        // Without readings the answer is -200, far outside the tolerances the test applies.
        if (!t || t->history.empty()) return -200;
        double sum = 0;
        int n = 0;
        // Walks back from the newest reading over at most three. Levels of -57, -58 and -59 give
        // -58; a shorter history is divided by the number it has, which is at least one after the
        // check above.
        for (auto it = t->history.rbegin(); it != t->history.rend() && n < 3; ++it, ++n) sum += it->level;
        return sum / n;
    }

    LiveSession live; // the daemon's ports, the settings and catalogue, and the session over them
    // This and machine are references into live, which therefore has to be declared before them.
    BBCTestBed& bed = live.bed;
    std::unique_ptr<SM>& machine = live.machine;
    platform::ManualTimerScheduler clock;
    std::unique_ptr<ConsoleChannels> channels;
    std::unique_ptr<ConsoleDevices> devices;
    std::unique_ptr<CMainFrame> frame;
    std::vector<int> errorCodes;
    // Read before a test changes the variable, since members are initialized before the test body
    // runs.
    std::string previousScene = std::getenv("KESTRANE_SCENE") ? std::getenv("KESTRANE_SCENE") : "";
};

TEST_F(DevFinderLiveTest, FollowsTheChannel6AccessPointAndATenDecibelWeakerOneWithPeakHold) {
    clock.Advance(20);
    clock.Advance(200);
    ASSERT_EQ(machine->GetState(), SM::kLive) << ::testing::PrintToString(errorCodes);
    frame->OpenView(ConsoleChannels::kDeviceFinderCommand, 0);
    CDevFinderView* view = CDevFinderView::GetCurrent();
    ASSERT_NE(view, nullptr);
    // Before anything is followed the panel's buttons are off.
    EXPECT_FALSE(view->Panel()->StopButton()->isEnabled());
    EXPECT_FALSE(view->Panel()->ResetButton()->isEnabled());

    Bss ap;
    ASSERT_TRUE(FindAccessPoint(ap));
    const double strong = Follow(*view, ap, 6, true);
    const float reported = ap.rssi;
    EXPECT_NEAR(strong, reported, 3.0) << "the trace against the device's reported power";
    EXPECT_NEAR(view->Meter()->Model().Level(), reported, 3.0) << "the meter";
    EXPECT_TRUE(view->Panel()->StopButton()->isEnabled());
    EXPECT_TRUE(view->Panel()->ResetButton()->isEnabled());
    const int peak = view->Meter()->Model().Peak();
    EXPECT_GE(peak, view->Meter()->Model().Level());
    frame->Client()->activeSubWindow()->showMaximized();
    QCoreApplication::processEvents();
    platform::testing::SaveScreen(frame->grab().toImage(), "device_finder_default_scene");
    // The label takes the colour of the meter zone its level falls in, so the two cannot disagree.
    EXPECT_EQ(view->LevelLabel()->palette().color(QPalette::Window), CLevelMeter::ColourOf(view->Meter()->Model().ZoneOf(view->Meter()->Model().Level())));

    // The second scene: the same access point 10 dB weaker; the view keeps its transmitters, so the
    // peak stays where the stronger scene put it until the reset.
    view->StopFinding(false);
    EXPECT_FALSE(view->Panel()->StopButton()->isEnabled());
    // The scene is exchanged while disconnected; going live again afterwards is what brings the
    // new one into use.
    ASSERT_EQ(machine->Disconnect(true), SM::kOk);
    ::setenv("KESTRANE_SCENE", WeakerScene(bed.env.root(), 10).c_str(), 1);
    ASSERT_EQ(machine->GoLive(nullptr, false, 0, nullptr), SM::kOk);
    // GoLive returning kOk does not yet mean that data flows, so the running state is waited for.
    ASSERT_TRUE(eventually([&] { return machine->IsRunning(); }, 30s));
    Bss weak;
    ASSERT_TRUE(FindAccessPoint(weak));
    // The peak check below depends on this: only for the same device does the view keep its
    // transmitters.
    EXPECT_EQ(weak.geigerId(), ap.geigerId()) << "the same device";
    const double weaker = Follow(*view, weak, 6, false);
    // A first level of -58 should now read about -68; the 2 dB allowed is the width of one meter
    // segment.
    EXPECT_NEAR(weaker, strong - 10.0, 2.0) << "10 dB lower within one segment";
    EXPECT_NEAR(view->Meter()->Model().Level(), strong - 10.0, 3.0);
    EXPECT_EQ(view->Meter()->Model().Peak(), peak) << "the peak holds";
    // The scale starts at -120 and has 2 dB per segment. A peak of -58 gives segment 31, and -57
    // gives 31 as well by integer division.
    EXPECT_EQ(view->Meter()->Model().PeakIndex(), (peak + 120) / 2);
    platform::testing::SaveScreen(frame->grab().toImage(), "device_finder_weaker_scene");
    std::printf("finder: reported %.1f dBm, followed %.1f dBm; weaker scene %.1f dBm; meter %d, peak %d\n",
                static_cast<double>(reported), strong, weaker, view->Meter()->Model().Level(), peak);

    view->Panel()->ResetButton()->click();
    EXPECT_FALSE(view->Panel()->ResetButton()->isEnabled()) << "until the next batch";
    // -120 is the bottom of the scale and stands for no peak yet, which is what the wait below
    // tests against.
    EXPECT_EQ(view->Meter()->Model().Peak(), -120);
    // A batch may hold no record of the access point on a loaded machine: wait for one that does.
    const int before = view->BatchesTaken();
    ASSERT_TRUE(eventually([&] { return view->BatchesTaken() >= before + 2 && view->Meter()->Model().Peak() > -120; }, 60s))
        << view->BatchesTaken() - before << " batches since the reset";
    EXPECT_TRUE(view->Panel()->ResetButton()->isEnabled());
    // The range is wider than for the mean level, as a peak is the highest single reading since
    // the reset.
    EXPECT_NEAR(view->Meter()->Model().Peak(), strong - 10.0, 4.0) << "the peak follows the weaker level after the reset";
    platform::testing::SaveScreen(frame->grab().toImage(), "device_finder_after_reset");
}

} // namespace
