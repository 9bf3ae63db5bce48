/*
 * Keeps a set of graph windows on a scrollable canvas and turns commands, keys, mouse presses and
 * drags into changes of a list model that holds their order, selection and maximized state.
 * Operations change the model first, then push the result to the widgets through SyncSelection for
 * selection marks and control pane, and RelayoutNow for geometry. Copy, paste and duplicating by
 * drag share one route: settings are saved as XML and CreateGraph rebuilds graphs from them. A
 * drag starts in BeginDrag, is tracked by DragMove and finishes in EndDrop, ShowDropMenu or
 * CancelDrag, which share the drag frame, copyAllowed_ and the edge-scroll state.
 */
#include "kestrane/src/views/CGraphView.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/charts/CChartWndCfx.h"
#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/uiutil/WindowUtilities.h"
#include "kestrane/src/views/CDragFrame.h"
#include "kestrane/src/views/ClipboardRecord.h"
#include "kestrane/src/views/EdgeScroll.h"
#include "kestrane/src/views/GraphKindRegistry.h"
#include "kestrane/src/views/ViewFileReader.h"
#include "kestrane/src/views/ViewMenuPlan.h"
#include "kestrane/src/controls/ControlUtilities.h"
#include "kestrane/src/views/ViewStrings.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <filesystem>

namespace views {
namespace {

using plots::CGraphWnd;

constexpr int kOk = 0, kYesNoCancel = 3;
constexpr int kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7;
// Both ends of the range are valid commands: IsCommandEnabled compares with >= and <=, and kAddSnr
// is itself the last one.
constexpr int kFirstAddCommand = 32783, kLastAddCommand = 32801;
constexpr int kAddPvF = 32787, kAddPvT = 32788, kAddSnr = 32801;
constexpr int kCopyHere = 32868, kMoveHere = 32869;

// Shows the wait cursor for the lifetime of a scope. Qt stacks override cursors, so each set needs
// exactly one restore; copying is deleted because a copy would restore twice.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Converts to exclusive right and bottom edges. QRect::right() is left + width - 1, so the sums
// are written out: a QRect at (10, 20) sized 100 x 50 gives 10, 20, 110, 70 rather than 109 and
// 69.
GridRect gridRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

} // namespace

CGraphView::CGraphView(ViewContext& context, QWidget* parent) : CBaseView(parent), context_(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // The canvas keeps the size ScheduleLayout gives it; were it resizable, the scroll area would
    // fit it to the viewport and override that size.
    scroll_->setWidgetResizable(false);
    scroll_->setFrameShape(QFrame::NoFrame);
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("canvas"));
    canvas_->setAutoFillBackground(true);
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_);
    // Presses on empty space land on the canvas, or on the viewport where the canvas does not
    // cover it, so eventFilter has to watch both.
    scroll_->viewport()->installEventFilter(this);
    canvas_->installEventFilter(this);
    hint_ = new QLabel(canvas_);
    hint_->setText(QString::fromStdWString(LoadResString(ids::kViewHint)));
    hint_->move(20, 20);
    hint_->adjustSize();
    drag_ = new CDragFrame(canvas_);
    relayout_.setSingleShot(true);
    relayout_.setInterval(10);
    connect(&relayout_, &QTimer::timeout, this, [this] { PlaceGraphs(); });
    adjustTimer_.setSingleShot(true);
    adjustTimer_.setInterval(500);
    connect(&adjustTimer_, &QTimer::timeout, this, [this] { OnAdjustNotice(); });
    scrollTimer_.setInterval(EdgeScroll::kIntervalMs);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { OnScrollTick(); });
    setFocusPolicy(Qt::StrongFocus);
    // Gives the canvas its first colour. Called from a constructor, this runs the CGraphView
    // version even if a derived view overrides it.
    OnSettingsChanged();
}

// Works on a copy of the list and empties the model before deleting, so a graph that calls back
// into its host while being destroyed finds no pointer to a deleted graph there.
CGraphView::~CGraphView()
{
    const auto graphs = model_.Graphs();
    model_.Clear();
    for (CGraphWnd* g : graphs)
        delete g;
}

GraphGrid::Metrics CGraphView::Metrics() const
{
    return GraphGrid::MetricsFor(IsSmallScreen(), scroll_->horizontalScrollBar()->sizeHint().height());
}

