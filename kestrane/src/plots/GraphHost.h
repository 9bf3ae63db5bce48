#pragma once

class QPoint;

namespace plots {

class CGraphWnd;

// The view that holds a graph window: it keeps the selection, the maximized state and the drag
// machinery, and runs the view commands of the graph's tool buttons. Points are in the view's
// global (screen) coordinates.
class GraphHost {
public:
    virtual ~GraphHost() = default;
    virtual void Select(CGraphWnd* graph, bool exclusive) = 0;
    virtual bool IsMaximized() const = 0;
    virtual int GetSelectionCount() const = 0;
    virtual void ToggleMaximize() = 0;
    virtual void RunViewCommand(int command) = 0;
    // Drag of the selected graph: begun once the cursor moved far enough; false when no drag.
    virtual bool BeginDrag(CGraphWnd* graph, bool rightButton) = 0;
    virtual void DragMove(const QPoint& viewPoint) = 0;
    virtual void EndDrop(bool copy) = 0;
    virtual void ShowDropMenu(const QPoint& viewPoint) = 0;
    virtual void CancelDrag() = 0;
    virtual void ShowViewContextMenu(const QPoint& viewPoint) = 0;
    // Session state: 0 idle.
    virtual int SessionState() const = 0;
    // The view's graphs changed (a control-panel edit), so closing asks to save.
    virtual void SetModified(bool modified) { (void)modified; }
    // A graph's settings were moved to a monitored band: the view tells the user, once for many.
    virtual void ScheduleAdjustNotice() {}
    // The help of the graph's kind.
    virtual void ShowGraphHelp(CGraphWnd* graph) { (void)graph; }
};

} // namespace plots
