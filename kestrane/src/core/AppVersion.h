#pragma once

#include <cstdint>
#include <string>

// The program's version: 4.1.11.0, as the version words of the program file hold it.
namespace version {
constexpr std::uint32_t kMajor = 4;
constexpr std::uint32_t kMinor = 1;
constexpr std::uint32_t kBuild = 11;
constexpr std::uint32_t kRevision = 0;
// major << 16 | minor, and build << 16 | revision.
constexpr std::uint32_t kMostSignificant = kMajor << 16 | kMinor;
constexpr std::uint32_t kLeastSignificant = kBuild << 16 | kRevision;
} // namespace version

// The version text the console shows and logs: string 695 with major, minor and build.
std::wstring GetAppVersionString();