void CGraphView::OnSettingsChanged()
{
    QPalette p = canvas_->palette();
    // The theme colour depends on whether a graph is maximized, which is why ToggleMaximize and
    // CloseAllGraphs call this method again. Without an environment a neutral grey is used.
    const std::uint32_t theme = context_.env ? context_.env->ThemeColor(model_.IsMaximized()) : 0xA0A0A0;
    // 90 % theme colour, 10 % black.
    const auto part = [&](int shift) { return static_cast<int>(((theme >> shift) & 0xFF) * 900 / 1000); };
    // The lowest byte of the theme value is red and the third byte is blue. For the fallback
    // 0xA0A0A0 each part is 160 * 900 / 1000 = 144.
    p.setColor(QPalette::Window, QColor(part(0), part(8), part(16)));
    canvas_->setPalette(p);
    for (CGraphWnd* g : model_.Graphs())
        g->ApplyColors();
}

void CGraphView::OnAlertSettingsChanged()
{
    // Only the statistics charts draw alert thresholds.
    for (CGraphWnd* g : model_.Graphs()) {
        if (auto* chart = dynamic_cast<charts::CChartWndCfx*>(g))
            chart->OnAlertSettingsChanged();
    }
}

void CGraphView::StartUpdates()
{
    WaitCursor wait;
    for (CGraphWnd* g : model_.Graphs())
        g->ExecuteCommand(plots::cmd::kStartAll, 0);
}

void CGraphView::StopUpdates()
{
    WaitCursor wait;
    for (CGraphWnd* g : model_.Graphs())
        g->ExecuteCommand(plots::cmd::kStopAll, 0);
}

void CGraphView::Tell(std::uint32_t id) const
{
    if (context_.ask)
        context_.ask(id, kOk);
}

// ---- layout ----

void CGraphView::resizeEvent(QResizeEvent* e)
{
    CBaseView::resizeEvent(e);
    ScheduleLayout();
}

// Sizes the canvas and sets the hint at once but leaves placing the graphs to the timer. A running
// timer is not restarted, so a burst of resize events gives one placement 10 ms after the first
// request. With no graphs the timer is not started.
void CGraphView::ScheduleLayout()
{
    const int n = static_cast<int>(model_.Shown().size());
    const GraphGrid::Metrics m = Metrics();
    // The maximum viewport size is the one without scroll bars, so the result does not depend on
    // whether bars happen to be showing; their thickness is passed to ContentSize separately.
    const QSize viewport = scroll_->maximumViewportSize();
    const GridSize content = GraphGrid::ContentSize(n, m, {viewport.width(), viewport.height()},
                                                    scroll_->horizontalScrollBar()->sizeHint().height(),
                                                    scroll_->verticalScrollBar()->sizeHint().width());
    canvas_->resize(content.width, content.height);
    hint_->setVisible(n == 0);
    if (n > 0 && !relayout_.isActive())
        relayout_.start();
}

// Places the graphs before returning. ScheduleLayout must run first because PlaceGraphs reads the
// canvas size it sets; stopping the timer then prevents a second placement.
void CGraphView::RelayoutNow()
{
    ScheduleLayout();
    relayout_.stop();
    PlaceGraphs();
}

void CGraphView::PlaceGraphs()
{
    const auto& shown = model_.Shown();
    const int n = static_cast<int>(shown.size());
    const GraphGrid::Metrics m = Metrics();
    const GridSize client{canvas_->width(), canvas_->height()};
    for (int i = 0; i < n; ++i) {
        const GridRect r = GraphGrid::Place(n, i, m, client, false, false, 0, 0);
        CGraphWnd* g = shown[static_cast<std::size_t>(i)];
        g->setGeometry(r.left, r.top, r.width(), r.height());
        g->show();
        g->Redraw(true);
    }
    // While something is maximized, the other graphs are moved to the parked x position instead of
    // being hidden. The next placement after restoring brings them back into the grid.
    for (CGraphWnd* g : model_.Graphs())
        if (model_.IsMaximized() && !model_.IsMaximizedGraph(g))
            g->move(GraphGrid::kParked, g->y());
}

// ---- selection ----

