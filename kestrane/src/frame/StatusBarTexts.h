#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the status bar shows: which panes it has and their texts, from a snapshot of the session,
// the settings, the monitored bands and the LOCP link.
class StatusBarTexts {
public:
    // Indicators, in the order the bar installs them.
    static constexpr std::uint32_t kMessagePane = 0;
    static constexpr std::uint32_t kBandsPane = 1005;
    static constexpr std::uint32_t kNicPane = 61216;
    static constexpr std::uint32_t kScenePane = 30013;
    static constexpr std::uint32_t kModePane = 32840;
    static constexpr std::uint32_t kSlavePane = 32884;
    static constexpr std::uint32_t kSensorPane = 32775;
    static constexpr std::uint32_t kTimePane = 672;
    static constexpr std::uint32_t kBandTypePane = 302;
    static constexpr std::uint32_t kLocpPane = 219;

    struct Inputs {
        int state = 0;               // the session's state
        bool paused = false;         // a playback is paused
        bool slave = false;          // the connection is a slave connection
        bool wifiBandMode = false;   // the band mode is 1 (Wi-Fi capable)
        int sensorMode = 0;          // the settings' SensorMode
        std::wstring remoteIP;       // the settings' RemoteIP
        std::int64_t elapsedSeconds = 0; // play position (or now) minus the instance's init time
        bool wifiCapable = false;    // the instance monitors Wi-Fi capable bands
        bool hasWifiNic = true;      // the sensor has a Wi-Fi adapter
        std::vector<std::pair<std::int64_t, std::int64_t>> bands; // monitored bands, start and end Hz
        bool locpActive = false;     // the LOCP link is active (and enabled)
        int locpStatus = 0;          // its link status
        std::wstring sceneReport;    // the local simulated card's complaint about its scene
    };

    static StatusBarTexts Compute(const Inputs& inputs);
    // The indicators present, in order.
    static std::vector<std::uint32_t> Indicators(const Inputs& inputs, const std::wstring& nicText);
    // The first line of a scene report as the pane shows it: control characters become blanks,
    // at most 200 characters.
    static std::wstring SceneReportLine(const std::string& bytes);

    std::wstring sensor;
    std::wstring nic;      // empty: no warning (and no pane)
    std::wstring mode;
    std::wstring time;
    std::wstring bandType;
    std::wstring bands;
    std::wstring locp;     // empty without an active link or for an unknown status
    std::wstring scene;    // empty: the scene is in use, or not the local card's (no pane)
};
