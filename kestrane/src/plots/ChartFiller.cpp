/*
 * Writes trace sweeps into the chart's series and sets up its axes. Fill hides rows without data,
 * writes the others while both data sets are open, and shows them only after closing. The axis
 * methods divide each axis into ten steps, and the three y labels are placed by those divisions.
 */
#include "kestrane/src/plots/ChartFiller.h"

#include "serverLib/Orvex/libsrc/Sweep.h"

#include <algorithm>
#include <cmath>

using namespace platform::chart;

namespace plots {

std::vector<int> ChartFiller::Fill(ChartModel& chart, const Input& in)
{
    std::vector<int> written;
    const int series = static_cast<int>(in.rows.size());
    bool any = false;
    for (int row = 0; row < series; ++row) {
        if (!in.rows[static_cast<std::size_t>(row)])
            chart.setSeriesVisible(row, false);
        else
            any = true;
    }
    // Leaves before any data set is opened; rows without a sweep are already hidden by now.
    if (!any || in.points <= 0)
        return written;
    // Sized for at least the chart's present series count, so fewer rows than series never ask for
    // a smaller data set.
    chart.openDataSet(DataSet::Values, std::max(series, chart.seriesCount()), in.points);
    chart.openDataSet(DataSet::XValues, std::max(series, chart.seriesCount()), in.points);
    const double offset = in.binCentres ? 0.5 : 0.0;
    for (int row = 0; row < series; ++row) {
        const Sweep* sweep = in.rows[static_cast<std::size_t>(row)];
        if (!sweep)
            continue;
        const int m = static_cast<int>(sweep->getCount());
        // Bin centres use the sweep's own count, not in.points: a span of 20 with 4 values gives a
        // step of 5 and x offsets 2.5, 7.5, 12.5 and 17.5. An empty sweep falls back to in.step,
        // which avoids dividing by zero.
        const double step = in.binCentres && m > 0 ? in.span / m : in.step;
        for (int k = 0; k < in.points; ++k) {
            double y = kNoPoint;
            // A sweep shorter than in.points is filled up with kNoPoint, and values beyond
            // in.points are not drawn.
            if (k < m) {
                const double v = sweep->valueAt(static_cast<std::uint32_t>(k));
                // The gap test comes before the clamp; otherwise a missing-sample marker would be
                // drawn as a real value at yMax.
                y = std::isnan(v) || v >= in.gapFrom ? kNoPoint : std::clamp(v, in.yMin, in.yMax);
            }
            chart.setXValue(row, k, (k + offset) * step + in.start);
            chart.setValue(row, k, y);
        }
        written.push_back(row);
    }
    chart.closeDataSet(kCloseXValues);
    chart.closeDataSet(kCloseValues);
    for (int row : written)
        chart.setSeriesVisible(row, true);
    return written;
}

void ChartFiller::SetXAxis(ChartModel& chart, double minimum, double maximum)
{
    // An empty range would give a step of 0.
    if (maximum == minimum)
        maximum = minimum + 1;
    ChartAxis& x = chart.axis(AxisId::X);
    x.setMinimum(minimum);
    x.setMaximum(maximum);
    x.setStep((maximum - minimum) / 10);
    x.setMinorStep((maximum - minimum) / 10);
    x.setLabelStyle(kLabelTextOnly);
}

void ChartFiller::SetYAxis(ChartModel& chart, double bottom, double top)
{
    ChartAxis& y = chart.axis(AxisId::Value);
    y.setMinimum(bottom);
    y.setMaximum(top);
    // The absolute value keeps the step positive even when bottom lies above top.
    const double step = std::fabs(top - bottom) / 10;
    y.setStep(step);
    y.setMinorStep(step);
}

void ChartFiller::SetYLabels(ChartModel& chart, const std::wstring& top, const std::wstring& middle,
                             const std::wstring& bottom)
{
    ChartAxis& y = chart.axis(AxisId::Value);
    y.clearLabelTexts();
    y.setLabelStyle(kLabelTextOnly);
    // The indexes count divisions from the bottom, so they match the ten steps set by SetYAxis.
    y.setLabelText(10, top);
    y.setLabelText(5, middle);
    y.setLabelText(0, bottom);
}

} // namespace plots