void CGraphView::SyncSelection()
{
    for (CGraphWnd* g : model_.Graphs())
        g->SetSelected(model_.IsSelected(g));
    UpdateControlBar();
}

void CGraphView::Select(CGraphWnd* graph, bool exclusive)
{
    // A graph that is not in the model is ignored, leaving selection and focus as they were.
    if (model_.IndexOf(graph) < 0)
        return;
    model_.Select(graph, exclusive);
    SyncSelection();
    setFocus();
}

void CGraphView::DeselectAll()
{
    model_.DeselectAll();
    SyncSelection();
}

void CGraphView::UpdateControlBar()
{
    if (SessionState() == 0 || !context_.showHint)
        return;
    // The control pane belongs to the active view.
    if (const auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
        sub && sub->mdiArea() && sub->mdiArea()->activeSubWindow() != sub)
        return;
    const int selected = model_.SelectionCount();
    // Exactly one selected graph gives hint 0 and its own control panel. Otherwise the panel is
    // cleared and the hint tells apart an empty view, no selection and several selected.
    lastHint_ = selected == 1 ? 0 : model_.Count() == 0 ? ids::kHintNoGraphs : selected == 0 ? ids::kHintNoneSelected
                                                                                               : ids::kHintSeveral;
    context_.showHint(lastHint_);
    if (context_.showPanel)
        context_.showPanel(selected == 1 ? model_.Selection().front()->ControlPanel() : nullptr);
}

void CGraphView::ToggleMaximize()
{
    if (!model_.IsMaximized()) {
        // A positive refusal is a message id to show, a negative one refuses silently, and only 0
        // goes on. Restoring is not subject to this check.
        const std::int64_t refusal = model_.MaximizeRefusal();
        if (refusal > 0)
            Tell(static_cast<std::uint32_t>(refusal));
        if (refusal != 0)
            return;
    }
    // Taken before the toggle, since the model's list changes with it. When maximizing, this list
    // is empty and the second loop sets the buttons; when restoring, the first loop resets them. A
    // maximized graph cannot be closed by its button.
    const auto before = model_.Maximized();
    model_.ToggleMaximize();
    for (CGraphWnd* g : before) {
        g->SetMaximizeButton(false);
        g->EnableCloseButton(true);
    }
    for (CGraphWnd* g : model_.Maximized()) {
        g->SetMaximizeButton(true);
        g->EnableCloseButton(false);
    }
    SyncSelection();
    OnSettingsChanged();
    RelayoutNow();
}

// ---- commands ----

bool CGraphView::IsCommandEnabled(int command) const
{
    const bool session = SessionState() != 0;
    const int selected = model_.SelectionCount();
    switch (command) {
    case kClose:
    case kCut: return session && selected > 0 && !model_.IsMaximized();
    case kPause:
    case kResume:
        // One graph whose state would change is enough: Pause needs a running graph in the
        // selection, Resume a paused one. With a mixed selection both are enabled.
        for (CGraphWnd* g : model_.Selection())
            if (g->IsPaused() == (command == kResume))
                return true;
        return false;
    // Stays enabled while maximized, because the same command restores the grid.
    case kMaximize: return model_.IsMaximized() || model_.CanMaximize();
    case kSelectAll: return model_.Count() > 0 && selected < model_.Count();
    case kCopy:
    case kExport: return selected > 0;
    case kPaste: {
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        return session && !model_.IsMaximized() && mime && mime->hasFormat(ClipboardRecord::kMimeType);
    }
    default: {
        // Other ids count as add commands. They need a view that has graph kinds, a session, no
        // maximized graph, an id within the range and known to the registry, and a kind the
        // context offers; without a hasGraph callback each known kind counts as offered.
        const int kind = GraphKindRegistry::FindByCommand(command);
        if (!(HasGraphKinds() && command >= kFirstAddCommand && command <= kLastAddCommand && session &&
              !model_.IsMaximized() && kind >= 0 && (!context_.hasGraph || context_.hasGraph(kind))))
            return false;
        // The software plots need a live stream; the signal-to-noise chart exists for Wi-Fi bands only.
        if (command == kAddPvF || command == kAddPvT)
            return SessionState() == 1 || SessionState() == 2;
        if (command == kAddSnr)
            return !context_.bandMode || context_.bandMode() == 1;
        return true;
    }
    }
}

