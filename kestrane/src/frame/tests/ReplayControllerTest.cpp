// The replay controls over the scripted library: the slider in playback and live, looping,
// dragging, the buttons, recordings and instant replays.

#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/frame/ReplayController.h"
#include "kestrane/src/frame/ReplayView.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using SM = BSensorStateMachine;
namespace cmd = res::cmd;

// The frame's windows as state: a slider that moves only while tracking, labels, buttons, timers.
class RecordingReplayView : public ReplayView {
public:
    void SetSliderEnabled(bool enabled) override { sliderEnabled = enabled; }
    void SetSliderRange(int minimum, int maximum) override { range = {minimum, maximum}; }
    void SetSliderPageSize(int page) override { pageSize = page; }
    void SetSliderPos(int position) override {
        // A position set while tracking is off is dropped, so a controller that moved the thumb
        // during a drag would leave no trace here. Tests write sliderPos directly when they play
        // the user.
        if (tracking) sliderPos = position;
    }
    int SliderPos() const override { return sliderPos; }
    void SetTracking(bool on) override { tracking = on; }
    bool IsTracking() const override { return tracking; }
    bool IsSliderHeld() const override { return held; }
    void SetTimeLabel(const std::wstring& text, bool visible) override {
        timeLabel = text;
        timeVisible = visible;
    }
    void SetSizeLabel(const std::wstring& text, bool visible) override {
        sizeLabel = text;
        sizeVisible = visible;
    }
    void SetTimeLabelTip(const std::wstring& text) override { timeTip = text; }
    // Reading a command that was never set through operator[] adds it as false, so an EXPECT_FALSE
    // on a button also passes when the controller never mentioned it.
    void SetButtonVisible(std::uint32_t command, bool visible) override { buttons[command] = visible; }
    // Nothing ever fires: an entry in the map means the timer is running, and a test that wants
    // the tick calls OnTimer itself.
    void StartTimer(int id, int milliseconds) override { timers[id] = milliseconds; }
    void KillTimer(int id) override { timers.erase(id); }
    void UpdateStatusBar(bool) override { ++statusUpdates; }
    void UpdateDeviceFinderVisibility() override {}
    void RunSensorSetup(bool skipDialog) override { setups.push_back(skipDialog); }
    void ShowMessage(std::uint32_t textId) override { messages.push_back(textId); }
    void ShowMessageText(const std::wstring& text) override { messageTexts.push_back(text); }
    int ShowSensorError(int code, bool) override {
        errors.push_back(code);
        // The answer the dialog would give is chosen beforehand in errorAnswer, and each showing
        // is logged, so the number of entries in errors tells how often the user was asked.
        return errorAnswer;
    }
    // The null check is needed because building a std::wstring from a null pointer is undefined; a
    // record without a file name is logged as an empty string and still counts.
    void ShowRecordInfo(const CaptureInfo& info) override { recordInfos.push_back(info.captureFile ? info.captureFile : L""); }
    // An empty optional stands for a cancelled file dialog, which is also the default until a test
    // sets replayFile.
    std::optional<std::wstring> ChooseReplayFile() override { return replayFile; }
    std::optional<RecordingChoice> ChooseRecording(int, int) override { return recording; }

    bool sliderEnabled = false;
    // The starting range matches none of the ranges the tests expect, so a range check passes only
    // if the controller has set it.
    std::pair<int, int> range{0, 255};
    int pageSize = 0;
    int sliderPos = 0;
    bool tracking = true;
    bool held = false;
    std::wstring timeLabel, sizeLabel, timeTip;
    bool timeVisible = false, sizeVisible = false;
    std::map<std::uint32_t, bool> buttons;
    std::map<int, int> timers;
    int statusUpdates = 0;
    std::vector<bool> setups;
    std::vector<std::uint32_t> messages;
    std::vector<std::wstring> messageTexts;
    std::vector<int> errors;
    int errorAnswer = 0;
    std::vector<std::wstring> recordInfos;
    std::optional<std::wstring> replayFile;
    std::optional<RecordingChoice> recording;
};

class ReplayControllerTest : public SessionFixture {
protected:
    static constexpr std::uint32_t kStart = 1'600'000'000;
    // Slider positions are seconds from kStart, so the end of the capture is position 600.
    static constexpr std::uint32_t kEnd = kStart + 600;

    ReplayControllerTest() : controller(*machine, *bed.settings, view) {}

