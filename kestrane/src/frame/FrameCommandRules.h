#pragma once

#include <cstdint>
#include <optional>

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
    };

    static bool Enabled(std::uint32_t command, const Context& context);
    // Nothing for a command that is not checkable.
    static std::optional<bool> Checked(std::uint32_t command, const Context& context);
};
