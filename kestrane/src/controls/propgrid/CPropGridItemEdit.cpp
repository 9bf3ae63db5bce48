/*
 * Keeps a number and its shown text in step: each path that stores a value also formats it and
 * passes the text to the base item. The program sets values through SetNumber, which takes them as
 * they are, or TrySetNumber, which refuses what is out of range. Typed text goes through
 * TakeTyped, which clamps it and leaves a note when a limit held it back.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemEdit.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"

#include <QToolTip>
#include <QWidget>

CPropGridItemEdit::CPropGridItemEdit(std::uint32_t captionId, int kind, double min, double max, double value)
    : CPropGridItem(captionId, FormatValueByKind(kind, value)), number_(kind, min, max, value) {}

CPropGridItemEdit::CPropGridItemEdit(const std::wstring& caption, int kind, double min, double max, double value)
    : CPropGridItem(caption, FormatValueByKind(kind, value)), number_(kind, min, max, value) {}

std::wstring CPropGridItemEdit::Format(double value) const {
    return FormatValueByKind(number_.Kind(), value);
}

void CPropGridItemEdit::SetNumber(double value, bool invalidate) {
    number_.SetValue(value);
    CPropGridItem::SetValue(Format(value));
    if (invalidate) Invalidate();
}

// The number is held as a double, so integers beyond 2^53 can lose their last digits there; the
// formatter is handed the integer itself.
void CPropGridItemEdit::SetNumber(std::int64_t value, bool invalidate) {
    number_.SetValue(static_cast<double>(value));
    CPropGridItem::SetValue(FormatValueByKind(number_.Kind(), value));
    if (invalidate) Invalidate();
}

void CPropGridItemEdit::SetRange(double min, double max) {
    number_.SetRange(min, max);
}

void CPropGridItemEdit::SetRange(std::int64_t min, std::int64_t max) {
    number_.SetRange(static_cast<double>(min), static_cast<double>(max));
}

void CPropGridItemEdit::SetRangeAndNumber(double min, double max, double value, bool invalidate) {
    SetRange(min, max);
    // SetNumber does not clamp, so a value outside the new range is kept: 50 with the range 0 to
    // 10 stays 50.
    SetNumber(value, invalidate);
}

void CPropGridItemEdit::SetRangeAndNumber(std::int64_t min, std::int64_t max, std::int64_t value, bool invalidate) {
    SetRange(min, max);
    SetNumber(value, invalidate);
}

bool CPropGridItemEdit::TrySetNumber(double value, bool notify) {
    // Both ends of the range are allowed. NaN fails the comparisons and is refused too.
    if (GetReadOnly() || !number_.InRange(value)) return false;
    number_.SetValue(value);
    // The text goes in as it is: read back through the typed-text path it would be rounded to
    // what the text shows.
    CPropGridItem::SetValue(Format(value));
    if (notify || alwaysNotify_) Notify(controls::kPgnValueChanged);
    return true;
}

bool CPropGridItemEdit::TakeTyped(const std::wstring& text) {
    const auto typed = number_.ParseTypedUnclamped(text);
    if (!typed) {
        CPropGridItem::SetValue(GetValue()); // the editor shows the value again
        return false;
    }
    // Both values are kept for TellLimit: 150 typed into the range 0 to 100 stores 100, and the
    // note names the highest value.
    const double taken = number_.Clamped(*typed);
    number_.SetValue(taken);
    CPropGridItem::SetValue(Format(taken));
    TellLimit(*typed, taken);
    return true;
}

void CPropGridItemEdit::TellLimit(double typed, double taken) {
    // Cleared first, so that a value taken as typed does not leave an earlier note standing.
    limitNote_.clear();
    if (typed == taken) return;
    // A value held back without a word looks like a typing error: the limit and its reason are told.
    limitNote_ = FormatResourceString(typed > taken ? controls::ids::kLimitedToHighest : controls::ids::kLimitedToLowest,
                                      Format(taken).c_str());
    if (!limitReason_.empty()) limitNote_ += L" " + limitReason_;
    // Without a view there is no tooltip, but LimitNote still has the text.
    if (QWidget* view = GetGridView()) {
        QToolTip::showText(view->mapToGlobal(GetValueRect().bottomLeft()), QString::fromStdWString(limitNote_), view);
    }
}

// Reads the text as OnValueChanged does, but reports nothing.
void CPropGridItemEdit::SetValue(const std::wstring& value) {
    if (TakesTypedText()) TakeTyped(value);
}

void CPropGridItemEdit::OnValueChanged(const std::wstring& value) {
    if (!TakesTypedText()) {
        CPropGridItem::SetValue(GetValue()); // left behind by a move elsewhere: dropped
        return;
    }
    if (TakeTyped(value)) Notify(controls::kPgnValueChanged);
}

void CPropGridItemEdit::OnDeselect() {
    // Text that arrives while the base class deselects is refused through this flag, even if the
    // item still counts as selected.
    deselecting_ = true;
    CPropGridItem::OnDeselect();
    deselecting_ = false;
}
