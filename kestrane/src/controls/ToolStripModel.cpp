/*
 * Keeps the state of a tool strip and turns each mouse input into effects for the window to carry
 * out. MouseMove finds the hot button, LeftDown starts a press on it, and LeftUp or RepeatTick
 * names the image to post. While the button is down the hot position is frozen, and only whether
 * the pointer is still inside it changes. Every change that can affect repeating goes through
 * UpdateRepeat, so the timer is started and stopped in pairs.
 */
#include "kestrane/src/controls/ToolStripModel.h"

// Ids are looked up by image index, so the ids of a second call belong to the images that follow
// those of the first.
void ToolStripModel::AppendStringIds(const std::vector<std::uint32_t>& ids) {
    stringIds_.insert(stringIds_.end(), ids.begin(), ids.end());
}

void ToolStripModel::SetButtonStringId(int image, std::uint32_t id) {
    if (image < 0 || image >= static_cast<int>(stringIds_.size())) return;
    stringIds_[static_cast<std::size_t>(image)] = id;
}

std::uint32_t ToolStripModel::StringIdOf(int image) const {
    if (image < 0 || image >= static_cast<int>(stringIds_.size())) return 0;
    return stringIds_[static_cast<std::size_t>(image)];
}

// The three vectors must grow together, since Valid checks a position against images_ alone.
void ToolStripModel::AddButtons(int count, const int* images, const bool* enabled) {
    for (int i = 0; i < count; ++i) {
        images_.push_back(images[i]);
        enabled_.push_back(enabled ? enabled[i] : true);
        pushed_.push_back(false);
    }
}

ToolStripModel::Effects ToolStripModel::SetButton(int pos, int image, bool enabled) {
    Effects fx;
    if (!Valid(pos)) return fx;
    images_[static_cast<std::size_t>(pos)] = image;
    enabled_[static_cast<std::size_t>(pos)] = enabled;
    if (pos == hot_) fx.timer = UpdateRepeat();
    fx.redraw = true;
    return fx;
}

ToolStripModel::Effects ToolStripModel::EnableButton(int pos, bool enabled) {
    Effects fx;
    if (!Valid(pos)) return fx;
    enabled_[static_cast<std::size_t>(pos)] = enabled;
    // A button disabled while it repeats stops repeating.
    if (pos == hot_) fx.timer = UpdateRepeat();
    fx.redraw = true;
    return fx;
}

ToolStripModel::Effects ToolStripModel::SetPushed(int pos, bool pushed) {
    Effects fx;
    if (!Valid(pos)) return fx;
    pushed_[static_cast<std::size_t>(pos)] = pushed;
    fx.redraw = true;
    return fx;
}

QPoint ToolStripModel::ImagePos(int pos, QSize client) const {
    const int y = (client.height() - metrics_.height) / 2;
    // Right-aligned in a client 200 wide, 5 buttons of width 18 with margin 2 start at 200 - 2 -
    // 90 = 108, and the last ends at 198.
    const int x0 = rightAligned_ ? client.width() - metrics_.margin - Count() * metrics_.width : metrics_.margin;
    return QPoint(x0 + pos * metrics_.width, y);
}

QRect ToolStripModel::HighlightRect(int pos, QSize client) const {
    const QPoint at = ImagePos(pos, client);
    const int b = metrics_.border;
    return QRect(at.x() - b, at.y() - b, metrics_.width + 2 * b, metrics_.height + 2 * b);
}

int ToolStripModel::ButtonAt(QPoint point, QSize client) const {
    for (int i = 0; i < Count(); ++i) {
        // Highlights of neighbours overlap by twice the border; in the shared columns the lower
        // position wins.
        if (HighlightRect(i, client).contains(point)) return i;
    }
    return -1;
}

// Reports only transitions: Keep when nothing changed, so a running timer is not restarted.
ToolStripModel::Timer ToolStripModel::UpdateRepeat() {
    const bool want = autoRepeat_ && down_ && pressedInside_ && IsEnabled(hot_);
    if (want == repeating_) return Timer::Keep;
    repeating_ = want;
    return want ? Timer::Start : Timer::Stop;
}

ToolStripModel::Effects ToolStripModel::MouseMove(QPoint point, QSize client) {
    Effects fx;
    const int under = ButtonAt(point, client);
    if (down_) {
        // LeftDown needs a hot button, so hot_ is not -1 here and a pointer off all buttons counts
        // as outside.
        const bool inside = under == hot_;
        if (inside != pressedInside_) {
            pressedInside_ = inside;
            fx.timer = UpdateRepeat();
            fx.redraw = true;
        }
        return fx;
    }
    if (under != hot_) {
        hot_ = under;
        hotRect_ = under >= 0 ? HighlightRect(under, client) : QRect();
        fx.tooltipChanged = true;
        fx.redraw = true;
    }
    return fx;
}

ToolStripModel::Effects ToolStripModel::LeftDown() {
    Effects fx;
    if (locked_ || hot_ < 0) return fx;
    down_ = true;
    pressedInside_ = true;
    fx.timer = UpdateRepeat();
    fx.redraw = true;
    return fx;
}

ToolStripModel::Effects ToolStripModel::LeftUp() {
    Effects fx;
    if (!down_) return fx;
    // Saved before the reset: UpdateRepeat needs the cleared flags to stop the timer, while the
    // click below depends on where the pointer was.
    const bool wasInside = pressedInside_;
    down_ = false;
    pressedInside_ = false;
    fx.timer = UpdateRepeat();
    fx.redraw = true;
    if (!locked_ && wasInside && IsEnabled(hot_)) fx.postImage = ImageAt(hot_);
    return fx;
}

ToolStripModel::Effects ToolStripModel::MouseLeave() {
    Effects fx;
    // During a press hot_ is kept, so moving back onto the button resumes the press.
    if (down_) {
        pressedInside_ = false;
        fx.timer = UpdateRepeat();
    } else if (hot_ >= 0) {
        hot_ = -1;
        hotRect_ = QRect();
        fx.tooltipChanged = true;
    }
    fx.redraw = true;
    return fx;
}

ToolStripModel::Effects ToolStripModel::RepeatTick() {
    Effects fx;
    if (repeating_ && IsEnabled(hot_)) fx.postImage = ImageAt(hot_);
    return fx;
}

ToolStripModel::Look ToolStripModel::LookOf(int pos) const {
    // A disabled button looks plain even when hot or pushed. A hot one shows Hot over its pushed
    // state, and Pressed only while held with the pointer inside.
    if (!IsEnabled(pos)) return Look::Plain;
    if (pos == hot_) return down_ && pressedInside_ ? Look::Pressed : Look::Hot;
    return IsPushed(pos) ? Look::Pressed : Look::Plain;
}
