/*
 * Builds the channels and device finder views and passes requests between them, the devices view
 * and the device pane. MakeView bundles the session, settings and callbacks into a parts struct;
 * the other methods look up the current view on each call and do nothing, or return false, without
 * one. Some callbacks capture this, so the object must outlive their use by the views.
 */
#include "kestrane/src/channels/ConsoleChannels.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/channels/CChannelsView.h"
#include "kestrane/src/channels/CDevFinderView.h"
#include "kestrane/src/devices/CDevicePane.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/CChannelsViewSettings.h"

ConsoleChannels::ConsoleChannels(BSensorStateMachine& session, BLocalSettings& settings, BBCManager* catalogue)
    : machine_(session), session_(session), settings_(settings), catalogue_(catalogue) {
    // MakeView later fetches these settings with GetChannelsViewSettings, so they are created
    // first.
    CChannelsViewSettings::Create(settings_);
}

CBaseView* ConsoleChannels::MakeView(int command) {
    if (command == kDeviceFinderCommand) {
        DevFinderViewParts parts;
        parts.session = &session_;
        parts.controlPanel = controlBar_;
        return new CDevFinderView(std::move(parts));
    }
    if (command != kChannelsViewCommand) return nullptr;
    ChannelsViewParts parts;
    parts.session = &session_;
    parts.catalogue = catalogue_;
    parts.settings = GetChannelsViewSettings(settings_);
    parts.owner = &settings_;
    parts.alerts = CAlertSettings::GetAlertSettings(settings_);
    parts.bandMode = [this] { return machine_.GetBandMode(); };
    parts.showDevices = [this](const BBCChannelizationID& channel) {
        // Opening comes first so that GetCurrent can find a view that was not open before. The
        // result is still tested, since openView_ may be unset.
        if (openView_) openView_(kDevicesViewCommand);
        if (CDevicesView* view = CDevicesView::GetCurrent()) view->ShowChannel(channel);
    };
    parts.alertsChanged = [] {
        if (CDevicePane* pane = CDevicePane::GetInstance()) pane->RedrawTree();
    };
    parts.refreshed = [this] {
        if (CDevicePane* pane = CDevicePane::GetInstance()) pane->RedrawTree();
        if (channelDataUpdated_) channelDataUpdated_();
    };
    return new CChannelsView(std::move(parts));
}

void ConsoleChannels::ShowChannel(int command, int runtimeId) {
    if (command == kChannelsViewCommand) {
        if (CChannelsView* view = CChannelsView::GetCurrent()) view->SelectChannel(runtimeId);
        return;
    }
    BBCChannelizationID id;
    // The null test has to precede the lookup, and id is used only when the lookup succeeds.
    if (command == kDevicesViewCommand && catalogue_ && catalogue_->GetMonitoredChannelId(runtimeId, id)) {
        if (CDevicesView* view = CDevicesView::GetCurrent()) view->ShowChannel(id);
    }
}

bool ConsoleChannels::ChannelHasData(int runtimeId) const {
    const CChannelsView* view = CChannelsView::GetCurrent();
    return view && view->HasChannelData(runtimeId);
}

// When this returns false, level and message are left as they were, so the caller must test the
// result before using them.
bool ConsoleChannels::DeviceAlert(const NetworkDevice& record, int kind, int& level, std::wstring& message) {
    const CChannelsView* view = CChannelsView::GetCurrent();
    if (!view) return false;
    level = view->GetDeviceAlert(&record, kind, message);
    return true;
}
