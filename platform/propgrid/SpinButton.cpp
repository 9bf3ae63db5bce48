/*
 * Turns presses, timer ticks and arrow keys into moves of one bounded position, and paints the two
 * arrows. Each move passes through Move, which asks OnDeltaPos before changing anything. held_ is
 * the state of a press: mousePressEvent sets it to the direction, ticks repeat while it is
 * non-zero, and Release clears it when the button comes up or the widget is hidden.
 */
#include "platform/propgrid/SpinButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace platform::propgrid {
namespace {
constexpr std::uint32_t kRepeatTimer = 1;
}

SpinButton::SpinButton(QWidget* parent, TimerScheduler* scheduler)
    : QWidget(parent), timers_([this](std::uint32_t id) { OnTimer(id); }, scheduler) {
    setFocusPolicy(Qt::NoFocus);
}

void SpinButton::SetRange(int lower, int upper) {
    // Bounds may come in either order: (10, 0) means 0 to 10. The order matters to std::clamp,
    // which needs the lower bound first.
    lower_ = std::min(lower, upper);
    upper_ = std::max(lower, upper);
    pos_ = std::clamp(pos_, lower_, upper_);
}

void SpinButton::SetPos(int pos) {
    pos_ = std::clamp(pos, lower_, upper_);
}

bool SpinButton::OnDeltaPos(int) {
    return false;
}

void SpinButton::Move(int delta) {
    if (OnDeltaPos(delta)) return;
    // Summed in 64 bits, since position plus delta may not fit an int before it is clamped.
    const long long moved = static_cast<long long>(pos_) + delta;
    pos_ = static_cast<int>(std::clamp<long long>(moved, lower_, upper_));
}

void SpinButton::mousePressEvent(QMouseEvent* event) {
    // A second press while one is held is ignored, which keeps OnArrowPressed and OnArrowReleased
    // paired.
    if (event->button() != Qt::LeftButton || held_ != 0) return;
    held_ = event->position().y() < height() / 2.0 ? 1 : -1;
    heldMs_ = 0;
    update();
    OnArrowPressed();
    Move(held_);
    // Checked again because an override called above may have hidden the button, which ends the
    // press; a timer started then would run without one.
    if (held_ != 0) timers_.Set(kRepeatTimer, kFirstRepeatMs);
}

void SpinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Release();
}

void SpinButton::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden while held (the selection moved): the press ends here.
    Release();
}

void SpinButton::Release() {
    timers_.Kill(kRepeatTimer);
    // Lets a mouse release that follows a hide pass without a second OnArrowReleased. held_ is
    // cleared before that call, so code reacting to it sees the press as over.
    if (held_ == 0) return;
    held_ = 0;
    update();
    OnArrowReleased();
}

void SpinButton::OnTimer(std::uint32_t id) {
    if (id != kRepeatTimer || held_ == 0) return;
    // Zero marks the first tick, which switches from the long delay to the short interval. Held
    // time is counted in nominal ticks, 400, 500, 600 and so on, so an entry for 2 seconds takes
    // effect on the 17th.
    if (heldMs_ == 0) {
        heldMs_ = kFirstRepeatMs;
        timers_.Set(kRepeatTimer, kRepeatMs);
    } else {
        heldMs_ += kRepeatMs;
    }
    Move(held_ * accel_.IncrementAfter(heldMs_));
}

void SpinButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        Move(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SpinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const int half = height() / 2;
    // The lower half takes the odd pixel: height 21 splits into 10 and 11.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        const QRect r = halves[i];
        const bool down = held_ == (i == 0 ? 1 : -1);
        p.fillRect(r, down ? pal.color(QPalette::Mid) : pal.color(QPalette::Button));
        p.setPen(down ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        const QPoint c = r.center() + (down ? QPoint(1, 1) : QPoint(0, 0));
        // A quarter of the shorter side, so a half of 16 by 20 gives 4; the minimum of 2 keeps the
        // arrow from vanishing in a small button.
        const int s = std::max(2, std::min(r.width(), r.height()) / 4);
        QPolygon arrow;
        if (i == 0)
            arrow << QPoint(c.x() - s, c.y() + s / 2) << QPoint(c.x() + s, c.y() + s / 2) << QPoint(c.x(), c.y() - s / 2 - 1);
        else
            arrow << QPoint(c.x() - s, c.y() - s / 2) << QPoint(c.x() + s, c.y() - s / 2) << QPoint(c.x(), c.y() + s / 2 + 1);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? pal.color(QPalette::ButtonText) : pal.color(QPalette::Mid));
        p.drawPolygon(arrow);
    }
}

} // namespace platform::propgrid
