/*
 * Paints one line of text turned a quarter anticlockwise, in the widget's font with the family
 * replaced by the one named in the resources unless that name is empty.
 */
#include "kestrane/src/uiutil/CRotatedLabel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QFontMetrics>
#include <QPainter>

CRotatedLabel::CRotatedLabel(QWidget* parent) : QWidget(parent) {}

void CRotatedLabel::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void CRotatedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont rotated = font();
    const QString face = QString::fromStdWString(LoadResString(res::kIdsLabelFaceName));
    if (!face.isEmpty()) rotated.setFamily(face);
    rotated.setStyleHint(QFont::SansSerif);
    rotated.setBold(false);
    painter.setFont(rotated);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    const int textWidth = QFontMetrics(rotated).horizontalAdvance(text_);
    // Start at the bottom of the centred run and write upward.
    painter.translate(QFontMetrics(rotated).ascent(), (height() + textWidth) / 2);
    // Rotating after the translation makes the baseline run up from the translated point. With
    // height 200 and text width 80, writing starts at y 140 and ends at y 60.
    painter.rotate(-90);
    painter.drawText(0, 0, text_);
}
