#pragma once

#include "kestrane/src/devices/CDevicesViewControl.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/devices/DeviceListModel.h"
#include "kestrane/src/devices/DeviceSortKeys.h"
#include "kestrane/src/devices/OrvexDeviceSources.h"
#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/uiutil/CBaseView.h"
#include "kestrane/src/uiutil/ExportFile.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class BBCChannelizationID;
class BLocalSettings;
class BBCManager;
class BssBuffer;
class CDevicesHeader;
class CDevicesViewSettings;
class CNetworkFilterSettings;
class DeviceListItemModel;
class DeviceSession;
class Interferer;
class InterfererBuffer;
class NetworkDevice;
class NotificationCallback;
class QLabel;
class QMenu;
class QTreeView;

// What the devices view works with besides its own parts.
struct DevicesViewParts {
    DeviceSession* session = nullptr;
    BBCManager* catalogue = nullptr;              // null: no channel names or filters
    CDevicesViewSettings* settings = nullptr;
    BLocalSettings* owner = nullptr;              // the settings' owner, for its default columns; null: no reset
    CNetworkFilterSettings* networkFilter = nullptr; // null: categories are not stored
    // The management services: told of the running flag before the buffers open or close, and
    // of every interferer update the view receives (filtered or not), during the call only.
    std::function<void(bool running)> runningChanged;
    std::function<void(const Interferer& record)> interferer;
    // Shows (or hides) the view's control panel in the console's control bar; null: the panel
    // stands above the list.
    std::function<void(QWidget* panel, bool show)> controlPanel;
    // Opens the summary dialog on a snapshot of a record (kind 0 network, 1 interferer).
    std::function<void(const NetworkDevice& record, int kind)> openDetails;
    // A network's category changed here; the device pane follows.
    std::function<void(std::uint64_t id, int category)> categoryChanged;
    // Where an export goes; null: the save dialog.
    SaveFileChooser chooser;
    // Tells the user something; null: a message box.
    std::function<void(const std::wstring& text)> tell;
    // The device finder: whether the console allows it now, and starting it on a device for a
    // window (it opens the finder view first); null: no finder command.
    std::function<bool()> finderAllowed;
    std::function<void(const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record)> findDevice;
};

// The devices view: every Wi-Fi network and classified interferer the analysis library knows,
// as a tree by category or as a flat list, filtered by age and channel. It opens its own
// network and interferer buffers while sensor data runs; the library's callbacks post copies of
// changed records, which it files on the user-interface thread. Rows, sorting and grouping are
// DeviceListModel's; this window draws them and forwards the user's actions.
class CDevicesView : public CBaseView, public SensorStateCallback {
    Q_OBJECT
public:
    static constexpr int kTimerAging = 766;
    static constexpr int kTimerDurations = 767;
    static constexpr int kHelpTopic = 37;

    explicit CDevicesView(DevicesViewParts parts, QWidget* parent = nullptr);
    ~CDevicesView() override;

    // The open devices view, or null.
    static CDevicesView* GetCurrent();

    void StartView();
    void StopView();
    void ReopenBuffers();
    // 0 tree, 1 list: keeps the layout of the old mode and reloads.
    void SetViewMode(int mode);
    int ViewMode() const { return list_.Mode(); }
    // A plot asks to see one channel's devices.
    void ShowChannel(const BBCChannelizationID& id);
    // A plot's text for a channel: the devices on it at a time (0: the session's current time),
    // strongest or busiest first; empty while the view is not running. Asked again for the same
    // channel, time and order, the text is not built anew.
    std::wstring GetChannelDevicesText(const BBCChannelizationID& channel, std::int64_t time, bool byPower);
    // A network's category chosen elsewhere (the device pane).
    void SetDeviceCategory(std::uint64_t id, int category);
    // The user's category command: the list, the stored network filter, the device pane.
    void ApplyNetworkCategory(std::uint64_t id, int category);
    // The row menu's "find this device": the finder on the row's device with its finder name.
    void FindDevice(std::uint64_t id);
    // Whether the row menu offers the finder for a device row, greyed or not.
    DeviceFinder::Command FinderCommand(const DeviceRow& row) const;
    // Writes the list as comma-separated text and hands it to the save dialog (or the chooser
    // given); the final path.
    std::optional<std::wstring> Export(const SaveFileChooser& chooser = {});
    // Runs the aging or the durations timer as if it had fired.
    void FireTimer(int id);
    // Stores the column layout and the mode into the settings.
    void SaveColumnLayout();

    // --- for the control panel, the frame and tests ---
    bool BuffersOpen() const { return buffersOpen_; }
    const DeviceListModel& List() const { return list_; }
    DeviceListItemModel* Model() const { return model_; }
    QTreeView* ListWidget() const { return view_; }
    CDevicesHeader* Header() const { return header_; }
    CDevicesViewControl* ControlPanel() const { return panel_; }
    QString Title() const;
    // The column ids in display order.
    std::vector<int> DisplayedColumns() const;
    // A click on a column header (list column index), with Shift for the secondary key.
    void OnColumnClick(int section, bool shift);
    // The header menu's commands: add a column id after a section (-1: at the end), remove a
    // section, restore the mode's defaults.
    void AddColumn(int id, int afterSection);
    void RemoveColumn(int section);
    void ResetColumns();
    // The list index of a device row, -1 when it has no item.
    int IndexOfDevice(std::uint64_t id) const;
    void SelectDevice(std::uint64_t id);
    std::optional<std::uint64_t> SelectedDevice() const;

    // --- CBaseView ---
    void OnRunningStarted() override;
    void OnViewActivated() override;
    // The console options were applied: the first-seen column follows the date format. The
    // buffers stay open, so the management services hear of no device again.
    void OnRefresh() override;
    // --- SensorStateCallback ---
    void OnRunningChanged(bool running) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnDeviceRecord(std::unique_ptr<NetworkDevice> record, int kind);
    void BuildColumns();
    void ApplySortKeys();
    void UpdateTitle();
    void OnHeaderMenu(int section, const QPoint& globalPos);
    void OnRowMenu(const QPoint& pos);
    void OnClicked(const QModelIndex& index);
    void OnDoubleClicked(const QModelIndex& index);
    void RememberSelection();
    void RestoreSelection();
    void CloseBuffer(BssBuffer*& buffer);
    void CloseBuffer(InterfererBuffer*& buffer);
    void Tell(const std::wstring& text);

    DevicesViewParts parts_;
    OrvexDeviceSources sources_;
    DeviceListModel list_;
    DeviceSortKeys keys_;
    DeviceListItemModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QTreeView* view_ = nullptr;
    CDevicesHeader* header_ = nullptr;
    QPointer<CDevicesViewControl> panel_; // owned; may stand in the control bar
    QTimer aging_, durations_;
    InterfererBuffer* interferers_ = nullptr;
    std::shared_ptr<NotificationCallback> interfererCallback_;
    BssBuffer* networks_ = nullptr;
    std::shared_ptr<NotificationCallback> networkCallback_;
    bool buffersOpen_ = false;
    struct ChannelTextCache {
        std::wstring text;
        std::int64_t time = 0;
        std::wstring channel;
        bool byPower = true;
    } channelText_;
    // The selection across reloads and re-sorts: a device id or a group's path key.
    std::optional<std::uint64_t> selectedDevice_;
    std::wstring selectedGroup_;
};