    // A ten-minute capture, playing from its start.
    void play() {
        // The capture facts are scripted before BeginPlayback opens the file. Empty names and the
        // replay pseudo file return early and keep the fake's own values.
        script = [this](FakeOrvex& f, const std::wstring& file) {
            if (file.empty() || file == L"<replay>") return;
            f.hasCaptureInfo = true;
            f.captureInfo.startTime = kStart;
            f.captureInfo.endTime = kEnd;
            f.captureInfo.currentTime = kStart;
            f.captureInfo.sizeKB = 2048;
        };
        // A failed ASSERT leaves only play(), not the test that called it, so the later
        // expectations of that test still run.
        ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
        // The tests report each state change to the controller by hand, after the machine has made
        // it.
        controller.PostChangeState(SM::kIdle, SM::kPlayback);
    }
    // The playback has reached this many seconds and says so.
    void positionAt(std::uint32_t offset) {
        // The time has to be in place before the notice, which carries no position of its own: an
        // offset of 120 becomes kStart + 120 and should end up as slider position 120.
        live().captureInfo.currentTime = kStart + offset;
        controller.OnPlaybackPosition();
    }
    std::wstring shown(std::int64_t time) {
        // The expected text is built from the current date format and time zone, so it holds for
        // whatever settings the fixture has. The two spaces on each side are part of the label, as
        // they are for the size label.
        return L"  " + FormatDisplayTime(time, bed.settings->GetDateFormat(), machine->GetDisplayTimeZone()) + L"  ";
    }

    // Members are constructed in the order of declaration and destroyed in reverse, so the view
    // must stay ahead of the controller that is given a reference to it.
    RecordingReplayView view;
    ReplayController controller;
};

TEST_F(ReplayControllerTest, APlaybackSpansTheSliderOverTheCaptureAndMovesItWithThePosition) {
    play();
    EXPECT_TRUE(view.sliderEnabled);
    EXPECT_EQ(view.range, std::make_pair(0, 600));
    // A page is a tenth of the span: 600 seconds give 60.
    EXPECT_EQ(view.pageSize, 60);
    EXPECT_TRUE(view.sizeVisible);
    EXPECT_EQ(view.sizeLabel, L"  " + FormatByteSize(2048) + L"  ");
    // Pause and Play, like Loop on and Loop off, are two commands of which one is shown at a time,
    // so both halves of each pair are checked.
    EXPECT_TRUE(view.buttons[cmd::kPause]);
    EXPECT_FALSE(view.buttons[cmd::kPlay]);
    EXPECT_TRUE(view.buttons[cmd::kLoopOn]);
    EXPECT_FALSE(view.buttons[cmd::kLoopOff]);
    EXPECT_TRUE(view.buttons[cmd::kLeavePlayback]);
    EXPECT_FALSE(view.buttons[cmd::kRecord]);

    positionAt(120);
    EXPECT_EQ(view.sliderPos, 120);
    EXPECT_EQ(view.timeLabel, shown(kStart + 120));
    EXPECT_TRUE(view.timeVisible);
    EXPECT_FALSE(machine->IsPaused());

    // Leaving the playback parks the slider and hides the labels.
    controller.PostChangeState(SM::kPlayback, SM::kIdle);
    EXPECT_FALSE(view.sliderEnabled);
    // The thumb stood at 120, so 0 proves a move, and one made while tracking was on, since the
    // view drops the others.
    EXPECT_EQ(view.sliderPos, 0);
    EXPECT_FALSE(view.timeVisible);
    EXPECT_FALSE(view.sizeVisible);
}

TEST_F(ReplayControllerTest, AtTheEndAPlaybackPausesOrWithLoopingStartsAgainASecondLater) {
    play();
    // Offset 600 is exactly kEnd. Without looping this pauses the playback and starts no loop
    // timer.
    positionAt(600);
    EXPECT_TRUE(machine->IsPaused());
    EXPECT_TRUE(view.buttons[cmd::kPlay]);
    EXPECT_FALSE(view.buttons[cmd::kPause]);
    EXPECT_EQ(view.timers.count(ReplayController::kTimerLoop), 0u);

    // Play from the end starts again at 0.
    live().seeks.clear();
    ASSERT_TRUE(controller.OnCommand(cmd::kPlay));
    EXPECT_FALSE(machine->IsPaused());
    // The list was cleared just before the command, so this also proves that Play makes a single
    // jump.
    EXPECT_EQ(live().seeks, std::vector<int>{0});

    ASSERT_TRUE(controller.OnCommand(cmd::kLoopOn));
    EXPECT_TRUE(view.buttons[cmd::kLoopOff]);
    EXPECT_FALSE(view.buttons[cmd::kLoopOn]);
    // The same end position as before, now with looping on, leaves the playback unpaused and
    // starts a timer of 1000 milliseconds instead.
    positionAt(600);
    EXPECT_FALSE(machine->IsPaused());
    ASSERT_EQ(view.timers.count(ReplayController::kTimerLoop), 1u);
    EXPECT_EQ(view.timers[ReplayController::kTimerLoop], 1000);

    live().seeks.clear();
    live().captureInfo.currentTime = kStart;  // where the jump lands
    EXPECT_TRUE(controller.OnTimer(ReplayController::kTimerLoop));
    EXPECT_EQ(view.timers.count(ReplayController::kTimerLoop), 0u) << "the restart runs once";
    EXPECT_EQ(live().seeks, std::vector<int>{0});
    EXPECT_EQ(view.sliderPos, 0);
    EXPECT_EQ(view.timeLabel, shown(kStart));
}

