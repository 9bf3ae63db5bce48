/*
 * Answers, from the arguments alone, whether a command of the main frame is enabled or checked;
 * the device-finder button is left to DeviceFinder. An answer is only as current as the Context,
 * so the caller fills a new one after the session or the frame changes. A command that no rule
 * names stays enabled and is not checkable.
 */
#include "kestrane/src/frame/FrameCommandRules.h"

#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

namespace cmd = res::cmd;

bool FrameCommandRules::Enabled(std::uint32_t command, const Context& c) {
    // The view commands form one id range, both ends included, and are settled before the switch.
    if (command >= cmd::kViewFirst && command <= cmd::kViewLast) return c.state != 0;
    switch (command) {
    case cmd::kDevicePane: return true;
    case cmd::kControlPanel:
        return c.activeViewCommand == 32807 || c.activeViewCommand == 32808 || c.activeViewCommand == 32809 ||
               c.activeViewCommand == 32811;
    case cmd::kSettings: return c.state != 0 && c.settingsDialog;
    case cmd::kSensorInfo: return c.state != 0;
    case cmd::kOpenCapture: return c.state != 2;
    case cmd::kSensorSetup: return !c.nsiDebug && c.state != 2;
    case cmd::kSnapshot: return c.state != 0 && c.snapshotDialog;
    case cmd::kCaptureProperties: return c.state == 3 && c.captureProperties;
    case cmd::kImportSettings: return c.state != 2 && c.state != 3;
    case cmd::kExportSettings: return c.state != 3;
    // Replay controls.
    case cmd::kSaveReplay: return c.state == 3 && c.instantReplay;
    case cmd::kInstantReplay: return c.fifoEnabled && c.state == 1;
    case cmd::kRecord: return c.state == 1;
    case cmd::kLeavePlayback:
    case cmd::kPlay:
    case cmd::kPause:
    case cmd::kLoopOn:
    case cmd::kLoopOff: return c.state == 3;
    // While paused, the slider alone decides, whatever the state: at 0 there is nothing to rewind,
    // at 5 there is.
    case cmd::kStop: return c.paused ? c.sliderPos != 0 : (c.state == 2 || c.state == 3);
    case cmd::kPrevEvent: return c.state == 3 && c.hasPrevEvent;
    case cmd::kNextEvent: return c.state == 3 && c.hasNextEvent;
    default: return true;
    }
}

std::optional<bool> FrameCommandRules::Checked(std::uint32_t command, const Context& c) {
    switch (command) {
    case cmd::kDevicePane: return c.devicePaneOpen;
    case cmd::kControlPanel: return c.controlPanelOpen;
    case cmd::kViewToolbar: return c.toolbarShown;
    // Nothing differs from false, which means checkable but unchecked now.
    default: return std::nullopt;
    }
}

bool FrameCommandRules::DeviceFinderButtonShown(const Context& c) {
    return DeviceFinder::Allowed(c.sensorMode, c.remoteIP, c.slave, c.state);
}
