/*
 * Runs the console's main window: it builds the menus, the toolbar, two dock panes and the tabbed
 * view area, and hands commands, timers, session messages and dropped files to the objects that
 * act on them. Command actions are kept by id in commands_, and UpdateCommands sets their state
 * from the session, the settings and the window. Start-up goes in stages, as one timer opens the
 * views and a second runs the sensor setup. Session changes arrive in PostChangeState, which
 * renews caption, replay controls and status bar. closing_ silences handlers while the window goes
 * down.
 */
#include "kestrane/src/frame/CMainFrame.h"

#include "common/AppFolders.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/dialogs/CAboutDlg.h"
#include "kestrane/src/dialogs/CAboutSensorDlg.h"
#include "kestrane/src/dialogs/CCaptureOpenDlg.h"
#include "kestrane/src/dialogs/CCapturePropertiesDlg.h"
#include "kestrane/src/dialogs/CCaptureSaveDlg.h"
#include "kestrane/src/dialogs/CRecordInfoDlg.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/options/CSettings.h"
#include "kestrane/src/snapshot/CSnapshotBufferCaptureDlg.h"
#include "kestrane/src/dialogs/CSensorSetupDlg.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/frame/CBaseFrame.h"
#include "kestrane/src/frame/CCustomTabPaintManager.h"
#include "kestrane/src/frame/CMsgControl.h"
#include "kestrane/src/frame/CTransSliderCtrl.h"
#include "kestrane/src/frame/CXTPColoredStatusBar.h"
#include "kestrane/src/frame/CXTPControlSlider.h"
#include "kestrane/src/frame/CXTPControlStaticCustom.h"
#include "kestrane/src/frame/CXTPCustomMenuBar.h"
#include "kestrane/src/frame/FrameCommandRules.h"
#include "kestrane/src/frame/ReplayController.h"
#include "kestrane/src/frame/SavedViewMigration.h"
#include "kestrane/src/frame/ViewSlots.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/registry/ConsoleSwitches.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/session/SessionMessages.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "kestrane/src/uiutil/CBaseView.h"
#include "kestrane/src/uiutil/SpectrumViewFiles.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/uiutil/WindowUtilities.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/WindowTimers.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

namespace cmd = res::cmd;
using SM = BSensorStateMachine;

