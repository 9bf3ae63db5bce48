#pragma once

#include "kestrane/src/channels/ChannelCells.h"
#include "kestrane/src/channels/ChannelRows.h"
#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/uiutil/CBaseView.h"
#include "kestrane/src/uiutil/ExportFile.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BBCChannelizationID;
class BBCManager;
class BLocalSettings;
class CAlertSettings;
class CChannelsViewSettings;
class ChannelSummaryBuffer;
class ChannelsItemModel;
class DeviceSession;
class NetworkDevice;
class NotificationCallback;
class QTableView;

// What the channels view works with.
struct ChannelsViewParts {
    DeviceSession* session = nullptr;
    BBCManager* catalogue = nullptr;
    CChannelsViewSettings* settings = nullptr;
    BLocalSettings* owner = nullptr;       // holds the default settings file (reset columns)
    CAlertSettings* alerts = nullptr;      // null: no tints
    std::function<int()> bandMode;         // 1 Wi-Fi; null: Wi-Fi
    // Opens the devices view on one channel.
    std::function<void(const BBCChannelizationID& channel)> showDevices;
    // After every refresh (the device pane's tree redraws, the management link notes the time).
    std::function<void()> refreshed;
    // After the alert settings changed and the view refreshed (the device pane's tints follow).
    std::function<void()> alertsChanged;
    SaveFileChooser chooser;               // null: the save dialog
};

// The channels view: one row per monitored channel with the analysis library's summary of it,
// tinted where an alert threshold is crossed, refreshed at most once a second while data runs.
// Rows and cells are ChannelRows' and ChannelCells'; this window shows them.
class CChannelsView : public CBaseView, public SensorStateCallback {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;
    static constexpr int kHelpTopic = 26;
    static constexpr std::uint32_t kDataUpdate = 0x80C9;
    static constexpr int kShowDevices = 32879, kExport = 32854, kRemoveColumn = 32882, kResetColumns = 32883;

    explicit CChannelsView(ChannelsViewParts parts, QWidget* parent = nullptr);
    ~CChannelsView() override;

    static CChannelsView* GetCurrent();

    void StartView();
    void StopView();
    void RefreshChannels();
    void SelectChannel(int runtimeId);
    void SelectChannel(const BBCChannelizationID& id);
    bool HasChannelData(int runtimeId) const;
    bool HasChannelData(const BBCChannelizationID& id) const;
    // The alert level (0-2) of a device (kind 1 interferer, 0 network) against the channels shown;
    // a level sets the message. 0 without alert settings.
    int GetDeviceAlert(const NetworkDevice* record, int kind, std::wstring& message) const;

    // Header actions: a click on a section, a column id added after a section (-1: at the end),
    // a section removed, the band type's defaults restored.
    void OnColumnClick(int section);
    void AddColumn(int id, int afterSection);
    void RemoveColumn(int section);
    void ResetColumns();
    void SaveColumns();
    // The list as comma-separated text, handed to the save dialog (or the chooser given).
    std::optional<std::wstring> Export(const SaveFileChooser& chooser = {});
    std::vector<std::wstring> ExportLines() const;

    // --- for the frame and tests ---
    bool BufferOpen() const { return buffer_ != nullptr; }
    bool RefreshPending() const { return refresh_.isActive(); }
    const ChannelRows& Rows() const { return rows_; }
    QTableView* List() const { return view_; }
    std::vector<int> DisplayedColumns() const;
    std::vector<int> HiddenColumns() const { return hidden_; }
    bool WifiMode() const { return wifiMode_; }
    // The cell shown at an item and column id.
    ChannelCellInfo CellAt(int item, int columnId) const;
    int SelectedItem() const;

    // --- CBaseView ---
    void StartUpdates() override { StartView(); }
    void StopUpdates() override { StopView(); }
    void OnRunningStarted() override { StartView(); }
    void OnSettingsChanged() override { RefreshChannels(); }
    void OnAlertSettingsChanged() override;
    // --- SensorStateCallback ---
    void PostChangeState(int oldState, int newState) override;
    void OnRunningChanged(bool running) override;
    void OnBandModeChanged(int bandMode) override;

protected:
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ChannelWndCallback;

    int Type() const { return wifiMode_ ? 0 : 1; }
    void SetupColumns();
    void ApplyColumns(std::vector<int> ids, const std::vector<int>& widths);
    void FitHeader();
    // The stored (or default) width of each column id.
    std::vector<int> StoredWidths(const std::vector<int>& ids) const;
    std::wstring ChannelName(int runtimeId) const;
    void HeaderMenu(const QPoint& at);
    void RowMenu(const QPoint& at);

    ChannelsViewParts parts_;
    ChannelSummaryBuffer* buffer_ = nullptr;
    std::shared_ptr<NotificationCallback> callback_;
    ChannelRows rows_;
    bool wifiMode_ = true;
    std::vector<int> hidden_;
    bool refreshing_ = false;
    bool restoring_ = false; // the header moves a section back
    QTimer refresh_;
    QTableView* view_ = nullptr;
    ChannelsItemModel* model_ = nullptr;
};
