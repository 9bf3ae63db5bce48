/*
 * Keeps the slider, labels, buttons and timers of the main frame in step with the session, and
 * turns the user's commands and drags into session calls. Commands mostly go straight to the
 * session; its changes come back through PostChangeState, OnPlaybackPosition and the timers, which
 * read the capture's facts afresh and redraw. The slider counts seconds from the capture's start
 * or from the oldest time in the live buffer. The view's tracking flag ties this together: it is
 * off during a drag, so periodic updates do not pull the thumb away from the user.
 */
#include "kestrane/src/frame/ReplayController.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/registry/ConsoleSwitches.h"
#include "kestrane/src/frame/ReplayView.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

namespace cmd = res::cmd;
using SM = BSensorStateMachine;

ReplayController::ReplayController(BSensorStateMachine& session, BLocalSettings& settings, ReplayView& view)
    : session_(session), settings_(settings), view_(view) {}

// False when there is no library object or it has no facts to give. Callers then leave the display
// alone, except OnSliderScroll, which takes it as the live buffer's case.
bool ReplayController::ReadCaptureInfo(CaptureInfo& info) const {
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex && orvex->getCaptureInfo(&info);
}

std::wstring ReplayController::Padded(const std::wstring& text) const { return L"  " + text + L"  "; }

// ---- buttons and labels ----

void ReplayController::UpdateInstantReplayButtons() {
    view_.SetButtonVisible(cmd::kSaveReplay, session_.IsInstantReplay());
    view_.SetButtonVisible(cmd::kInstantReplay, session_.IsState(SM::kLive));
}

void ReplayController::UpdateRecordButtons() {
    view_.SetButtonVisible(cmd::kRecord, !session_.IsState(SM::kPlayback));
    view_.SetButtonVisible(cmd::kLeavePlayback, session_.IsState(SM::kPlayback));
}

void ReplayController::UpdatePlayPauseButtons() {
    view_.SetButtonVisible(cmd::kPlay, session_.IsPaused());
    view_.SetButtonVisible(cmd::kPause, !session_.IsPaused());
}

void ReplayController::UpdateLoopButtons() {
    view_.SetButtonVisible(cmd::kLoopOn, !loopPlayback_);
    view_.SetButtonVisible(cmd::kLoopOff, loopPlayback_);
}

void ReplayController::SetTimeLabel(std::int64_t value, bool visible) {
    // The session's state decides what the value means: elapsed seconds while recording, otherwise
    // a point in time. A caller must pass the kind that fits the state at the moment of the call.
    const std::wstring text = session_.IsState(SM::kRecording)
                                  ? FormatTimeSpan(static_cast<std::int32_t>(value))
                                  : FormatDisplayTime(value, settings_.GetDateFormat(), session_.GetDisplayTimeZone());
    view_.SetTimeLabel(Padded(text), visible);
}

void ReplayController::SetSizeLabel(std::int32_t sizeKB, bool visible) {
    view_.SetSizeLabel(Padded(FormatByteSize(sizeKB)), visible);
}

void ReplayController::UpdateRecordingProgress() {
    CaptureInfo info;
    if (!ReadCaptureInfo(info)) return;
    // Elapsed time, as the recording form of the label expects: start 1000 and current 1065 give
    // 65.
    SetTimeLabel(static_cast<std::int64_t>(info.currentTime) - info.startTime, true);
    SetSizeLabel(static_cast<std::int32_t>(info.sizeKB), true);
}

void ReplayController::UpdateReplaySlider() {
    CaptureInfo info;
    if (!ReadCaptureInfo(info)) return;
    // The slider takes the offset from the start, the label the absolute time.
    view_.SetSliderPos(static_cast<int>(static_cast<std::int64_t>(info.currentTime) - info.startTime));
    SetTimeLabel(info.currentTime, true);
    view_.UpdateStatusBar(false);
}

// ---- session changes ----

