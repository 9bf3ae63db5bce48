#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class BLocalSettings;
class BSensorStateMachine;
class CaptureInfo;
class ReplayView;

// The replay controls of the main frame: recording, play, pause, stop, loop, the interferer-event
// jumps, instant replays and the slider in its two modes (position in a capture during playback,
// position in the live replay buffer while live), kept current by the session's position and
// record notices and by the frame's timers 102, 104 and 106.
class ReplayController {
public:
    static constexpr int kTimerRecording = 102;
    static constexpr int kTimerLoop = 104;
    static constexpr int kTimerLive = 106;

    // Slider notifications (trackbar codes): the end of a drag, and any other.
    static constexpr int kEndTrack = 8;

    ReplayController(BSensorStateMachine& session, BLocalSettings& settings, ReplayView& view);

    // The replay part of the frame's state observer.
    void PostChangeState(int oldState, int newState);
    // WM_PLAYBACK_POSITION.
    void OnPlaybackPosition();
    // WM_RECORD_INFO, the stop command while recording and closing while recording: ends the
    // recording (staying live) and shows its facts; writeFailed: the library could not write it.
    void OnRecordInfo(bool writeFailed = false);
    // The slider moved (code kEndTrack at the end of a drag).
    void OnSliderScroll(int code);
    // Timers 102, 104 and 106; false for other ids.
    bool OnTimer(int id);
    // Commands 32823 to 32833; false for other ids.
    bool OnCommand(std::uint32_t command);

    void UpdateInstantReplayButtons();
    void UpdateRecordButtons();
    void UpdatePlayPauseButtons();
    void UpdateLoopButtons();
    void SetTimeLabel(std::int64_t value, bool visible);
    void SetSizeLabel(std::int32_t sizeKB, bool visible);
    void UpdateRecordingProgress();
    void UpdateReplaySlider();

    bool IsLooping() const { return loopPlayback_; }
    bool IsLiveTimerRunning() const { return liveTimer_; }

private:
    bool ReadCaptureInfo(CaptureInfo& info) const;
    std::wstring Padded(const std::wstring& text) const;
    void StartRecording();
    void SaveInstantReplay();

    BSensorStateMachine& session_;
    BLocalSettings& settings_;
    ReplayView& view_;
    bool loopPlayback_ = false;       // start again at the end of a playback
    bool liveTimer_ = false;          // timer 106 runs
    std::time_t dragBaseTime_ = 0;    // oldest buffer time when a drag of the live slider began
    bool instantReplayGuard_ = false; // an instant replay is being started
};