namespace {

constexpr std::size_t kLayoutBytes = 64 * 1024;
constexpr int kFloatingPaneMinimum = 110;
// The frame's trace lines share the start-up category.
constexpr std::uint32_t kTraceFrame = trace::kStartup;

// "/a/b.cap" gives "b.cap"; a path without a slash is returned whole, and one that ends in a slash
// gives an empty name.
std::wstring FileNamePart(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The image of one command in a strip of equal squares (the strip's height is the image's).
QIcon StripIcon(const QPixmap& strip, int index, int width) {
    // Image 3 of width 16 needs a strip of at least 64 pixels. A missing or shorter strip gives an
    // empty icon, not a blank or partial picture.
    if (strip.isNull() || (index + 1) * width > strip.width()) return {};
    return QIcon(strip.copy(index * width, 0, width, strip.height()));
}

std::vector<std::uint8_t> Bytes(const QByteArray& data) { return {data.begin(), data.end()}; }

QByteArray Array(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// A view slot without a view of its own yet: its name on a plain page.
class NamedView : public CBaseView {
public:
    NamedView(int command, QWidget* parent) : CBaseView(parent) {
        auto* layout = new QVBoxLayout(this);
        // A label without a buddy would show the "&" of the command text as a character.
        auto* label = new QLabel(CommandText(static_cast<std::uint32_t>(command)).remove(QLatin1Char('&')), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
};

} // namespace

// setupLoop_ is built from parts_, and members are initialised in the order of their declaration,
// so parts_ has to be declared before it. The session and the settings are dereferenced here
// without a test and must not be null.
CMainFrame::CMainFrame(Parts parts, QWidget* parent)
    : QMainWindow(parent),
      parts_(std::move(parts)),
      setupLoop_(*parts_.session, *parts_.settings, *this, parts_.app) {
    setObjectName("CMainFrame");
    setAcceptDrops(true);
    timers_ = std::make_unique<platform::WindowTimers>([this](std::uint32_t id) { OnTimer(id); }, parts_.timers);
    // The controller has to exist before the menus are built, because BuildMenusAndToolbar ends
    // with calls to it.
    replay_ = std::make_unique<ReplayController>(*parts_.session, *parts_.settings, *this);

    statusBar_ = new CXTPColoredStatusBar(this);
    setStatusBar(statusBar_);
    BuildMenusAndToolbar();

    client_ = new QMdiArea(this);
    client_->setViewMode(QMdiArea::TabbedView);
    client_->setTabsMovable(false);
    client_->setTabsClosable(false);
    client_->setDocumentMode(true);
    // QMdiArea creates its tab bar when it enters the tabbed mode, so the search works only after
    // setViewMode.
    if (auto* tabs = client_->findChild<QTabBar*>()) CCustomTabPaintManager::Install(tabs);
    setCentralWidget(client_);
    connect(client_, &QMdiArea::subWindowActivated, this, [this] { OnSubWindowActivated(); });
    // Ctrl+Tab walks the view slots in their order; as shortcuts they come before the tabbed
    // area's own window cycling, which would take the key first.
    const std::pair<QKeySequence, int> steps[] = {{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                                  {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                                  {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1}};
    for (const auto& [keys, offset] : steps) {
        auto* shortcut = new QShortcut(keys, this);
        // The init capture copies offset, since a structured binding cannot be captured by plain
        // name in every language version.
        connect(shortcut, &QShortcut::activated, this, [this, offset = offset] { StepView(offset); });
    }

    BuildPanes();

    // The layout the user left, when it can be read; the defaults otherwise.
    std::vector<std::uint8_t> layout;
    // restoreState finds the toolbar and the panes by their object names, so it has to come after
    // they are built. A changed object name loses the place the user gave that bar or pane.
    if (BConsoleRegEntry_CU().ReadBinary("UserLayout", layout, kLayoutBytes)) restoreState(Array(layout));

    // Registered only now, because the callbacks use the status bar, the slider and the panes.
    parts_.session->AddCallback(this);
    ShowMsgControl(res::kIdsNotRunning);
    UpdateStatusBar(false);
    timers_->Set(kTimerStatus, 20'000);
    // The views open from a timer, after the constructor has returned and the event loop runs.
    // This timer is killed in its first call, whereas the status timer above is left running.
    timers_->Set(kTimerOpenViews, 20);
    std::uint32_t tracker = 0;
    if (BConsoleRegEntry_CU().ReadDword("EnableMemoryTracker", tracker) && tracker != 0) timers_->Set(kTimerMemory, 30'000);

    // title_ stays the plain title: PostChangeState appends a file name to it for the caption and
    // returns to it afterwards.
    title_ = parts_.title;
    if (ConsoleSwitches::IsNsiDebug()) title_ += LoadResString(res::kIdsTitleDebugSuffix);
    if (parts_.locpStatus) title_ += LoadResString(res::kIdsTitleLocpSuffix);
    SetCaption(title_);
    UpdateCommands();
}

CMainFrame::~CMainFrame() {
    // Set before anything else, so that pane and activation handlers called during the teardown
    // leave at once. The timers and the session callback go next, as both would call into a frame
    // that is being destroyed.
    closing_ = true;
    timers_->KillAll();
    parts_.session->RemoveCallback(this);
    // The children announce their last changes while they go, when the frame is no longer whole.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
    // The views go first: a view takes its panel back from the control pane, which must still be there.
    const auto frames = viewFrames_;
    // The array is copied and emptied before the deletes, so code reached from a view's destructor
    // finds no frame that is half gone. ClearViewFrame no longer runs here, as the connections to
    // the frame have just been cut.
    viewFrames_.fill(nullptr);
    for (CBaseFrame* frame : frames) delete frame;
}

// ---- building ----

QAction* CMainFrame::AddCommand(std::uint32_t id, QMenu* menu, std::function<void()> action, bool checkable) {
    auto* a = new QAction(CommandText(id), this);
    a->setObjectName(QString::number(id));
    a->setToolTip(CommandTip(id));
    a->setStatusTip(CommandTip(id));
    a->setCheckable(checkable);
    // Qt flips a checkable action before it sends triggered. The UpdateCommands call after the
    // action sets the mark back to the real state, for instance when a pane did not open.
    connect(a, &QAction::triggered, this, [this, action = std::move(action)] {
        action();
        UpdateCommands();
    });
    if (menu) menu->addAction(a);
    // The frame owns the action as its parent; the map holds a plain pointer, and adding an id a
    // second time would replace the entry.
    commands_[id] = a;
    return a;
}

void CMainFrame::BuildMenusAndToolbar() {
    // The menus come first because BuildToolbar takes its actions from commands_. The replay
    // updates come last, when the buttons, the slider and the labels they may change exist.
    QMenu* view = BuildMenus();
    BuildToolbar(view);
    replay_->UpdateInstantReplayButtons();
    replay_->UpdateRecordButtons();
    replay_->UpdatePlayPauseButtons();
    replay_->UpdateLoopButtons();
}

// The menus; returns the view menu, where the toolbar's toggle goes.
QMenu* CMainFrame::BuildMenus() {
    auto* bar = new CXTPCustomMenuBar(this);
    setMenuBar(bar);
    QMenu* file = bar->addMenu(ResText(res::kIdsMenuFile));
    AddCommand(cmd::kOpenCapture, file, [this] { OpenCaptureFile(); });
    AddCommand(cmd::kSensorSetup, file, [this] { RunSensorSetup(false); });
    AddCommand(cmd::kCaptureProperties, file, [this] {
        CCapturePropertiesDlg dialog(parts_.session->GetCaptureFile(), this);
        RunDialog(dialog);
    });
    file->addSeparator();
    AddCommand(cmd::kImportSettings, file, [this] { ImportSettings(); });
    AddCommand(cmd::kExportSettings, file, [this] { ExportSettings(); });
    file->addSeparator();
    AddCommand(cmd::kExit, file, [this] { close(); });

    QMenu* view = bar->addMenu(ResText(res::kIdsMenuView));
    const QPixmap views16 = ResBitmap(res::kIdbViewIcons16);
    // The end is inclusive and comes from the console's switches. BuildToolbar runs over the same
    // range and looks these actions up by id, so the two loops have to keep the same bounds.
    for (int c = ViewSlots::kFirstCommand; c <= ConsoleSwitches::GetViewCommandEnd(); ++c) {
        QAction* a = AddCommand(static_cast<std::uint32_t>(c), view, [this, c] { OpenView(c, 0); });
        a->setIcon(StripIcon(views16, ViewSlots::SlotOf(c), 16));
    }
    // The active view's graphs; filled as the menu opens.
    QMenu* addGraph = view->addMenu(ResText(res::kIdsMenuAddGraph));
    addGraph->setObjectName(QString::number(res::kIdsMenuAddGraph));
    // The submenu is emptied and filled again each time the view menu opens, because its entries
    // belong to the view that is active at that moment. With no active view, or one that adds
    // nothing, it is disabled.
    connect(view, &QMenu::aboutToShow, this, [this, addGraph] {
        addGraph->clear();
        if (auto* active = qobject_cast<CBaseFrame*>(client_->activeSubWindow()); active && active->View()) {
            active->View()->FillAddGraphMenu(*addGraph);
        }
        addGraph->setEnabled(!addGraph->isEmpty());
    });
    view->addSeparator();
    AddCommand(cmd::kDevicePane, view, [this] {
        // State 2 is a closed pane and 0 a shown one, so this toggles between them.
        SetPaneState(kDevicePane, GetPaneState(kDevicePane) == 2 ? 0 : 2);
    }, true);
    AddCommand(cmd::kControlPanel, view, [this] {
        // The command flips the user's wish, not what is visible now. The guard stops the pane's
        // own visibility handlers from writing controlPanelWanted_ while the pane is set to match
        // it.
        controlPanelWanted_ = !controlPanelWanted_;
        paneChangeGuard_ = true;
        SetPaneState(kControlPane, controlPanelWanted_ ? 0 : 2);
        paneChangeGuard_ = false;
    }, true);

    QMenu* replay = bar->addMenu(ResText(res::kIdsMenuReplay));
    // The ids from kSaveReplay to kNextEvent have to be consecutive, here and in the toolbar: an
    // id put between them would become a replay command.
    for (std::uint32_t c = cmd::kSaveReplay; c <= cmd::kNextEvent; ++c) {
        AddCommand(c, replay, [this, c] { replay_->OnCommand(c); });
    }
    QMenu* tools = bar->addMenu(ResText(res::kIdsMenuTools));
    AddCommand(cmd::kSettings, tools, [this] { RunSettingsDialog(); });
    AddCommand(cmd::kSnapshot, tools, [this] { RunSnapshotCapture(); });
    AddCommand(cmd::kSensorInfo, tools, [this] {
        CAboutSensorDlg dialog(parts_.session->GetOrvex().get(), this);
        RunDialog(dialog);
    });
    QMenu* help = bar->addMenu(ResText(res::kIdsMenuHelp));
    AddCommand(cmd::kHelpFinder, help, [] { ShowHelpTopic(kFrameHelpTopic); });
    AddCommand(cmd::kAbout, help, [this] {
        CAboutDlg dialog(this);
        RunDialog(dialog);
    });
    for (QMenu* menu : {file, view, replay, tools, help, addGraph}) {
        // The state is refreshed as a menu opens, so it also shows changes that no command caused.
        // The event filter serves F1 within the menu.
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });
        menu->installEventFilter(this);
    }
    return view;
}

void CMainFrame::BuildToolbar(QMenu* viewMenu) {
    // The toolbar: the views, then the capture and replay commands with the slider and its labels.
    toolbar_ = addToolBar(ResText(res::kIdsToolBarTitle));
    toolbar_->setObjectName("170");
    toolbar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    toolbar_->setIconSize(QSize(16, 16));
    for (int c = ViewSlots::kFirstCommand; c <= ConsoleSwitches::GetViewCommandEnd(); ++c) {
        // operator[] would insert a null action for an id that BuildMenus did not add, and the
        // icon and text are read from the pointer below.
        QAction* view = commands_[static_cast<std::uint32_t>(c)];
        if (c == ViewSlots::kDeviceFinderView) {
            // The toolbar's button decides its own visibility; the menu item stays.
            devFinderButton_ = new QAction(view->icon(), view->text(), this);
            devFinderButton_->setObjectName("button" + QString::number(c));
            devFinderButton_->setToolTip(view->toolTip());
            // The button triggers the menu's action instead of opening the view itself, so the
            // handler from AddCommand, with its update of the commands, runs for both.
            connect(devFinderButton_, &QAction::triggered, view, &QAction::trigger);
            toolbar_->addAction(devFinderButton_);
        } else {
            toolbar_->addAction(view);
        }
    }
    toolbar_->addSeparator();
    const QPixmap replayIcons = ResBitmap(res::kIdbReplayIcons);
    commands_[cmd::kOpenCapture]->setIcon(StripIcon(replayIcons, 0, 16));
    toolbar_->addAction(commands_[cmd::kOpenCapture]);
    for (std::uint32_t c = cmd::kSaveReplay; c <= cmd::kNextEvent; ++c) {
        // The image index is the distance from kOpenCapture, which has image 0. The order of the
        // strip and the order of the ids therefore have to change together.
        commands_[c]->setIcon(StripIcon(replayIcons, static_cast<int>(c - cmd::kOpenCapture), 16));
        toolbar_->addAction(commands_[c]);
    }
    slider_ = new CTransSliderCtrl(this);
    slider_->setObjectName(QString::number(cmd::kReplaySlider));
    slider_->setEnabled(false);
    connect(slider_, &CTransSliderCtrl::scrolled, this, [this](int code) {
        replay_->OnSliderScroll(code);
        // Moving the slider can change which replay commands make sense, as its position is one of
        // the inputs of the command rules.
        UpdateCommands();
    });
    toolbar_->addAction(new CXTPControlSlider(slider_, static_cast<int>(cmd::kReplaySlider), this));
    timeLabel_ = new CXTPControlStaticCustom(static_cast<int>(cmd::kTimeLabel), this);
    sizeLabel_ = new CXTPControlStaticCustom(static_cast<int>(cmd::kSizeLabel), this);
    toolbar_->addAction(timeLabel_);
    toolbar_->addAction(sizeLabel_);
    timeLabel_->setVisible(false);
    sizeLabel_->setVisible(false);
    timeLabel_->Label()->setToolTip(ResText(res::kIdsTimeLabelTip));
    // The snapshot capture's own button: there only while Shift is held (the Tools menu always has it).
    QAction* snapshot = commands_[cmd::kSnapshot];
    snapshotButton_ = new QAction(snapshot->text().remove(QLatin1Char('&')), this);
    snapshotButton_->setObjectName("button" + QString::number(cmd::kSnapshot));
    snapshotButton_->setToolTip(snapshot->toolTip());
    connect(snapshotButton_, &QAction::triggered, snapshot, &QAction::trigger);
    toolbar_->addAction(snapshotButton_);
    snapshotButton_->setVisible(false);
    // The filter covers the whole application, so Shift is noticed whichever widget has the focus.
    qApp->installEventFilter(this);

    QAction* toolbarToggle = toolbar_->toggleViewAction();
    toolbarToggle->setText(CommandText(cmd::kViewToolbar));
    toolbarToggle->setObjectName(QString::number(cmd::kViewToolbar));
    viewMenu->addAction(toolbarToggle);
    // Qt keeps the mark of this action in step with the toolbar itself, so UpdateCommands leaves
    // it out.
    commands_[cmd::kViewToolbar] = toolbarToggle;
}

void CMainFrame::BuildPanes() {
    const QPixmap views16 = ResBitmap(res::kIdbViewIcons16);
    const int width = IsSmallScreen() ? 190 : 220;
    auto makePane = [&](int id, std::uint32_t title, QWidget* content, int image) {
        auto* pane = new QDockWidget(ResText(title), this);
        // saveState and restoreState identify a dock by this name, so the pane ids must stay
        // stable between runs.
        pane->setObjectName(QString::number(id));
        pane->setAllowedAreas(Qt::AllDockWidgetAreas);
        pane->setWidget(content);
        pane->setWindowIcon(StripIcon(views16, image, 16));
        content->setMinimumSize(width, 120);
        // A floating pane may be made as small as 110 x 110, not smaller; docked it keeps its width.
        connect(pane, &QDockWidget::topLevelChanged, this, [pane, content, width](bool floating) {
            // The content's minimum has to go as well, or it would hold the floating pane at 190
            // or 220 by 120. Docking sets it again.
            content->setMinimumSize(floating ? QSize(0, 0) : QSize(width, 120));
            pane->setMinimumSize(floating ? QSize(kFloatingPaneMinimum, kFloatingPaneMinimum) : QSize(0, 0));
        });
        panes_[id] = pane;
        return pane;
    };
    QWidget* devicePane = parts_.makeDevicePane ? parts_.makeDevicePane(this) : nullptr;
    // Without a factory, or when it returns null, an empty widget stands in, so that the pane, its
    // command and its place in the layout still exist.
    if (!devicePane) devicePane = new QWidget(this);
    QDockWidget* devices = makePane(kDevicePane, res::kIdsDevicePaneTitle, devicePane, 5);
    auto* controlBar = new QWidget(this);
    auto* controlLayout = new QVBoxLayout(controlBar);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    msgControl_ = new CMsgControl(controlBar);
    controlLayout->addWidget(msgControl_);
    QDockWidget* control = makePane(kControlPane, res::kIdsControlPanelTitle, controlBar, 6);
    addDockWidget(Qt::LeftDockWidgetArea, devices);
    addDockWidget(Qt::LeftDockWidgetArea, control);
    splitDockWidget(devices, control, Qt::Vertical);
    connect(control, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Only a pane that appears is taken as a wish. Qt also reports a dock as invisible when
        // the window is minimised or another dock covers it, and that must not count as the user
        // closing it.
        if (!paneChangeGuard_ && !closing_ && visible) controlPanelWanted_ = true;
    });
    connect(control->toggleViewAction(), &QAction::triggered, this, [this](bool shown) {
        if (!paneChangeGuard_) controlPanelWanted_ = shown;
    });
}

// ---- views ----

void CMainFrame::OpenView(int command, int offset) {
    // An offset of 0 means the command's own slot, and 1 or -1 a step from it. The result is
    // checked against the array, since the slot is used as an index below.
    const int slot = ViewSlots::TargetSlot(command, offset, ConsoleSwitches::GetViewCount());
    if (slot < 0 || slot >= ViewSlots::kSlotCount) return;
    if (CBaseFrame* frame = viewFrames_[static_cast<std::size_t>(slot)]) {
        client_->setActiveSubWindow(frame);
        // Qt sends no activation signal for a frame that is already active, so the view is told
        // directly. When the active frame does change, the view may be told twice, and
        // OnViewActivated has to bear that.
        if (frame->View()) frame->View()->OnViewActivated();
        return;
    }
    // A slot without a template has nothing to open, so the request is dropped before a frame is
    // made.
    if (ViewSlots::TemplateOf(slot) < 0) return;
    const int viewCommand = ViewSlots::CommandOf(slot);
    CBaseView* view = parts_.makeView ? parts_.makeView(viewCommand) : nullptr;
    // A command the factory has no view for still gets a tab, with a page that shows its name.
    if (!view) view = new NamedView(viewCommand, nullptr);
    auto* frame = new CBaseFrame(view, viewCommand);
    frame->setWindowTitle(CommandText(static_cast<std::uint32_t>(viewCommand)));
    // The tab shows the view's 24-pixel image.
    frame->setWindowIcon(StripIcon(ResBitmap(res::kIdbViewIcons24), slot, 24));
    // The lambda keeps the command and not the frame: when destroyed is sent, the CBaseFrame part
    // of the object no longer exists. With its slot cleared, the view can be opened anew.
    connect(frame, &QObject::destroyed, this, [this, viewCommand] { ClearViewFrame(viewCommand); });
    // Stored before the frame is shown, because showing and activating it call handlers that look
    // views up in this array.
    viewFrames_[static_cast<std::size_t>(slot)] = frame;
    client_->addSubWindow(frame);
    frame->showMaximized();
    client_->setActiveSubWindow(frame);
    view->setFocus();
    view->OnViewActivated();
}

CBaseFrame* CMainFrame::GetViewFrame(int command) const {
    const int slot = ViewSlots::SlotOf(command);
    return slot >= 0 && slot < ViewSlots::kSlotCount ? viewFrames_[static_cast<std::size_t>(slot)] : nullptr;
}

void CMainFrame::ClearViewFrame(int command) {
    const int slot = ViewSlots::SlotOf(command);
    if (slot >= 0 && slot < ViewSlots::kSlotCount) viewFrames_[static_cast<std::size_t>(slot)] = nullptr;
}

void CMainFrame::OnSubWindowActivated() {
    if (closing_ || !client_) return;
    auto* frame = qobject_cast<CBaseFrame*>(client_->activeSubWindow());
    // Qt also reports that no window is active. lastActiveCommand_ then keeps the view last used,
    // so its pane state is still saved at the next real change.
    if (!frame) return;
    // The spectrum control pane's state belongs to the view that was left (not the channels view).
    if (viewsOpened_ && lastActiveCommand_ != 0 && lastActiveCommand_ != ViewSlots::kChannelsView) {
        // viewsOpened_ is false while the views are opened one after another at start-up; without
        // that test each activation would overwrite the stored state.
        parts_.settings->SetControlPanelStatus(GetPaneState(kControlPane));
    }
    // Up to this point the member names the view that was left, so it may change only after the
    // saving above.
    lastActiveCommand_ = frame->ViewCommand();
    if (viewsOpened_) ApplyControlPanelState(frame->ViewCommand());
    // The spectrum control pane shows what the view now active has to say.
    if (frame->View()) frame->View()->OnViewActivated();
    UpdateCommands();
}

void CMainFrame::ApplyControlPanelState(int command) {
    // The channels view closes the pane whatever is stored; the other views share the one stored
    // state. The guard keeps this automatic change from being taken for the user's wish.
    const int state = command == ViewSlots::kChannelsView ? 2 : parts_.settings->GetControlPanelStatus();
    paneChangeGuard_ = true;
    SetPaneState(kControlPane, state);
    paneChangeGuard_ = false;
}

QDockWidget* CMainFrame::Pane(int id) const {
    const auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second;
}

int CMainFrame::GetPaneState(int id) const {
    QDockWidget* pane = Pane(id);
    // isHidden looks at the pane's own flag, not at whether it can be seen now, so a pane in a
    // minimised window still counts as open. State 1 is accepted by SetPaneState but not returned
    // here.
    if (!pane || pane->isHidden()) return 2;
    return 0;
}

void CMainFrame::SetPaneState(int id, int state) {
    QDockWidget* pane = Pane(id);
    if (!pane) return;
    // Docked panes do not auto-hide here: a hidden pane is a closed one.
    pane->setVisible(state != 1 && state != 2);
}

void CMainFrame::ShowMsgControl(std::uint32_t textId) {
    if (!msgControl_) return;
    // 0: the selected graph's control panel stands there (ShowControlPanel).
    msgControl_->setVisible(textId != 0);
    if (textId != 0) {
        msgControl_->SetText(textId);
        // The message and a graph's panel exclude each other, so showing a text takes the panel
        // down.
        ShowControlPanel(nullptr);
    }
}

void CMainFrame::ShowControlPanel(QWidget* panel) {
    if (!msgControl_ || panel == controlPanel_) return;
    if (controlPanel_) {
        controlPanel_->hide();
        // The old panel is hidden and detached but not deleted, so the view it came from can show
        // it again.
        controlPanel_->setParent(nullptr);
    }
    controlPanel_ = panel;
    if (!panel) return;
    QWidget* bar = msgControl_->parentWidget();
    panel->setParent(bar);
    bar->layout()->addWidget(panel);
    // setParent hides a widget, so the panel has to be shown explicitly.
    panel->show();
}

void CMainFrame::ShowViewControlPanel(QWidget* panel, bool show) {
    if (show) {
        // The message goes first and the panel takes its place. A request to hide counts only for
        // the panel now standing there, so a late one from the view that was left cannot remove
        // the new view's panel.
        ShowMsgControl(0);
        ShowControlPanel(panel);
    } else if (panel && panel == controlPanel_) {
        ShowControlPanel(nullptr);
    }
}

void CMainFrame::LoadDefaultViews() {
    if (!parts_.viewFiles) return;
    parts_.viewFiles->LoadDefaultView(ViewSlots::kFirstCommand);
    parts_.viewFiles->LoadDefaultView(ViewSlots::kFirstCommand + 1);
}

void CMainFrame::OnBandModeChanged(int bandMode) {
    createLogsShortcut();
    // Mode 1 is WIFI, and every other mode is treated as RFID. The same split chooses the folder
    // below.
    const char* bandType = bandMode == 1 ? "WIFI" : "RFID";
    // Only a band type without default views gets the predefined ones (migrating again would
    // replace the user's own choice).
    if (parts_.settings->IsDefaultViewSet(bandType)) return;
    const std::wstring sub = std::wstring(L"SavedViduvudaViews/") + (bandMode == 1 ? L"WIFI" : L"RFID");
    const std::wstring views = getAppFolder(2) + L"/" + sub;
    // Noted before getAppFolder is called with the subfolder, which may create it. Run gets the
    // negated value and so learns whether the folder is new.
    const bool existed = folderExists(views);
    if (!existed && !folderExists(getAppFolder(2, sub.c_str()))) return;
    const std::wstring predefined = parts_.predefinedFolder.empty() ? getAppFolder(3) : parts_.predefinedFolder;
    const auto defaults = SavedViewMigration::Run(bandMode, {predefined, views, getAppFolder(9)}, !existed);
    for (const auto& [index, path] : defaults) {
        // Only indexes 0 and 1 are stored; they match the two view commands for which
        // LoadDefaultViews asks.
        if (index == 0 || index == 1) parts_.settings->SetDefaultViduvudaView(path, index, bandType);
    }
}

void CMainFrame::NotifyViewsSettingsChanged() {
    for (CBaseFrame* frame : viewFrames_) {
        if (frame && frame->View()) frame->View()->OnSettingsChanged();
    }
}

void CMainFrame::NotifyAlertSettingsChanged() {
    for (CBaseFrame* frame : viewFrames_) {
        if (frame && frame->View()) frame->View()->OnAlertSettingsChanged();
    }
    // The device pane redraws its tree; the frame knows it only as a widget.
    const auto pane = panes_.find(kDevicePane);
    QWidget* content = pane == panes_.end() ? nullptr : pane->second->widget();
    // The method is looked up by its text signature, so RedrawTree has to stay known to Qt's
    // meta-object system and keep its name. If it were renamed, this call would silently do
    // nothing.
    if (content && content->metaObject()->indexOfMethod("RedrawTree()") >= 0) {
        QMetaObject::invokeMethod(content, "RedrawTree");
    }
}

void CMainFrame::RefreshViews() {
    for (CBaseFrame* frame : viewFrames_) {
        if (frame && frame->View()) frame->View()->OnRefresh();
    }
    if (!parts_.session->IsState(SM::kRecording)) replay_->SetTimeLabel(std::time(nullptr), true);
}

void CMainFrame::OnSuspend() {
    // The local shared_ptr keeps the object alive through the call, even if the session lets go of
    // it meanwhile.
    const std::shared_ptr<Orvex> orvex = parts_.session->GetOrvex();
    if (!orvex) return;
    logInfo(LogHandle("bv.cons"), L"The computer is going to sleep: the sensor's daemon is ended.");
    orvex->killTarnwick();
}

void CMainFrame::UpdateDeviceFinderVisibility() {
    // Runs first, so the commands and the toolbar's button are renewed even when no device finder
    // view is open and the method returns early.
    UpdateCommands();
    CBaseFrame* finder = GetViewFrame(ViewSlots::kDeviceFinderView);
    if (!finder || closing_) return;
    const SM& session = *parts_.session;
    const bool allowed = DeviceFinder::Allowed(
        parts_.settings->GetSensorMode(), parts_.settings->GetRemoteIP(), session.IsSlave(), session.GetState());
    // Nothing is touched when the view already stands as it should; showing it again would disturb
    // the active tab.
    if (allowed == !finder->isHidden()) return;
    // The views stand maximized in their tabs; a hidden or returning one leaves the others as they were.
    if (allowed) {
        // Back, but not in front: the view the user looks at stays active.
        QMdiSubWindow* active = client_->activeSubWindow();
        finder->showMaximized();
        if (active && active != finder) {
            client_->setActiveSubWindow(active);
            active->showMaximized();
        }
        return;
    }
    // Asked before hide, which may itself change the active window.
    const bool wasActive = client_->activeSubWindow() == finder;
    finder->hide();
    if (wasActive) {
        // Another view comes to the front: the first one open in slot order.
        for (CBaseFrame* frame : viewFrames_) {
            if (frame && frame != finder && !frame->isHidden()) {
                client_->setActiveSubWindow(frame);
                frame->showMaximized();
                break;
            }
        }
    }
}

// ---- commands ----

void CMainFrame::UpdateCommands() {
    // All inputs are collected once and then applied to each command, so no two commands are
    // judged by different states. The slider, client area and toolbar are tested for null, which
    // lets this run while the window is still being built.
    FrameCommandRules::Context c;
    const SM& session = *parts_.session;
    c.state = session.GetState();
    c.instantReplay = session.IsInstantReplay();
    c.paused = session.IsPaused();
    c.loopPlayback = replay_->IsLooping();
    c.fifoEnabled = parts_.settings->GetFifoEnabled();
    c.sliderPos = slider_ ? slider_->value() : 0;
    // Neighbouring events are asked for only in playback; in other states both flags keep their
    // defaults.
    if (const std::shared_ptr<Orvex> orvex = session.GetOrvex(); orvex && c.state == SM::kPlayback) {
        c.hasPrevEvent = orvex->hasPrevInterfererEvent();
        c.hasNextEvent = orvex->hasNextInterfererEvent();
    }
    c.nsiDebug = ConsoleSwitches::IsNsiDebug();
    auto* active = qobject_cast<CBaseFrame*>(client_ ? client_->activeSubWindow() : nullptr);
    c.activeViewCommand = active ? active->ViewCommand() : 0;
    c.devicePaneOpen = GetPaneState(kDevicePane) != 2;
    c.controlPanelOpen = GetPaneState(kControlPane) != 2;
    c.toolbarShown = toolbar_ && toolbar_->isVisible();
    c.sensorMode = parts_.settings->GetSensorMode();
    c.remoteIP = parts_.settings->GetRemoteIP();
    c.slave = session.IsSlave();
    c.captureProperties = true;
    c.settingsDialog = true;
    c.snapshotDialog = true;
    for (auto& [id, action] : commands_) {
        // Exit, About and Help stay enabled in every state, and Qt itself looks after the
        // toolbar's toggle.
        if (id == cmd::kViewToolbar || id == cmd::kExit || id == cmd::kAbout || id == cmd::kHelpFinder) continue;
        action->setEnabled(FrameCommandRules::Enabled(id, c));
        // A rule without a value means that the command has no mark, so its action is left alone.
        if (const std::optional<bool> checked = FrameCommandRules::Checked(id, c)) action->setChecked(*checked);
    }
    if (snapshotButton_) {
        // The keyboard is asked afresh here, which also corrects the button if eventFilter missed
        // a press or release of Shift.
        snapshotButton_->setVisible(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        snapshotButton_->setEnabled(commands_[cmd::kSnapshot]->isEnabled());
    }
    if (devFinderButton_) {
        devFinderButton_->setVisible(FrameCommandRules::DeviceFinderButtonShown(c));
        devFinderButton_->setEnabled(FrameCommandRules::Enabled(static_cast<std::uint32_t>(ViewSlots::kDeviceFinderView), c));
    }
}

QAction* CMainFrame::Command(std::uint32_t id) const {
    const auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : it->second;
}

void CMainFrame::OpenCaptureFile() {
    CCaptureOpenDlg dialog(this);
    if (RunDialog(dialog) != QDialog::Accepted) return;
    // Reached only after the dialog was accepted; the setup loop then does the opening.
    setupLoop_.OpenFile(dialog.ChosenPath());
}

void CMainFrame::ImportSettings() {
    QFileDialog dialog(this, ResText(res::kIdsImportSettingsTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(ResText(res::kIdsSettingsFileFilter));
    dialog.setDefaultSuffix("xml");
    if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::wstring path = dialog.selectedFiles().front().toStdWString();
    if (parts_.session->IsState(SM::kLive)) {
        if (ShowMessageBox(LoadResString(res::kIdsImportWhileLive), title_,
                           BUserMessages::kYesNo | BUserMessages::kIconQuestion) != BUserMessages::kIdYes) {
            return;
        }
        ShowMessage(res::kIdsRestartSensor);
        // While live, the session restarts with the chosen file and the local settings file is not
        // copied over here. A result above 0 is an error code, shown without offering a retry.
        const int result = parts_.session->Restart(path.c_str());
        if (result > 0) ShowSensorError(result, false);
        UpdateStatusBar(false);
        return;
    }
    // Idle: the file takes the place of the local settings, which are read again.
    std::error_code ec;
    const std::filesystem::path target(common::TextCodec::toUtf8(parts_.settings->GetLocalSettingsPath()));
    // The overload with an error code does not throw. If the copy fails, the settings in memory
    // stay as they are, because the file is loaded only after success.
    std::filesystem::copy_file(common::TextCodec::toUtf8(path), target, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (!ec) parts_.settings->Load(true, nullptr, true);
}

void CMainFrame::ExportSettings() {
    QFileDialog dialog(this, ResText(res::kIdsExportSettingsTitle));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(ResText(res::kIdsSettingsFileFilter));
    dialog.setDefaultSuffix("xml");
    dialog.selectFile(QString::fromWCharArray(BLocalSettings::kLocalFileName));
    if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The export copies the settings file, so in these two states the values in memory are written
    // to it first.
    if (parts_.session->IsState(SM::kLive) || parts_.session->IsState(SM::kRecording)) parts_.settings->Save();
    std::error_code ec;
    std::filesystem::copy_file(common::TextCodec::toUtf8(parts_.settings->GetLocalSettingsPath()),
                               dialog.selectedFiles().front().toStdString(),
                               std::filesystem::copy_options::overwrite_existing, ec);
}

void CMainFrame::RunSettingsDialog() {
    OptionsContext context;
    context.settings = parts_.settings;
    context.session = parts_.session;
    context.catalogue = parts_.catalogue;
    context.lbr = parts_.catalogue && parts_.catalogue->IsRunningWithLBR();
    context.locpAvailable = static_cast<bool>(parts_.locpStatus); // the console runs a LOCP manager
    context.refreshViews = [this] { RefreshViews(); };
    context.notifyViews = [this] { NotifyViewsSettingsChanged(); };
    context.alertsChanged = [this] { NotifyAlertSettingsChanged(); };
    context.runDialog = [this](QDialog& d) { return RunDialog(d); };
    {
        // The inner block destroys the dialog before the restart flag is read, so a change made as
        // late as its destructor still counts.
        CSettings dialog(std::move(context), this);
        RunDialog(dialog);
    }
    if (parts_.settings->GetRestartRequired()) {
        // The flag is cleared before the restart is scheduled, so one change causes one restart.
        // The restart runs from a timer 20 ms later, when this command has returned.
        parts_.settings->SetRestartRequired(false);
        ShowMessage(res::kIdsRestartSensor);
        timers_->Set(kTimerRestart, 20);
    } else {
        UpdateStatusBar(false);
    }
}

void CMainFrame::RunSnapshotCapture() {
    CSnapshotBufferCaptureDlg::Context context;
    context.session = parts_.session;
    context.settings = parts_.settings;
    context.catalogue = parts_.catalogue;
    context.runDialog = [this](QDialog& d) { return RunDialog(d); };
    CSnapshotBufferCaptureDlg dialog(std::move(context), this);
    // The capture starts after the dialog has closed with OK; the object is still alive and holds
    // the choices.
    if (RunDialog(dialog) == QDialog::Accepted) dialog.RunCapture();
}

// The dialogs of the frame pass through here, and so do those of the settings and snapshot windows
// by their context. A runDialog function in parts_ can thus answer them in place of exec.
int CMainFrame::RunDialog(QDialog& dialog) { return parts_.runDialog ? parts_.runDialog(dialog) : dialog.exec(); }

// ---- timers and messages ----

void CMainFrame::StartTimer(int id, int milliseconds) { timers_->Set(static_cast<std::uint32_t>(id), milliseconds); }

void CMainFrame::KillTimer(int id) { timers_->Kill(static_cast<std::uint32_t>(id)); }

void CMainFrame::OnTimer(std::uint32_t id) {
    switch (id) {
    case kTimerOpenViews: {
        // The timer would fire again until killed, so a step that runs once kills its own timer
        // before it starts its work.
        timers_->Kill(id);
        const int end = ConsoleSwitches::GetViewCommandEnd();
        // Every view is opened first and the default one again at the end, which finds its frame
        // and brings it to the front.
        for (int c = ViewSlots::kFirstCommand; c <= end; ++c) OpenView(c, 0);
        const int command = ViewSlots::CommandOf(ViewSlots::InitialSlot(parts_.settings->GetDefaultView(), end));
        OpenView(command, 0);
        // Set only after the last activation, so that start-up neither saves nor applies a pane
        // state for each tab. The state for the view in front is therefore applied by hand in the
        // next line.
        viewsOpened_ = true;
        ApplyControlPanelState(command);
        timers_->Set(kTimerFirstSetup, 200);
        break;
    }
    case kTimerFirstSetup: {
        timers_->Kill(id);
        const bool fileGiven = parts_.app.isOpenFileGiven && parts_.app.isOpenFileGiven();
        // The dialog is skipped when prompting is off, unless NSI debugging is on, and also when
        // an address or a file was given. With prompting off, debugging on and nothing given, it
        // does appear.
        const bool skip = (!parts_.settings->GetPromptAtStartup() && !ConsoleSwitches::IsNsiDebug()) ||
                          parts_.addressGiven || fileGiven;
        RunSensorSetup(skip);
        break;
    }
    case kTimerStatus:
        UpdateStatusBar(true);
        break;
    case kTimerRestart:
        timers_->Kill(id);
        // A result above 0 means the restart failed, so the user gets the setup dialog to choose
        // again.
        if (parts_.session->Restart(nullptr) > 0) RunSensorSetup(false);
        UpdateStatusBar(false);
        break;
    default:
        // Other ids go to the replay controller. Timers set through StartTimer share one id space
        // with the frame's own, so their ids must not collide.
        replay_->OnTimer(static_cast<int>(id));
        break;
    }
    UpdateCommands();
}

void CMainFrame::customEvent(QEvent* event) {
    platform::WindowMessage* message = platform::WindowMessage::Cast(event);
    if (!message) {
        QMainWindow::customEvent(event);
        return;
    }
    switch (message->Message()) {
    case session_msg::WM_SENSOR_FAILURE:
        setupLoop_.OnSensorFailure(static_cast<std::int32_t>(message->LParam()));
        break;
    case session_msg::WM_SENSOR_DISCONNECTED:
        setupLoop_.OnSensorDisconnected();
        UpdateStatusBar(false);
        break;
    case session_msg::WM_ANALYSIS_ERROR:
        ShowMessageBox(LoadResString(res::kIdsAnalysisError), title_, BUserMessages::kIconError);
        break;
    case session_msg::WM_PLAYBACK_POSITION:
        replay_->OnPlaybackPosition();
        break;
    case session_msg::WM_RECORD_INFO:
        replay_->OnRecordInfo(message->WParam() != 0);
        break;
    case session_msg::WM_SESSION_STATUS:
        UpdateStatusBar(false);
        break;
    default:
        QMainWindow::customEvent(event);
        // Returns here so that an unknown message gets neither the result 1 nor the command update
        // that follow the switch.
        return;
    }
    message->SetResult(1);
    UpdateCommands();
}

// ---- the session ----

void CMainFrame::RunSensorSetup(bool skipDialog) {
    setupLoop_.Run(skipDialog);
    UpdateCommands();
}

void CMainFrame::SetCaption(const std::wstring& caption) { setWindowTitle(QString::fromStdWString(caption)); }

void CMainFrame::PostChangeState(int oldState, int newState) {
    // Leaving either state brings the plain title back; if the new state has a name of its own, it
    // is added to title_ below.
    if (oldState == SM::kPlayback || oldState == SM::kRecording) SetCaption(title_);
    if (newState == SM::kPlayback) {
        const std::wstring name = parts_.session->IsInstantReplay() ? LoadResString(res::kIdsInstantReplayName)
                                                                    : FileNamePart(parts_.session->GetCaptureFile());
        SetCaption(title_ + LoadResString(res::kIdsCaptionPlayback) + name);
    } else if (newState == SM::kRecording) {
        std::wstring name;
        CaptureInfo info;
        // If the library is gone or cannot report the capture, the name stays empty and the
        // caption still shows that a recording runs.
        if (const std::shared_ptr<Orvex> orvex = parts_.session->GetOrvex(); orvex && orvex->getCaptureInfo(&info)) {
            name = FileNamePart(info.captureFile ? info.captureFile : L"");
        }
        SetCaption(title_ + LoadResString(res::kIdsCaptionRecording) + name);
    }
    replay_->PostChangeState(oldState, newState);
    UpdateStatusBar(false);
    // Comes last, after the replay controls have taken the new state, because it also runs
    // UpdateCommands.
    UpdateDeviceFinderVisibility();
}

void CMainFrame::OnRunningChanged(bool running) {
    if (running) {
        // On start the active view decides what the control pane shows; on stop the frame puts its
        // own message there.
        if (auto* frame = qobject_cast<CBaseFrame*>(client_->activeSubWindow()); frame && frame->View()) {
            frame->View()->OnRunningStarted();
        }
    } else {
        ShowMsgControl(res::kIdsNotRunning);
    }
}

std::wstring CMainFrame::ReadSceneReport() const {
    // The local daemon leaves it beside the logs when its simulated card could not use the scene.
    const std::filesystem::path file =
        std::filesystem::path(common::TextCodec::toUtf8(parts_.logsFolder.empty() ? getAppFolder(1) : parts_.logsFolder)) /
        "sceneError.txt";
    std::ifstream in(file, std::ios::binary);
    // A file that is absent means there is nothing to report.
    if (!in) return {};
    std::string bytes(512, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // At most 512 bytes are read, and the buffer is then cut to what arrived, so a shorter file
    // leaves no zero bytes in the text.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.empty()) return {};
    const std::wstring line = StatusBarTexts::SceneReportLine(bytes);
    // A file with content but no usable line gives "-", because an empty result would read as no
    // report at all.
    return line.empty() ? L"-" : line;
}

StatusBarTexts::Inputs CMainFrame::StatusInputs() const {
    const SM& session = *parts_.session;
    StatusBarTexts::Inputs in;
    in.state = session.GetState();
    in.paused = session.IsPaused();
    in.slave = session.IsSlave();
    in.wifiBandMode = session.IsBandMode(SM::kBandModeWifi);
    in.sensorMode = parts_.settings->GetSensorMode();
    in.remoteIP = parts_.settings->GetRemoteIP();
    // When idle there is no sensor to ask, so times, card data and bands keep their defaults.
    if (in.state != SM::kIdle) {
        if (const std::shared_ptr<Orvex> orvex = session.GetOrvex()) {
            // Both ends on the library's clock (a playback's is the capture's).
            const std::time_t now = in.state == SM::kPlayback ? session.GetPlaybackTime() : orvex->getCurrentTime();
            // With a clock at 1000090 and a start at 1000000 the elapsed time is 90 seconds.
            in.elapsedSeconds = static_cast<std::int64_t>(now) - orvex->getInitTime();
            in.wifiCapable = orvex->isWifiCapable();
            in.hasWifiNic = orvex->hasWifiNic();
        }
        if (parts_.catalogue) {
            for (const BBCBand* band : parts_.catalogue->GetMonitoredBands()) {
                in.bands.emplace_back(band->GetRFRange().GetStartHz(), band->GetRFRange().GetEndHz());
            }
        }
    }
    if (in.state == SM::kLive || in.state == SM::kRecording) in.sceneReport = ReadSceneReport();
    if (parts_.locpStatus) {
        // An empty answer leaves locpActive at its default, which is different from an active
        // manager with status 0.
        if (const std::optional<int> status = parts_.locpStatus()) {
            in.locpActive = true;
            in.locpStatus = *status;
        }
    }
    return in;
}

void CMainFrame::UpdateStatusBar(bool periodic) {
    const StatusBarTexts::Inputs in = StatusInputs();
    const StatusBarTexts texts = StatusBarTexts::Compute(in);
    if (in.state == SM::kIdle) {
        BTraceLog(1, kTraceFrame).Printf(L"Wireless NIC state: --sensor currently disconnected--\n");
    } else {
        BTraceLog(1, kTraceFrame).Printf(L"Wireless NIC state: %d %d ==> *%ls*\n", in.wifiCapable ? 1 : 0,
                                             in.hasWifiNic ? 1 : 0, texts.nic.c_str());
    }
    // Only a full update chooses the panes anew. The timer's periodic call leaves them standing
    // and renews their texts.
    if (!periodic) {
        const std::vector<std::uint32_t> ids = StatusBarTexts::Indicators(in, texts.nic);
        statusBar_->SetIndicators(ids);
        for (std::uint32_t id : ids) {
            // Id 0 names no text resource and is passed over. The other panes first get the text
            // of their own id, which the set calls below replace where they have a value.
            if (id != 0) statusBar_->SetPaneText(id, ResText(id));
        }
        BTraceLog(1, kTraceFrame).Printf(L"Slave mode operation: %d\n", in.slave ? 1 : 0);
        BTraceLog(1, kTraceFrame).Printf(L"Total indicator count: %d\n", static_cast<int>(ids.size()));
    }
    auto set = [this](std::uint32_t id, const std::wstring& text) {
        // Not every pane is present in each state. A text for an absent pane is dropped, so a pane
        // that becomes necessary appears only with the next full update.
        if (!statusBar_->HasPane(id)) return;
        const QString q = QString::fromStdWString(text);
        // The width is fitted before the text is set, with 2 pixels to spare, so that the text is
        // not cut.
        statusBar_->SetPaneWidth(id, statusBar_->TextWidth(q) + 2);
        statusBar_->SetPaneText(id, q);
    };
    set(StatusBarTexts::kSensorPane, texts.sensor);
    if (!texts.nic.empty()) {
        statusBar_->SetPaneTextColor(StatusBarTexts::kNicPane, QColor(255, 0, 0));
        set(StatusBarTexts::kNicPane, texts.nic);
    }
    if (!texts.scene.empty()) {
        statusBar_->SetPaneTextColor(StatusBarTexts::kScenePane, QColor(255, 0, 0));
        set(StatusBarTexts::kScenePane, texts.scene);
    }
    statusBar_->SetPaneTextColor(StatusBarTexts::kModePane, QColor(0, 0, 0));
    set(StatusBarTexts::kModePane, texts.mode);
    set(StatusBarTexts::kTimePane, texts.time);
    set(StatusBarTexts::kBandTypePane, texts.bandType);
    set(StatusBarTexts::kBandsPane, texts.bands);
    set(StatusBarTexts::kLocpPane, texts.locp);
}

// ---- ReplayView ----

void CMainFrame::SetSliderEnabled(bool enabled) { slider_->setEnabled(enabled); }

void CMainFrame::SetSliderRange(int minimum, int maximum) {
    // A new range can move the slider's value and make it send signals; blocked, they cannot be
    // mistaken for the user scrolling.
    const QSignalBlocker quiet(slider_);
    slider_->setRange(minimum, maximum);
}

// A page of 0 or less becomes 1, so that a page step still moves the slider.
void CMainFrame::SetSliderPageSize(int page) { slider_->setPageStep(page > 0 ? page : 1); }

void CMainFrame::SetSliderPos(int position) { slider_->SetPos(position); }

int CMainFrame::SliderPos() const { return slider_->value(); }

void CMainFrame::SetTracking(bool tracking) { slider_->SetTracking(tracking); }

bool CMainFrame::IsTracking() const { return slider_->IsTracking(); }

bool CMainFrame::IsSliderHeld() const { return slider_->IsHeld(); }

void CMainFrame::SetTimeLabel(const std::wstring& text, bool visible) {
    timeLabel_->SetCaption(QString::fromStdWString(text));
    timeLabel_->setVisible(visible);
}

void CMainFrame::SetSizeLabel(const std::wstring& text, bool visible) {
    sizeLabel_->SetCaption(QString::fromStdWString(text));
    sizeLabel_->setVisible(visible);
}

void CMainFrame::SetTimeLabelTip(const std::wstring& text) {
    timeLabel_->Label()->setToolTip(QString::fromStdWString(text));
}

void CMainFrame::SetButtonVisible(std::uint32_t command, bool visible) {
    // An id without an action is ignored.
    if (QAction* action = Command(command)) action->setVisible(visible);
}

void CMainFrame::ShowMessage(std::uint32_t textId) {
    ShowMessageBox(LoadResString(textId), title_, BUserMessages::kOk);
}

void CMainFrame::ShowMessageText(const std::wstring& text) { ShowMessageBox(text, title_, BUserMessages::kIconWarning); }

int CMainFrame::ShowSensorError(int code, bool retryOffered) {
    CSensorErrorDlg dialog(code, retryOffered ? 1 : 0, parts_.session->GetErrorText(), this);
    return RunDialog(dialog);
}

void CMainFrame::ShowRecordInfo(const CaptureInfo& info) {
    CRecordInfoDlg dialog(info, parts_.settings->GetDateFormat(), this);
    RunDialog(dialog);
}

std::optional<std::wstring> CMainFrame::ChooseReplayFile() {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(ResText(res::kIdsCaptureFileFilter));
    // The resource starts with a dot, so its first character is dropped to leave the bare suffix.
    dialog.setDefaultSuffix(ResText(res::kIdsCaptureExtension).mid(1));
    // Proposes a name made from the current local time, cut to 260 characters.
    dialog.selectFile(QString::fromStdWString(
        FormatLocalTime(std::time(nullptr), LoadResString(res::kIdsCaptureNameFormat)).substr(0, 260)));
    if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdWString();
}

std::optional<ReplayView::RecordingChoice> CMainFrame::ChooseRecording(int stopCriteria, int stopParam) {
    CCaptureSaveDlg dialog(this, stopCriteria, stopParam);
    if (RunDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return RecordingChoice{dialog.ChosenPath(), dialog.StopCriteria(), dialog.StopParam()};
}

// ---- SensorSetupHost ----

std::optional<SensorSetupModel> CMainFrame::RunSetupDialog(const SensorSetupModel::Sources& sources) {
    CSensorSetupDlg dialog(this, sources);
    if (RunDialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.Model();
}

// ---- the window ----

void CMainFrame::CloseUnattended() {
    // The flag has to be set before close, because closeEvent reads it: a running recording is
    // then ended without a question and no view is asked.
    unattended_ = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (parts_.session->IsState(SM::kRecording)) {
        if (unattended_) {
            parts_.session->GoLive(nullptr, false, 0, nullptr); // the recording ends and is kept
        } else if (ShowMessageBox(LoadResString(res::kIdsCloseWhileRecording), title_, BUserMessages::kYesNo) !=
                   BUserMessages::kIdYes) {
            event->ignore();
            return;
        } else {
            // After the user agrees, the recording's information is shown while the session still
            // has it.
            replay_->OnRecordInfo();
        }
    }
    if (auto* active = qobject_cast<CBaseFrame*>(client_->activeSubWindow())) {
        // The slot of the tab in front is kept, and the next start uses it to choose the first
        // view.
        parts_.settings->SetDefaultView(ViewSlots::SlotOf(active->ViewCommand()));
    }
    for (CBaseFrame* frame : viewFrames_) {
        // All views are asked before the first one is closed, so a refusal leaves every tab open.
        if (!unattended_ && frame && frame->QueryClose() == CBaseView::kCancel) {
            event->ignore();
            return;
        }
    }
    // Set only past the last point where closing can be refused; otherwise a cancelled close would
    // leave a window whose handlers no longer react.
    closing_ = true;
    timers_->KillAll();
    for (CBaseFrame* frame : viewFrames_) {
        // close deletes a frame later through the event loop, not at once, so the array does not
        // change under this loop.
        if (frame) frame->close();
    }
    const BConsoleRegEntry_CU user;
    user.WriteBinary("UserLayout", Bytes(saveState()));
    // A minimised window keeps the placement it had before.
    if (!isMinimized()) user.WriteBinary("MainWindowPlacement", Bytes(saveGeometry()));
    event->accept();
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ThemeChange) {
        // The colour is detected before the views are told, so that they redraw with the new one.
        DetectThemeColor();
        for (CBaseFrame* frame : viewFrames_) {
            if (frame && frame->View()) frame->View()->OnThemeChanged();
        }
    }
    QMainWindow::changeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first item counts, and only if it is a local file. The drag's start accepts any
    // link, so the real test is here.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    setupLoop_.DropFile(urls.front().toLocalFile().toStdWString());
    UpdateCommands();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    // F1 that no view took: the main window's help.
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(kFrameHelpTopic);
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        // Shift+Tab arrives as Backtab, on some systems with Shift still reported; either sign
        // means a step back.
        StepView(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier) ? -1 : 1);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Shift pressed or released anywhere in the console shows or hides the snapshot button.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && snapshotButton_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        // Repeats of a held key are left out by the test above, so the button changes once per
        // press and once per release.
        snapshotButton_->setVisible(event->type() == QEvent::KeyPress);
        snapshotButton_->setEnabled(commands_[cmd::kSnapshot]->isEnabled());
    } else if (event->type() == QEvent::ApplicationDeactivate && snapshotButton_) {
        snapshotButton_->setVisible(false); // the release may go to another program
    }
    // F1 in an open menu: the help of the menu commands.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        qobject_cast<QMenu*>(watched)) {
        ShowHelpTopic(kMenuHelpTopic);
        // Returning true ends the event here, so the menu does not also act on the key.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::StepView(int offset) {
    // The step counts from the active view's slot; with no active view there is nothing to step
    // from.
    if (auto* active = qobject_cast<CBaseFrame*>(client_->activeSubWindow())) OpenView(active->ViewCommand(), offset);
}
