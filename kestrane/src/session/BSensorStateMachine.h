#pragma once

#include "kestrane/src/bbc/BBCSessionSource.h"
#include "kestrane/src/session/BDisplayTimeZone.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BBCManager;
class BLocalSettings;
class BOrvexLibrary;
class BUiDispatcher;
class Orvex;
class SensorStateCallback;

// The console's one point of control over the analysis library: owns the library instance and
// moves the console between idle, live, recording and playback (of a capture file or of the live
// session's instant-replay buffer). Each command asks the observers first, calls the library in a
// fixed order and tells the observers of the new state, the running flag and the band mode. The
// library's notifications become messages posted to the main frame. User-interface thread only,
// except Callback::notify.
class BSensorStateMachine : public BBCSessionSource {
public:
    enum State : int { kIdle = 0, kLive = 1, kRecording = 2, kPlayback = 3 };
    enum BandMode : int { kBandModeNone = 0, kBandModeWifi = 1, kBandModeOther = 2 };

    // Results of the commands; any other value is the code the library's startSensor or
    // startRecording returned.
    static constexpr int kOk = 0;
    static constexpr int kRefused = -1;
    static constexpr int kSensorAlreadyStarted = 32;
    static constexpr int kNoInstance = 33;
    static constexpr int kNoBandMonitoredLive = 34;     // live: no band could be monitored
    static constexpr int kException = 36;
    static constexpr int kNoBandMonitoredCapture = 37;  // a capture or the replay buffer: no band

    // Turns the library's notifications into messages for the main frame. Called on library
    // threads: it only posts, never waits for the user-interface thread.
    class Callback : public NotificationCallback {
    public:
        explicit Callback(std::shared_ptr<BUiDispatcher> dispatcher);
        void notify() override;
        void SetDispatcher(std::shared_ptr<BUiDispatcher> dispatcher);
        // No message is posted from now on (the session is going away).
        void Detach();

    private:
        std::mutex mutex_;                        // guards dispatcher_
        std::shared_ptr<BUiDispatcher> dispatcher_; // null once detached
    };

    struct Options {
        std::shared_ptr<BUiDispatcher> dispatcher; // null: a console without windows
        std::shared_ptr<BOrvexLibrary> library;    // null: the analysis library's exported functions
        BLocalSettings* settings = nullptr;        // null: the program's settings
        BBCManager* catalogue = nullptr;           // null: the program's catalogue
        std::uint64_t consoleVersion = 0;          // written into recordings
    };

    // The program's state machine, created on first use with the default options.
    static BSensorStateMachine& Instance();
    static BSensorStateMachine& CreateInstance(Options options);
    // Deletes it (disconnecting by force).
    static void Release();

    // The settings and the catalogue must outlive the machine.
    BSensorStateMachine();
    explicit BSensorStateMachine(Options options);
    ~BSensorStateMachine() override;
    BSensorStateMachine(const BSensorStateMachine&) = delete;
    BSensorStateMachine& operator=(const BSensorStateMachine&) = delete;

    // The windows, once they exist.
    void SetDispatcher(std::shared_ptr<BUiDispatcher> dispatcher);

    // --- observers ---
    void AddCallback(SensorStateCallback* observer);
    void RemoveCallback(SensorStateCallback* observer);

    // --- queries ---
    int GetState() const { return state_; }
    bool IsState(int state) const { return state_ == state; }
    bool IsRunning() const { return running_; }
    bool IsPaused() const { return paused_; }
    bool IsInstantReplay() const { return state_ == kPlayback && instantReplay_; }
    bool IsSlave() const override { return slave_; }
    bool HasOrvex() const { return instance_ != nullptr; }
    std::shared_ptr<Orvex> GetOrvex() const override { return instance_; }
    bool IsBandMode(int mode) const { return bandMode_ == mode; }
    int GetBandMode() const { return bandMode_; }
    int GetPreviousBandMode() const { return previousBandMode_; }
    int GetSensorMode() const { return sensorMode_; }
    int GetRadio() const { return radio_; }
    const std::wstring& GetAddress() const { return address_; }
    const std::wstring& GetKey() const { return key_; }
    bool GetPromptAtStartup() const { return promptAtStartup_; }
    bool IsExternalAntenna() const { return externalAntenna_; }
    const std::wstring& GetCaptureFile() const { return captureFile_; }
    int GetStopCriteria() const { return stopCriteria_; }
    int GetStopParam() const { return stopParam_; }
    // The text the library gave with the last failed start.
    const std::wstring& GetErrorText() const { return errorText_; }
    // The zone times are shown in: a playback's capture zone, else the computer's.
    const BDisplayTimeZone& GetDisplayTimeZone() const { return displayZone_; }
    std::time_t GetPlaybackTime() const;
    std::time_t GetCurrentTime() const;

