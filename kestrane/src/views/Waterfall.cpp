/*
 * Keeps the sweeps and their picture in two parallel rings, where an image row and the sweep at
 * the same index belong together. AddSweep fills the slot after the newest row and paints it at
 * once; Slot translates an age-ordered row number into that index for the readers. Keeping the
 * sweeps beside the pixels lets a new colour range repaint the history and lets the export write
 * real values. Draw copies the newest rows that fit, in one or two pieces depending on where the
 * ring wraps.
 */
#include "kestrane/src/views/Waterfall.h"

#include "kestrane/src/views/WaterfallGeometry.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace views {
namespace {

// Numbers in exports are written in the C locale whatever the user's locale is.
std::wstring fixed(double value, int precision)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::wstring(buffer, r.ptr);
}

// The argument holds red in its lowest byte, unlike the picture's pixels, which hold it in bits 16
// to 23.
QColor pixelColour(std::uint32_t colorRef)
{
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>(colorRef >> 8 & 0xFF),
                  static_cast<int>(colorRef >> 16 & 0xFF));
}

} // namespace

Waterfall::Waterfall() = default;
Waterfall::~Waterfall() = default;

void Waterfall::Setup(bool percent, std::int64_t startHz, std::int64_t stopHz)
{
    percent_ = percent;
    startHz_ = startHz;
    stopHz_ = stopHz;
    Clear();
}

void Waterfall::Clear()
{
    // Dropping the picture also frees the width, so the next sweep with points sets it anew. The
    // colour range is kept.
    image_ = QImage();
    for (auto& s : sweeps_)
        s.reset();
    first_ = 0;
    count_ = 0;
    width_ = 0;
}

void Waterfall::SetLevelRange(int bottom, int top)
{
    if (bottom == colours_.Bottom() && top == colours_.Top())
        return;
    colours_.SetRange(bottom, top);
    // Without a picture the new range simply waits for the next sweeps.
    if (image_.isNull())
        return;
    image_.fill(0u);
    for (int k = 0; k < count_; ++k)
        Paint(Slot(k));
}

// The slot is an image row, not an age. A longer sweep is cut at the picture's width and a shorter
// one is filled up with black: 300 points in a picture 400 wide leave pixels 300 to 399 at 0.
void Waterfall::Paint(int slot)
{
    auto* line = reinterpret_cast<std::uint32_t*>(image_.scanLine(slot));
    const SoftSweep* s = sweeps_[static_cast<std::size_t>(slot)].get();
    const int n = s ? static_cast<int>(std::min<std::uint32_t>(s->getCount(), static_cast<std::uint32_t>(width_))) : 0;
    for (int j = 0; j < n; ++j)
        line[j] = colours_.Pixel(s->valueAt(static_cast<std::uint32_t>(j)));
    std::fill(line + n, line + width_, 0u);
}

void Waterfall::AddSweep(std::unique_ptr<SoftSweep> sweep)
{
    if (!sweep)
        return;
    if (image_.isNull()) {
        if (sweep->getCount() == 0)
            return;
        width_ = static_cast<int>(std::min<std::uint32_t>(sweep->getCount(), 65536u));
        image_ = QImage(width_, kRows, QImage::Format_RGB32);
        if (image_.isNull()) { // no memory for the picture: nothing is shown
            width_ = 0;
            return;
        }
        image_.fill(0u);
    } else if (count_ == kRows) {
        sweeps_[static_cast<std::size_t>(first_)].reset();
        first_ = (first_ + 1) % kRows;
        --count_;
    }
    const int slot = Slot(count_);
    // The sweep must be stored before Paint, which reads it from the ring.
    sweeps_[static_cast<std::size_t>(slot)] = std::move(sweep);
    Paint(slot);
    ++count_;
}

const SoftSweep* Waterfall::Row(int k) const
{
    return k >= 0 && k < count_ ? sweeps_[static_cast<std::size_t>(Slot(k))].get() : nullptr;
}

std::uint32_t Waterfall::PixelAt(int k, int x) const
{
    if (k < 0 || k >= count_ || x < 0 || x >= width_)
        return 0;
    // The top byte of an RGB32 pixel carries no colour and is masked off.
    return reinterpret_cast<const std::uint32_t*>(image_.constScanLine(Slot(k)))[x] & 0x00FFFFFFu;
}

