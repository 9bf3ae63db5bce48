#include "kestrane/src/uiutil/CLabel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UIUtilities.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace {
ColorRef FromQColor(const QColor& c) { return MakeRgb(c.red(), c.green(), c.blue()); }
} // namespace

CLabel::CLabel(QWidget* parent)
    : QWidget(parent),
      background_(FromQColor(QApplication::palette().color(QPalette::Base))),
      textColour_(FromQColor(QApplication::palette().color(QPalette::Text))),
      font_(QApplication::font()) {}

void CLabel::Invalidate() {
    ++repaintRequests_;
    update();
}

void CLabel::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Invalidate();
}

void CLabel::SetTextId(std::uint32_t id) { SetText(id == 0 ? QString() : QString::fromStdWString(LoadResString(id))); }

void CLabel::ClearText() {
    text_.clear();
    Invalidate();
}

void CLabel::SetFontSize(int height, bool redraw) {
    font_.setPixelSize(height > 0 ? height : 1);
    if (redraw) Invalidate();
}

void CLabel::SetBold(bool bold, bool redraw) {
    font_.setBold(bold);
    if (redraw) Invalidate();
}

void CLabel::SetBkColor(ColorRef colour, bool redraw) {
    background_ = colour;
    if (redraw) Invalidate();
}

void CLabel::SetTextColor(ColorRef colour, bool redraw) {
    textColour_ = colour;
    if (redraw) Invalidate();
}

void CLabel::SetSwatchColor(ColorRef colour, bool redraw) {
    swatch_ = colour;
    swatchShown_ = 1;
    if (redraw) Invalidate();
}

void CLabel::ShowSwatch(int shown, bool redraw) {
    swatchShown_ = shown ? 1 : 0;
    if (redraw) Invalidate();
}

void CLabel::SetHorzAlign(int align) { align_ = (align == kLeft || align == kRight) ? align : kCentre; }

void CLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    QRect textRect = rect();
    painter.fillRect(textRect, ToQColor(background_));
    if (swatchShown_) {
        const int left = align_ == kRight ? textRect.right() - 2 - 16 + 1 : textRect.left() + 2;
        const QRect box(left, textRect.top() + 2, 16, textRect.height() - 4);
        painter.fillRect(box, ToQColor(textColour_));
        painter.fillRect(box.adjusted(1, 1, -1, -1), ToQColor(swatch_));
        if (align_ == kRight) textRect.setRight(textRect.right() - 20);
        else textRect.setLeft(textRect.left() + 20);
    }
    painter.setPen(ToQColor(textColour_));
    painter.fillRect(textRect, ToQColor(background_));
    const Qt::Alignment horizontal = align_ == kLeft ? Qt::AlignLeft : align_ == kRight ? Qt::AlignRight : Qt::AlignHCenter;
    const QFontMetrics metrics(font_);
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // The cut-off text can be read by hovering; a text that fits has no tip.
    setToolTip(metrics.horizontalAdvance(text_) > textRect.width() ? text_ : QString());
}

void SetLabelHighlightStyle(CLabel& label, ColorRef text, ColorRef background) {
    label.SetBkColor(background, true);
    label.SetTextColor(text, true);
    label.SetBold(true, true);
    label.SetFontSize(12, true);
    label.SetHorzAlign(CLabel::kRight);
}

void SetLabelNormalStyle(CLabel& label, ColorRef text, ColorRef background) {
    label.SetBkColor(background, true);
    label.SetTextColor(text, true);
    label.SetBold(false, true);
    label.SetFontSize(12, true);
    label.SetHorzAlign(CLabel::kLeft);
}