bool CGraphView::OnCommand(int command)
{
    // Checked here as well as in the menus, since keys and graph windows send commands directly.
    if (!IsCommandEnabled(command))
        return false;
    switch (command) {
    case kClose: CloseSelection(); break;
    case kCut:
        // The copy has to come first: closing deletes the selected graphs whose settings are being
        // written.
        CopySelection();
        CloseSelection();
        break;
    case kPause: PauseSelection(true); break;
    case kResume: PauseSelection(false); break;
    case kMaximize: ToggleMaximize(); break;
    case kSelectAll:
        model_.SelectAll();
        SyncSelection();
        break;
    case kCopy: CopySelection(); break;
    case kPaste: PasteGraphs(); break;
    case kExport: ExportSelection(); break;
    default: return AddGraph(command);
    }
    return true;
}

void CGraphView::PauseSelection(bool pause)
{
    WaitCursor wait;
    // Pausing and resuming send the same command, so graphs already in the wanted state are
    // skipped; in a mixed selection they would otherwise be sent it too.
    for (CGraphWnd* g : model_.Selection())
        if (g->IsPaused() != pause)
            g->ExecuteCommand(plots::cmd::kPause, 0);
}

void CGraphView::ExportSelection()
{
    if (!context_.env)
        return;
    std::wstring text;
    // Walks the whole list rather than the selection, so the exported text follows the order of
    // the graphs and not the order in which they were selected.
    for (CGraphWnd* g : model_.Graphs())
        if (model_.IsSelected(g))
            text += g->ExportGraph();
    context_.env->SaveExport(text);
}

void CGraphView::ShowHelp(int topic) const
{
    if (topic <= 0)
        return;
    if (context_.showHelp)
        context_.showHelp(topic);
    else
        ShowHelpTopic(topic);
}

void CGraphView::ShowGraphHelp(CGraphWnd* graph)
{
    const int kind = KindOf(graph);
    if (kind >= 0)
        ShowHelp(GraphKindRegistry::Kinds()[static_cast<std::size_t>(kind)].helpTopic);
}

void CGraphView::ShowViewContextMenu(const QPoint& globalPoint)
{
    if (SessionState() == 0)
        return;
    const auto entries = ViewMenuPlan::Build([this](int command) { return IsViewCommandEnabled(command); },
                                             [this](int kind) { return !context_.hasGraph || context_.hasGraph(kind); });
    // The context can supply its own menu tracking; otherwise the menu runs at the cursor position
    // given. Help is handled here, other positive ids go to the virtual OnViewCommand so a
    // concrete view's own commands work, and the rest does nothing.
    const int chosen = context_.trackMenu ? context_.trackMenu(entries) : plots::ExecMenu(this, entries, globalPoint);
    if (chosen == ViewMenuPlan::kHelp)
        ShowViewHelp();
    else if (chosen > 0)
        OnViewCommand(chosen);
}

void CGraphView::FillAddGraphMenu(QMenu& menu)
{
    const auto entries = ViewMenuPlan::Build([this](int command) { return IsViewCommandEnabled(command); },
                                             [this](int kind) { return !context_.hasGraph || context_.hasGraph(kind); });
    // Uses the same plan as the context menu but takes only the first entry that has a submenu,
    // and puts its items directly into the given menu.
    for (const plots::MenuEntry& add : entries) {
        if (add.items.empty())
            continue;
        for (const plots::MenuEntry& e : add.items) {
            QAction* a = menu.addAction(QString::fromStdWString(e.text));
            a->setData(e.command);
            a->setEnabled(e.enabled);
            connect(a, &QAction::triggered, this, [this, command = e.command] { OnViewCommand(command); });
        }
        break;
    }
}

int CGraphView::KindOf(const CGraphWnd* graph) const
{
    const auto it = kinds_.find(graph);
    return it == kinds_.end() ? -1 : it->second;
}

