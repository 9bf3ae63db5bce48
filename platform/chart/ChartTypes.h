#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Plain value types of the chart widget, shared by its model, its geometry and its painter.
namespace platform::chart {

// A point holding this value, as its value or as its x value, is not drawn; readers skip it.
inline constexpr double kNoPoint = 1e308;
// What a pixel-to-value conversion answers outside the plot area.
inline constexpr double kInvalidValue = std::numeric_limits<double>::max();

// True for the no-point value and for anything no chart could place (larger, infinite, NaN).
inline bool isNoPoint(double v) { return !(std::fabs(v) < kNoPoint); }

enum class ChartKind : int { Lines = 1, Bars = 2, Pie = 5 };

// Data sets are opened, filled and closed; what is written between open and close is shown at close.
enum class DataSet : int { Values = 1, Lines = 2, SeriesColours = 3, Bands = 4, XValues = 6 };

// Codes that close each data set.
inline constexpr int kCloseValues = 4097;
inline constexpr int kCloseLines = 2;
inline constexpr int kCloseColours = 3;
inline constexpr int kCloseBands = 4;
inline constexpr int kCloseXValues = 4102;

// Axis 0 carries the values, axis 2 the x values (or categories of a bar chart).
enum class AxisId : int { Value = 0, X = 2 };

enum class HitKind : int {
    None = 0,
    XAxis = 1,      // the x axis' label area; point = the label position (bar charts: the category)
    ValueAxis = 2,  // the value axis' label area; point = the label position
    Series = 3,     // on a line between two points; point = the nearer of the two
    DataPoint = 4,  // on a point, a bar segment or a pie slice
    PlotArea = 5,   // inside the plot on nothing; bar charts give the category as point
};

struct HitResult {
    HitKind kind = HitKind::None;
    int series = -1;
    int point = -1;
};

// Chart-wide layout properties (values in pixels unless said otherwise):
//  A  outer margin between the control's edge and the plot with its labels (default 8)
//  B  gap between the plot frame and the axis labels; inset of a pie from its area (default 4)
//  C  1 stacks the series of a bar chart, 0 sets them side by side (default 0)
//  D  line width of the series of a line chart (default 1)
//  E  distance of point labels from their bar top or pie rim (default 4)
enum class LayoutProperty : int { A = 0, B, C, D, E };

// Axis properties:
//  F  1 draws minor ticks at the minor step (default 0)
//  G  grid lines: -1 at every label position, 0 none, n > 0 at every n-th position (default -1)
//  H  1 draws tick marks at the label positions, 0 none (default 1)
enum class AxisProperty : int { F = 0, G, H };

// Label style bits of an axis.
inline constexpr std::uint32_t kLabelTextOnly = 0x80;     // only the label texts given are shown, no numbers
inline constexpr std::uint32_t kLabelBarsFromZero = 0x20; // value axis: bars grow from 0, not from the minimum

// Chart style bits.
inline constexpr std::uint32_t kStyleNoBorder = 0x10000000; // no border line around the control

// Mode values.
inline constexpr int kModeSetUp = 7;      // drops data, bands, lines, label texts and the message
inline constexpr int kModeDropBands = 8;  // drops the bands
inline constexpr int kModeEmpty = 16;     // drops the data: axes only
inline constexpr int kModeData = 256;     // drops the message text, so the data show again

// Colours of single chart elements by index.
enum class Element : int { Frame = 0, Text = 8 };

// Plot-area parts: distances in pixels from the control's edges to the plot area.
enum class PlotPart : int { LeftMargin = 0, RightMargin = 1, TopMargin = 6, BottomMargin = 7 };

// Message text positions.
enum class MessagePosition : int { Top = 0, Bottom = 1, Centre = 2 };

enum class LineStyle : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4 };

struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    // From a Windows colour value, 0x00BBGGRR, as the graph windows hold their colours.
    static constexpr Colour fromColorRef(std::uint32_t bgr) {
        return Colour{static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
                      static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
    }
    static constexpr Colour fromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Colour{r, g, b}; }
    constexpr std::uint32_t toColorRef() const {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(b) << 16);
    }
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

struct PixelPoint {
    double x = 0;
    double y = 0;
};

struct PixelRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// A colour band across the plot: between two values of the value axis (axis 0) or of the x axis (axis 2).
struct Band {
    double from = 0;
    double to = 0;
    Colour colour;
    int axis = 0;
};

// A constant line across the plot at a value of the value axis (axis 0) or of the x axis (axis 2).
struct ConstantLine {
    double position = 0;
    Colour colour;
    int style = 0;      // a LineStyle value
    int axis = 0;
    int width = 0;      // pixels; 0 draws one pixel
    std::wstring label; // drawn at the line's right end when not empty
};

// An object placed over the chart in pixels: a marker symbol or a text box.
struct Annotation {
    enum class Kind { Marker, Text };
    Kind kind = Kind::Marker;
    PixelRect rect;     // where it stands, in the control's pixels
    Colour colour;
    std::wstring text;  // text boxes only
    bool visible = true;
};

} // namespace platform::chart
