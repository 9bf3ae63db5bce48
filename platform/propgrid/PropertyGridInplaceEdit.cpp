#include "platform/propgrid/PropertyGridInplaceEdit.h"

#include "platform/propgrid/PropertyGridHost.h"

#include <QKeyEvent>

namespace platform::propgrid {

PropertyGridInplaceEdit::PropertyGridInplaceEdit(PropertyGridHost* grid) : QLineEdit(grid->GridView()), grid_(grid) {
    setFrame(false);
    // Reached through the grid (Enter, F2, typing, a click on the value, Tab), never by the
    // window's own Tab chain.
    setFocusPolicy(Qt::ClickFocus);
    hide();
}

void PropertyGridInplaceEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        grid_->CommitEdit(true);
        return;
    case Qt::Key_Escape:
        grid_->CancelEdit();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        grid_->CommitEdit(true);
        grid_->MoveSelection(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

} // namespace platform::propgrid