// Returns null if the kind is out of range or the context makes no graph. Otherwise the graph is
// appended and belongs to this view, which deletes it. Selection, layout, the modified flag and
// the limit on graphs are left to the caller.
CGraphWnd* CGraphView::CreateGraph(int kind, const BXmlElement* element)
{
    if (!context_.makeGraph || kind < 0 || kind >= GraphKindRegistry::kCount)
        return nullptr;
    CGraphWnd* g = context_.makeGraph(kind);
    if (!g)
        return nullptr;
    // Set before Load, so that adjustments made while the settings are being read already reach
    // the view's notice timer.
    g->GetSettings().SetAdjustNotice([this] { ScheduleAdjustNotice(); });
    if (element)
        g->GetSettings().Load(*element);
    g->setParent(canvas_);
    g->SetHost(this);
    g->Create();
    g->SetSelected(false);
    g->EnableMaximizeButton(true);
    kinds_[g] = kind;
    model_.Append(g);
    g->OpenStreamsIfRunning();
    // A lone graph gets no maximize button. Adding a second enables it on both; CloseSelection
    // disables it again when one graph is left.
    if (model_.Count() == 1)
        g->EnableMaximizeButton(false);
    else
        for (CGraphWnd* other : model_.Graphs())
            other->EnableMaximizeButton(true);
    return g;
}

bool CGraphView::AddGraph(int command)
{
    if (model_.Count() > GraphGrid::kMaxGraphs - 1) {
        Tell(ids::kNineGraphs);
        return false;
    }
    // A refusal is the id of the message to show; 0 means the graph may be added.
    if (const std::uint32_t refusal = context_.limits.Refusal(command)) {
        Tell(refusal);
        return false;
    }
    CGraphWnd* g = CreateGraph(GraphKindRegistry::FindByCommand(command), nullptr);
    if (!g)
        return false;
    model_.Select(g, true);
    SyncSelection();
    modified_ = true;
    RelayoutNow();
    return true;
}

void CGraphView::DestroyGraph(CGraphWnd* graph)
{
    model_.Remove(graph);
    kinds_.erase(graph);
    delete graph;
}

void CGraphView::CloseSelection()
{
    if (SessionState() == 0)
        return;
    // The model hands back the graphs it has removed, so they are deleted only once it no longer
    // lists them.
    for (CGraphWnd* g : model_.CloseSelection()) {
        kinds_.erase(g);
        delete g;
    }
    if (model_.Count() == 1)
        model_.Graphs().front()->EnableMaximizeButton(false);
    SyncSelection();
    modified_ = true;
    RelayoutNow();
}

void CGraphView::CloseAllGraphs()
{
    const auto graphs = model_.Graphs();
    model_.Clear();
    kinds_.clear();
    for (CGraphWnd* g : graphs)
        delete g;
    currentFile_.clear();
    UpdateTitle();
    RelayoutNow();
    // Emptying the model can end the maximized state, and the background colour depends on it.
    OnSettingsChanged();
    UpdateControlBar();
}

int CGraphView::QueryClose() { return PromptSaveIfModified(kYesNoCancel) == kAnswerCancel ? kCancel : 1; }

// Answers 0 without asking when nothing was modified, so QueryClose lets the close go on. Yes
// leaves the modified flag to OnSaveCommand, No clears it, and Cancel changes neither the flag nor
// the file.
int CGraphView::PromptSaveIfModified(int buttons)
{
    if (!modified_)
        return 0;
    // The question is about the view in front.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    if (model_.IsMaximized())
        ToggleMaximize();
    // With no way to ask, the answer counts as No: the changes are dropped and closing proceeds.
    const int answer = context_.ask ? context_.ask(ids::kSavePrompt, buttons) : kAnswerNo;
    if (answer == kAnswerCancel)
        return answer;
    if (answer == kAnswerYes)
        OnSaveCommand();
    else
        modified_ = false;
    return answer;
}

// ---- files ----

bool CGraphView::WriteViewFile(const std::wstring& path, bool selectedOnly) const
{
    BXmlDocument doc(GetRootElementName());
    doc.OpenElement(GetGraphListElementName());
    for (CGraphWnd* g : model_.Graphs())
        if (!selectedOnly || model_.IsSelected(g))
            g->GetSettings().Save(doc);
    doc.CloseElement();
    return doc.Save(path);
}

