#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The one place where wide strings meet bytes: UTF-16LE on wires and in files, UTF-8 for paths
// and for the logging library. wchar_t holds a full code point here (4 bytes).
class TextCodec {
public:
    // UTF-16LE bytes, no terminator. Code points that are not valid Unicode become U+FFFD.
    static std::string toUtf16le(std::wstring_view text);
    // Decodes UTF-16LE bytes; an odd trailing byte is ignored, unpaired surrogates become U+FFFD.
    static std::wstring fromUtf16le(const void* data, std::size_t bytes);
    static std::string toUtf8(std::wstring_view text);
    // Malformed sequences become U+FFFD, one per bad byte.
    static std::wstring fromUtf8(std::string_view text);
};

} // namespace common
