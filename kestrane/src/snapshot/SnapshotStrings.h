#pragma once

#include <cstdint>

// String resources of the snapshot-buffer capture dialogs (texts in kestrane/res).
namespace snapshot::ids {

constexpr std::uint32_t kDone = 690;
constexpr std::uint32_t kStreamEnded = 711;
constexpr std::uint32_t kCancelled = 712;
constexpr std::uint32_t kNoSpace = 713;
constexpr std::uint32_t kFileFailed = 801;
constexpr std::uint32_t kFolderFailed = 802;
constexpr std::uint32_t kProgress = 57610;
constexpr std::uint32_t kCaption = 35080;
constexpr std::uint32_t kModeLabel = 35081;
constexpr std::uint32_t kModeNone = 35082; // 35082..35084: no trigger, level, classifier
constexpr std::uint32_t kFieldLabels = 35085; // 35085..35092: the fields in the model's order
constexpr std::uint32_t kFolderLabel = 35093;
constexpr std::uint32_t kBrowse = 35094;
constexpr std::uint32_t kNote = 35095;
constexpr std::uint32_t kInterferersButton = 35096;
constexpr std::uint32_t kInterferersCaption = 35097;
constexpr std::uint32_t kInterferersText = 35098;
constexpr std::uint32_t kMissingField = 35099; // %ls: the empty field's label

} // namespace snapshot::ids
