#pragma once

#include <QMdiSubWindow>

class CBaseView;

// The tab of one view slot in the frame's tabbed client. It exists only with its view, forwards
// the view's updates and does not let Ctrl+F4 close it.
class CBaseFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CBaseFrame(CBaseView* view, int viewCommand, QWidget* parent = nullptr);

    int ViewCommand() const { return viewCommand_; }
    CBaseView* View() const { return view_; }
    void StartUpdates();
    void StopUpdates();
    // 1 when there is no view.
    int QueryClose();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int viewCommand_;
    CBaseView* view_;
};
