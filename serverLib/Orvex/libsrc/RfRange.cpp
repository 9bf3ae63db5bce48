/*
 * Builds and copies a named frequency range whose name lives in a fixed array. Each path that
 * writes the name also sets the last cell to NUL, so readers need no length.
 */
#include "serverLib/Orvex/libsrc/RfRange.h"

#include <algorithm>

namespace orvex {

RfRange::RfRange() : low(0), high(0), name{} {}

RfRange::RfRange(int64_t low, int64_t high, const wchar_t* name) : low(low), high(high), name{}
{
    setName(name);
}

RfRange::RfRange(const RfRange& other) : low(other.low), high(other.high), name{}
{
    std::copy(other.name, other.name + kNameLength, name);
    name[kNameLength - 1] = L'\0';
}

RfRange& RfRange::operator=(const RfRange& other)
{
    low = other.low;
    high = other.high;
    std::copy(other.name, other.name + kNameLength, name);
    name[kNameLength - 1] = L'\0';
    return *this;
}

void RfRange::setName(const wchar_t* text)
{
    std::fill(name, name + kNameLength, L'\0');
    if (text == nullptr) return;
    // A 40-character text fills all 32 cells here; the next line then turns the last into NUL,
    // leaving 31.
    for (int i = 0; i < kNameLength && text[i] != L'\0'; ++i) name[i] = text[i];
    name[kNameLength - 1] = L'\0';
}

} // namespace orvex
