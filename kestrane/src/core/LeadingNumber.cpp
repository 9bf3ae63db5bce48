/*
 * Reads numbers from the front of a text, integers digit by digit and doubles through strtod_l.
 * LeadingInt clamps the result of LeadingInt64, so both skip space and take signs alike. Failure
 * is not reported: a text without a number looks the same as "0".
 */
#include "kestrane/src/core/LeadingNumber.h"

#include <locale.h>
#include <stdlib.h>
#include <cwctype>
#include <limits>
#include <string>

namespace {

std::size_t skipSpace(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    return i;
}

} // namespace

std::int64_t LeadingInt64(std::wstring_view text) {
    std::size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // Accumulated as a negative number so that the lowest value fits.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int digit = text[i] - L'0';
        // Tested before multiplying, since signed overflow is undefined. At value
        // -922337203685477580 a digit 8 still passes and gives exactly kMin, while for 9 the bound
        // is -922337203685477579 and the number overflows.
        if (value < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow) {
        return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    }
    if (!negative) {
        // kMin has no positive counterpart, so negating it would overflow; "9223372036854775808"
        // therefore gives the maximum.
        return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
    }
    return value;
}

std::int32_t LeadingInt(std::wstring_view text) {
    const std::int64_t v = LeadingInt64(text);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double LeadingDouble(std::wstring_view text) {
    // Only ASCII can belong to a number; the first other character ends the candidate.
    std::string narrow;
    for (std::size_t i = skipSpace(text); i < text.size() && text[i] > 0 && text[i] < 0x80 && narrow.size() < 400; ++i) {
        narrow.push_back(static_cast<char>(text[i]));
    }
    // Created once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) {
        return 0.0;
    }
    char* end = nullptr;
    const double value = strtod_l(narrow.c_str(), &end, cLocale);
    return end == narrow.c_str() ? 0.0 : value;
}
