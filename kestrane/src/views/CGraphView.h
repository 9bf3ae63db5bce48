#pragma once

#include "kestrane/src/plots/GraphHost.h"
#include "kestrane/src/uiutil/CBaseView.h"
#include "kestrane/src/views/GraphGrid.h"
#include "kestrane/src/views/GraphListModel.h"
#include "kestrane/src/views/ViewContext.h"

#include <QPointer>
#include <QTimer>

#include <map>
#include <string>

class BXmlElement;
class QLabel;
class QScrollArea;

namespace plots {
class CGraphWnd;
}

namespace views {

class CDragFrame;

// A view of up to nine graphs in a grid: selection, maximizing, keyboard, dragging to reorder or
// duplicate, the view commands, and the view file and clipboard transfer of its graphs.
class CGraphView : public CBaseView, public plots::GraphHost {
    Q_OBJECT

public:
    // View commands.
    static constexpr int kClose = 32789, kPause = 32790, kResume = 32872, kMaximize = 32871, kSelectAll = 32791;
    static constexpr int kCopy = 32873, kCut = 32875, kPaste = 32874, kExport = 32854;

    CGraphView(ViewContext& context, QWidget* parent = nullptr);
    ~CGraphView() override;

    // --- CBaseView ---
    void StartUpdates() override;
    void StopUpdates() override;
    void OnRunningStarted() override { UpdateControlBar(); }
    void OnViewActivated() override { UpdateControlBar(); }
    void OnSettingsChanged() override;
    void OnAlertSettingsChanged() override;
    // A modified view asks to be saved first; Cancel keeps the console open.
    int QueryClose() override;
    void FillAddGraphMenu(QMenu& menu) override;

    // --- GraphHost ---
    void Select(plots::CGraphWnd* graph, bool exclusive) override;
    bool IsMaximized() const override { return model_.IsMaximized(); }
    int GetSelectionCount() const override { return model_.SelectionCount(); }
    void ToggleMaximize() override;
    void RunViewCommand(int command) override { OnCommand(command); }
    bool BeginDrag(plots::CGraphWnd* graph, bool rightButton) override;
    void DragMove(const QPoint& globalPoint) override;
    void EndDrop(bool copy) override;
    void ShowDropMenu(const QPoint& globalPoint) override;
    void CancelDrag() override;
    void ShowViewContextMenu(const QPoint& globalPoint) override;
    int SessionState() const override { return context_.sessionState ? context_.sessionState() : 1; }
    void ShowGraphHelp(plots::CGraphWnd* graph) override;

    // --- what the concrete view supplies ---
    virtual void OpenViewFile(const std::wstring& path) { (void)path; }
    virtual void UpdateTitle() {}
    virtual const char* GetRootElementName() const { return ""; }
    virtual const char* GetGraphListElementName() const { return ""; }
    virtual void StoreDefaultView() {}
    virtual bool HasGraphKinds() const { return false; }
    // The save command of the concrete view (asked by the save prompt).
    virtual void OnSaveCommand() {}
    virtual void ShowViewHelp() {}
    // Every command of the view's context menu, with the concrete view's own.
    virtual bool OnViewCommand(int command) { return OnCommand(command); }
    virtual bool IsViewCommandEnabled(int command) const { return IsCommandEnabled(command); }

    // Runs a view command; false when the view has none of that id or it is disabled.
    bool OnCommand(int command);
    bool IsCommandEnabled(int command) const;
    void DeselectAll();
    // Adds a graph of a kind (view commands 32783 to 32801).
    bool AddGraph(int command);
    // Creates a graph of a kind, from its settings element when one is given; appended.
    plots::CGraphWnd* CreateGraph(int kind, const BXmlElement* element);
    bool LoadViewFile(const std::wstring& path);
    // False when the file could not be written (the user was told).
    bool SaveViewFile(const std::wstring& path, bool selectedOnly);
    // The same without telling anyone.
    bool WriteViewFile(const std::wstring& path, bool selectedOnly) const;
    void CloseAllGraphs();
    // 0 when not modified; else the user's answer (6 Yes saves, 7 No drops the changes, 2 Cancel).
    int PromptSaveIfModified(int buttons);
    bool CanCopyGraph(plots::CGraphWnd* graph, bool showMessage) const;
    bool CopyGraph(plots::CGraphWnd* dragged, plots::CGraphWnd* target, bool before);
    bool MoveGraph(plots::CGraphWnd* dragged, plots::CGraphWnd* target, bool before);
    void CopySelection();
    void PasteGraphs();
    void RelayoutNow();
    // Several loads within half a second that had to adjust graphs give one notice.
    void ScheduleAdjustNotice() override;
    bool IsAdjustNoticePending() const { return adjustTimer_.isActive(); }
    bool IsEdgeScrolling() const { return scrollTimer_.isActive(); }
    QScrollArea* ScrollArea() const { return scroll_; }

    const GraphListModel<plots::CGraphWnd*>& Model() const { return model_; }
    bool IsModified() const { return modified_; }
    void SetModified(bool m) override { modified_ = m; }
    const std::wstring& CurrentFile() const { return currentFile_; }
    const std::wstring& DefaultViewPath() const { return defaultPath_; }
    // The canvas the graphs stand on (view client coordinates are its coordinates).
    QWidget* Canvas() const { return canvas_; }
    CDragFrame* DragFrame() const { return drag_; }
    GraphGrid::Metrics Metrics() const;
    // The hint text shown last (0: a graph's panel or nothing).
    std::uint32_t LastHint() const { return lastHint_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void UpdateControlBar();
    void ScheduleLayout();
    void DestroyGraph(plots::CGraphWnd* graph);
    void SyncSelection();
    // Shows a help topic (none for 0).
    void ShowHelp(int topic) const;
    void OnAdjustNotice();
    void OnScrollTick();

    ViewContext& context_;
    std::wstring defaultPath_;
    std::wstring currentFile_;
    bool modified_ = false;

private:
    void PlaceGraphs();
    void CloseSelection();
    void PauseSelection(bool pause);
    void ExportSelection();
    int KindOf(const plots::CGraphWnd* graph) const;
    void Tell(std::uint32_t id) const;

    GraphListModel<plots::CGraphWnd*> model_;
    std::map<const plots::CGraphWnd*, int> kinds_;
    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QLabel* hint_ = nullptr;
    CDragFrame* drag_ = nullptr;
    bool copyAllowed_ = false;
    QTimer relayout_;
    QTimer adjustTimer_;       // the adjust notice (101)
    QTimer scrollTimer_;       // edge scrolling while dragging (103)
    int scrollDirections_ = 0; // EdgeScroll directions
    std::uint32_t lastHint_ = 0;
};

} // namespace views
