/*
 * Converts wide strings, one code point per element, to and from UTF-16LE and UTF-8 bytes. Both
 * encoders send each character through sanitize first, and both decoders put U+FFFD in place of
 * what they cannot decode, so bad text changes the output and is not reported as an error. The
 * functions share no state.
 */
#include "TextCodec.h"

#include <cstdint>

namespace common {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// The cast to unsigned turns a negative wchar_t into a huge value, so the single upper test
// rejects it too. Surrogates are rejected because they are not characters by themselves in either
// encoding.
char32_t sanitize(wchar_t c) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    return static_cast<char32_t>(cp);
}

// Splitting by shifts puts the low byte first whatever the byte order of the host.
void putUnit(std::string& out, std::uint16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}
} // namespace

std::string TextCodec::toUtf16le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t wc : text) {
        const char32_t cp = sanitize(wc);
        // Beyond 0xFFFF a character needs a surrogate pair. U+1F600 leaves v = 0xF600; its top ten
        // bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            putUnit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            putUnit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            putUnit(out, static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::wstring TextCodec::fromUtf16le(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t units = bytes / 2;
    std::wstring out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t u = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        // The test on i + 1 keeps the read of the second unit inside the buffer; a high surrogate
        // at the very end falls through to the replacement below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const std::uint16_t lo = static_cast<std::uint16_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        // Only the unpaired unit is replaced and the next one is decoded afresh, so D83D 0041
        // gives U+FFFD and then 'A'.
        out.push_back((u >= 0xD800 && u <= 0xDFFF) ? static_cast<wchar_t>(kReplacement) : static_cast<wchar_t>(u));
    }
    return out;
}

std::string TextCodec::toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const char32_t cp = sanitize(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // For example U+20AC splits into 2, 0x02 and 0x2C and goes out as E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring TextCodec::fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes
        // to 0, below 0x80, and is refused.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2; cp = b & 0x1F; min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3; cp = b & 0x0F; min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4; cp = b & 0x07; min = 0x10000;
        }
        // A length of 0 means a stray continuation byte or a lead byte of F8 and up. The size test
        // comes before the loop, which reads the following bytes.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Moving on by one byte, not by len, lets decoding resume at a valid character inside
            // a broken sequence. A text ending in E2 82 therefore gives two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

} // namespace common
