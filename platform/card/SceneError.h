#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A scene file that cannot be used: the message names the file and, when known, the line.
class SceneError : public std::runtime_error {
public:
    SceneError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what),
          file_(file), line_(line) {}
    const std::string& file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

}  // namespace platform
