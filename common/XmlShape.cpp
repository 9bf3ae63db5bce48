/*
 * Measures XML text against limits without building a tree. Within jumps from one '<' to the next,
 * steps over comments, CDATA, processing instructions and declarations, and keeps a running depth
 * from start and end tags. FileWithin checks the file's size, loads it and hands the bytes to
 * Within.
 */
#include "common/XmlShape.h"

#include <filesystem>
#include <fstream>
#include <iterator>

bool XmlShape::Within(std::string_view text, const Limits& limits) {
    if (text.size() > limits.bytes) return false;
    const std::size_t n = text.size();
    // An unterminated construct yields n, so the next search finds nothing and the scan ends as
    // passed.
    auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t at = text.find(end, from);
        return at == std::string_view::npos ? n : at + end.size();
    };
    int depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            i = skipPast(i + 2, ">");
        } else if (rest.starts_with("</")) {
            --depth;
            i = skipPast(i + 2, ">");
        } else {
            // A start tag: its attributes are its '=' outside quoted values.
            int attributes = 0;
            // Holds the open quote character, so a '>' or '=' inside a value neither ends the tag
            // nor counts, and the other kind of quote is plain text.
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > limits.attributes) return false;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= n) return true;
            // A self-closing tag leaves the depth alone. With a limit of 2, <a><b/><c> passes and
            // <a><b><c> fails at c. The character at j - 1 exists because j is at least i + 1.
            if (text[j - 1] != '/' && ++depth > limits.depth) return false;
            i = j + 1;
        }
    }
    return true;
}

bool XmlShape::FileWithin(const std::string& path, const Limits& limits) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Testing the size first keeps an oversized file from being read into memory.
    if (ec || size > limits.bytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Within(text, limits);
}
