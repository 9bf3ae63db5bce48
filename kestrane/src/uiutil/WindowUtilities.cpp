/*
 * Painting, event and screen helpers shared by windows, together with a copy menu and the way into
 * the help window. The two background fills derive their colours from theme colour 0 at each call,
 * so a changed theme shows at the next paint. The two pump functions let a long command on the
 * user-interface thread keep the display current. They keep no state here.
 */
#include "kestrane/src/uiutil/WindowUtilities.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/CHelpWindow.h"
#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QString>
#include <QWidget>

bool FillGradientBackgroundInverted(QPainter* painter, const QWidget* widget) {
    if (!painter || !widget) return false;
    const QRect area = widget->rect();
    const ColorRef base = GetThemeColor(0);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    // The weight 300 is per mille: 30 % theme colour and 70 % white.
    gradient.setColorAt(0.0, ToQColor(BlendColors(base, MakeRgb(255, 255, 255), 300)));
    gradient.setColorAt(1.0, ToQColor(base));
    painter->fillRect(area, gradient);
    return true;
}

void FillViewBackground(QPainter& painter, const QWidget& widget) {
    painter.fillRect(widget.rect(), ToQColor(BlendColors(GetThemeColor(0), MakeRgb(255, 255, 255), 500)));
}

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void PumpPaintMessages() {
    // A null receiver delivers the posted events of this type to all objects of the thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

bool IsSmallScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QSize size = screen->availableGeometry().size();
    // Both limits must hold: 800 x 700 is not small.
    return size.width() <= 800 && size.height() <= 600;
}

bool ShowCopyContextMenu(QWidget* owner) {
    QMenu menu(owner);
    QAction* copy = menu.addAction(QString::fromStdWString(LoadResString(res::kIdsCopyCommand)));
    // exec blocks until the menu closes and returns null when it is dismissed, which never equals
    // copy.
    return menu.exec(QCursor::pos()) == copy;
}

void ShowHelpTopic(int topic) { CHelpWindow::ShowTopic(topic); }