TEST_F(ReplayControllerTest, ADragMovesOnlyTheLabelUntilItEndsAndADragToTheEndPauses) {
    play();
    live().seeks.clear();
    view.sliderPos = 300;  // the user holds the thumb here
    // The scroll notice carries no position, so the controller takes 300 from the view, switches
    // tracking off and shows the time for kStart + 300.
    controller.OnSliderScroll(5);
    EXPECT_FALSE(view.tracking);
    EXPECT_EQ(view.timeLabel, shown(kStart + 300));
    EXPECT_TRUE(live().seeks.empty()) << "no jump while dragging";
    // Position notices during the drag leave the thumb where the user holds it.
    view.held = true;
    // With tracking on, this notice would have moved the thumb to 10.
    positionAt(10);
    EXPECT_EQ(view.sliderPos, 300);
    EXPECT_FALSE(view.tracking) << "a held slider does not take tracking back";
    view.held = false;

    // The end of the drag gives tracking back and makes the one jump of the whole drag, to the 300
    // where the thumb was left.
    controller.OnSliderScroll(ReplayController::kEndTrack);
    EXPECT_TRUE(view.tracking);
    EXPECT_EQ(live().seeks, std::vector<int>{300});
    EXPECT_FALSE(machine->IsPaused());

    view.sliderPos = 600;
    controller.OnSliderScroll(ReplayController::kEndTrack);
    // The jump to 300 is still in the list, so only the last entry is compared. Position 600 is
    // the top of the range, which is why this drag also pauses.
    EXPECT_EQ(live().seeks.back(), 600);
    EXPECT_TRUE(machine->IsPaused());
    EXPECT_TRUE(view.buttons[cmd::kPlay]);
}

TEST_F(ReplayControllerTest, LiveWithTheReplayBufferRunsTheLiveTimerAndLeavingLiveStopsIt) {
    bed.settings->SetFifoEnabled(true);
    ASSERT_EQ(goLive(), SM::kOk);
    controller.PostChangeState(SM::kIdle, SM::kLive);
    EXPECT_TRUE(view.sliderEnabled);
    // Live starts with the shortest range, 0 to 1, and the thumb at its right end.
    EXPECT_EQ(view.range, std::make_pair(0, 1));
    EXPECT_EQ(view.sliderPos, 1);
    // This is again a tenth of the span, here the buffer interval times 60: an interval of 5 would
    // give 300 / 10 = 30.
    EXPECT_EQ(view.pageSize, bed.settings->GetFifoInterval() * 60 / 10);
    ASSERT_EQ(view.timers.count(ReplayController::kTimerLive), 1u);
    EXPECT_TRUE(controller.IsLiveTimerRunning());
    EXPECT_TRUE(view.timeVisible);
    EXPECT_TRUE(view.buttons[cmd::kInstantReplay]);

    controller.PostChangeState(SM::kLive, SM::kIdle);
    EXPECT_EQ(view.timers.count(ReplayController::kTimerLive), 0u);
    EXPECT_FALSE(controller.IsLiveTimerRunning());
    EXPECT_FALSE(view.sliderEnabled);

    // The setting changes after the controller was built and used, so this also shows that it is
    // read again when live starts.
    bed.settings->SetFifoEnabled(false);
    controller.PostChangeState(SM::kIdle, SM::kLive);
    EXPECT_FALSE(view.sliderEnabled) << "no buffer, no slider";
}

