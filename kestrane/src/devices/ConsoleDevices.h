#pragma once

#include "kestrane/src/devices/SessionDeviceSession.h"
#include "kestrane/src/devices/OrvexDeviceSources.h"

#include <cstdint>
#include <functional>
#include <string>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class CBaseView;
class CDevicePane;
class CDevicesView;
class Interferer;
class NetworkDevice;
class QObject;
class QWidget;

// The devices view and the device pane on the console's session and settings: made for the main
// frame's view slot and docking pane, wired to each other (a network's category follows from
// one to the other) and to the management services.
class ConsoleDevices {
public:
    static constexpr int kDevicesViewCommand = 32809;

    struct Management {
        std::function<void(bool running)> runningChanged;
        std::function<void(const Interferer& record)> interferer;
    };

    ConsoleDevices(BSensorStateMachine& session, BLocalSettings& settings, BBCManager* catalogue);

    void SetManagement(Management management) { management_ = std::move(management); }
    // Opens or activates the frame's view of a command (the device finder's, 32811).
    void SetOpenView(std::function<void(int command)> openView) { openView_ = std::move(openView); }
    // Shows a view's control panel in the console's control bar, or takes it out (show false).
    using ControlBar = std::function<void(QWidget* panel, bool show)>;
    void SetControlBar(ControlBar controlBar) { controlBar_ = std::move(controlBar); }
    // The channels view's alert of a device, for the pane's marks; false without that view.
    using ChannelAlert = std::function<bool(const NetworkDevice& record, int kind, int& level, std::wstring& message)>;
    void SetChannelAlert(ChannelAlert alert) { channelAlert_ = std::move(alert); }
    // The devices view for its command, null for another.
    CBaseView* MakeView(int command);
    QWidget* MakePane(QWidget* parent);
    // The library's classifiers and the catalogue's channels as the device windows read them.
    const DeviceSources& Sources() const { return sources_; }
    // The open devices view's text of the devices on a monitored channel (by runtime id) at a time
    // (0: now); empty without a devices view or for a channel not monitored.
    std::wstring ChannelActivityText(int runtimeId, std::uint32_t time, bool byPower) const;
    // Runs the summary dialog on a record snapshot.
    void OpenDetails(const NetworkDevice& record, int kind);
    // Not for a sensor at an address other than the local daemon's alias, not a slave connection,
    // not in playback.
    bool FinderAllowed() const;
    // Opens the finder view and starts it on the device for the window that asked; nothing
    // when no finder view comes up.
    void FindDevice(const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record);

private:
    SessionDeviceSession session_;
    OrvexDeviceSources sources_;
    BLocalSettings& settings_;
    BBCManager* catalogue_;
    Management management_;
    std::function<void(int command)> openView_;
    ControlBar controlBar_;
    ChannelAlert channelAlert_;
};
