#pragma once

#include "kestrane/src/devices/DevicePaneAlert.h"
#include "kestrane/src/devices/DevicePaneModel.h"
#include "kestrane/src/devices/OrvexDeviceSources.h"
#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/uiutil/ExportFile.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class BBCManager;
class BssBuffer;
class CAlertSettings;
class CNetworkFilterSettings;
class DeviceSession;
class DeviceTreeItemModel;
class InterfererBuffer;
class NetworkDevice;
class NotificationCallback;
class QTreeView;

// What the device pane works with.
struct DevicePaneParts {
    DeviceSession* session = nullptr;
    BBCManager* catalogue = nullptr;              // null: no channel names
    CNetworkFilterSettings* networkFilter = nullptr; // null: categories are not stored
    // Opens the summary dialog on a snapshot of a record (kind 0 network, 1 interferer).
    std::function<void(const NetworkDevice& record, int kind)> openDetails;
    // A network's category changed here; the devices view follows.
    std::function<void(std::uint64_t id, int category)> categoryChanged;
    SaveFileChooser chooser; // null: the save dialog
    std::function<void(const std::wstring& text)> tell; // null: a message box
    // The device finder, as the devices view has it; null: no finder command.
    std::function<bool()> finderAllowed;
    std::function<void(const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record)> findDevice;
    // The channels view's alert of a device (level 0-2 and its message); false while there is
    // no channels view, and then no device is marked.
    std::function<bool(const NetworkDevice& record, int kind, int& level, std::wstring& message)> channelAlert;
    CAlertSettings* alerts = nullptr; // security alerts of categories; null: none
};

// The docked pane of every device the sensor reports as active, as a tree: networks under their
// category, other transmitters under supercategory, category and network. It holds its own
// buffers while sensor data runs and files the posted record copies on the user-interface
// thread; DevicePaneModel decides what shows where.
class CDevicePane : public QWidget, public SensorStateCallback {
    Q_OBJECT
public:
    explicit CDevicePane(DevicePaneParts parts, QWidget* parent = nullptr);
    ~CDevicePane() override;

    static CDevicePane* GetInstance();

    void OpenBuffers();
    void CloseBuffers();
    bool IsOpen() const { return open_; }
    // A network's category chosen in the devices view.
    void SetDeviceCategory(std::uint64_t id, int category);
    Q_INVOKABLE void RedrawTree();
    std::optional<std::wstring> ExportTree();
    // The finder on a device with its finder text; nothing for an unknown id.
    void FindDevice(std::uint64_t id);
    // How a device is marked for its alerts (nothing while there is no channels view).
    DevicePaneAlert::Look AlertOf(const DisplayDevice& device) const;

    const DevicePaneModel& Model() const { return model_; }
    QTreeView* TreeWidget() const { return tree_; }

    // --- SensorStateCallback ---
    void OnRunningChanged(bool running) override;

protected:
    bool event(QEvent* event) override;

private:
    void OnMenu(const QPoint& pos);
    void ApplyNetworkCategory(std::uint64_t id, int category);
    void Tell(const std::wstring& text);

    DevicePaneParts parts_;
    OrvexDeviceSources sources_;
    DevicePaneModel model_;
    DeviceTreeItemModel* items_ = nullptr;
    QTreeView* tree_ = nullptr;
    InterfererBuffer* interferers_ = nullptr;
    std::shared_ptr<NotificationCallback> interfererCallback_;
    BssBuffer* networks_ = nullptr;
    std::shared_ptr<NotificationCallback> networkCallback_;
    bool open_ = false;
};
