/*
 * Holds a chart's data, colours, axes, message and annotations, and reports changes through
 * changed, which moves the revision counters and calls the listener. Larger sets can be edited in
 * two steps: openDataSet copies the current set into a pending one, the setters then write there
 * silently, and closeDataSet swaps it in and notifies once. When the set is not open, the same
 * setters write to the current data and notify at every call. Setters that return bool answer
 * false, without changing or notifying, for an index or code they don't accept.
 */
#include "platform/chart/ChartModel.h"

#include "platform/chart/ValueFormat.h"

#include <algorithm>
#include <cmath>

namespace platform::chart {

namespace {

// Series without a colour of their own.
constexpr Colour kPalette[] = {
    Colour::fromRgb(0, 160, 0),   Colour::fromRgb(220, 40, 40),  Colour::fromRgb(40, 80, 220),
    Colour::fromRgb(230, 160, 0), Colour::fromRgb(150, 40, 180), Colour::fromRgb(0, 170, 170),
    Colour::fromRgb(120, 90, 40), Colour::fromRgb(90, 90, 90),
};
// Series numbers are taken modulo this size, so with eight entries series 9 gets the colour of
// series 1.
constexpr int kPaletteSize = static_cast<int>(sizeof(kPalette) / sizeof(kPalette[0]));

// Lets pointLabel return a reference even where there is no label; a local string would be gone by
// the time the caller read it.
const std::wstring kNoText;

} // namespace

// Both axes keep a callback that holds this, so a change to an axis counts as a layout change of
// the model. The model must therefore stay at its address for as long as its axes can call back.
ChartModel::ChartModel() : valueAxis_([this] { changed(true); }), xAxis_([this] { changed(true); }) {}

// The counters move before the listener runs, so a listener that compares revisions already sees
// the new ones. Callers store their change first for the same reason: the listener may read the
// model at once.
void ChartModel::changed(bool layout) {
    ++revision_;
    if (layout)
        ++layoutRevision_;
    if (listener_)
        listener_();
}

void ChartModel::setKind(ChartKind kind) {
    kind_ = kind;
    changed(true);
}

bool ChartModel::setKind(int kind) {
    // Checked before the cast, which would otherwise turn any number into a ChartKind that the
    // layout code has no branch for.
    if (kind != 1 && kind != 2 && kind != 5)
        return false;
    setKind(static_cast<ChartKind>(kind));
    return true;
}

void ChartModel::setStyle(std::uint32_t style) {
    style_ = style;
    changed(true);
}

void ChartModel::setLayoutProperty(LayoutProperty p, int value) {
    layout_[static_cast<int>(p)] = value;
    changed(p == LayoutProperty::A || p == LayoutProperty::B);
}

bool ChartModel::applyMode(int mode) {
    switch (mode) {
    case kModeSetUp:
        values_ = Grid{};
        xs_ = Grid{};
        labels_.clear();
        // Clearing the flags abandons edits in progress: closeDataSet then answers false until the
        // set is opened again, so old pending data cannot come back. Series colours, visibility
        // and annotations are not touched by this mode.
        valuesOpen_ = xsOpen_ = bandsOpen_ = linesOpen_ = coloursOpen_ = false;
        bands_.clear();
        lines_.clear();
        message_.clear();
        valueAxis_.clearLabelTexts();
        xAxis_.clearLabelTexts();
        changed(true);
        return true;
    case kModeDropBands:
        bands_.clear();
        // An open band set is a copy of the old bands; left open, its close would bring them back.
        bandsOpen_ = false;
        changed();
        return true;
    case kModeEmpty:
        // Blanks the cells but keeps the grid's shape and the point labels, so setValue works
        // afterwards without reopening the set. Cells of a pending grid are not touched.
        std::fill(values_.cells.begin(), values_.cells.end(), kNoPoint);
        changed();
        return true;
    case kModeData:
        clearMessage();
        return true;
    default:
        return false;
    }
}

void ChartModel::setControlColour(Colour c) {
    controlColour_ = c;
    changed();
}

void ChartModel::setBackgroundColour(Colour c) {
    backgroundColour_ = c;
    changed();
}

// Just the frame and text elements are held here; other indexes are refused and no change is
// reported.
bool ChartModel::setElementColour(int index, Colour c) {
    if (index == static_cast<int>(Element::Frame))
        frameColour_ = c;
    else if (index == static_cast<int>(Element::Text))
        textColour_ = c;
    else
        return false;
    changed();
    return true;
}

void ChartModel::setPointValueFormat(std::wstring format) {
    pointFormat_ = std::move(format);
    changed();
}

std::wstring ChartModel::pointValueText(int series, int point) const {
    const double v = value(series, point);
    return isNoPoint(v) ? std::wstring() : ValueFormat::pointValue(pointFormat_, v);
}

void ChartModel::setBarWidthPercent(double percent) {
    // std::clamp does not turn a NaN into a number, so such input is ignored and the old width
    // stays. The upper limit of 100 keeps a bar from growing wider than its category.
    if (!std::isfinite(percent))
        return;
    barPercent_ = std::clamp(percent, 1.0, 100.0);
    changed();
}

// Brings a grid to a new shape and keeps the cells both shapes share; new cells get their point
// index or the no-point value. Rows are series, so a cell's index depends on the number of points
// and a plain resize would mix up rows: going from 3 to 4 points moves series 1, point 0 from
// index 3 to 4.
void ChartModel::reshape(Grid& g, int series, int points, bool indexFill) {
    if (g.series == series && g.points == points)
        return;
    std::vector<double> cells(static_cast<std::size_t>(series) * static_cast<std::size_t>(points));
    for (int s = 0; s < series; ++s) {
        for (int p = 0; p < points; ++p) {
            double v = indexFill ? static_cast<double>(p) : kNoPoint;
            if (s < g.series && p < g.points)
                v = g.cells[cell(g, s, p)];
            cells[static_cast<std::size_t>(s) * static_cast<std::size_t>(points) + static_cast<std::size_t>(p)] = v;
        }
    }
    g.cells.swap(cells);
    g.series = series;
    g.points = points;
}

// Does for labels what reshape does for cells. An empty list means no labels at all and stays
// empty; otherwise it must hold oldSeries x oldPoints texts, since it is indexed by the old shape.
// Texts outside the new shape are dropped and new places start empty.
void ChartModel::reshapeLabels(std::vector<std::wstring>& labels, int oldSeries, int oldPoints, int series,
                               int points) const {
    if (labels.empty() || (oldSeries == series && oldPoints == points))
        return;
    std::vector<std::wstring> out(static_cast<std::size_t>(series) * static_cast<std::size_t>(points));
    for (int s = 0; s < std::min(series, oldSeries); ++s)
        for (int p = 0; p < std::min(points, oldPoints); ++p)
            out[static_cast<std::size_t>(s) * points + p] = std::move(labels[static_cast<std::size_t>(s) * oldPoints + p]);
    labels.swap(out);
}

// A count1 of 0 keeps the current number of series, or 1 when there are none, while count2 is
// taken as it is, 0 included. On false, series and points have already been written and must not
// be used.
bool ChartModel::shapeFor(const Grid& current, int count1, int count2, int& series, int& points) const {
    series = count1 > 0 ? count1 : std::max(current.series, 1);
    points = count2;
    if (count1 < 0 || count2 < 0 || series > kMaxSeries || points > kMaxPoints)
        return false;
    // Multiplied as size_t, and only after both counts have passed their own limits.
    return static_cast<std::size_t>(series) * static_cast<std::size_t>(points) <= kMaxCells;
}

bool ChartModel::openDataSet(int set, int count1, int count2) {
    switch (set) {
    case 1: case 2: case 3: case 4: case 6:
        return openDataSet(static_cast<DataSet>(set), count1, count2);
    default:
        return false;
    }
}

// Prepares the pending copy of a set; nothing visible changes, so the listener is not called.
// Opening a set that is already open starts again from the current data and loses the edits made
// so far.
bool ChartModel::openDataSet(DataSet set, int count1, int count2) {
    int series = 0;
    int points = 0;
    switch (set) {
    case DataSet::Values:
        if (!shapeFor(values_, count1, count2, series, points))
            return false;
        // Same shape: copies into storage that already has the room.
        pendingValues_.series = values_.series;
        pendingValues_.points = values_.points;
        pendingValues_.cells.assign(values_.cells.begin(), values_.cells.end());
        reshape(pendingValues_, series, points, false);
        if (!labels_.empty()) {
            pendingLabels_ = labels_;
            reshapeLabels(pendingLabels_, values_.series, values_.points, series, points);
        } else {
            pendingLabels_.clear();
        }
        valuesOpen_ = true;
        return true;
    case DataSet::XValues:
        // With no x values yet, the series count is taken from the values. New cells are filled
        // with 0, 1, 2 and so on, so points nobody sets an x for stand at their index.
        if (!shapeFor(xs_.series > 0 ? xs_ : values_, count1, count2, series, points))
            return false;
        pendingXs_.series = xs_.series;
        pendingXs_.points = xs_.points;
        pendingXs_.cells.assign(xs_.cells.begin(), xs_.cells.end());
        reshape(pendingXs_, series, points, true);
        xsOpen_ = true;
        return true;
    case DataSet::SeriesColours:
        if (count1 < 0 || count1 > kMaxSeries)
            return false;
        pendingColours_ = colours_;
        // The colour list only grows here; a smaller count1 leaves the further colours in place,
        // unlike bands and lines, which are cut to the count.
        for (int i = static_cast<int>(pendingColours_.size()); i < count1; ++i)
            pendingColours_.push_back(kPalette[i % kPaletteSize]);
        coloursOpen_ = true;
        return true;
    case DataSet::Bands:
        if (count1 < 0 || count1 > kMaxBands)
            return false;
        pendingBands_ = bands_;
        pendingBands_.resize(static_cast<std::size_t>(count1));
        bandsOpen_ = true;
        return true;
    case DataSet::Lines:
        if (count1 < 0 || count1 > kMaxLines)
            return false;
        pendingLines_ = lines_;
        pendingLines_.resize(static_cast<std::size_t>(count1));
        linesOpen_ = true;
        return true;
    }
    return false;
}

bool ChartModel::closeDataSet(int code) {
    switch (code) {
    case kCloseValues:
        if (!valuesOpen_)
            return false;
        // Swapping instead of copying leaves the old buffer in the pending grid, where the next
        // openDataSet can reuse it. The labels must be swapped together with the values, because
        // they are indexed by the same shape.
        std::swap(values_, pendingValues_);
        labels_.swap(pendingLabels_);
        valuesOpen_ = false;
        break;
    case kCloseXValues:
        if (!xsOpen_)
            return false;
        std::swap(xs_, pendingXs_);
        xsOpen_ = false;
        break;
    case kCloseColours:
        if (!coloursOpen_)
            return false;
        colours_.swap(pendingColours_);
        coloursOpen_ = false;
        break;
    case kCloseBands:
        if (!bandsOpen_)
            return false;
        bands_.swap(pendingBands_);
        bandsOpen_ = false;
        break;
    case kCloseLines:
        if (!linesOpen_)
            return false;
        lines_.swap(pendingLines_);
        linesOpen_ = false;
        break;
    default:
        return false;
    }
    // Reached only after a successful swap, so closing a set that was not open notifies nobody.
    changed();
    return true;
}

bool ChartModel::isOpen(DataSet set) const {
    switch (set) {
    case DataSet::Values: return valuesOpen_;
    case DataSet::XValues: return xsOpen_;
    case DataSet::SeriesColours: return coloursOpen_;
    case DataSet::Bands: return bandsOpen_;
    case DataSet::Lines: return linesOpen_;
    }
    return false;
}

bool ChartModel::setValue(int series, int point, double v) {
    Grid& g = valueTarget();
    if (!inside(g, series, point))
        return false;
    g.cells[cell(g, series, point)] = v;
    // In an open set the cells are written without a notification, so filling a thousand of them
    // costs one listener call at closeDataSet instead of a thousand.
    if (!valuesOpen_)
        changed();
    return true;
}

bool ChartModel::setXValue(int series, int point, double x) {
    Grid& g = xsOpen_ ? pendingXs_ : xs_;
    if (!inside(g, series, point))
        return false;
    g.cells[cell(g, series, point)] = x;
    if (!xsOpen_)
        changed();
    return true;
}

bool ChartModel::setPointLabel(int series, int point, std::wstring text) {
    const Grid& g = valuesOpen_ ? pendingValues_ : values_;
    if (!inside(g, series, point))
        return false;
    std::vector<std::wstring>& labels = valuesOpen_ ? pendingLabels_ : labels_;
    // Label storage is made at the first label and sized to the grid it belongs to, so charts
    // without labels spend nothing on it and both share one cell index.
    if (labels.empty())
        labels.resize(g.cells.size());
    labels[cell(g, series, point)] = std::move(text);
    if (!valuesOpen_)
        changed();
    return true;
}

// Reads the current labels, so texts set while the value set is open show up after closeDataSet.
// The reference points into the model and should not be kept across a change.
const std::wstring& ChartModel::pointLabel(int series, int point) const {
    if (labels_.empty() || !inside(values_, series, point))
        return kNoText;
    return labels_[cell(values_, series, point)];
}

bool ChartModel::setSeriesColour(int series, Colour c) {
    if (series < 0 || series >= kMaxSeries)
        return false;
    std::vector<Colour>& colours = coloursOpen_ ? pendingColours_ : colours_;
    // Series skipped over get the palette colour they already showed: setting series 2 in an empty
    // list stores palette entries 0 and 1 first, so their look does not change.
    for (int i = static_cast<int>(colours.size()); i <= series; ++i)
        colours.push_back(kPalette[i % kPaletteSize]);
    colours[static_cast<std::size_t>(series)] = c;
    if (!coloursOpen_)
        changed();
    return true;
}

Colour ChartModel::seriesColour(int series) const {
    if (series >= 0 && series < static_cast<int>(colours_.size()))
        return colours_[static_cast<std::size_t>(series)];
    return kPalette[(series < 0 ? 0 : series) % kPaletteSize];
}

bool ChartModel::setSeriesVisible(int series, bool visible) {
    if (series < 0 || series >= kMaxSeries)
        return false;
    // The list grows only as far as needed, and series passed over are entered as visible.
    if (static_cast<int>(visible_.size()) <= series)
        visible_.resize(static_cast<std::size_t>(series) + 1, 1);
    visible_[static_cast<std::size_t>(series)] = visible ? 1 : 0;
    changed();
    return true;
}

bool ChartModel::isSeriesVisible(int series) const {
    // A series with no entry counts as visible, a negative index does not.
    if (series < 0 || series >= static_cast<int>(visible_.size()))
        return series >= 0;
    return visible_[static_cast<std::size_t>(series)] != 0;
}

bool ChartModel::setBand(int i, const Band& band) {
    std::vector<Band>& bands = bandsOpen_ ? pendingBands_ : bands_;
    // The index must lie within the list, which grows only through openDataSet, so a band needs an
    // opened set with room for it first. The axis must be 0 or 2.
    if (i < 0 || i >= static_cast<int>(bands.size()) || (band.axis != 0 && band.axis != 2))
        return false;
    bands[static_cast<std::size_t>(i)] = band;
    if (!bandsOpen_)
        changed();
    return true;
}

bool ChartModel::setLine(int i, const ConstantLine& line) {
    std::vector<ConstantLine>& lines = linesOpen_ ? pendingLines_ : lines_;
    if (i < 0 || i >= static_cast<int>(lines.size()) || (line.axis != 0 && line.axis != 2))
        return false;
    lines[static_cast<std::size_t>(i)] = line;
    if (!linesOpen_)
        changed();
    return true;
}

// Changes a copy and passes it to setLine, so the axis check and the notification stay in one
// place.
bool ChartModel::setLinePosition(int i, double position) {
    std::vector<ConstantLine>& lines = linesOpen_ ? pendingLines_ : lines_;
    if (i < 0 || i >= static_cast<int>(lines.size()))
        return false;
    ConstantLine line = lines[static_cast<std::size_t>(i)];
    line.position = position;
    return setLine(i, line);
}

// Gives a null pointer for an index that is neither axis, so the caller has to check it.
ChartAxis* ChartModel::axisByIndex(int index) {
    if (index == static_cast<int>(AxisId::Value))
        return &valueAxis_;
    if (index == static_cast<int>(AxisId::X))
        return &xAxis_;
    return nullptr;
}

void ChartModel::setMessage(MessagePosition position, std::wstring text) {
    messagePosition_ = position;
    message_ = std::move(text);
    changed();
}

bool ChartModel::setMessage(int position, std::wstring text) {
    if (position < 0 || position > 2)
        return false;
    setMessage(static_cast<MessagePosition>(position), std::move(text));
    return true;
}

void ChartModel::clearMessage() {
    message_.clear();
    changed();
}

int ChartModel::addAnnotation(const Annotation& a) {
    // Ids only count up and are not reset by removeAnnotation or clearAnnotations, so an old id
    // cannot come to mean a newer annotation.
    const int id = nextAnnotation_++;
    annotations_.emplace_back(id, a);
    changed();
    return id;
}

bool ChartModel::setAnnotation(int id, const Annotation& a) {
    for (auto& [key, value] : annotations_) {
        if (key == id) {
            value = a;
            changed();
            return true;
        }
    }
    return false;
}

bool ChartModel::moveAnnotation(int id, double left, double top) {
    const Annotation* a = annotation(id);
    if (!a)
        return false;
    // Keeps the size and moves the corner: a rectangle from (10,20) to (60,50) moved to (100,5)
    // ends at (150,35).
    Annotation moved = *a;
    moved.rect = PixelRect{left, top, left + a->rect.width(), top + a->rect.height()};
    return setAnnotation(id, moved);
}

// The pointer refers to the stored annotation, so it must not be used after annotations are added,
// removed or cleared.
const Annotation* ChartModel::annotation(int id) const {
    for (const auto& [key, value] : annotations_)
        if (key == id)
            return &value;
    return nullptr;
}

bool ChartModel::removeAnnotation(int id) {
    auto it = std::find_if(annotations_.begin(), annotations_.end(), [id](const auto& e) { return e.first == id; });
    if (it == annotations_.end())
        return false;
    annotations_.erase(it);
    changed();
    return true;
}

void ChartModel::clearAnnotations() {
    annotations_.clear();
    changed();
}

} // namespace platform::chart