void ReplayController::PostChangeState(int oldState, int newState) {
    // The old state is cleared away before the new one is set up, because both use the same slider
    // and labels. From playback to live, the slider is disabled here and enabled again below when
    // the buffer is on; in the other order it would stay disabled.
    if (oldState == SM::kPlayback) {
        view_.SetSliderEnabled(false);
        view_.SetSliderPos(0);
        SetTimeLabel(0, false);
        SetSizeLabel(0, false);
        view_.SetTimeLabelTip(LoadResString(res::kIdsTimeLabelTip));
        UpdateInstantReplayButtons();
        UpdateRecordButtons();
    }
    if (oldState == SM::kRecording) {
        view_.KillTimer(kTimerRecording);
        SetTimeLabel(0, false);
        SetSizeLabel(0, false);
    }
    if (oldState == SM::kLive) {
        // A change from live to live stops the timer here and starts it again below, so the flag
        // always has to follow the timer.
        if (liveTimer_) {
            view_.KillTimer(kTimerLive);
            liveTimer_ = false;
        }
        view_.SetSliderEnabled(false);
    }
    if (newState == SM::kLive) {
        UpdateInstantReplayButtons();
        if (settings_.GetFifoEnabled()) {
            view_.SetSliderEnabled(true);
            // Tracking comes before the position, which the view ignores while tracking is off.
            view_.SetTracking(true);
            // An interval of 5 gives a page of 30, a tenth of 5 * 60.
            view_.SetSliderPageSize(settings_.GetFifoInterval() * 60 / 10);
            // A provisional range with the thumb at its newest end; the live timer sets the real
            // span once the buffer has an oldest time.
            view_.SetSliderRange(0, 1);
            view_.SetSliderPos(1);
        }
        if (!liveTimer_) {
            view_.StartTimer(kTimerLive, 1000);
            liveTimer_ = true;
            const std::time_t now = std::time(nullptr);
            SetTimeLabel(now, true);
            view_.SetTimeLabelTip(FormatDisplayTime(now, L"%Z", session_.GetDisplayTimeZone()));
        }
    }
    if (newState == SM::kPlayback) {
        CaptureInfo info;
        if (ReadCaptureInfo(info)) {
            view_.SetTimeLabelTip(FormatDisplayTime(info.startTime, L"%Z", session_.GetDisplayTimeZone()));
            // Each playback starts without looping. This has to precede UpdateLoopButtons, which
            // draws from the flag.
            loopPlayback_ = false;
            UpdateInstantReplayButtons();
            UpdateLoopButtons();
            UpdatePlayPauseButtons();
            UpdateRecordButtons();
            view_.SetTracking(true);
            // A capture from 1000 to 1600 gives a range of 0 to 600 and a page of 60.
            const int length = static_cast<int>(static_cast<std::int64_t>(info.endTime) - info.startTime);
            view_.SetSliderRange(0, length);
            view_.SetSliderPageSize(length / 10);
            view_.SetSliderEnabled(true);
            SetSizeLabel(static_cast<std::int32_t>(info.sizeKB), true);
        }
    }
    if (newState == SM::kRecording) {
        view_.StartTimer(kTimerRecording, 1000);
        // Shows the first figures at once instead of after the timer's first second.
        UpdateRecordingProgress();
    }
}

void ReplayController::OnPlaybackPosition() {
    // A notice can arrive after playback has been left; the slider then belongs to another state.
    if (!session_.IsState(SM::kPlayback)) return;
    CaptureInfo info;
    if (!ReadCaptureInfo(info)) return;
    // Tracking resumes only once the slider is released. While it is held after a move, the thumb
    // stays put and the label keeps the time under it.
    if (!view_.IsSliderHeld()) view_.SetTracking(true);
    view_.SetSliderPos(static_cast<int>(static_cast<std::int64_t>(info.currentTime) - info.startTime));
    if (view_.IsTracking()) SetTimeLabel(info.currentTime, true);
    if (info.currentTime == info.endTime) {
        if (loopPlayback_) {
            // The end stays visible for a second; OnTimer then jumps back to the start.
            view_.StartTimer(kTimerLoop, 1000);
        } else {
            // Pausing at the end brings up the play button, and kPlay restarts from 0 when it
            // finds the position there.
            session_.Pause(true);
            UpdatePlayPauseButtons();
            view_.UpdateStatusBar(false);
        }
    }
}

