#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

// The number behind a numeric property item: its unit kind, range and value, how a typed text with
// unit letters becomes a value, and how the spin arrows step it. Kinds: 2 frequency in Hz, 3 time in
// microseconds, others plain numbers (shown through formats of the language module).
class PropGridNumber {
public:
    PropGridNumber(int kind, double min, double max, double value) : kind_(kind), min_(min), max_(max), value_(value) {}

    int Kind() const { return kind_; }
    double Min() const { return min_; }
    double Max() const { return max_; }
    double Value() const { return value_; }
    void SetRange(double min, double max) {
        min_ = min;
        max_ = max;
    }
    // Stored as given, without clamping.
    void SetValue(double value) { value_ = value; }
    bool InRange(double value) const { return value >= min_ && value <= max_; }

    // The value a typed text stands for, clamped to the range; nullopt when the text holds no
    // number. The number is read from the start (decimal, with sign, fraction and exponent, in the C
    // conventions); the first letter of what follows may name a unit, else the unit is the one the
    // current value is shown in.
    std::optional<double> ParseTyped(std::wstring_view text) const;
    // The same before clamping.
    std::optional<double> ParseTypedUnclamped(std::wstring_view text) const;
    double Clamped(double value) const { return std::clamp(value, min_, std::max(min_, max_)); }
    // The multiplier when the text names no unit: by the current value's magnitude.
    static double DefaultMultiplier(int kind, double current);
    // The multiplier a unit letter (lower case) names for a kind; nullopt for other letters.
    static std::optional<double> UnitMultiplier(int kind, wchar_t letter);

    // The spin step by kind and range, never below minStep.
    double StepSize(double minStep) const;
    // One spin move of delta steps from the value, held within max going up and min otherwise.
    double StepTarget(int delta, double step) const;

private:
    int kind_;
    double min_;
    double max_;
    double value_;
};
