/*
 * Paints a frame with a caption set into it. The setters store colours, font, caption, alignment
 * and style, and paintEvent measures the caption and asks GroupBoxFrame for the line segments and
 * caption position on each paint. No layout is kept between paints, so a setter called with redraw
 * false shows at the next repaint.
 */
#include "kestrane/src/controls/CSxGroupBox.h"

#include "kestrane/src/controls/GroupBoxFrame.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

CSxGroupBox::CSxGroupBox(const std::wstring& caption, QWidget* parent, unsigned buttonStyle, unsigned exStyle)
    : QWidget(parent),
      caption_(caption),
      captionFont_(DefaultCaptionFont()),
      hideCaption_((exStyle & 0xC0u) != 0),
      alignment_(GroupBoxFrame::AlignmentFromButtonStyle(buttonStyle)),
      style_(GroupBoxFrame::kEtched) {
    setWindowTitle(QString::fromStdWString(caption_));
}

QFont CSxGroupBox::DefaultCaptionFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

void CSxGroupBox::SetBorderColors(const QColor& shadow, const QColor& highlight, bool redraw) {
    shadow_ = shadow;
    highlight_ = highlight;
    if (redraw) update();
}

// Reports palette colours in place of invalid ones, but ignores the enabled state, which
// paintEvent takes into account.
void CSxGroupBox::GetBorderColors(QColor& shadow, QColor& highlight) const {
    shadow = shadow_.isValid() ? shadow_ : palette().color(QPalette::Dark);
    highlight = highlight_.isValid() ? highlight_ : palette().color(QPalette::Light);
}

void CSxGroupBox::SetTextColor(const QColor& colour, bool redraw) {
    text_ = colour;
    if (redraw) update();
}

// The font is copied, so the pointer need only be valid during the call.
void CSxGroupBox::SetCaptionFont(const QFont* font) {
    captionFont_ = font ? *font : DefaultCaptionFont();
    update();
}

void CSxGroupBox::SetCaption(const std::wstring& caption, bool redraw) {
    caption_ = caption;
    setWindowTitle(QString::fromStdWString(caption_));
    if (redraw) update();
}

void CSxGroupBox::SetAlignment(int alignment) {
    alignment_ = GroupBoxFrame::NormaliseAlignment(alignment);
    update();
}

void CSxGroupBox::SetCaptionOffsets(int margin, int lift) {
    margin_ = margin;
    lift_ = lift;
    update();
}

void CSxGroupBox::SetBoxStyle(int style) {
    style_ = GroupBoxFrame::NormaliseStyle(style);
    update();
}

void CSxGroupBox::SetLineWidth(int width, bool redraw) {
    // Zero and negative widths become 1.
    lineWidth_ = std::max(width, 1);
    if (redraw) update();
}

void CSxGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The added spaces count towards the measured width, so they keep the frame line off the
    // letters.
    const QString text = QStringLiteral(" ") + QString::fromStdWString(caption_) + QStringLiteral(" ");
    // The layout gets the height of the widget's own font; the caption font's height only centres
    // the caption on the line.
    const int h0 = QFontMetrics(font()).height();
    const QFontMetrics captionMetrics(captionFont_);
    const bool showCaption = !caption_.empty() && !hideCaption_;
    const int w = showCaption ? captionMetrics.horizontalAdvance(text) : 0;
    const int h = captionMetrics.height();
    const auto layout = GroupBoxFrame::Compute(rect(), style_, alignment_, lineWidth_, margin_, h0, w);

    const bool enabled = isEnabled();
    // A disabled box ignores custom colours and uses the palette.
    const QColor dark = enabled && shadow_.isValid() ? shadow_ : palette().color(QPalette::Dark);
    const QColor light = enabled && highlight_.isValid() ? highlight_ : palette().color(QPalette::Light);
    QPen pen;
    pen.setWidth(lineWidth_);
    // A square cap runs half the pen width past each end, which closes the corners of thick
    // frames.
    pen.setCapStyle(Qt::SquareCap);
    for (const auto& segment : layout.segments) {
        pen.setColor(segment.dark ? dark : light);
        p.setPen(pen);
        p.drawLine(segment.line);
    }
    if (!showCaption) return;
    p.setFont(captionFont_);
    // Centres the caption on the frame line: with frameY 10 and h 14 the top is 3, and a lift of 2
    // makes it 1. The lift applies only while enabled.
    const QRect span(layout.captionLeft, layout.frameY - h / 2 - (enabled ? lift_ : 0), w, h);
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (enabled) {
        p.setPen(text_);
        p.drawText(span, kFlags, text);
    } else {
        // Embossed, as disabled text is drawn.
        p.setPen(palette().color(QPalette::Light));
        // The light copy goes first, one pixel right and down, so the dark text stays whole on
        // top.
        p.drawText(span.translated(1, 1), kFlags, text);
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(span, kFlags, text);
    }
}
