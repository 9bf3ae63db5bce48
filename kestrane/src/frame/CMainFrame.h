#pragma once

#include "kestrane/src/frame/ReplayView.h"
#include "kestrane/src/frame/SensorSetupHost.h"
#include "kestrane/src/frame/SensorSetupLoop.h"
#include "kestrane/src/frame/StatusBarTexts.h"
#include "kestrane/src/session/SensorStateCallback.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class CBaseFrame;
class CBaseView;
class CMsgControl;
class CTransSliderCtrl;
class CXTPColoredStatusBar;
class CXTPControlStaticCustom;
class QAction;
class QDialog;
class QDockWidget;
class QMdiArea;
class QToolBar;
class ReplayController;
class SpectrumViewFiles;

namespace platform {
class TimerScheduler;
class WindowTimers;
} // namespace platform

// The console's main window: menus and the replay toolbar, the tabbed view slots, the devices and
// spectrum control panes, the status bar; it runs the sensor set-up loop, turns the session's
// messages into dialogs and reconnections, and keeps the replay controls current.
class CMainFrame : public QMainWindow, public SensorStateCallback, public ReplayView, public SensorSetupHost {
    Q_OBJECT
public:
    static constexpr int kDevicePane = 600;
    static constexpr int kControlPane = 601;
    // Help topics of the main window and of its menu commands.
    static constexpr int kFrameHelpTopic = 19, kMenuHelpTopic = 30;
    // Timers of the frame; the replay controls own 102, 104 and 106.
    static constexpr int kTimerOpenViews = 100;
    static constexpr int kTimerFirstSetup = 101;
    static constexpr int kTimerStatus = 103;
    static constexpr int kTimerRestart = 105;
    static constexpr int kTimerMemory = 107;

    struct Parts {
        BSensorStateMachine* session = nullptr;
        BLocalSettings* settings = nullptr;
        BBCManager* catalogue = nullptr;       // null: no bands to list
        std::wstring title;                    // the application's title
        SensorSetupLoop::AppState app;         // the command line's capture file and debug switch
        bool addressGiven = false;             // the command line named a sensor
        platform::TimerScheduler* timers = nullptr; // null: the event loop's timers
        // The view of a slot's command; null (or a null answer): a plain view.
        std::function<CBaseView*(int command)> makeView;
        // Runs a modal dialog; null: exec(). Tests answer dialogs here.
        std::function<int(QDialog&)> runDialog;
        // The LOCP link's status while it is active; null: no LOCP link.
        std::function<std::optional<int>()> locpStatus;
        // The spectrum views' files; null: no spectrum views.
        SpectrumViewFiles* viewFiles = nullptr;
        // The device pane's window (docking pane 600); null (or a null answer): an empty pane.
        std::function<QWidget*(QWidget* parent)> makeDevicePane;
        // Where the predefined views and the local daemon's logs are; empty: the program's folders.
        std::wstring predefinedFolder;
        std::wstring logsFolder;
    };

