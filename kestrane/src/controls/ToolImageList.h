#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

class QPainter;
class QPoint;

// The images of a tool strip, cut from one bitmap strip of equal-width images; pure green
// (RGB 0, 255, 0) is transparent.
class ToolImageList {
public:
    // False (and an empty list) for a null strip or a width that does not fit it.
    bool Create(const QImage& strip, int imageWidth);
    // The same images greyed, for a strip that has no disabled bitmap.
    static ToolImageList Greyed(const ToolImageList& normal);
    // A bitmap of the language module (PNG, BMP or XPM data); a null image when it has none.
    static QImage LoadBitmap(std::uint32_t id);

    int Count() const { return static_cast<int>(images_.size()); }
    bool IsEmpty() const { return images_.empty(); }
    const QImage& At(int index) const { return images_[static_cast<std::size_t>(index)]; }
    // Nothing for an index beyond the list.
    void Draw(QPainter& painter, int index, const QPoint& at) const;

private:
    std::vector<QImage> images_;
};
