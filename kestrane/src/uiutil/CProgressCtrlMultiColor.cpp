/*
 * Draws a segmented level bar whose arithmetic lives in the meter_ member. The setters pass their
 * values to the meter and then call update(), so a change shows at the next paint event.
 * paintEvent asks the meter for the filled count, rectangles and colours on each paint and keeps
 * nothing between paints.
 */
#include "kestrane/src/uiutil/CProgressCtrlMultiColor.h"

#include "kestrane/src/uiutil/UIUtilities.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

CProgressCtrlMultiColor::CProgressCtrlMultiColor(QWidget* parent) : QWidget(parent) {
    const QColor face = QApplication::palette().color(QPalette::Button);
    meter_.SetBackground(MakeRgb(face.red(), face.green(), face.blue()));
}

void CProgressCtrlMultiColor::SetSegmentCount(int count) {
    meter_.SetSegmentCount(count);
    update();
}

void CProgressCtrlMultiColor::SetThresholdColor(int threshold, ColorRef colour) {
    meter_.SetThresholdColor(threshold, colour);
    update();
}

void CProgressCtrlMultiColor::ResetColors() {
    meter_.ResetColors();
    update();
}

void CProgressCtrlMultiColor::SetRange(short lower, short upper) {
    meter_.SetRange(lower, upper);
    update();
}

void CProgressCtrlMultiColor::SetRange32(int lower, int upper) {
    meter_.SetRange32(lower, upper);
    update();
}

void CProgressCtrlMultiColor::SetPos(int position) {
    meter_.SetPos(position);
    update();
}

void CProgressCtrlMultiColor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor shadow = QApplication::palette().color(QPalette::Dark);
    const QColor background = ToQColor(meter_.Background());
    painter.fillRect(rect(), background);
    painter.setPen(shadow);
    // drawRect puts its right and bottom lines one pixel past the rectangle, so the frame is
    // shrunk by one to stay visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const SegmentedMeter::Rect client{0, 0, width(), height()};
    const int filled = meter_.FilledSegments();
    for (int i = 0; i < meter_.SegmentCount(); ++i) {
        const SegmentedMeter::Rect r = meter_.SegmentRect(i, client);
        // QRect's corners are inclusive, hence the -1. With 10-pixel segments, segment 0 has left
        // 2 and right 10: the outline's lines fall at x 2 and 10, and the fill covers 3 to 9.
        const QRect outline(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
        const bool on = i < filled;
        painter.setPen(on ? QColor(32, 32, 32) : shadow);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(outline);
        painter.fillRect(outline.adjusted(1, 1, 0, 0), on ? ToQColor(meter_.SegmentColor(i)) : background);
    }
}
