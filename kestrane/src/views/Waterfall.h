#pragma once

#include "kestrane/src/views/WaterfallColours.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QPainter;
class QRect;
class SoftSweep;

namespace views {

// The spectrogram's history: up to 1000 sweeps, each turned into one row of pixels when it
// arrives. The picture is a ring of 1000 rows (32-bit RGB) as wide as the first sweep; once full,
// each new sweep replaces the oldest row. A change of the colour range recolours the held rows.
class Waterfall {
public:
    static constexpr int kRows = 1000;

    Waterfall();
    ~Waterfall();
    Waterfall(const Waterfall&) = delete;
    Waterfall& operator=(const Waterfall&) = delete;

    // Percent mode and frequency range; empties the picture.
    void Setup(bool percent, std::int64_t startHz, std::int64_t stopHz);
    // Recolours the held rows when the range changed.
    void SetLevelRange(int bottom, int top);
    // Takes the sweep. The first sweep with points fixes the width; a sweep arriving while there is
    // no picture is dropped; a sweep without points is a black row.
    void AddSweep(std::unique_ptr<SoftSweep> sweep);
    void Clear();

    int RowCount() const { return count_; }
    int Width() const { return width_; }
    bool HasImage() const { return !image_.isNull(); }
    bool IsPercent() const { return percent_; }
    std::int64_t StartHz() const { return startHz_; }
    std::int64_t StopHz() const { return stopHz_; }
    const WaterfallColours& Colours() const { return colours_; }
    // Row k from the oldest (0) to the newest (RowCount() - 1); null outside.
    const SoftSweep* Row(int k) const;
    // The pixel of point x in row k (0 outside).
    std::uint32_t PixelAt(int k, int x) const;
    // Lowers minimum and raises maximum to the held sweeps' own limits.
    void DataRange(float& minimum, float& maximum) const;
    // A sweep's limits: its own when set, else those of its values.
    static void SweepRange(const SoftSweep& sweep, float& minimum, float& maximum);

    // Draws the rows into a window of this size: the newest at the bottom, stretched over the
    // window when it is taller than 1000 pixels; above them the background and the oldest row's age.
    void Draw(QPainter& painter, int width, int height, std::uint32_t background, std::uint32_t text,
              const std::wstring& oldestAge) const;
    // The text export: per point its frequency in MHz, then the values from the newest row back
    // over at most rowsShown rows. Header texts come from the caller.
    void WriteText(std::wstring& sink, std::int64_t startHz, std::int64_t rbwHz, int rowsShown,
                   const std::wstring& pointHeader, const std::wstring& ageWord) const;

private:
    int Slot(int k) const { return (first_ + k) % kRows; }
    void Paint(int slot);

    WaterfallColours colours_;
    QImage image_;                                            // width_ x 1000, RGB32; null: none
    std::array<std::unique_ptr<SoftSweep>, kRows> sweeps_;    // by image row
    int first_ = 0;                                           // image row of the oldest held row
    int count_ = 0;                                           // rows held
    int width_ = 0;                                           // points per row; 0 without a picture
    bool percent_ = false;
    std::int64_t startHz_ = 0;
    std::int64_t stopHz_ = 0;
};

} // namespace views
