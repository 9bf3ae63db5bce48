#pragma once

#include <cstdint>
#include <optional>
#include <string>

// When the main frame's commands are enabled, checked and shown, from a snapshot of the session
// and the frame.
class FrameCommandRules {
public:
    struct Context {
        int state = 0;               // the session's state
        bool instantReplay = false;  // the playback is an instant replay
        bool paused = false;
        bool loopPlayback = false;
        bool fifoEnabled = false;    // the settings' FifoEnabled
        int sliderPos = 0;
        bool hasPrevEvent = false;   // the instance has an earlier interferer event
        bool hasNextEvent = false;
        bool nsiDebug = false;
        int activeViewCommand = 0;   // 0: no active view
        bool devicePaneOpen = false;
        bool controlPanelOpen = false;
        bool toolbarShown = true;
        bool settingsDialog = false; // the options dialog exists
        bool snapshotDialog = false; // the snapshot capture dialog exists
        bool captureProperties = false; // the capture-file property page exists
        int sensorMode = 0;          // the settings' SensorMode
        std::wstring remoteIP;       // the settings' RemoteIP
        bool slave = false;          // the connection is a slave connection
    };

    static bool Enabled(std::uint32_t command, const Context& context);
    // Nothing for a command that is not checkable.
    static std::optional<bool> Checked(std::uint32_t command, const Context& context);
    // The toolbar's device-finder button: hidden for a sensor at an address (other than the local
    // daemon's alias), for a slave connection and during playback.
    static bool DeviceFinderButtonShown(const Context& context);
};
