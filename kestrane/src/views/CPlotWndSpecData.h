#pragma once

#include "kestrane/src/views/Waterfall.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <QWidget>

#include <functional>
#include <string>

namespace views {

// The waterfall window: draws the held rows stretched over itself and shows the channel under
// the mouse as a tooltip. Clicks go on to the pane.
class CPlotWndSpecData : public QWidget {
    Q_OBJECT

public:
    explicit CPlotWndSpecData(QWidget* parent = nullptr);

    Waterfall& Rows() { return waterfall_; }
    const Waterfall& Rows() const { return waterfall_; }
    void AddSweep(std::unique_ptr<SoftSweep> sweep);
    void SetToolTipsEnabled(bool on);
    bool ToolTipsEnabled() const { return tipsEnabled_; }
    void PopToolTip();
    // The tooltip's text for a point: given the row's time and the frequency under it.
    std::function<std::wstring(std::uint32_t time, double hz)> toolTipText;
    // Background and text colours of the strip above the rows (COLORREF).
    std::uint32_t background = 0x000000, text = 0xFFFFFF;
    // Seconds between rows: the time labels count in seconds.
    int rowSeconds = 1;
    const std::wstring& LastToolTip() const { return lastTip_; }
    // The tooltip for a point as a mouse move would show it.
    void UpdateToolTip(int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    Waterfall waterfall_;
    bool tipsEnabled_ = true;
    std::wstring lastTip_;
};

} // namespace views
