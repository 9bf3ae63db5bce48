/*
 * Turns Qt's slider signals into two notification codes. A drag sends kThumbTrack for each move
 * and kEndTrack on release, while a key or page step sends both together once the value has
 * changed. Positions set through SetPos send nothing and are dropped while tracking is off.
 */
#include "kestrane/src/frame/CTransSliderCtrl.h"

#include "kestrane/src/uiutil/UIUtilities.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolBar>

namespace {
bool IsNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}
} // namespace

CTransSliderCtrl::CTransSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 255);
    setFixedSize(200, 16);
    connect(this, &QSlider::sliderMoved, this, [this](int) { emit scrolled(kThumbTrack); });
    connect(this, &QSlider::sliderReleased, this, [this] { emit scrolled(kEndTrack); });
    // This signal comes before the new value is set, so a step is only noted here and reported
    // from valueChanged; drags arrive as SliderMove and are left to sliderMoved.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction) stepPending_ = true;
    });
    connect(this, &QSlider::valueChanged, this, [this](int) {
        if (!stepPending_) return;
        stepPending_ = false;
        emit scrolled(kThumbTrack);
        emit scrolled(kEndTrack);
    });
}

void CTransSliderCtrl::SetPos(int position) {
    if (!tracking_) return;
    const QSignalBlocker quiet(this);
    setValue(position);
    update();
}

bool CTransSliderCtrl::IsOnFloatingBar() const {
    const auto* bar = qobject_cast<const QToolBar*>(parentWidget());
    return bar && bar->isFloating();
}

void CTransSliderCtrl::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before the base class paints, since a widget takes only one active
        // painter at a time.
        QPainter painter(this);
        const QRect area = rect();
        if (IsOnFloatingBar()) {
            painter.fillRect(area, ToQColor(GetThemeColor(2)));
        } else {
            QLinearGradient gradient(area.topLeft(), area.bottomLeft());
            gradient.setColorAt(0.0, ToQColor(GetThemeColor(2)));
            gradient.setColorAt(1.0, ToQColor(GetThemeColor(0)));
            painter.fillRect(area, gradient);
        }
    }
    QSlider::paintEvent(event);
}

void CTransSliderCtrl::keyPressEvent(QKeyEvent* event) {
    if (IsNavigationKey(event->key()) && !event->isAutoRepeat()) ++keysDown_;
    QSlider::keyPressEvent(event);
}

void CTransSliderCtrl::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat counts neither way, so a held key stays one; the check for zero covers a release
    // whose press went to another widget.
    if (IsNavigationKey(event->key()) && !event->isAutoRepeat() && keysDown_ > 0) --keysDown_;
    QSlider::keyReleaseEvent(event);
}