bool CGraphView::SaveViewFile(const std::wstring& path, bool selectedOnly)
{
    if (WriteViewFile(path, selectedOnly))
        return true;
    if (context_.tell)
        context_.tell(FormatResourceString(ids::kViewFileNotSaved, path.c_str()));
    return false;
}

// Adds the file's graphs to those already in the view; it neither clears the view nor sets the
// modified flag. True means at least one graph was created, even if others were unknown or did not
// fit.
bool CGraphView::LoadViewFile(const std::wstring& path)
{
    // A shortcut (a link file) stands for the view file it names; a link to a file that is gone
    // has been reported (1050) and loads nothing.
    std::wstring file = path, target, description;
    if (readShortcut(nullptr, path, target, description) >= 0 && !target.empty() && !ResolveShortcut(path, file))
        return false;
    ViewFileReader reader;
    if (!reader.Open(file, GetGraphListElementName())) {
        if (context_.tell)
            context_.tell(reader.ErrorText(file));
        return false;
    }
    bool created = false, leftOver = false;
    int index = 0;
    for (const BXmlElement& child : reader.Graphs()) {
        // Tested before each element. With seven graphs open and a file of four, two are created,
        // then the loop stops and the limit is reported after the layout.
        if (model_.Count() > GraphGrid::kMaxGraphs - 1) {
            leftOver = true;
            break;
        }
        const int kind = GraphKindRegistry::FindByElement(child);
        CGraphWnd* g = kind >= 0 ? CreateGraph(kind, &child) : nullptr;
        if (g) {
            created = true;
            // Only the file's first element can become the selection. If it gives no graph, the
            // previous selection stays.
            if (index == 0)
                model_.Select(g, true);
        }
        ++index;
    }
    if (created) {
        SyncSelection();
        RelayoutNow();
    }
    if (leftOver)
        Tell(ids::kNineGraphs);
    return created;
}

// ---- clipboard ----

