/*
 * Draws the legend, time labels and frame around a child waterfall widget and passes sweeps,
 * ranges and colours on to it. The level range is kept here for the legend and in the waterfall
 * for the rows, and SetLevelRange updates both. Child placement and painting take their rectangles
 * from WaterfallGeometry, which keeps the labels in line with the rows.
 */
#include "kestrane/src/views/CPlotWndSpecInfo.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/views/ViewStrings.h"
#include "kestrane/src/views/WaterfallGeometry.h"

#include <QLinearGradient>
#include <QPainter>

namespace views {
namespace {

// A COLORREF holds red in its lowest byte, so 0x0000FF is pure red. Waterfall pixels hold red in
// bits 16 to 23, as QRgb does, and need fromPixel instead; swapping the two would exchange red and
// blue.
QColor qcolour(std::uint32_t colorRef)
{
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>(colorRef >> 8 & 0xFF),
                  static_cast<int>(colorRef >> 16 & 0xFF));
}
QColor fromPixel(std::uint32_t pixel) { return QColor::fromRgb(pixel); }
QRect qrect(const GridRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

} // namespace

CPlotWndSpecInfo::CPlotWndSpecInfo(QWidget* parent) : QWidget(parent), data_(new CPlotWndSpecData(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 60);
    PlaceData();
}

void CPlotWndSpecInfo::Setup(bool percent, int bottom, int top, std::int64_t startHz, std::int64_t stopHz)
{
    // Set before SetLevelRange runs, which chooses percent or dBm labels by it.
    percent_ = percent;
    data_->Rows().Setup(percent, startHz, stopHz);
    data_->update();
    bottom_ = top_ = INT32_MIN; // forces the range below to be taken
    SetLevelRange(bottom, top);
}

void CPlotWndSpecInfo::SetLevelRange(int bottom, int top)
{
    bottom_ = bottom;
    top_ = top;
    const std::uint32_t format = percent_ ? plots::ids::kPercent : plots::ids::kLevelDbm;
    bottomLabel_ = FormatResourceString(format, bottom);
    topLabel_ = FormatResourceString(format, top);
    // The rows get the same range as the legend, so a colour means the same level in both.
    data_->Rows().SetLevelRange(bottom, top);
    data_->update();
    update();
}

void CPlotWndSpecInfo::Clear(bool repaint)
{
    data_->Rows().Clear();
    // The row that the tip describes is gone.
    data_->PopToolTip();
    // Without a repaint the old picture stays until the next update, which suits a caller about to
    // add rows.
    if (repaint)
        data_->update();
}

void CPlotWndSpecInfo::RefreshColors()
{
    data_->background = adjustColour(0x000000);
    data_->text = adjustColour(0xFFFFFF);
    update();
    data_->update();
}

void CPlotWndSpecInfo::WriteText(std::wstring& sink, std::int64_t startHz, std::int64_t rbwHz) const
{
    sink += LoadResString(ids::kTopLevelCaption) + L"," + topLabel_ + L"\n";
    sink += LoadResString(ids::kBottomLevelCaption) + L"," + bottomLabel_ + L"\n\n";
    data_->Rows().WriteText(sink, startHz, rbwHz, data_->height() + 1, LoadResString(plots::ids::kFrequencyHeader),
                            LoadResString(ids::kAgeWord));
}

void CPlotWndSpecInfo::resizeEvent(QResizeEvent*) { PlaceData(); }

// Runs at construction and on each resize. The window's hit tests read this geometry to convert
// mouse positions.
void CPlotWndSpecInfo::PlaceData()
{
    data_->setGeometry(qrect(WaterfallGeometry::PlotRect({width(), height()})));
}

void CPlotWndSpecInfo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor back = qcolour(adjustColour(0x000000)), fore = qcolour(adjustColour(0xFFFFFF));
    p.fillRect(rect(), back);
    p.setPen(fore);
    const QFontMetrics fm = p.fontMetrics();
    const QString low = QString::fromStdWString(bottomLabel_), high = QString::fromStdWString(topLabel_);

