#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The shape of an XML text, read in one pass over its bytes before a parser sees it: how long it is,
// how deep its elements nest and how many attributes one carries. Parsers spend time by the square
// of the last two, so files from elsewhere are measured first.
class XmlShape {
public:
    struct Limits {
        std::uintmax_t bytes;
        int depth;
        int attributes;
    };
    // False when the text passes a limit. A text that is not well formed may pass: the parser says so.
    static bool Within(std::string_view text, const Limits& limits);
    // The same for a file; false also when it cannot be read.
    static bool FileWithin(const std::string& path, const Limits& limits);
};
