/*
 * Draws a strip of image buttons and passes mouse input to a ToolStripModel, which holds the
 * button state and decides what follows. Model calls that have consequences return Effects, and
 * Apply turns these into timer, tooltip, repaint and notification actions. Notifications go to the
 * parent widget with the button's image index as wParam. Set the button metrics before Init,
 * because Init passes the current width to the image lists.
 */
#include "kestrane/src/controls/CToolCtrl.h"

#include "kestrane/src/core/ResourceText.h"
#include "platform/ui/WindowMessage.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace {

void FillGradient(QPainter& p, const QRect& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

} // namespace

CToolCtrl::CToolCtrl(QWidget* parent, platform::TimerScheduler* scheduler)
    : QWidget(parent),
      background_(palette().color(QPalette::Base)),
      timers_(
          [this](std::uint32_t id) {
              // A repeat tick takes the same route as a mouse event, so the model can post again
              // or stop the timer.
              if (id == kRepeatTimer) Apply(model_.RepeatTick());
          },
          scheduler) {
    // Without tracking, Qt reports moves only while a mouse button is held, and the hot button
    // would not follow the pointer.
    setMouseTracking(true);
    // A click on the strip leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void CToolCtrl::SetButtonMetrics(int width, int height, int border, int margin) {
    model_.SetMetrics({width, height, border, margin});
    update();
}

bool CToolCtrl::Init(std::uint32_t normalBitmap, std::uint32_t disabledBitmap, int count,
                     const std::uint32_t* stringIds, bool rightAligned, std::uint32_t notifyMessage, bool autoRepeat) {
    const QImage normal = ToolImageList::LoadBitmap(normalBitmap);
    // Id 0 means there is no disabled bitmap; a bitmap that loads as null is treated the same way.
    const QImage disabled = disabledBitmap ? ToolImageList::LoadBitmap(disabledBitmap) : QImage();
    return Init(normal, disabled.isNull() ? nullptr : &disabled, count, stringIds, rightAligned, notifyMessage,
                autoRepeat);
}

bool CToolCtrl::Init(const QImage& normal, const QImage* disabled, int count, const std::uint32_t* stringIds,
                     bool rightAligned, std::uint32_t notifyMessage, bool autoRepeat) {
    const int width = model_.GetMetrics().width;
    const bool ok = normal_.Create(normal, width);
    // The normal list has to be created first, since the fallback is made from it. A failure here
    // does not affect the result, which reports the normal images only.
    if (!disabled || !disabled_.Create(*disabled, width)) {
        // Without disabled images, disabled buttons show their image greyed.
        disabled_ = ToolImageList::Greyed(normal_);
    }
    model_.SetRightAligned(rightAligned);
    model_.SetAutoRepeat(autoRepeat);
    notifyMessage_ = notifyMessage;
    if (stringIds && count > 0) model_.AppendStringIds(std::vector<std::uint32_t>(stringIds, stringIds + count));
    update();
    return ok;
}

void CToolCtrl::AddButtons(int count, const int* images, const bool* enabled) {
    model_.AddButtons(count, images, enabled);
    update();
}

void CToolCtrl::SetButtonStringId(int image, std::uint32_t id) {
    model_.SetButtonStringId(image, id);
}

void CToolCtrl::SetButton(int pos, int image, bool enabled) {
    // Goes through Apply, as do the two methods below, so a timer or tooltip effect of the change
    // is carried out along with the repaint.
    Apply(model_.SetButton(pos, image, enabled));
}

void CToolCtrl::EnableButton(int pos, bool enabled) {
    Apply(model_.EnableButton(pos, enabled));
}

void CToolCtrl::SetPushed(int pos, bool pushed) {
    Apply(model_.SetPushed(pos, pushed));
}

void CToolCtrl::SetBkColor(const QColor& colour, bool redraw) {
    background_ = colour;
    if (redraw) update();
}

void CToolCtrl::SetLocked(bool locked) {
    model_.SetLocked(locked);
}