    // Legend: violet triangle, bottom label, a gradient cell per level step, top label, white triangle.
    const auto l = WaterfallGeometry::LegendBar(width(), fm.horizontalAdvance(low), fm.horizontalAdvance(high),
                                                bottom_, top_);
    const WaterfallColours& colours = data_->Rows().Colours();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The tip lies 6 pixels below the rectangle's top, on the left or right side; the other two
    // corners form the upright edge.
    const auto triangle = [&](const GridRect& r, bool left, QColor fill, bool outlineOnly) {
        const QPolygon poly = left ? QPolygon({QPoint(r.left, r.top + 6), QPoint(r.right, r.top), QPoint(r.right, r.bottom)})
                                   : QPolygon({QPoint(r.left, r.top), QPoint(r.right, r.top + 6), QPoint(r.left, r.bottom)});
        p.setPen(outlineOnly ? QColor(Qt::black) : fill);
        p.setBrush(outlineOnly ? QBrush(Qt::NoBrush) : QBrush(fill));
        p.drawPolygon(poly);
    };
    triangle(l.lowTriangle, true, fromPixel(WaterfallColours::kBelow), false);
    p.setPen(fore);
    p.drawText(qrect(l.lowLabel), Qt::AlignCenter, low);
    // Each cell blends from its own level to the next: with a bottom of -110, the cell at i = 2
    // runs from -108 to -107. A cell width of zero draws none.
    for (int i = 0; i < l.cells && l.cellWidth > 0; ++i) {
        const int x = l.firstCellX + i * l.cellWidth;
        // Starts one pixel early, so the cell's first pixel is already slightly past the start
        // colour.
        QLinearGradient g(x - 1, 0, x + l.cellWidth, 0);
        g.setColorAt(0, fromPixel(colours.LevelPixel(bottom_ + i)));
        g.setColorAt(1, fromPixel(colours.LevelPixel(bottom_ + i + 1)));
        p.fillRect(QRect(x, l.lowLabel.top, l.cellWidth, l.lowLabel.height()), g);
    }
    p.setPen(fore);
    p.drawText(qrect(l.highLabel), Qt::AlignCenter, high);
    // If the plot look changes black, the background may be light, so the white triangle gets a
    // black outline to remain visible.
    const bool whitePlot = adjustColour(0x000000) != 0x000000;
    triangle(l.highTriangle, false, QColor(Qt::white), whitePlot);

    // Frame with its middle tick, and the time labels on the left.
    const GridRect f = WaterfallGeometry::FrameRect({width(), height()});
    const QColor grey = qcolour(adjustColour(0x808080));
    p.setBrush(Qt::NoBrush);
    p.setPen(grey);
    // With a one-pixel pen drawRect covers one pixel more than the given size, hence the
    // reduction.
    p.drawRect(QRect(f.left, f.top, f.width() - 1, f.height() - 1));
    const int middle = f.top + f.height() / 2;
    p.drawLine(f.left - 4, middle, f.left, middle);
    // Ages are counted in rows over the waterfall's height and become seconds in the label: 60
    // rows at 2 seconds each make 120.
    const auto ages = WaterfallGeometry::Ages(WaterfallGeometry::PlotRect({width(), height()}).height());
    p.setPen(fore);
    const auto label = [&](int age) {
        return QString::fromStdWString(FormatResourceString(res::kIdsLegendValue, age * data_->rowSeconds));
    };
    const int w = WaterfallGeometry::kTimeLabelWidth, h = WaterfallGeometry::kTimeLabelHeight;
    p.drawText(QRect(4, f.top, w, h), Qt::AlignHCenter | Qt::AlignTop, label(ages.top));
    p.drawText(QRect(4, middle - 14 + 2, w, h), Qt::AlignHCenter | Qt::AlignBottom, label(ages.middle));
    p.drawText(QRect(4, f.bottom - h + 4, w, h), Qt::AlignHCenter | Qt::AlignBottom, label(ages.bottom));
}

} // namespace views
