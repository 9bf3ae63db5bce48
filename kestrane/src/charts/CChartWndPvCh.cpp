/*
 * Works out interference power per channel and paints it over an otherwise empty chart.
 * UpdateChart computes power_ and the legend entries, lays out the axis and refreshes;
 * OnChartPainted then turns the powers into pixel rectangles and draws them. Those rectangles,
 * kept in columns_ and markers_, are also what the tooltips test the mouse against. Powers in dBm
 * are shifted by kOffset before they meet the value axis, so -100 to 0 dBm occupies 0 to 100. The
 * export reads power_ directly and doesn't depend on painting.
 */
#include "kestrane/src/charts/CChartWndPvCh.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <QPainter>

#include <algorithm>

using namespace platform::chart;

namespace charts {
namespace {

// Red sits in the lowest byte, then green, then blue: 0xFF8000 gives red 0, green 128 and blue
// 255.
QColor qcolour(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

} // namespace

CChartWndPvCh::CChartWndPvCh(plots::GraphEnvironment& env, QWidget* parent)
    : CChartWndDvCh(env, std::make_unique<CChartSettingsPvCh>(plots::GraphSettingsContext{env.Bands(), {}}, env.Charts()),
                    parent)
{
    showValueLabels_ = true;
    // The wide-band category is fixed for the window's life, chosen outside Wi-Fi band mode.
    if (const ChartSources* s = Sources(); s && s->BandMode() != 1) {
        ChartCategory c;
        if (s->FixedCategory(1, c)) {
            wideBandCategory_ = c.id;
            // The position in the category list is needed besides the id, because trace colours
            // are looked up by position.
            const auto all = s->Categories();
            for (std::size_t j = 0; j < all.size(); ++j)
                if (all[j].id == c.id)
                    wideBandIndex_ = static_cast<int>(j);
        }
    }
}

std::wstring CChartWndPvCh::GetTitle() const { return LoadResString(ids::kPvchTitle); }
std::wstring CChartWndPvCh::GetScaleCaption() const { return LoadResString(plots::ids::kScaleCaption); }
std::wstring CChartWndPvCh::GetScaleText() const
{
    return FormatResourceString(plots::ids::kScaleDbPerDiv, static_cast<int>(GetSettings().GetVScale()));
}

void CChartWndPvCh::WriteLabelText(std::wstring& sink) const
{
    WriteLabelLine(sink, {plots::item::kScaleCaption, plots::item::kScale});
    sink += L"\n";
}

void CChartWndPvCh::ConfigureChart()
{
    CChartWndDvCh::ConfigureChart();
    ApplyYRange();
    // Replaces the eleven labels set by the base. The axis itself runs from 0 to 100, and the
    // three texts name its bottom, middle and top in dBm.
    SetThreeValueLabels(FormatResourceString(plots::ids::kLevelDbm, -100), FormatResourceString(plots::ids::kLevelDbm, -50),
                        FormatResourceString(plots::ids::kLevelDbm, 0));
    ShowItem(plots::item::kSpanCaption, false);
    ShowItem(plots::item::kSpan, false);
}

void CChartWndPvCh::UpdateChart()
{
    if (!ReadyToDraw())
        return;
    const int n = Axis().Count();
    if (n == 0) {
        ShowEmptyChart(1);
        return;
    }
    const ChartSources* s = Sources();
    const std::vector<ChartCategory> categories = s ? s->Categories() : std::vector<ChartCategory>{};
    // The input takes pointers to the buffers' copies and the axis, all of which belong to this
    // window. Without sources, Wi-Fi co-channel counting is off.
    power_ = InterferencePower::Compute({&buffers_.Interferers(), &buffers_.Networks(), &Axis(),
                                         s && s->CountWifiCoChannel(), wideBandCategory_});
    // Kept as a member because painting, the tooltip and the export all walk the same entries in
    // the same order.
    legendEntries_ = power_.LegendEntries(categories);
    std::vector<LegendEntry> legend;
    for (const auto& e : legendEntries_)
        legend.push_back({GetTraceColor(e.categoryIndex), e.name});
    ChartModel& m = Model();
    if (WifiMode()) {
        // The index one past the last category gives the noise floor line its own colour slot:
        // with five categories, numbered 0 to 4, it takes 5.
        const std::uint32_t colour = GetTraceColor(static_cast<int>(categories.size()));
        legend.push_back({colour, LoadResString(ids::kNoiseFloorLegend)});
        m.openDataSet(DataSet::Lines, 1);
        // Lies at -93 + 100 = 7 on the value axis.
        m.setLine(0, ConstantLine{-93 + kOffset, Colour::fromColorRef(colour), static_cast<int>(LineStyle::DashDot), 0,
                                  0, L""});
        m.closeDataSet(kCloseLines);
    }
    SetLegend(std::move(legend));
    // Lays out n channel slots without values, since the bars are painted by OnChartPainted and
    // not by the chart model.
    ShowEmptyChart(n);
    Chart().refresh();
}

int CChartWndPvCh::BarWidth()
{
    const int slot = static_cast<int>(Chart().layout().categoryWidth());
    // Half a channel slot, held between 1 and 40 pixels: a slot of 50 gives 25, a slot of 100
    // gives 40, and a slot of 1 still gives 1.
    return std::max(1, std::min(40, slot / 2));
}

void CChartWndPvCh::OnChartPainted(QPainter& p)
{
    // The rectangles are rebuilt for screen painting only, so printing leaves the ones the mouse
    // is tested against untouched.
    if (!Chart().isPrinting()) {
        columns_.clear();
        markers_.clear();
        const int w = BarWidth();
        const std::vector<float>* own = power_.Entry(InterferencePower::kOwn);
        const std::vector<float>* all = power_.Entry(InterferencePower::kAll);
        if (LegendCount() > 0 && own) {
            // Marker size follows the bar width: 3 pixels up to a width of 7, 5 for widths of 8 to
            // 10, and 8 from 11 upwards.
            const int size = w <= 7 ? 3 : w < 11 ? 5 : 8;
            // An own network at or below the noise floor of -93 dBm gets no marker.
            for (int k = 0; k < static_cast<int>(own->size()); ++k)
                if ((*own)[static_cast<std::size_t>(k)] > -93) {
                    QPoint c;
                    if (Chart().valueToPixel(k, (*own)[static_cast<std::size_t>(k)] + kOffset, c))
                        markers_.push_back({k, QRect(c.x() - (size - 1) / 2, c.y() - (size - 1) / 2, size, size)});
                }
        }
        if (LegendCount() > 0 && all)
            for (int k = 0; k < static_cast<int>(all->size()); ++k) {
                const float top = (*all)[static_cast<std::size_t>(k)];
                QPoint a, b;
                if (top > InterferencePower::kNothing && Chart().valueToPixel(k, top + kOffset, a) &&
                    Chart().valueToPixel(k, 0, b))
                    columns_.push_back({k, QRect(QPoint(a.x() - (w - 1) / 2, a.y()), QPoint(a.x() - (w - 1) / 2 + w, b.y()))});
            }
    }
    // Without columns the wide-band line and the markers are left out as well.
    if (columns_.empty())
        return;
    // A power of exactly 0 stands for no wide-band signal, and a category of -1 for none chosen.
    if (power_.WideBandPower() != 0.0f && wideBandCategory_ != -1) {
        const int k = Axis().PositionOf(power_.WideBandChannel());
        QPoint a;
        if (k >= 0 && Chart().valueToPixel(k, power_.WideBandPower() + kOffset, a)) {
            const double slot = Chart().layout().categoryWidth();
            const int left = static_cast<int>(Chart().plotArea().left() + k * slot);
            // The last channel has no following slot to end at, so its line runs to the right edge
            // of the plot.
            const int right = k + 1 < Axis().Count() ? static_cast<int>(Chart().plotArea().left() + (k + 1) * slot)
                                                     : Chart().plotArea().right();
            // Drawn before the columns, so the white column of the same channel covers the middle
            // of this line and leaves its ends visible.
            p.fillRect(QRect(left, a.y() - 1, right - left, 3), qcolour(GetTraceColor(wideBandIndex_)));
        }
    }
    for (const auto& [k, r] : columns_) {
        // White goes down first to form the column; the category lines must follow or they would
        // be hidden. Where two lines overlap, the later legend entry covers the earlier.
        p.fillRect(r, Qt::white);
        for (std::size_t i = 0; i < legendEntries_.size(); ++i) {
            const std::vector<float>* a = power_.Entry(legendEntries_[i].entry);
            const float v = a ? (*a)[static_cast<std::size_t>(k)] : InterferencePower::kNothing;
            QPoint at;
            if (v > InterferencePower::kNothing && Chart().valueToPixel(k, v + kOffset, at))
                p.fillRect(QRect(r.left(), at.y(), r.width(), 3), qcolour(GetTraceColor(legendEntries_[i].categoryIndex)));
        }
    }
    for (const auto& [k, r] : markers_) {
        const int t = r.width() < 8 ? 1 : 2;
        const QPoint c = r.center();
        auto cross = [&, &r = r](int thick, int inset, const QColor& colour) {
            p.fillRect(QRect(r.left() + inset, c.y() - thick / 2, r.width() - 2 * inset, thick), colour);
            p.fillRect(QRect(c.x() - thick / 2, r.top() + inset, thick, r.height() - 2 * inset), colour);
        };
        // A wider white cross under a narrower black one leaves a one-pixel white edge. For an
        // 8-pixel marker the white arms are 4 thick and 8 long, the black ones 2 thick and 6 long.
        cross(t + 2, 0, Qt::white);
        cross(t, 1, Qt::black);
    }
}

std::wstring CChartWndPvCh::ColumnTip(int k) const
{
    const std::vector<float>* all = power_.Entry(InterferencePower::kAll);
    if (!all || k < 0 || k >= Axis().Count())
        return {};
    std::wstring text = LoadResString(ids::kChannelTipCaption) + L" " + ChannelNameAt(k) + L"\n";
    const std::wstring dbm = LoadResString(ids::kDbm);
    text += FormatWide(L"%ls %.1f ", LoadResString(ids::kInterferenceCaption).c_str(),
                       static_cast<double>((*all)[static_cast<std::size_t>(k)])) + dbm + L"\n-----";
    std::vector<std::pair<float, std::size_t>> lines;
    for (std::size_t i = 0; i < legendEntries_.size(); ++i)
        if (const std::vector<float>* a = power_.Entry(legendEntries_[i].entry);
            a && (*a)[static_cast<std::size_t>(k)] > InterferencePower::kNothing)
            lines.push_back({(*a)[static_cast<std::size_t>(k)], i});
    // Strongest first, with equal powers kept in legend order: -70, -55, -70 becomes -55 followed
    // by the two -70 entries as they stood.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [v, i] : lines)
        text += L"\n" + legendEntries_[i].name + LoadResString(ids::kPowerCaption) +
                FormatWide(L" %.1f ", static_cast<double>(v)) + dbm;
    return text;
}

std::wstring CChartWndPvCh::GetToolTipText(int x, int y)
{
    const QPoint at(x, y);
    // Markers are tried before columns because they can lie on top of one. The 3-pixel margin
    // turns a 3-pixel marker into a 9-pixel target.
    for (const auto& [k, r] : markers_)
        if (r.adjusted(-3, -3, 3, 3).contains(at)) {
            const std::vector<float>* own = power_.Entry(InterferencePower::kOwn);
            return LoadResString(ids::kOwnNetworkLegend) + LoadResString(ids::kPowerCaption) +
                   FormatWide(L" %.1f ", static_cast<double>((*own)[static_cast<std::size_t>(k)])) +
                   LoadResString(ids::kDbm);
        }
    for (const auto& [k, r] : columns_)
        if (r.contains(at))
            return ColumnTip(k);
    const HitResult h = Chart().hitTest(x, y);
    return h.kind == HitKind::XAxis ? ChannelNameAt(h.point) : std::wstring();
}

void CChartWndPvCh::WriteExportData(std::wstring& sink) const
{
    const std::vector<float>* own = power_.Entry(InterferencePower::kOwn);
    const std::vector<float>* all = power_.Entry(InterferencePower::kAll);
    const bool wide = power_.WideBandPower() != 0.0f && wideBandCategory_ != -1;
    sink += LoadResString(ids::kChannelCaption) + L",";
    if (own)
        sink += LoadResString(ids::kOwnNetworkLegend);
    sink += L"," + LoadResString(ids::kStrongestCaption);
    for (const auto& e : legendEntries_)
        sink += L"," + e.name;
    sink += L"\n";
    // The separators are written even where a value is absent, so the fields of each row stay
    // under their headings.
    for (int k = 0; k < Axis().Count(); ++k) {
        const auto at = static_cast<std::size_t>(k);
        sink += ChannelNameAt(k) + L",";
        if (own && (*own)[at] > -93)
            sink += FormatWide(L"%.1f", static_cast<double>((*own)[at]));
        else if (!own && wide && Axis().PositionOf(power_.WideBandChannel()) == k)
            sink += FormatWide(L"%.1f", static_cast<double>(power_.WideBandPower()));
        sink += L",";
        if (all && (*all)[at] > InterferencePower::kNothing)
            sink += FormatWide(L"%.1f", static_cast<double>((*all)[at]));
        for (const auto& e : legendEntries_) {
            sink += L",";
            const std::vector<float>* a = power_.Entry(e.entry);
            if (a && (*a)[at] > InterferencePower::kNothing)
                sink += FormatWide(L"%.1f", static_cast<double>((*a)[at]));
        }
        sink += L"\n";
    }
}

} // namespace charts
