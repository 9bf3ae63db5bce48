#pragma once

#include "kestrane/src/views/CPlotWndSpecData.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace views {

// The spectrogram's plot area: the colour legend above, the time labels on the left and a frame
// around the waterfall window it holds.
class CPlotWndSpecInfo : public QWidget {
    Q_OBJECT

public:
    explicit CPlotWndSpecInfo(QWidget* parent = nullptr);

    // Percent mode, colour range and frequency range; empties the waterfall.
    void Setup(bool percent, int bottom, int top, std::int64_t startHz, std::int64_t stopHz);
    void SetLevelRange(int bottom, int top);
    void AddSweep(std::unique_ptr<SoftSweep> sweep) { data_->AddSweep(std::move(sweep)); }
    void Clear(bool repaint);
    void GetDataRange(float& minimum, float& maximum) const { data_->Rows().DataRange(minimum, maximum); }
    void SetToolTipsEnabled(bool on) { data_->SetToolTipsEnabled(on); }
    void PopToolTip() { data_->PopToolTip(); }
    // Recolours after a change of the plot look.
    void RefreshColors();
    int RowCount() const { return data_->Rows().RowCount(); }
    void WriteText(std::wstring& sink, std::int64_t startHz, std::int64_t rbwHz) const;

    CPlotWndSpecData& Data() { return *data_; }
    const CPlotWndSpecData& Data() const { return *data_; }
    int Bottom() const { return bottom_; }
    int Top() const { return top_; }
    const std::wstring& BottomLabel() const { return bottomLabel_; }
    const std::wstring& TopLabel() const { return topLabel_; }
    // Plot colours through the user's plot look (COLORREF in, COLORREF out).
    std::function<std::uint32_t(std::uint32_t)> adjustColour = [](std::uint32_t c) { return c; };

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void PlaceData();

    CPlotWndSpecData* data_;
    std::wstring bottomLabel_, topLabel_;
    int bottom_ = -1, top_ = -1;
    bool percent_ = false;
};

} // namespace views
