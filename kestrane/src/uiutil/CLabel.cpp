/*
 * Paints a one-line label and keeps its tooltip in step with what is cut off. Setters store a
 * value and, where a repaint is wanted, go through Invalidate; a value set without redraw shows at
 * the next paint. Those that change the text or font also call updateGeometry, as the size hints
 * depend on them. TextRect is the common measure for painting, tooltip and width hint.
 */
#include "kestrane/src/uiutil/CLabel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UIUtilities.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {
ColorRef FromQColor(const QColor& c) { return MakeRgb(c.red(), c.green(), c.blue()); }
} // namespace

CLabel::CLabel(QWidget* parent)
    : QWidget(parent),
      background_(FromQColor(QApplication::palette().color(QPalette::Base))),
      textColour_(FromQColor(QApplication::palette().color(QPalette::Text))),
      font_(QApplication::font()) {}

// The tooltip is refreshed here too, since a new text or font can stop fitting without a resize.
void CLabel::Invalidate() {
    ++repaintRequests_;
    UpdateTip();
    update();
}

// A label squeezed to nothing is never painted, yet its text stays readable by hovering.
void CLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateTip();
}

void CLabel::UpdateTip() {
    const QString tip = TextFits() ? QString() : text_;
    if (tip != toolTip()) setToolTip(tip);
}

void CLabel::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    Invalidate();
}

void CLabel::SetTextId(std::uint32_t id) { SetText(id == 0 ? QString() : QString::fromStdWString(LoadResString(id))); }

// Unlike SetText with an equal text, this asks for a repaint even when the label is already empty.
void CLabel::ClearText() {
    text_.clear();
    updateGeometry();
    Invalidate();
}

void CLabel::SetFontSize(int height, bool redraw) {
    // Qt takes only pixel sizes above zero, so 0 or less becomes 1.
    font_.setPixelSize(height > 0 ? height : 1);
    updateGeometry();
    if (redraw) Invalidate();
}

void CLabel::SetBold(bool bold, bool redraw) {
    font_.setBold(bold);
    updateGeometry();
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

// Asks for no repaint itself: the new alignment shows with the next one.
void CLabel::SetHorzAlign(int align) { align_ = (align == kLeft || align == kRight) ? align : kCentre; }

void CLabel::SetFrameColor(ColorRef colour, bool redraw) {
    frame_ = colour;
    frameShown_ = true;
    if (redraw) Invalidate();
}

void CLabel::ShowFrame(bool shown, bool redraw) {
    frameShown_ = shown;
    if (redraw) Invalidate();
}

QRect CLabel::TextRect() const {
    QRect textRect = rect();
    // A framed text keeps clear of its frame.
    if (frameShown_) textRect.adjust(3, 1, -3, -1);
    // The 20 pixels are the swatch's 16 with 2 on either side. A left-aligned label 100 wide with
    // frame and swatch keeps x 23 to 96 for its text, 74 pixels.
    if (swatchShown_) {
        if (align_ == kRight) textRect.setRight(textRect.right() - 20);
        else textRect.setLeft(textRect.left() + 20);
    }
    return textRect;
}

void CLabel::SetPreferredWidth(int width) {
    preferredWidth_ = std::max(width, 0);
    updateGeometry();
}

QSize CLabel::sizeHint() const {
    const QFontMetrics metrics(font_);
    if (preferredWidth_ > 0) return {preferredWidth_, metrics.height() + 2};
    // This is what frame and swatch take from the width, 26 pixels with both, so a text 50 wide
    // asks for 78.
    const int extra = rect().width() - TextRect().width();
    return {metrics.horizontalAdvance(text_) + extra + 2, metrics.height() + 2};
}

QSize CLabel::minimumSizeHint() const { return {0, QFontMetrics(font_).height() + 2}; }

bool CLabel::TextFits() const { return QFontMetrics(font_).horizontalAdvance(text_) <= TextRect().width(); }

void CLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.fillRect(rect(), ToQColor(background_));
    if (frameShown_) {
        painter.setPen(ToQColor(frame_));
        // A one-pixel pen draws one pixel beyond the given width and height, so the rectangle is
        // made one smaller to stay inside the label.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QRect textRect = TextRect();
    if (swatchShown_) {
        const QRect whole = rect();
        // QRect::right() is the last pixel inside, hence the + 1: for a width of 100 it is 99,
        // left becomes 82 and the box ends at 97.
        const int left = align_ == kRight ? whole.right() - 2 - 16 + 1 : whole.left() + 2;
        const QRect box(left, whole.top() + 2, 16, whole.height() - 4);
        // The text colour fills the whole box, and the swatch colour then covers all but a
        // one-pixel edge.
        painter.fillRect(box, ToQColor(textColour_));
        painter.fillRect(box.adjusted(1, 1, -1, -1), ToQColor(swatch_));
    }
    painter.setPen(ToQColor(textColour_));
    painter.fillRect(textRect, ToQColor(background_));
    const Qt::Alignment horizontal = align_ == kLeft ? Qt::AlignLeft : align_ == kRight ? Qt::AlignRight : Qt::AlignHCenter;
    const QFontMetrics metrics(font_);
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    UpdateTip();
}

void SetLabelHighlightStyle(CLabel& label, ColorRef text, ColorRef background) {
    label.SetBkColor(background, true);
    label.SetTextColor(text, true);
    label.SetBold(true, true);
    label.SetFontSize(12, true);
    // The repaints requested above run later, from the event loop, so the alignment set last is
    // still part of them.
    label.SetHorzAlign(CLabel::kRight);
}

void SetLabelNormalStyle(CLabel& label, ColorRef text, ColorRef background) {
    label.SetBkColor(background, true);
    label.SetTextColor(text, true);
    label.SetBold(false, true);
    label.SetFontSize(12, true);
    label.SetHorzAlign(CLabel::kLeft);
}
