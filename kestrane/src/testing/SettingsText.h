#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// Small edits of settings files and checks of texts in tests.
namespace testing_text {

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Sets the text of every element of that name in the file.
inline void setElementText(const std::filesystem::path& file, const std::string& key, const std::string& value) {
    std::string text = readFile(file);
    const std::string open = "<" + key + ">";
    const std::string close = "</" + key + ">";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t end = text.find(close, at);
        if (end == std::string::npos) break;
        text.replace(at + open.size(), end - at - open.size(), value);
    }
    writeFile(file, text);
}

// Removes every element of that name from the file.
inline void removeElement(const std::filesystem::path& file, const std::string& key) {
    std::string text = readFile(file);
    const std::string open = "<" + key + ">";
    const std::string close = "</" + key + ">";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open)) {
        const std::size_t end = text.find(close, at);
        if (end == std::string::npos) break;
        text.erase(at, end + close.size() - at);
    }
    writeFile(file, text);
}

inline bool isHexDigits(const std::wstring& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!((text[i] >= L'0' && text[i] <= L'9') || (text[i] >= L'a' && text[i] <= L'f'))) return false;
    }
    return true;
}

// A trace entry made of a time, a date, the tick in brackets and the message, at `at` (the
// position of the message): " (xxxxxxxx): " stands right before it, and the time before that.
inline bool hasEntryPrefix(const std::wstring& text, std::size_t at) {
    return at >= 13 + 3 && text.compare(at - 13, 2, L" (") == 0 && isHexDigits(text, at - 11, 8) &&
           text.compare(at - 3, 3, L"): ") == 0 && text[at - 14] != L'\n';
}

} // namespace testing_text
