/*
 * Paints the held sweeps with the newest at the bottom and turns a mouse position into a row's
 * time and a frequency. Both new sweeps and mouse moves end in UpdateToolTip, which asks
 * toolTipText for the words and touches the tooltip only when they change.
 */
#include "kestrane/src/views/CPlotWndSpecData.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/core/ResourceIds.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <QMouseEvent>
#include <QPainter>
#include <QApplication>
#include <QToolTip>

namespace views {

CPlotWndSpecData::CPlotWndSpecData(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    // Qt no longer erases the background, so the waterfall's Draw has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPlotWndSpecData::AddSweep(std::unique_ptr<SoftSweep> sweep)
{
    waterfall_.AddSweep(std::move(sweep));
    update();
    // A new sweep shifts the rows under a resting mouse, so the tip is worked out again.
    if (tipsEnabled_ && underMouse()) {
        const QPoint p = mapFromGlobal(QCursor::pos());
        UpdateToolTip(p.x(), p.y());
    }
}

void CPlotWndSpecData::SetToolTipsEnabled(bool on)
{
    tipsEnabled_ = on;
    if (!on)
        PopToolTip();
}

void CPlotWndSpecData::PopToolTip()
{
    // Forgetting the text lets the same tip appear again later.
    lastTip_.clear();
    QToolTip::hideText();
}

void CPlotWndSpecData::UpdateToolTip(int x, int y)
{
    if (!tipsEnabled_)
        return;
    // Rows are aligned to the bottom: with 100 rows in a height of 300, y 299 is row 99 and y 100
    // is row -100, above the rows.
    const int row = y + waterfall_.RowCount() - height();
    const SoftSweep* sweep = waterfall_.Row(row);
    std::wstring tip;
    // Nothing is drawn over a dialog or menu that is in front of the plot.
    const bool covered = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    if (!covered && sweep && sweep->getTime() > 0 && toolTipText && width() > 0) {
        const double hz = static_cast<double>(waterfall_.StartHz()) +
                          static_cast<double>(x) * static_cast<double>(waterfall_.StopHz() - waterfall_.StartHz()) / width();
        tip = toolTipText(sweep->getTime(), hz);
    }
    if (tip == lastTip_)
        return;
    lastTip_ = tip;
    if (tip.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(mapToGlobal(QPoint(x, y)), QString::fromStdWString(tip), this, rect());
}

void CPlotWndSpecData::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int age = (1 - waterfall_.RowCount()) * rowSeconds;
    waterfall_.Draw(p, width(), height(), background, text, FormatResourceString(res::kIdsLegendValue, age));
}

void CPlotWndSpecData::mouseMoveEvent(QMouseEvent* e)
{
    UpdateToolTip(e->position().toPoint().x(), e->position().toPoint().y());
    QWidget::mouseMoveEvent(e);
}

void CPlotWndSpecData::mousePressEvent(QMouseEvent* e)
{
    // Clicks belong to the graph window (selection, drag, context menu).
    e->ignore();
}

} // namespace views
