/*
 * Holds one view as a window of the tabbed area and passes update and close requests on to it. The
 * view becomes the frame's child, so closing the frame deletes both.
 */
#include "kestrane/src/frame/CBaseFrame.h"

#include "kestrane/src/uiutil/CBaseView.h"

#include <QKeyEvent>

CBaseFrame::CBaseFrame(CBaseView* view, int viewCommand, QWidget* parent)
    : QMdiSubWindow(parent), viewCommand_(viewCommand), view_(view) {
    setObjectName(QString::number(viewCommand));
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(view);
}

void CBaseFrame::StartUpdates() {
    if (view_) view_->StartUpdates();
}

void CBaseFrame::StopUpdates() {
    if (view_) view_->StopUpdates();
}

int CBaseFrame::QueryClose() { return view_ ? view_->QueryClose() : 1; }

void CBaseFrame::keyPressEvent(QKeyEvent* event) {
    // A view is not closed by its key; the console closes them all.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::ControlModifier)) {
        // Accepting the key without calling the base class keeps QMdiSubWindow from closing the
        // tab.
        event->accept();
        return;
    }
    QMdiSubWindow::keyPressEvent(event);
}