void ReplayController::OnRecordInfo(bool writeFailed) {
    // With no recording left to end, only the message is due: no GoLive and no record dialog.
    if (writeFailed && !session_.IsState(SM::kRecording)) {
        // The stop itself could not complete the file.
        view_.ShowMessage(res::kIdsRecordingWriteFailed);
        return;
    }
    CaptureInfo info;
    const bool haveInfo = ReadCaptureInfo(info);
    // The record's texts belong to the recorder, which the end of the recording frees.
    const std::wstring path = haveInfo && info.captureFile ? info.captureFile : L"";
    // The path now points into the local copy, which outlives the modal dialog below. The other
    // pointers are cleared because GoLive frees what they refer to.
    info.captureFile = path.c_str();
    info.configFiles = nullptr;
    info.configFileCount = 0;
    info.settingsFile = nullptr;
    info.tzname[0] = info.tzname[1] = nullptr;
    session_.GoLive(nullptr, false, 0, nullptr);
    if (writeFailed)
        view_.ShowMessage(res::kIdsRecordingWriteFailed);
    if (!haveInfo) return;
    // A failed write has already been reported, so the early stop is not announced as well.
    if (info.stopCause != 0 && !writeFailed) view_.ShowMessage(res::kIdsRecordingStoppedEarly);
    view_.ShowRecordInfo(info);
}

void ReplayController::OnSliderScroll(int code) {
    const int pos = view_.SliderPos();
    CaptureInfo info;
    if (ReadCaptureInfo(info)) {
        const std::int64_t current = static_cast<std::int64_t>(info.currentTime) - info.startTime;
        const std::int64_t end = static_cast<std::int64_t>(info.endTime) - info.startTime;
        // Releasing the slider jumps only if the thumb is away from the current position. Dropped
        // on the very end, playback also pauses, as when it gets there by itself.
        if (code == kEndTrack) {
            view_.SetTracking(true);
            if (pos != current) {
                session_.Jump(pos);
                if (pos == end) {
                    session_.Pause(true);
                    UpdatePlayPauseButtons();
                }
            }
            view_.UpdateStatusBar(false);
        } else {
            // During the drag the label previews the target and the session is left alone: start
            // 1000 with the thumb at 30 shows the time 1030.
            view_.SetTracking(false);
            SetTimeLabel(static_cast<std::int64_t>(info.startTime) + pos, true);
        }
        return;
    }
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    if (!orvex) return;
    if (code == kEndTrack) {
        // Drops an end of drag that arrives while InstantReplay is still running for an earlier
        // one.
        if (instantReplayGuard_) return;
        instantReplayGuard_ = true;
        // Zero means no drag was begun, so a lone end notification starts no replay.
        if (dragBaseTime_ != 0) {
            view_.SetTracking(true);
            // The buffer may have moved on during the drag, so the chosen moment is measured again
            // from its present oldest time. Base 1000 and thumb 40 mean 1040; if the oldest is now
            // 1015, the offset is 25. With the thumb at 10 it would be -5, and the replay starts
            // at 0.
            const std::int64_t offset = static_cast<std::int64_t>(dragBaseTime_) + pos - orvex->getOldestFifoTime();
            dragBaseTime_ = 0;
            session_.InstantReplay(offset > 0 ? static_cast<int>(offset) : 0);
        }
        instantReplayGuard_ = false;
    } else {
        // The base is taken once, at the first move, so that a thumb position means the same
        // moment throughout the drag.
        if (dragBaseTime_ == 0) {
            view_.SetTracking(false);
            dragBaseTime_ = orvex->getOldestFifoTime();
        }
        SetTimeLabel(static_cast<std::int64_t>(dragBaseTime_) + pos, true);
    }
}

