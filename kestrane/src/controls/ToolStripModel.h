#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

// What a tool strip does with the mouse, and where its buttons sit: the strip's state and the
// decisions; CToolCtrl draws it and carries out the effects. Buttons are counted by position, left
// to right; each shows an image whose index is also what a click reports.
class ToolStripModel {
public:
    struct Metrics {
        int width = 12;  // button (image) width
        int height = 12; // button (image) height
        int border = 1;  // highlight reaches this far around the image
        int margin = 2;  // from the strip's edge to the first button
    };
    enum class Timer { Keep, Start, Stop };
    enum class Look { Plain, Hot, Pressed };
    // What the strip's window must do after an input.
    struct Effects {
        bool redraw = false;
        Timer timer = Timer::Keep; // the repeat timer
        int postImage = -1;        // post a click with this image index
        bool tooltipChanged = false;
    };

    void SetMetrics(const Metrics& metrics) { metrics_ = metrics; }
    const Metrics& GetMetrics() const { return metrics_; }
    void SetRightAligned(bool right) { rightAligned_ = right; }
    void SetAutoRepeat(bool repeat) { autoRepeat_ = repeat; }
    void SetLocked(bool locked) { locked_ = locked; }
    bool IsLocked() const { return locked_; }

    // Tooltip string ids by image index.
    void AppendStringIds(const std::vector<std::uint32_t>& ids);
    // Ignored for an image index beyond the string ids.
    void SetButtonStringId(int image, std::uint32_t id);
    // 0 when the image has none.
    std::uint32_t StringIdOf(int image) const;

    // Appends buttons; without flags they are enabled. None starts pushed.
    void AddButtons(int count, const int* images, const bool* enabled);
    // Positions beyond the buttons are ignored (no effect).
    Effects SetButton(int pos, int image, bool enabled);
    Effects EnableButton(int pos, bool enabled);
    Effects SetPushed(int pos, bool pushed);

    int Count() const { return static_cast<int>(images_.size()); }
    int ImageAt(int pos) const { return Valid(pos) ? images_[static_cast<std::size_t>(pos)] : -1; }
    bool IsEnabled(int pos) const { return Valid(pos) && enabled_[static_cast<std::size_t>(pos)]; }
    bool IsPushed(int pos) const { return Valid(pos) && pushed_[static_cast<std::size_t>(pos)]; }

    // Geometry in a client area of the given size.
    QPoint ImagePos(int pos, QSize client) const;
    QRect HighlightRect(int pos, QSize client) const;
    // The button whose highlight holds the point, or -1.
    int ButtonAt(QPoint point, QSize client) const;

    Effects MouseMove(QPoint point, QSize client);
    Effects LeftDown();
    Effects LeftUp();
    Effects MouseLeave();
    Effects RepeatTick();

    int Hot() const { return hot_; }
    QRect HotRect() const { return hotRect_; }
    bool IsDown() const { return down_; }
    bool IsPressedInside() const { return pressedInside_; }
    bool IsRepeating() const { return repeating_; }
    Look LookOf(int pos) const;

private:
    bool Valid(int pos) const { return pos >= 0 && pos < Count(); }
    Timer UpdateRepeat();

    Metrics metrics_;
    std::vector<std::uint32_t> stringIds_;
    std::vector<int> images_;
    std::vector<bool> enabled_;
    std::vector<bool> pushed_;
    int hot_ = -1;
    QRect hotRect_;
    bool down_ = false;
    bool pressedInside_ = false;
    bool rightAligned_ = false;
    bool autoRepeat_ = false;
    bool repeating_ = false;
    bool locked_ = false;
};