QSize CToolCtrl::sizeHint() const {
    const auto& m = model_.GetMetrics();
    // Three buttons 24 wide and 22 high, with margin 4 and border 1, give 2 * 4 + 3 * 24 = 80 by
    // 22 + 2 + 2 = 26.
    return QSize(2 * m.margin + model_.Count() * m.width, m.height + 2 * m.border + 2);
}

// Carries out what the model decided; every Effects value has to pass through here, or the repeat
// timer can get out of step with the model.
void CToolCtrl::Apply(const ToolStripModel::Effects& fx) {
    if (fx.timer == ToolStripModel::Timer::Start) timers_.Set(kRepeatTimer, kRepeatMs);
    if (fx.timer == ToolStripModel::Timer::Stop) timers_.Kill(kRepeatTimer);
    if (fx.tooltipChanged) QToolTip::hideText();
    if (fx.redraw) update();
    // Image 0 is a valid index, so a negative value stands for nothing to post.
    if (fx.postImage >= 0) Post(fx.postImage);
}

void CToolCtrl::Post(int image) {
    // Message 0 turns notifications off.
    if (!notifyMessage_) return;
    // The parent is looked up at each post, so a reparented strip notifies its new parent.
    platform::PostWindowMessage(QPointer<QObject>(parentWidget()), notifyMessage_, static_cast<std::uintptr_t>(image), 0);
}

void CToolCtrl::mouseMoveEvent(QMouseEvent* event) {
    Apply(model_.MouseMove(event->position().toPoint(), size()));
    QWidget::mouseMoveEvent(event);
}

void CToolCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press without a move first (a touch, a synthetic click) still finds its button.
        Apply(model_.MouseMove(event->position().toPoint(), size()));
        // LeftDown takes no position and acts on the button the move above has just set.
        Apply(model_.LeftDown());
    }
    QWidget::mousePressEvent(event);
}

void CToolCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Apply(model_.LeftUp());
    QWidget::mouseReleaseEvent(event);
}

void CToolCtrl::leaveEvent(QEvent* event) {
    Apply(model_.MouseLeave());
    QWidget::leaveEvent(event);
}

bool CToolCtrl::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int hot = model_.Hot();
        // The tip belongs to the model's hot button, not to the event's position: the button gives
        // its image, the image its string id, and the id the text.
        const std::wstring text = hot >= 0 ? LoadResString(model_.StringIdOf(model_.ImageAt(hot))) : std::wstring();
        if (text.empty()) {
            QToolTip::hideText();
            // An ignored tooltip event travels on to the parent widget, which may show a tip of
            // its own.
            event->ignore();
        } else {
            // Qt hides the tip once the pointer leaves the hot button's rectangle, or after 20
            // seconds.
            QToolTip::showText(help->globalPos(), QString::fromStdWString(text), this, model_.HotRect(), 20000);
        }
        return true;
    }
    return QWidget::event(event);
}

// Each button is painted from the back: gradient, outline, then image.
void CToolCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    for (int i = 0; i < model_.Count(); ++i) {
        const QRect highlight = model_.HighlightRect(i, size());
        switch (model_.LookOf(i)) {
        case ToolStripModel::Look::Hot:
            FillGradient(p, highlight, QColor(255, 242, 200), QColor(255, 212, 151));
            break;
        case ToolStripModel::Look::Pressed:
            FillGradient(p, highlight, QColor(254, 142, 75), QColor(255, 207, 139));
            break;
        case ToolStripModel::Look::Plain:
            break;
        }
        if (model_.LookOf(i) != ToolStripModel::Look::Plain) {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            // Qt's outline reaches one pixel beyond the rectangle's width and height, so shrinking
            // it by one keeps the border on the gradient's edge.
            p.drawRect(highlight.adjusted(0, 0, -1, -1));
        }
        const ToolImageList& images = model_.IsEnabled(i) ? normal_ : disabled_;
        images.Draw(p, model_.ImageAt(i), model_.ImagePos(i, size()));
    }
}
