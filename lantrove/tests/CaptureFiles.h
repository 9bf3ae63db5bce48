#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A private folder for one test's files, removed with the object.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What a capture written for a test says in its header.
struct CaptureSpec {
    std::uint64_t consoleVersion = 0x0004000100020003ull;
    std::int32_t bias = -3600; // s west of UTC; -1: no zone stored
    std::int32_t daylight = 1;
    std::optional<std::string> standardName = "CET";
    std::optional<std::string> daylightName = "CEST";
    std::uint8_t serial[6] = {2, 0, 0, 0x01, 0xE2, 0x40}; // "123456"
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bandsKHz = {{2400000, 2483500}};
    std::uint32_t startTime = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    std::uint32_t endTime = 1'700'003'723;   // 1 h 2 min 3 s later
    std::uint64_t length = 0;                // when above the written length: padded (sparse) to it
};

// Writes the capture with the recorder's own writer.
void writeCapture(const std::filesystem::path& path, const CaptureSpec& spec);