// Both arguments are running limits that the caller has to initialise; a sweep without points
// leaves them unchanged.
void Waterfall::SweepRange(const SoftSweep& sweep, float& minimum, float& maximum)
{
    if (sweep.getCount() == 0)
        return;
    if (std::isfinite(sweep.minimum) && std::isfinite(sweep.maximum)) {
        minimum = std::min(minimum, sweep.minimum);
        maximum = std::max(maximum, sweep.maximum);
        return;
    }
    // Values that are not finite are skipped, so one of them cannot spoil the range.
    for (std::uint32_t i = 0; i < sweep.getCount(); ++i) {
        const float v = sweep.valueAt(i);
        if (std::isfinite(v)) {
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }
}

void Waterfall::DataRange(float& minimum, float& maximum) const
{
    for (int k = 0; k < count_; ++k)
        if (const SoftSweep* s = Row(k))
            SweepRange(*s, minimum, maximum);
}

void Waterfall::Draw(QPainter& painter, int width, int height, std::uint32_t background, std::uint32_t text,
                     const std::wstring& oldestAge) const
{
    const int held = image_.isNull() ? 0 : count_;
    const WaterfallGeometry::RowPlan plan = WaterfallGeometry::Rows(held, height);
    const int shown = plan.shown;
    // Without a picture the background covers the whole window.
    const int y0 = image_.isNull() ? height : plan.y0;
    if (y0 > 0) {
        painter.fillRect(0, 0, width, y0, pixelColour(background));
        if (held > 0) {
            painter.setPen(pixelColour(text));
            painter.drawText(QRect(0, y0 - 28, 50, 28), Qt::AlignHCenter | Qt::AlignBottom,
                             QString::fromStdWString(oldestAge));
        }
    }
    // With no row shown, the row height below would divide by zero.
    if (image_.isNull() || shown == 0)
        return;
    // Enlarged, each point keeps its level's colour (no colours between levels are made up);
    // shrunk, neighbouring points are blended so that a narrow peak does not vanish.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, width < width_);
    // The shown rows are contiguous in the ring up to its end, then continue from its start.
    const int firstShown = held - shown;
    const int startSlot = Slot(firstShown);
    // With first_ 700, 1000 rows held and 800 shown, the first shown row is 200 and lies in slot
    // 900. The first piece then takes 100 rows and the second the other 700 from slot 0.
    const int run1 = std::min(shown, kRows - startSlot);
    // The height stays fractional so that the rows fill the window exactly and the second piece
    // starts where the first ends.
    const double rowHeight = static_cast<double>(height - y0) / shown;
    const QRectF dest1(0, y0, width, run1 * rowHeight);
    painter.drawImage(dest1, image_, QRectF(0, startSlot, width_, run1));
    if (run1 < shown)
        painter.drawImage(QRectF(0, dest1.bottom(), width, (shown - run1) * rowHeight), image_,
                          QRectF(0, 0, width_, shown - run1));
    // The caller's painter gets its own hint back.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void Waterfall::WriteText(std::wstring& sink, std::int64_t startHz, std::int64_t rbwHz, int rowsShown,
                          const std::wstring& pointHeader, const std::wstring& ageWord) const
{
    if (count_ == 0)
        return;
    // A negative request gives 0 value columns, leaving the header and the frequencies.
    const int r = std::clamp(rowsShown, 0, count_);
    sink += pointHeader;
    // Ages run 0, -1, -2 in the same newest-first order as the values below.
    for (int s = 0; s < r; ++s)
        sink += L"," + ageWord + L" " + std::to_wstring(-s);
    sink += L"\n";
    for (int i = 0; i < width_; ++i) {
        // Half a step is added to give the middle of the point: a start of 2400000000 Hz with
        // steps of 1000000 Hz writes 2400.50 first.
        sink += fixed((static_cast<double>(startHz) + (i + 0.5) * static_cast<double>(rbwHz)) / 1000000.0, 2);
        for (int s = count_ - 1; s >= count_ - r; --s) {
            const SoftSweep* row = Row(s);
            const auto point = static_cast<std::uint32_t>(i);
            // A point the sweep does not have is written as 0.0, which keeps the number of columns
            // equal on each line.
            sink += L"," + fixed(row && point < row->getCount() ? row->valueAt(point) : 0.0, 1);
        }
        sink += L"\n";
    }
}

} // namespace views
