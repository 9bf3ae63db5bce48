/*
 * Makes the devices view and the device pane and connects them through callbacks. Both windows
 * send detail and finder requests back to this object, and a category changed in one is passed to
 * whichever instance of the other exists at that moment. The callbacks capture this, so the object
 * must outlive the windows it makes. Channel texts are asked of the open devices view.
 */
#include "kestrane/src/devices/ConsoleDevices.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/devices/CClassifierSummaryDialog.h"
#include "kestrane/src/devices/CDevicePane.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"

// sources_ is built from the member session_, so session_ must stay declared before it.
ConsoleDevices::ConsoleDevices(BSensorStateMachine& session, BLocalSettings& settings, BBCManager* catalogue)
    : session_(session), sources_(session_, catalogue), settings_(settings), catalogue_(catalogue) {
    // Done here so that the settings are set up before MakeView asks for them.
    CDevicesViewSettings::Create(settings_);
}

CBaseView* ConsoleDevices::MakeView(int command) {
    if (command != kDevicesViewCommand) return nullptr;
    DevicesViewParts parts;
    parts.session = &session_;
    parts.catalogue = catalogue_;
    parts.settings = GetDevicesViewSettings(settings_);
    parts.owner = &settings_;
    parts.networkFilter = settings_.GetNetworkFilterSettings();
    // management_ is looked up at each call, so SetManagement may come after the view is made; an
    // empty function is skipped.
    parts.runningChanged = [this](bool running) {
        if (management_.runningChanged) management_.runningChanged(running);
    };
    parts.interferer = [this](const Interferer& record) {
        if (management_.interferer) management_.interferer(record);
    };
    parts.openDetails = [this](const NetworkDevice& record, int kind) { OpenDetails(record, kind); };
    // Asked anew each time, so a change of sensor mode or session state counts at once.
    parts.finderAllowed = [this] { return FinderAllowed(); };
    parts.findDevice = [this](const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record) {
        FindDevice(owner, name, kind, record);
    };
    // Handed over as it stands now, so SetControlBar belongs before MakeView.
    parts.controlPanel = controlBar_;
    // Without a pane the change goes no further.
    parts.categoryChanged = [](std::uint64_t id, int category) {
        if (CDevicePane* pane = CDevicePane::GetInstance()) pane->SetDeviceCategory(id, category);
    };
    return new CDevicesView(std::move(parts));
}

QWidget* ConsoleDevices::MakePane(QWidget* parent) {
    DevicePaneParts parts;
    parts.session = &session_;
    parts.catalogue = catalogue_;
    parts.networkFilter = settings_.GetNetworkFilterSettings();
    parts.openDetails = [this](const NetworkDevice& record, int kind) { OpenDetails(record, kind); };
    parts.finderAllowed = [this] { return FinderAllowed(); };
    parts.findDevice = [this](const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record) {
        FindDevice(owner, name, kind, record);
    };
    parts.categoryChanged = [](std::uint64_t id, int category) {
        if (CDevicesView* view = CDevicesView::GetCurrent()) view->SetDeviceCategory(id, category);
    };
    // Without an alert function this returns false and leaves level and message untouched.
    parts.channelAlert = [this](const NetworkDevice& record, int kind, int& level, std::wstring& message) {
        return channelAlert_ && channelAlert_(record, kind, level, message);
    };
    parts.alerts = CAlertSettings::GetAlertSettings(settings_);
    return new CDevicePane(std::move(parts), parent);
}

// exec blocks the caller until the dialog closes but keeps handling events, so session data can go
// on arriving meanwhile.
void ConsoleDevices::OpenDetails(const NetworkDevice& record, int kind) {
    CClassifierSummaryDialog dialog(record, kind, sources_);
    dialog.exec();
}

bool ConsoleDevices::FinderAllowed() const {
    return DeviceFinder::Allowed(settings_.GetSensorMode(), settings_.GetRemoteIP(), session_.IsSlave(),
                                 session_.GetState());
}

void ConsoleDevices::FindDevice(const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record) {
    // The view is opened first so that GetCurrent can find its finder. Without openView_, a finder
    // that is already open is still used.
    if (openView_) openView_(DeviceFinder::kViewCommand);
    if (DeviceFinder* finder = DeviceFinder::GetCurrent()) finder->StartFinding(owner, name, kind, record);
}

std::wstring ConsoleDevices::ChannelActivityText(int runtimeId, std::uint32_t time, bool byPower) const {
    BBCChannelizationID id;
    CDevicesView* view = CDevicesView::GetCurrent();
    // The catalogue may be null, so it is tested before the lookup; id is used only when the
    // lookup succeeds.
    if (!view || !catalogue_ || !catalogue_->GetMonitoredChannelId(runtimeId, id)) return {};
    return view->GetChannelDevicesText(id, time, byPower);
}