bool ReplayController::OnTimer(int id) {
    switch (id) {
    case kTimerRecording:
        UpdateRecordingProgress();
        return true;
    case kTimerLoop: {
        // The loop timer serves one jump; the next end of playback starts it again.
        view_.KillTimer(kTimerLoop);
        view_.SetSliderPos(0);
        session_.Jump(0);
        CaptureInfo info;
        if (ReadCaptureInfo(info)) SetTimeLabel(info.currentTime, true);
        return true;
    }
    case kTimerLive: {
        const std::time_t now = std::time(nullptr);
        // The clock must not overwrite the time previewed during a drag.
        if (view_.IsTracking()) SetTimeLabel(now, true);
        const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
        if (settings_.GetFifoEnabled() && orvex) {
            const std::time_t oldest = orvex->getOldestFifoTime();
            // No buffer yet: nothing to span.
            if (oldest > 0) {
                // Oldest 1000 and now 1300 give a range of 0 to 300 with the thumb at 300, the
                // present. During a drag the range still grows but the thumb stays.
                const int span = static_cast<int>(now - oldest);
                view_.SetSliderRange(0, span);
                view_.SetSliderPos(span);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- commands ----

void ReplayController::SaveInstantReplay() {
    const std::optional<std::wstring> path = view_.ChooseReplayFile();
    if (!path) return;
    // The user is told when the replay could not be kept.
    if (session_.SaveInstantReplay(path->c_str()) != SM::kOk) {
        view_.ShowMessageText(FormatResourceString(res::kIdsSaveReplayFailed, path->c_str()));
    }
}

void ReplayController::StartRecording() {
    const std::optional<ReplayView::RecordingChoice> choice =
        view_.ChooseRecording(settings_.GetStopCriteria(), settings_.GetStopParam());
    if (!choice) return;
    // Stored before the start, so the choice is kept even when the recording fails to start.
    settings_.SetStopCriteria(choice->stopCriteria);
    settings_.SetStopParam(choice->stopParam);
    for (;;) {
        const int result = session_.StartRecording(choice->path.c_str(), choice->stopCriteria, choice->stopParam);
        // Only a positive result is shown as an error; a retry repeats the call with the same file
        // and limits.
        if (result <= 0 || view_.ShowSensorError(result, true) != CSensorErrorDlg::kRetry) return;
    }
}

bool ReplayController::OnCommand(std::uint32_t command) {
    CaptureInfo info;
    switch (command) {
    case cmd::kSaveReplay:
        SaveInstantReplay();
        return true;
    case cmd::kInstantReplay:
        // Shares the guard with the slider, so neither can start a replay inside the other's.
        // Offset 0 is the oldest moment in the buffer.
        if (!instantReplayGuard_) {
            instantReplayGuard_ = true;
            session_.InstantReplay(0);
            instantReplayGuard_ = false;
        }
        return true;
    case cmd::kRecord:
        StartRecording();
        return true;
    case cmd::kLeavePlayback:
        if (ConsoleSwitches::IsNsiDebug()) view_.ShowMessage(res::kIdsReconnectInDebugMode);
        else view_.RunSensorSetup(true);
        return true;
    case cmd::kPlay:
        // Read before resuming, so the test below sees where playback stood when the command came.
        // At the end, play starts over from 0.
        if (ReadCaptureInfo(info)) {
            session_.Pause(false);
            UpdatePlayPauseButtons();
            if (info.currentTime == info.endTime) {
                session_.Jump(0);
                UpdateReplaySlider();
            } else {
                view_.UpdateStatusBar(false);
            }
        }
        return true;
    case cmd::kPause:
        session_.Pause(true);
        UpdatePlayPauseButtons();
        view_.UpdateStatusBar(false);
        return true;
    case cmd::kStop:
        // Stop ends a recording, but in playback it pauses and rewinds, staying in the capture.
        if (session_.IsState(SM::kRecording)) {
            OnRecordInfo();
        } else {
            session_.Pause(true);
            session_.Jump(0);
            UpdatePlayPauseButtons();
            UpdateReplaySlider();
        }
        return true;
    case cmd::kLoopOn:
    case cmd::kLoopOff:
        loopPlayback_ = command == cmd::kLoopOn;
        UpdateLoopButtons();
        return true;
    case cmd::kPrevEvent:
    case cmd::kNextEvent: {
        const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
        if (!orvex || !ReadCaptureInfo(info)) return true;
        const std::time_t t =
            command == cmd::kPrevEvent ? orvex->getPrevInterfererEventTime() : orvex->getNextInterfererEventTime();
        // Zero is no event, and an event at the current time needs no jump. An event at 1090 in a
        // capture starting at 1000 jumps to 90.
        if (t != 0 && t != static_cast<std::time_t>(info.currentTime)) {
            session_.Jump(static_cast<int>(t - info.startTime));
            // Landing on the end pauses, as reaching it in playback without looping does.
            if (command == cmd::kNextEvent && t == static_cast<std::time_t>(info.endTime)) {
                session_.Pause(true);
                UpdatePlayPauseButtons();
            }
            UpdateReplaySlider();
        }
        return true;
    }
    default:
        return false;
    }
}
