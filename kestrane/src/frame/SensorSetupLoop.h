#pragma once

#include <cstdint>
#include <functional>
#include <string>

class BLocalSettings;
class BSensorStateMachine;
class SensorSetupHost;

// The sensor set-up loop and the main frame's other ways to a session: shows the set-up dialog
// (or takes its values as they stand), connects to the chosen sensor or opens the chosen file,
// keeps the choice in the settings, explains failures and tries again when asked; and handles the
// session's failure and disconnection messages, opening a file from the menu and dropping one.
class SensorSetupLoop {
public:
    // What the loop reads of the application.
    struct AppState {
        std::function<bool()> isOpenFileGiven;  // a capture file named on the command line
        std::function<void()> clearOpenFile;
        std::function<bool()> isNsiDebug;
    };

    // The codes of the sensor link's failure notices.
    static constexpr std::int32_t kCodeKicked = 0x70010000;
    static constexpr std::int32_t kCodeMasterDisconnected = 0x70020000;
    static constexpr std::int32_t kCodeTemplateChange = 0x70030000;
    static constexpr std::int32_t kCodeMonitorBandChange = 0x70040000;
    static constexpr std::int32_t kCodePossibleEsd = 0x10030000;

    SensorSetupLoop(BSensorStateMachine& session, BLocalSettings& settings, SensorSetupHost& host, AppState app);

    // The loop; skipDialog takes the dialog's initial values without showing it.
    void Run(bool skipDialog);
    // The error dialog's code for a failure notice.
    static int FailureErrorId(std::int32_t code);
    // The session failed: disconnect; reconnect at once after a possible electrostatic discharge,
    // otherwise explain and reconnect (retry) or let the user choose (anything else).
    void OnSensorFailure(std::int32_t code);
    // The external antenna is disconnected: unless the user keeps the sensor, connect to the local
    // sensor with its internal antenna.
    void OnSensorDisconnected();
    // Opens a file chosen in the open dialog: a capture to play back or a sensor configuration.
    void OpenFile(const std::wstring& path);
    // A file dropped on the frame: capture files only.
    void DropFile(const std::wstring& path);

private:
    int ShowError(int result, bool retryOffered);

    BSensorStateMachine& session_;
    BLocalSettings& settings_;
    SensorSetupHost& host_;
    AppState app_;
};
