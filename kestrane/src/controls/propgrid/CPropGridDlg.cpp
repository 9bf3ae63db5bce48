/*
 * Puts an editor widget onto a grid row and makes its controls only when a usable rectangle first
 * arrives. PlaceOn then runs Create, which has the subclass build its controls before the first
 * layout. From then on each resize lays them out again.
 */
#include "kestrane/src/controls/propgrid/CPropGridDlg.h"

#include "platform/propgrid/PropertyGrid.h"

#include <QKeyEvent>
#include <QPainter>

CPropGridDlg::CPropGridDlg(platform::propgrid::PropertyGridItem* followed) : followed_(followed) {
    hide();
}

platform::propgrid::PropertyGrid* CPropGridDlg::GetGrid() const {
    return static_cast<platform::propgrid::PropertyGrid*>(grid_.data());
}

void CPropGridDlg::Create(platform::propgrid::PropertyGrid* grid) {
    grid_ = grid;
    background_ = grid->GetTheme().background;
    setParent(grid->viewport());
    // Runs while initialised_ is still false, so a resize in the middle of it lays nothing out;
    // grid_ is set already, so subclasses may call GetGrid() there.
    OnInitDialog();
    initialised_ = true;
    LayoutControls();
}

void CPropGridDlg::PlaceOn(platform::propgrid::PropertyGridItem& item, const QRect* valueRect) {
    if (!valueRect || valueRect->isEmpty()) {
        hide();
        return;
    }
    if (!initialised_) {
        platform::propgrid::PropertyGrid* grid = item.GetGrid();
        if (!grid) return;
        Create(grid);
    }
    setGeometry(*valueRect);
    show();
}

void CPropGridDlg::paintEvent(QPaintEvent*) {
    if (!paintsBackground_) return;
    QPainter(this).fillRect(rect(), background_);
}

void CPropGridDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (initialised_) LayoutControls();
}

void CPropGridDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The editor's parent is the grid's viewport, so the walk passes that before it meets the
        // grid.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* grid = dynamic_cast<platform::propgrid::PropertyGrid*>(w)) {
                grid->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
