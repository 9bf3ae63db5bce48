#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CaptureInfo;

// What the replay controls ask of the main frame's windows: the slider (whose position moves only
// while it is tracking), the time and size labels, the replay buttons, the frame's timers and its
// dialogs.
class ReplayView {
public:
    virtual ~ReplayView() = default;

    // --- slider ---
    virtual void SetSliderEnabled(bool enabled) = 0;
    virtual void SetSliderRange(int minimum, int maximum) = 0;
    virtual void SetSliderPageSize(int page) = 0;
    // Moves the thumb only while tracking.
    virtual void SetSliderPos(int position) = 0;
    virtual int SliderPos() const = 0;
    virtual void SetTracking(bool tracking) = 0;
    virtual bool IsTracking() const = 0;
    // The user holds the slider with the mouse or a navigation key is down.
    virtual bool IsSliderHeld() const = 0;

    // --- labels and buttons ---
    virtual void SetTimeLabel(const std::wstring& text, bool visible) = 0;
    virtual void SetSizeLabel(const std::wstring& text, bool visible) = 0;
    virtual void SetTimeLabelTip(const std::wstring& text) = 0;
    virtual void SetButtonVisible(std::uint32_t command, bool visible) = 0;

    // --- the frame ---
    virtual void StartTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void UpdateStatusBar(bool periodic) = 0;
    virtual void UpdateDeviceFinderVisibility() = 0;
    virtual void RunSensorSetup(bool skipDialog) = 0;
    virtual void ShowMessage(std::uint32_t textId) = 0;
    virtual void ShowMessageText(const std::wstring& text) = 0;
    // 4 retry, anything else not.
    virtual int ShowSensorError(int code, bool retryOffered) = 0;
    // The recording information dialog, modal.
    virtual void ShowRecordInfo(const CaptureInfo& info) = 0;
    // Where to save the instant replay; nothing when cancelled.
    virtual std::optional<std::wstring> ChooseReplayFile() = 0;
    // A new recording's file, stop rule and limit; nothing when cancelled.
    struct RecordingChoice {
        std::wstring path;
        int stopCriteria = 0;
        int stopParam = 0;
    };
    virtual std::optional<RecordingChoice> ChooseRecording(int stopCriteria, int stopParam) = 0;
};
