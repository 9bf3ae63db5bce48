/*
 * Shows a graph being dragged: a slightly transparent snapshot follows the cursor while a blinking
 * bar marks where the graph would go. Begin takes the snapshot, MoveTo places snapshot and bar and
 * records the target, and End clears everything. Hide removes both from view but keeps graph and
 * snapshot, so a later MoveTo can show them again.
 */
#include "kestrane/src/views/CDragFrame.h"

#include "kestrane/src/plots/CGraphWnd.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace views {

CBlinkFrame::CBlinkFrame(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(2);
    hide();
    blink_.setInterval(500);
    // Painting starts the timer; the first tick after hiding stops it and resets the colour to
    // black.
    connect(&blink_, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            toggle_ = !toggle_;
            update();
        } else {
            blink_.stop();
            toggle_ = true;
        }
    });
}

void CBlinkFrame::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), toggle_ ? Qt::black : Qt::white);
    if (!blink_.isActive())
        blink_.start();
}

CDragFrame::CDragFrame(QWidget* canvas) : QLabel(canvas), bar_(new CBlinkFrame(canvas))
{
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(216.0 / 255.0);
    setGraphicsEffect(effect);
    // Mouse events must reach the widgets beneath the snapshot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CDragFrame::Begin(plots::CGraphWnd* graph, QPoint grabOffset)
{
    graph_ = graph;
    grab_ = grabOffset;
    setPixmap(graph->grab());
    resize(graph->size());
}

void CDragFrame::MoveTo(QPoint cursor, GridRect target, int targetIndex, bool before, int margin)
{
    target_ = targetIndex;
    before_ = before;
    QWidget* canvas = parentWidget();
    // Keeps the grabbed point under the cursor.
    move(cursor - grab_);
    shown_ = true;
    show();
    raise();
    const GridRect client{0, 0, canvas->width(), canvas->height()};
    bar_->setGeometry(GraphGrid::InsertionBarX(target, before, client, margin), target.top, 2, target.height());
    bar_->show();
    // Raised last, so the snapshot does not cover the bar.
    bar_->raise();
}

void CDragFrame::Hide()
{
    shown_ = false;
    target_ = -1;
    hide();
    bar_->hide();
}

void CDragFrame::End()
{
    Hide();
    setPixmap(QPixmap());
    graph_ = nullptr;
}

} // namespace views