TEST_F(ReplayControllerTest, AFailedInstantReplaySaveIsShownAndACancelledOneDoesNothing) {
    bed.settings->SetFifoEnabled(true);
    script = [](FakeOrvex& f, const std::wstring& file) {
        // Only the save from the replay is made to fail; going live opens with another name and is
        // unaffected.
        if (file == L"<replay>") f.saveReplayResult = false;
    };
    ASSERT_EQ(goLive(), SM::kOk);
    ASSERT_TRUE(controller.OnCommand(cmd::kInstantReplay));
    ASSERT_TRUE(machine->IsInstantReplay());

    // replayFile has not been set yet, so the view answers as if the user had cancelled, and no
    // save error may appear.
    ASSERT_TRUE(controller.OnCommand(cmd::kSaveReplay));
    EXPECT_TRUE(view.messageTexts.empty()) << "cancelled";
    view.replayFile = L"/nowhere/replay.jrf";
    ASSERT_TRUE(controller.OnCommand(cmd::kSaveReplay));
    ASSERT_EQ(view.messageTexts.size(), 1u);
    // Only the file name is looked for, so the wording of the message can change without breaking
    // the test.
    EXPECT_NE(view.messageTexts[0].find(L"/nowhere/replay.jrf"), std::wstring::npos);
}

TEST_F(ReplayControllerTest, ARecordingKeepsItsStopRuleRetriesOnRequestAndStopsWithItsFacts) {
    ASSERT_EQ(goLive(), SM::kOk);
    live().recordResult = 20;
    view.recording = ReplayView::RecordingChoice{L"/captures/new.jrf", 2, 500};
    view.errorAnswer = 0;
    ASSERT_TRUE(controller.OnCommand(cmd::kRecord));
    EXPECT_EQ(view.errors, std::vector<int>{20});
    // The stop rule from the dialog is stored even though the library refused the recording with
    // 20, and the machine stays live.
    EXPECT_EQ(bed.settings->GetStopCriteria(), 2);
    EXPECT_EQ(bed.settings->GetStopParam(), 500);
    EXPECT_EQ(machine->GetState(), SM::kLive);

    // Retry starts it again, and the second time it runs.
    view.errors.clear();
    view.errorAnswer = CSensorErrorDlg::kRetry;
    // The library now accepts the recording, so the start succeeds and no error is shown.
    live().recordResult = 0;
    ASSERT_TRUE(controller.OnCommand(cmd::kRecord));
    EXPECT_TRUE(view.errors.empty());
    ASSERT_EQ(machine->GetState(), SM::kRecording);
    controller.PostChangeState(SM::kLive, SM::kRecording);
    EXPECT_EQ(view.timers.count(ReplayController::kTimerRecording), 1u);

    live().hasCaptureInfo = true;
    live().captureInfo.stopCause = 1;
    ASSERT_TRUE(controller.OnCommand(cmd::kStop));
    EXPECT_EQ(machine->GetState(), SM::kLive) << "stopping a recording stays live";
    // A stop by command with stopCause 1 gives the stopped-early message; the next test has the
    // same cause but reports a write error and expects another text.
    EXPECT_EQ(view.messages, std::vector<std::uint32_t>{res::kIdsRecordingStoppedEarly});
    EXPECT_EQ(view.recordInfos.size(), 1u);
}

// The library could not write the recording: it ends at once and the frame says so in words,
// also when the write error came from the stop itself.
TEST_F(ReplayControllerTest, ARecordingThatCannotBeWrittenEndsAndIsTold) {
    ASSERT_EQ(goLive(), SM::kOk);
    view.recording = ReplayView::RecordingChoice{L"/captures/full.jrf", 0, 0};
    live().recordResult = 0;
    ASSERT_TRUE(controller.OnCommand(cmd::kRecord));
    ASSERT_EQ(machine->GetState(), SM::kRecording);
    live().hasCaptureInfo = true;
    live().captureInfo.stopCause = 1;

    // No stop command is sent here: the notice itself must bring the machine from recording back
    // to live. The stopped-early message that stopCause 1 would otherwise bring must not appear as
    // well.
    controller.OnRecordInfo(true);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(view.messages, std::vector<std::uint32_t>{res::kIdsRecordingWriteFailed}) << "one message, the cause";
    EXPECT_EQ(view.recordInfos.size(), 1u);

    view.messages.clear();
    // The machine is already live, so this notice has no recording to end: the message is shown
    // again, while recordInfos, which was not cleared, stays at one entry.
    controller.OnRecordInfo(true);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(view.messages, std::vector<std::uint32_t>{res::kIdsRecordingWriteFailed});
    EXPECT_EQ(view.recordInfos.size(), 1u) << "no second recording's facts";
}

} // namespace