    // --- commands (results above) ---
    int GoLive(const wchar_t* address, bool externalAntenna, int radio, const wchar_t* key);
    int Restart(const wchar_t* settingsFile);
    int StartRecording(const wchar_t* file, int stopCriteria, int stopParam);
    int BeginPlayback(const wchar_t* file);
    int Pause(bool paused);
    int Jump(int offsetSeconds);
    int InstantReplay(int offsetSeconds);
    int SaveInstantReplay(const wchar_t* path);
    int Disconnect(bool forced);

private:
    class WaitCursor;

    bool QueryCanChangeState(int requested);
    void SetState(int newState);
    void SetRunning(bool running);
    void UpdateBandMode();
    std::vector<SensorStateCallback*> ObserversNow() const;
    bool IsObserver(SensorStateCallback* observer) const;

    int OpenOrvex(const wchar_t* file);
    void ReleaseOrvex();
    int EnterReplay(const std::wstring& settingsFile, const std::vector<std::wstring>& viewFiles);
    std::shared_ptr<Orvex> Wrap(Orvex* raw) const;

    int ConnectLive(const wchar_t* address, bool externalAntenna, int radio, const wchar_t* key, bool afterPlayback);
    int StopLive(bool forced);
    int StartPlayback(const wchar_t* file);
    int StopPlayback(bool forced);
    int SeekPlayback(int offsetSeconds);
    int BeginRecording(const wchar_t* file, int stopCriteria, int stopParam);
    int StopRecording(bool forced);
    int StartInstantReplay(int offsetSeconds);
    int LeaveInstantReplay();

    void RememberSensorFromSettings();
    std::vector<std::wstring> SaveSpectrumViews();
    void ApplyCaptureTimeZone(const BDisplayTimeZone& zone);
    void RestoreTimeZone();
    void ResetAlertCategories();
    // After the live instance came back from an instant replay: the catalogue takes what it monitors.
    void ReadBackLiveMonitoring();

    int state_ = kIdle;                    // 0 idle, 1 live, 2 recording, 3 playback
    int bandMode_ = kBandModeNone;         // 0 before the first connection, 1 Wi-Fi bands, 2 others
    int previousBandMode_ = 0;             // the mode before a change, while observers are told
    std::vector<SensorStateCallback*> observers_; // in registration order, not owned
    bool slave_ = false;                   // the sensor session is not the master
    bool externalAntenna_ = false;         // the live sensor uses its external antenna
    bool promptAtStartup_ = true;          // remembered when a playback or replay starts
    int sensorMode_ = 0;                   // likewise
    int radio_ = 0;                        // the live sensor's radio
    std::wstring address_;                 // its IPv4 address text; empty for the local sensor
    std::wstring key_;                     // its key
    std::wstring captureFile_;             // the file played back or recorded
    int stopCriteria_ = 0;                 // of the current recording
    int stopParam_ = 0;                    // of the current recording
    bool paused_ = false;                  // the playback is paused
    bool instantReplay_ = false;           // the playback is of the live session's replay buffer
    bool running_ = false;                 // data flows
    std::wstring errorText_;               // the library's text with its last failed start
    std::shared_ptr<Orvex> instance_;      // the current instance; its deleter shuts it down
    std::shared_ptr<Orvex> savedLive_;     // the live instance while an instant replay runs
    BDisplayTimeZone displayZone_;         // the zone times are shown in
    bool zoneSaved_ = false;               // a playback replaced the zone; savedZone_ holds the old one
    BDisplayTimeZone savedZone_;           // the zone before the playback
    std::shared_ptr<Callback> callback_;   // the library's notification sink
    std::shared_ptr<BUiDispatcher> dispatcher_; // the windows
    std::shared_ptr<BOrvexLibrary> library_;    // the library's entry points
    BLocalSettings* settings_;             // not owned
    BBCManager* catalogue_;                // not owned
    std::uint64_t consoleVersion_;         // written into recordings
};
