/*
 * Turns typed text into a value and works out the size and target of a spin step. Typed text is
 * trimmed, its leading number is read, and a unit multiplier scales it; ParseTyped then clamps the
 * result to the range. The unit comes from the text or, failing that, from the size of the current
 * value. None of this changes the object: the caller stores the result.
 */
#include "kestrane/src/controls/propgrid/PropGridNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>
#include <string>

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The decimal number at the start of a text and where it ends; nullopt without a digit. Hexadecimal,
// infinities and NaN are no numbers here: a typed value must be a plain decimal.
std::optional<double> LeadingDecimal(std::wstring_view text, std::size_t& end) {
    std::size_t i = 0;
    // A plain character copy for from_chars, which ignores the locale but accepts no leading plus;
    // the sign is therefore kept apart.
    std::string digits;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    bool any = false;
    while (i < text.size() && IsDigit(text[i])) {
        digits.push_back(static_cast<char>(text[i++]));
        any = true;
    }
    if (i < text.size() && text[i] == L'.') {
        // The point is taken only with a digit on at least one side: "5." and ".5" are numbers,
        // "." is not.
        std::size_t j = i + 1;
        std::string fraction;
        while (j < text.size() && IsDigit(text[j])) fraction.push_back(static_cast<char>(text[j++]));
        if (any || !fraction.empty()) {
            digits += "." + fraction;
            any = true;
            i = j;
        }
    }
    if (!any) return std::nullopt;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        // An exponent needs digits. In "5e" the number is 5 and the "e" is left over for the unit.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) exponent.push_back(static_cast<char>(text[j++]));
        const std::size_t first = j;
        while (j < text.size() && IsDigit(text[j])) exponent.push_back(static_cast<char>(text[j++]));
        if (j > first) {
            digits += exponent;
            i = j;
        }
    }
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        value = HUGE_VAL; // beyond a double: clamped like any other value past the range
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    // Tells the caller where the unit may begin.
    end = i;
    return negative ? -value : value;
}

} // namespace

// A bare number is meant in the unit now shown: for kind 2 at 2.4e9, a typed "5" becomes 5e9,
// while at 500 it stays 5. For kind 3 at 1500, a typed "2" becomes 2000.
double PropGridNumber::DefaultMultiplier(int kind, double current) {
    if (kind == 2) {
        if (current >= 1e9) return 1e9;
        if (current >= 1e6) return 1e6;
        if (current >= 1000) return 1000;
        return 1;
    }
    if (kind == 3) {
        if (current >= 1e6) return 1e6;
        if (current >= 1000) return 1000;
        return 1;
    }
    return 1;
}

// The same letter depends on the kind: "5 m" is 5e6 for kind 2 but 5000 for kind 3.
std::optional<double> PropGridNumber::UnitMultiplier(int kind, wchar_t letter) {
    if (kind == 2) {
        switch (letter) {
        case L'g':
            return 1e9;
        case L'h':
            return 1;
        case L'k':
            return 1000;
        case L'm':
            return 1e6;
        default:
            return std::nullopt;
        }
    }
    if (kind == 3) {
        switch (letter) {
        case L'm':
            return 1000;
        case L's':
            return 1e6;
        case L'u':
        case L'\u00b5': // the micro sign the durations are shown with
        // The Greek letter mu, which looks like the micro sign but is another character.
        case L'\u03bc':
            return 1;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> PropGridNumber::ParseTyped(std::wstring_view text) const {
    const std::optional<double> number = ParseTypedUnclamped(text);
    if (!number) return std::nullopt;
    return Clamped(*number);
}

std::optional<double> PropGridNumber::ParseTypedUnclamped(std::wstring_view text) const {
    auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::size_t end = 0;
    const std::optional<double> number = LeadingDecimal(text, end);
    if (!number) return std::nullopt;
    std::wstring_view unit = text.substr(end);
    while (!unit.empty() && blank(unit.front())) unit.remove_prefix(1);
    double multiplier = DefaultMultiplier(kind_, value_);
    if (!unit.empty()) {
        // Only the first letter counts, in either case, so "2.4 GHz" reads as "2.4g". A letter
        // unknown to the kind keeps the default multiplier.
        const wchar_t letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit.front())));
        if (auto named = UnitMultiplier(kind_, letter)) multiplier = *named;
    }
    return *number * multiplier;
}

double PropGridNumber::StepSize(double minStep) const {
    double step = 1;
    if (kind_ == 2) {
        // The middle of the range sets the step: 0 to 3e9 has its middle at 1.5e9 and steps by
        // 1e6. A middle of exactly 1e9 still steps by 1e5.
        const double middle = (min_ + max_) / 2;
        if (middle > 1e9)
            step = 1e6;
        else if (middle > 1e8)
            step = 1e5;
        else if (middle > 1e7)
            step = 1e4;
        else
            step = 1000;
    } else if (kind_ == 3) {
        // A two-hundredth of the range, but at least 5: 0 to 10000 steps by 50, and 0 to 400 by 5
        // rather than 2.
        const double share = (max_ - min_) / 200;
        step = share > 5 ? share : 5;
    }
    return step < minStep ? minStep : step;
}

double PropGridNumber::StepTarget(int delta, double step) const {
    const double target = delta * step + value_;
    // The end that lies in the direction of the move holds it: from 95 with step 10 and a maximum
    // of 100, one step up gives 100. A delta of 0 is held at the minimum.
    return delta > 0 ? std::min(target, max_) : std::max(target, min_);
}