    explicit CMainFrame(Parts parts, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // --- what other windows call ---
    void OpenView(int command, int offset);
    CBaseFrame* GetViewFrame(int command) const;
    void ClearViewFrame(int command);
    void RunSensorSetup(bool skipDialog) override;
    void UpdateStatusBar(bool periodic) override;
    void UpdateDeviceFinderVisibility() override;
    // Shows a text in the spectrum control pane; 0 clears the pane for the selected graph's panel.
    void ShowMsgControl(std::uint32_t textId);
    // Puts a graph's control panel into the control pane in place of the one shown (null: none).
    void ShowControlPanel(QWidget* panel);
    // A view's own panel in the control pane (show), or taken out of it when it stands there.
    void ShowViewControlPanel(QWidget* panel, bool show);
    QWidget* ControlPanel() const { return controlPanel_; }
    // 1 hidden, 2 closed, 0 shown.
    int GetPaneState(int pane) const;
    void SetPaneState(int pane, int state);
    void NotifyViewsSettingsChanged();
    void NotifyAlertSettingsChanged();
    void RefreshViews();
    // The computer is about to sleep: the sensor's daemon ends with the session's instance (the
    // set-up loop connects again afterwards).
    void OnSuspend();
    // Closes as the close box does but asks nothing: a recording ends, unsaved views stay unsaved
    // (a stop signal, with nobody there to answer).
    void CloseUnattended();

    // --- for tests and the program ---
    CXTPColoredStatusBar* StatusBar() const { return statusBar_; }
    CTransSliderCtrl* Slider() const { return slider_; }
    CXTPControlStaticCustom* TimeLabel() const { return timeLabel_; }
    CXTPControlStaticCustom* SizeLabel() const { return sizeLabel_; }
    QAction* Command(std::uint32_t id) const;
    QAction* DeviceFinderButton() const { return devFinderButton_; }
    QAction* SnapshotButton() const { return snapshotButton_; }
    QMdiArea* Client() const { return client_; }
    QDockWidget* Pane(int id) const;
    CMsgControl* MsgControl() const { return msgControl_; }
    ReplayController& Replay() const { return *replay_; }
    SensorSetupLoop& SetupLoop() { return setupLoop_; }
    const std::wstring& Title() const { return title_; }
    // Runs the frame's timer of that id as if it had fired.
    void FireTimer(std::uint32_t id) { OnTimer(id); }
    // Enables, checks and shows the commands as the state says (the menus ask before they open).
    void UpdateCommands();

    // --- SensorStateCallback ---
    void PostChangeState(int oldState, int newState) override;
    void OnRunningChanged(bool running) override;
    // Brings the predefined spectrum views of the new band type into the user's saved views.
    void OnBandModeChanged(int bandMode) override;

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- ReplayView ---
    void SetSliderEnabled(bool enabled) override;
    void SetSliderRange(int minimum, int maximum) override;
    void SetSliderPageSize(int page) override;
    void SetSliderPos(int position) override;
    int SliderPos() const override;
    void SetTracking(bool tracking) override;
    bool IsTracking() const override;
    bool IsSliderHeld() const override;
    void SetTimeLabel(const std::wstring& text, bool visible) override;
    void SetSizeLabel(const std::wstring& text, bool visible) override;
    void SetTimeLabelTip(const std::wstring& text) override;
    void SetButtonVisible(std::uint32_t command, bool visible) override;
    void StartTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    void ShowMessage(std::uint32_t textId) override;
    void ShowMessageText(const std::wstring& text) override;
    int ShowSensorError(int code, bool retryOffered) override;
    void ShowRecordInfo(const CaptureInfo& info) override;
    std::optional<std::wstring> ChooseReplayFile() override;
    std::optional<RecordingChoice> ChooseRecording(int stopCriteria, int stopParam) override;
    // --- SensorSetupHost ---
    std::optional<SensorSetupModel> RunSetupDialog(const SensorSetupModel::Sources& sources) override;
    void LoadDefaultViews() override;

    void BuildMenusAndToolbar();
    QMenu* BuildMenus();
    void BuildToolbar(QMenu* viewMenu);
    void BuildPanes();
    QAction* AddCommand(std::uint32_t id, QMenu* menu, std::function<void()> action, bool checkable = false);
    void OnCommand(std::uint32_t id);
    void OnTimer(std::uint32_t id);
    int RunDialog(QDialog& dialog);
    // The options dialog (command 32779); reconnects afterwards when a page asked for it.
    void RunSettingsDialog();
    void RunSnapshotCapture();
    void SetCaption(const std::wstring& caption);
    void ApplyControlPanelState(int command);
    void OnSubWindowActivated();
    // The view slot after (+1) or before (-1) the active one.
    void StepView(int offset);
    void OpenCaptureFile();
    void ImportSettings();
    void ExportSettings();
    StatusBarTexts::Inputs StatusInputs() const;
    std::wstring ReadSceneReport() const;

    Parts parts_;
    std::wstring title_;
    SensorSetupLoop setupLoop_;
    std::unique_ptr<ReplayController> replay_;
    std::unique_ptr<platform::WindowTimers> timers_;
    CXTPColoredStatusBar* statusBar_ = nullptr;
    QMdiArea* client_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    CTransSliderCtrl* slider_ = nullptr;
    CXTPControlStaticCustom* timeLabel_ = nullptr;
    CXTPControlStaticCustom* sizeLabel_ = nullptr;
    CMsgControl* msgControl_ = nullptr;
    QPointer<QWidget> controlPanel_; // owned by its graph window
    QAction* devFinderButton_ = nullptr; // the toolbar's device-finder button
    QAction* snapshotButton_ = nullptr;  // the toolbar's snapshot button, shown while Shift is held
    std::map<int, QDockWidget*> panes_;
    std::map<std::uint32_t, QAction*> commands_;
    std::array<CBaseFrame*, 6> viewFrames_{};
    int lastActiveCommand_ = 0;          // the view that was active last (0: none)
    bool controlPanelWanted_ = true;     // the user's last choice for the spectrum control pane
    bool paneChangeGuard_ = false;       // the frame itself shows or hides that pane
    bool viewsOpened_ = false;
    bool closing_ = false;
    bool unattended_ = false;            // the close asks nothing
};
