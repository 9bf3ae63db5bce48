#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A scene file that cannot be used: the message names the file and, when known, the line.
class SceneError : public std::runtime_error {
public:
    // Text from the file (and its name) is shown with control and non-ASCII bytes escaped, so
    // the message is safe to log and print as it stands.
    SceneError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(printable(file) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                             printable(what)),
          file_(file), line_(line) {}
    static std::string printable(const std::string& text) {
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
    const std::string& file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

}  // namespace platform
