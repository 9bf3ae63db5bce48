/*
 * Paints the whole menu bar without the base class's painting: first the gradient, then the
 * visible items through the style on top of it.
 */
#include "kestrane/src/frame/CXTPCustomMenuBar.h"

#include "kestrane/src/uiutil/UIUtilities.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

CXTPCustomMenuBar::CXTPCustomMenuBar(QWidget* parent) : QMenuBar(parent) {}

QLinearGradient CXTPCustomMenuBar::HeaderGradient(int left, int right) {
    // Both points have y 0, so the colour varies with x alone. A child that starts at x 50 in a
    // bar 400 wide passes -50 and 350 to match the bar's colours.
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0.0, ToQColor(GetThemeColor(2)));
    gradient.setColorAt(1.0, ToQColor(GetThemeColor(0)));
    return gradient;
}

void CXTPCustomMenuBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), HeaderGradient(0, width()));
    // The items on the gradient: only the one under the mouse or open gets a face of its own.
    for (QAction* action : actions()) {
        const QRect r = actionGeometry(action);
        if (r.isEmpty() || !action->isVisible()) continue;
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        option.rect = r;
        // An unselected item gets transparent brushes so that its background does not cover the
        // gradient.
        if (!(option.state & QStyle::State_Selected)) {
            option.palette.setBrush(QPalette::Window, Qt::transparent);
            option.palette.setBrush(QPalette::Button, Qt::transparent);
        }
        style()->drawControl(QStyle::CE_MenuBarItem, &option, &painter, this);
    }
}
