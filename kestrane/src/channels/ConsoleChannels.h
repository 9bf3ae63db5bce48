#pragma once

#include "kestrane/src/devices/SessionDeviceSession.h"

#include <functional>
#include <string>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class CBaseView;
class NetworkDevice;
class QWidget;

// The channels view (and the device finder) on the console's session and settings, made for the
// main frame's view slots, and the hand-over of a channel from the graphs' menus.
class ConsoleChannels {
public:
    static constexpr int kDevicesViewCommand = 32809;
    static constexpr int kChannelsViewCommand = 32810;
    static constexpr int kDeviceFinderCommand = 32811;

    ConsoleChannels(BSensorStateMachine& session, BLocalSettings& settings, BBCManager* catalogue);

    // Opens or activates a view slot (the main frame's).
    void SetOpenView(std::function<void(int command)> openView) { openView_ = std::move(openView); }
    // Shows the device finder's control panel in the console's control bar, or takes it out.
    void SetControlBar(std::function<void(QWidget* panel, bool show)> controlBar) { controlBar_ = std::move(controlBar); }
    // Told after every refresh of the channels view (the management link notes the time).
    void SetChannelDataUpdated(std::function<void()> updated) { channelDataUpdated_ = std::move(updated); }
    // The view of a slot's command; null for another.
    CBaseView* MakeView(int command);
    // After a graph opened the devices or the channels view: the view shows the channel.
    void ShowChannel(int command, int runtimeId);
    // The channels view has networks or interferers for the channel (false without the view).
    bool ChannelHasData(int runtimeId) const;
    // The channels view's alert level of a device and its message; false without the view.
    static bool DeviceAlert(const NetworkDevice& record, int kind, int& level, std::wstring& message);

private:
    std::function<void(QWidget* panel, bool show)> controlBar_;
    BSensorStateMachine& machine_;
    SessionDeviceSession session_;
    BLocalSettings& settings_;
    BBCManager* catalogue_;
    std::function<void(int command)> openView_;
    std::function<void()> channelDataUpdated_;
};
