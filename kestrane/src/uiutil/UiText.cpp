/*
 * Stateless helpers that tidy text and numbers for display, take '/' paths apart and check file
 * names and files. The text, number and path functions return new values and leave their arguments
 * as they were. IsFileReadOnly asks the file system, while ValidateFileName reads string resources
 * and opens a message box when it refuses a name.
 */
#include "kestrane/src/uiutil/UiText.h"

#include "common/TextCodec.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <cwctype>

#include <sys/stat.h>

std::wstring NormalizeSpaces(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Only the blank character separates words; tabs and line breaks are copied as part of a
        // word.
        const std::size_t start = text.find_first_not_of(L' ', pos);
        if (start == std::wstring::npos) break;
        std::size_t end = text.find(L' ', start);
        if (end == std::wstring::npos) end = text.size();
        if (!result.empty()) result += L' ';
        result.append(text, start, end - start);
        pos = end;
    }
    return result;
}

std::wstring FormatIntRightAligned(int value, int width) {
    const std::wstring number = std::to_wstring(value);
    if (width == 0) return number;
    // Both sides are made signed first, since an unsigned difference would wrap for a number
    // longer than width.
    const long pad = static_cast<long>(width) - static_cast<long>(number.size());
    if (pad <= 0) return number;
    return std::wstring(static_cast<std::size_t>(pad > 10 ? 10 : pad), L' ') + number;
}

std::int64_t RoundToNearestMultiple(std::int64_t value, std::int64_t step) {
    if (step == 0) return value;
    // The remainder takes the sign of value: -7 by 5 leaves -2, which is not above 2, so the
    // result is -7 + 2 = -5.
    const std::int64_t r = value % step;
    if (r == 0) return value;
    if (r > step / 2) return value + step - r;
    return value - r;
}

bool HasSuffixNoCase(const std::wstring& text, const std::wstring& suffix) {
    // Also keeps the subtraction below from wrapping when the suffix is the longer one.
    if (suffix.size() >= text.size()) return false;
    const std::wstring tail = text.substr(text.size() - suffix.size());
    if (tail == suffix) return true;
    std::wstring upper = suffix;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    return tail == upper;
}

std::wstring GetFolderPart(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0) return {};
    return path.substr(0, slash);
}

std::wstring GetFileNamePart(const std::wstring& path, bool keepExtension) {
    const std::size_t slash = path.rfind(L'/');
    std::wstring name = (slash == std::wstring::npos || slash == 0) ? path : path.substr(slash + 1);
    if (!keepExtension) {
        // Only the last extension goes: "a.b.jrf" becomes "a.b".
        const std::size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot != 0) name.resize(dot);
    }
    return name;
}

bool IsFileReadOnly(const std::wstring& path) {
    struct stat info{};
    if (::stat(common::TextCodec::toUtf8(path).c_str(), &info) != 0) return false;
    // Judged by the mode bits of owner, group and others, not by the rights of the current user.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ValidateFileName(const std::wstring& name) {
    const std::wstring forbidden = LoadResString(res::kIdsForbiddenNameChars);
    if (!forbidden.empty() && name.find_first_of(forbidden) != std::wstring::npos) {
        ShowMessageBox(LoadResString(res::kIdsInvalidFileName), LoadResString(res::kIdsAppTitle), BUserMessages::kOk);
        return false;
    }
    return true;
}
