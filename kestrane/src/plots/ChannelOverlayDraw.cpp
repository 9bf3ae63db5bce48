/*
 * Paints the brackets that Place computes from the stored channels and powers. Each bracket is two
 * dashed verticals with short solid caps pointing inwards, the name inside at the bottom and the
 * power above the top line.
 */
#include "kestrane/src/plots/ChannelOverlay.h"

#include "kestrane/src/uiutil/UIUtilities.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace plots {

void ChannelOverlay::Draw(QPainter& p, const QRect& plot, double xMin, double xMax, const ToPixel& toPixel,
                          const Colours& colours) const
{
    if (channels_.empty())
        return;
    const auto brackets = Place(channels_, powers_, xMin, xMax, plot.left(), plot.right(), toPixel);
    // The 20 pixel margin at the top leaves room for the power text, which is drawn above this
    // line.
    const int top = plot.top() + 20;
    const int bottom = plot.bottom() - 20;
    // Pen and font are changed below, so the painter's state is saved here and restored at the end
    // for whoever draws next.
    p.save();
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    const QFontMetrics fm(font);
    for (const ChannelBracket& c : brackets) {
        const QColor colour = c.penB ? ToQColor(colours.b) : ToQColor(colours.a);
        p.setPen(QPen(colour, 1, Qt::DashLine));
        p.drawLine(c.left, top, c.left, bottom);
        p.drawLine(c.right, top, c.right, bottom);
        p.setPen(QPen(colour, 1));
        p.drawLine(c.left, top, c.left + 10, top);
        p.drawLine(c.right, top, c.right - 10, top);
        p.drawLine(c.left, bottom, c.left + 10, bottom);
        p.drawLine(c.right, bottom, c.right - 10, bottom);
        const int width = c.right - c.left;
        // The box is two text lines high and bottom-aligned, so a short name sits right on the
        // bottom line and a longer one wraps upwards.
        p.drawText(QRect(c.left, bottom - 2 * fm.height(), width, 2 * fm.height()),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, QString::fromStdWString(c.name));
        if (!c.power.empty()) {
            QString power = QString::fromStdWString(c.power);
            // Only the part before the first space, the number, is measured. If even that is wider
            // than the bracket, two dots replace the text, so a cut-off number can't be misread as
            // another level.
            if (fm.horizontalAdvance(power.section(' ', 0, 0)) > width)
                power = QStringLiteral("..");
            p.setPen(ToQColor(colours.power));
            p.drawText(QRect(c.left, top - fm.height() - 1, width, fm.height()), Qt::AlignCenter, power);
        }
    }
    p.restore();
}

} // namespace plots