void CGraphView::CopySelection()
{
    if (context_.transferFile.empty() || !SaveViewFile(context_.transferFile, true))
        return;
    const std::vector<std::uint8_t> block =
        ClipboardRecord::Encode(context_.bandMode ? context_.bandMode() : 1, context_.transferFile);
    auto* mime = new QMimeData;
    mime->setData(ClipboardRecord::kMimeType,
                  QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    // The clipboard takes ownership of the mime object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void CGraphView::PasteGraphs()
{
    std::wstring text;
    if (const QMimeData* mime = QApplication::clipboard()->mimeData();
        mime && mime->hasFormat(ClipboardRecord::kMimeType)) {
        const QByteArray bytes = mime->data(ClipboardRecord::kMimeType);
        text = ClipboardRecord::Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    // An empty path means the record does not suit the current band mode, which is reported
    // instead of loading. Without a bandMode callback, 1 is used here as in CopySelection.
    const std::wstring path = ClipboardRecord::PathFor(text, context_.bandMode ? context_.bandMode() : 1);
    if (path.empty()) {
        Tell(ids::kOtherBandType);
        return;
    }
    if (LoadViewFile(path))
        modified_ = true;
}

// ---- dragging ----

bool CGraphView::CanCopyGraph(CGraphWnd* graph, bool showMessage) const
{
    if (model_.Count() >= GraphGrid::kMaxGraphs) {
        if (showMessage)
            Tell(ids::kNineGraphs);
        return false;
    }
    // A graph of unknown kind is checked as command 0.
    const int kind = KindOf(graph);
    const int command = kind >= 0 ? GraphKindRegistry::Kinds()[static_cast<std::size_t>(kind)].command : 0;
    if (const std::uint32_t refusal = context_.limits.Refusal(command)) {
        if (showMessage)
            Tell(refusal);
        return false;
    }
    return true;
}

bool CGraphView::BeginDrag(CGraphWnd* graph, bool)
{
    if (model_.Selection().empty())
        return false;
    // Decided once, silently, at the start of the drag. ShowDropMenu uses it to enable the copy
    // entry and EndDrop to choose between copying and explaining.
    copyAllowed_ = CanCopyGraph(graph, false);
    CGraphWnd* dragged = model_.Selection().front();
    drag_->Begin(dragged, canvas_->mapFromGlobal(QCursor::pos()) - dragged->pos());
    return true;
}

namespace {

EdgeScroll::Position ScrollPosition(const QScrollArea& area)
{
    return {area.horizontalScrollBar()->value(), area.horizontalScrollBar()->maximum(),
            area.verticalScrollBar()->value(), area.verticalScrollBar()->maximum()};
}

} // namespace

void CGraphView::OnScrollTick()
{
    const EdgeScroll::Position next = EdgeScroll::Step(scrollDirections_, ScrollPosition(*scroll_));
    scroll_->horizontalScrollBar()->setValue(next.x);
    scroll_->verticalScrollBar()->setValue(next.y);
    // Checks the position after the step and stops the timer at the end of the range. DragMove
    // starts it again if the cursor asks for a direction that can still scroll.
    if (!EdgeScroll::CanScroll(scrollDirections_, ScrollPosition(*scroll_)))
        scrollTimer_.stop();
}

void CGraphView::ScheduleAdjustNotice()
{
    // A running timer is not restarted, so the notice comes 500 ms after the first request however
    // many follow.
    if (!adjustTimer_.isActive())
        adjustTimer_.start();
}

void CGraphView::OnAdjustNotice()
{
    {
        // The inner scope ends the wait cursor before the message is shown, so the user does not
        // answer it under an hourglass.
        WaitCursor wait;
        for (CGraphWnd* g : model_.Graphs())
            g->ExecuteCommand(plots::cmd::kAdjustNotice, 0);
    }
    if (!(context_.isSlave && context_.isSlave()) && context_.ask)
        context_.ask(ids::kAdjustNotice, kOk | static_cast<int>(BUserMessages::kIconWarning));
}

void CGraphView::DragMove(const QPoint& globalPoint)
{
    const QPoint p = canvas_->mapFromGlobal(globalPoint);
    // Built in model order, because the target index found here is later used by EndDrop to look
    // up the graph in the same list.
    std::vector<GridRect> rects;
    for (CGraphWnd* g : model_.Graphs())
        rects.push_back(gridRect(g->geometry()));
    // The visible part in canvas coordinates. Scrolled down by 300, the canvas stands at y = -300,
    // so the visible area starts at 300.
    const QRect visible = scroll_->viewport()->rect().translated(-canvas_->pos());
    const GraphGrid::Metrics m = Metrics();
    scrollDirections_ = EdgeScroll::Directions(p.x(), p.y(), gridRect(visible));
    if (scrollDirections_ != 0 && EdgeScroll::CanScroll(scrollDirections_, ScrollPosition(*scroll_))) {
        if (!scrollTimer_.isActive())
            scrollTimer_.start();
    } else {
        scrollTimer_.stop();
    }
    const DropTarget t = GraphGrid::HitTest(p.x(), p.y(), rects, gridRect(visible), m.margin);
    if (t.target >= 0)
        drag_->MoveTo(p, rects[static_cast<std::size_t>(t.target)], t.target, t.before, m.margin);
    else
        drag_->Hide();
}

void CGraphView::EndDrop(bool copy)
{
    // The frame is visible only while the last DragMove found a target, so its target index is
    // valid here. Without one, the drop just ends the drag.
    if (drag_->IsVisible() && !model_.Selection().empty()) {
        CGraphWnd* dragged = model_.Selection().front();
        CGraphWnd* target = model_.Graphs().at(static_cast<std::size_t>(drag_->Target()));
        const bool before = drag_->Before();
        if (copy) {
            if (copyAllowed_)
                CopyGraph(dragged, target, before);
            else
                CanCopyGraph(dragged, true);
        } else if (target != dragged) {
            MoveGraph(dragged, target, before);
        }
    }
    // Also the normal end of a successful drop; target and side are read from the frame before
    // this resets it.
    CancelDrag();
}

void CGraphView::ShowDropMenu(const QPoint& globalPoint)
{
    if (!drag_->IsVisible()) {
        CancelDrag();
        return;
    }
    QMenu menu(this);
    QAction* copyHere = menu.addAction(QStringLiteral("Copy here"));
    copyHere->setData(kCopyHere);
    copyHere->setEnabled(copyAllowed_);
    menu.addAction(QStringLiteral("Move here"))->setData(kMoveHere);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Cancel"));
    const QAction* chosen = menu.exec(globalPoint);
    // The Cancel entry carries no data and a dismissed menu gives no action, so both yield 0 and
    // cancel the drag.
    const int command = chosen ? chosen->data().toInt() : 0;
    if (command == kCopyHere || command == kMoveHere)
        EndDrop(command == kCopyHere);
    else
        CancelDrag();
}

void CGraphView::CancelDrag()
{
    drag_->End();
    scrollTimer_.stop();
}

// Does not check the limits itself; EndDrop does so through copyAllowed_ before calling.
bool CGraphView::CopyGraph(CGraphWnd* dragged, CGraphWnd* target, bool before)
{
    modified_ = true;
    // The duplicate is made from the graph's settings written and read back.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("kestrane-graph-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".xml");
    const std::wstring path = common::TextCodec::fromUtf8(file.string());
    {
        BXmlDocument doc(GetRootElementName());
        doc.OpenElement(GetGraphListElementName());
        dragged->GetSettings().Save(doc);
        doc.CloseElement();
        if (!doc.Save(path))
            return false;
    }
    ViewFileReader reader;
    CGraphWnd* copy = nullptr;
    if (reader.Open(path, GetGraphListElementName()) && !reader.Graphs().empty())
        copy = CreateGraph(KindOf(dragged), &reader.Graphs().front());
    // Removed whether or not a copy was made. The error_code overload does not throw, so a file
    // that cannot be deleted does not undo the copy.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!copy)
        return false;
    // CreateGraph has appended the copy at the end; taking it out and inserting it again puts it
    // beside the target.
    model_.Remove(copy);
    model_.Insert(copy, target, before);
    model_.Select(copy, true);
    SyncSelection();
    RelayoutNow();
    return true;
}

bool CGraphView::MoveGraph(CGraphWnd* dragged, CGraphWnd* target, bool before)
{
    // When the model reports no move, the view is neither marked modified nor laid out again.
    if (!model_.Move(dragged, target, before))
        return false;
    modified_ = true;
    RelayoutNow();
    return true;
}

// ---- mouse and keyboard on the view ----

bool CGraphView::eventFilter(QObject* watched, QEvent* e)
{
    if ((watched == canvas_ || watched == scroll_->viewport()) && e->type() == QEvent::MouseButtonPress) {
        const auto* m = static_cast<QMouseEvent*>(e);
        setFocus();
        // A press with Ctrl held keeps the selection, so a missed click while picking several
        // graphs does not lose it.
        if (m->button() == Qt::LeftButton && !(m->modifiers() & Qt::ControlModifier))
            DeselectAll();
        else if (m->button() == Qt::RightButton) {
            // Consumed: the press would otherwise reach the viewport behind the canvas as well.
            ShowViewContextMenu(m->globalPosition().toPoint());
            return true;
        }
    }
    return CBaseView::eventFilter(watched, e);
}

void CGraphView::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (e->key() == Qt::Key_F1) {
        if (model_.SelectionCount() == 1)
            ShowGraphHelp(model_.Selection().front());
        else
            ShowViewHelp();
        return;
    }
    // The order of the tests matters: with a maximized graph, Escape restores the grid, and only
    // otherwise can it reach the test that cancels a drag.
    if (e->key() == Qt::Key_Escape && model_.IsMaximized()) {
        ToggleMaximize();
        return;
    }
    if (e->key() == Qt::Key_Delete && !model_.IsMaximized() && model_.SelectionCount() > 0) {
        OnCommand(kClose);
        return;
    }
    if (model_.SelectionCount() == 1 && e->key() == Qt::Key_Escape && drag_->Graph()) {
        CancelDrag();
        return;
    }
    // Must stand before the plain arrow test, which does not look at Shift and would pass these
    // keys to the selected graph. Right and Down go one way through the list, Left and Up the
    // other.
    if (shift && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up || e->key() == Qt::Key_Right ||
                  e->key() == Qt::Key_Down)) {
        model_.SelectNeighbour(e->key() == Qt::Key_Right || e->key() == Qt::Key_Down);
        SyncSelection();
        return;
    }
    if (model_.SelectionCount() == 1 && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right ||
                                         e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        QApplication::sendEvent(model_.Selection().front(), e);
        return;
    }
    CBaseView::keyPressEvent(e);
}

} // namespace views
