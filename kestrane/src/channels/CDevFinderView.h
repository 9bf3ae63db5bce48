#pragma once

#include "kestrane/src/channels/CDevFinderViewControl.h"
#include "kestrane/src/channels/DevFinderModel.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/uiutil/CBaseView.h"
#include "kestrane/src/uiutil/ExportFile.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

class CLevelMeter;
class DeviceFinderBuffer;
class DeviceFinderCallback;
class DeviceSession;
class NetworkDevice;
class QComboBox;
class QHBoxLayout;
class QVBoxLayout;
class CLabel;
class CRotatedLabel;
class QLabel;
class QPushButton;
class QTreeWidget;
namespace platform::chart {
class ChartWidget;
}

// What the device finder view works with.
struct DevFinderViewParts {
    DeviceSession* session = nullptr;
    std::function<void(const std::wstring& text)> tell;        // null: a message box
    std::function<bool(const std::wstring& question)> confirm; // null: a message box
    SaveFileChooser chooser;                                   // null: the save dialog
    std::function<std::time_t()> wallClock;                    // null: the computer's clock
    // Shows (or takes back) the view's control panel in the console's control bar; null: the
    // panel stands in the view.
    std::function<void(QWidget* panel, bool show)> controlPanel;
};

// The device finder: follows one device's signal level through the analysis library's finder
// stream, on large labels, a level meter with peak hold and a ten-minute chart, with a log of
// readings. The followed transmitters are DevFinderModel's; this window shows them.
class CDevFinderView : public CBaseView, public SensorStateCallback, public DeviceFinder {
    Q_OBJECT
public:
    static constexpr std::uint32_t kDataUpdate = 0x80C9;
    static constexpr std::uint32_t kNoteEdited = 0x80CA;
    static constexpr int kAgeTimerMs = 900;
    static constexpr int kHelpTopic = 17;

    explicit CDevFinderView(DevFinderViewParts parts, QWidget* parent = nullptr);
    ~CDevFinderView() override;

    // The published finder view, or null.
    static CDevFinderView* GetCurrent() { return dynamic_cast<CDevFinderView*>(DeviceFinder::GetCurrent()); }

    // --- DeviceFinder: the devices view and the device pane start it on one of their devices ---
    void StartFinding(const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record) override;
    void StopFinding(bool keepControls);
    void ResetReadings();
    void RestartFinder();
    const QObject* GetOwnerWnd() const override { return owner_; }
    std::uint64_t GetDeviceId() const override { return target_; }
    void SetTargetName(const std::wstring& name) override;

    // Buttons: log the reading, clear the log, peak to the current reading, clear the history.
    void LogReading();
    void ClearLog();
    void SetPeakToCurrent();
    void ClearHistory();
    void SelectTransmitter(int index);
    std::optional<std::wstring> ExportLog(const SaveFileChooser& chooser = {});
    std::optional<std::wstring> ExportHistory(const SaveFileChooser& chooser = {});

    // --- for the panel and tests ---
    bool Following() const { return buffer_ != nullptr; }
    const DevFinderModel& Model() const { return model_; }
    CLevelMeter* Meter() const { return meter_; }
    CDevFinderViewControl* Panel() const { return panel_; }
    platform::chart::ChartWidget* Chart() const { return chart_; }
    QLabel* LevelLabel() const { return level_; }
    QLabel* PeakLabel() const { return peak_; }
    CLabel* TargetLabel() const { return target_label_; }
    CRotatedLabel* LevelAxisCaption() const { return levelAxis_; }
    QComboBox* Transmitters() const { return combo_; }
    QTreeWidget* Log() const { return log_; }
    int BatchesTaken() const { return batches_; }

    // --- CBaseView ---
    void StopUpdates() override { StopFinding(false); }
    void OnThemeChanged() override;
    void OnViewActivated() override { ShowControlPanel(); }
    void OnRunningStarted() override { ShowControlPanel(); }
    // --- SensorStateCallback ---
    void OnRunningChanged(bool running) override;

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyLabelColours();
    class MyDeviceFinderCallback;

    void TakeBatch();
    void RebuildChoices();
    void EditNote(int index, bool isNew);
    void ShowReading(bool level, bool peak);
    void UpdateAges();
    void RedrawChart();
    void ConfigureChart();
    QHBoxLayout* BuildMiddle();
    void BuildLog(QVBoxLayout* layout);
    void Tell(const std::wstring& text) const;
    void ShowControlPanel();
    // Focus moves only within the view in front: a focus request in a view behind would bring it
    // to the front.
    void FocusIfInFront(QWidget* widget);
    std::time_t Now() const;
    std::int64_t SessionTime() const;

    DevFinderViewParts parts_;
    DevFinderModel model_;
    const QObject* owner_ = nullptr;
    std::uint64_t target_ = kNoDevice;
    DeviceFinderBuffer* buffer_ = nullptr;
    std::unique_ptr<DeviceFinderCallback> callback_;
    int batches_ = 0;
    QTimer ages_;

    QPointer<CDevFinderViewControl> panel_; // owned; may stand in the control bar
    CLevelMeter* meter_ = nullptr;
    platform::chart::ChartWidget* chart_ = nullptr;
    CLabel* target_label_ = nullptr;
    CRotatedLabel* levelAxis_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLabel* level_ = nullptr;
    QLabel* peak_ = nullptr;
    CLabel* age_ = nullptr;
    CLabel* time_ = nullptr;
    QTreeWidget* log_ = nullptr;
    QPushButton* logButton_ = nullptr;
    QPushButton* clearLog_ = nullptr;
    QPushButton* setPeak_ = nullptr;
    QPushButton* clearHistory_ = nullptr;
};
