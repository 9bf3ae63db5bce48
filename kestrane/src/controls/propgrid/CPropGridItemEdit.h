#pragma once

#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/PropGridNumber.h"

#include <cstdint>

// A numeric item of a unit kind (2 frequency in Hz, 3 time in microseconds, others plain numbers)
// with a range. Its text is the value as the kind shows it; a typed text is read with unit letters
// ("2.4g", "5 ms") and clamped to the range. Text without a number puts the value back and reports
// nothing; text left in the editor when the selection moves elsewhere is dropped.
class CPropGridItemEdit : public CPropGridItem {
public:
    CPropGridItemEdit(std::uint32_t captionId, int kind, double min, double max, double value);
    CPropGridItemEdit(const std::wstring& caption, int kind, double min, double max, double value);

    // Stores the value as given (no clamping) and shows it; reports nothing.
    void SetNumber(double value, bool invalidate = true);
    void SetNumber(std::int64_t value, bool invalidate = true);
    void SetRange(double min, double max);
    void SetRange(std::int64_t min, std::int64_t max);
    void SetRangeAndNumber(double min, double max, double value, bool invalidate = true);
    void SetRangeAndNumber(std::int64_t min, std::int64_t max, std::int64_t value, bool invalidate = true);
    double GetNumber() const { return number_.Value(); }
    double GetMin() const { return number_.Min(); }
    double GetMax() const { return number_.Max(); }
    int GetKind() const { return number_.Kind(); }

    // False, changing nothing, for a read-only item or a value outside the range; otherwise stores
    // and shows it, and reports it (code 3) when notify or always-notify is set.
    bool TrySetNumber(double value, bool notify);
    void SetAlwaysNotify(bool always) { alwaysNotify_ = always; }
    bool IsAlwaysNotify() const { return alwaysNotify_; }

    // Why the value cannot go past its limits, told after the limit when a typed value is held
    // back to it; empty: the limit alone is told.
    void SetLimitReason(std::wstring reason) { limitReason_ = std::move(reason); }
    // What was told about the last typed value that was held back; empty when it was taken as typed.
    const std::wstring& LimitNote() const { return limitNote_; }

    using CPropGridItem::SetValue;
    // Takes a typed text while the item is selected; ignored at any other time.
    void SetValue(const std::wstring& value) override;
    void OnValueChanged(const std::wstring& value) override;
    void OnDeselect() override;

protected:
    // The value's text by kind.
    std::wstring Format(double value) const;

private:
    bool TakesTypedText() const { return IsSelected() && !deselecting_; }
    // Reads a typed text into the value; false (the old text shown again) when it holds no number.
    bool TakeTyped(const std::wstring& text);

    void TellLimit(double typed, double taken);

    PropGridNumber number_;
    std::wstring limitReason_;
    std::wstring limitNote_;
    bool deselecting_ = false;
    bool alwaysNotify_ = false;
};
