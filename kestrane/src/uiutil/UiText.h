#pragma once

#include <cstdint>
#include <string>

// Small text and path helpers of the console's windows. Paths use '/'.

// Blanks at the ends and repeated blanks inside disappear; an empty text stays empty.
std::wstring NormalizeSpaces(const std::wstring& text);
// "%d", preceded (when width is not 0) by width minus its length blanks, at most 10.
std::wstring FormatIntRightAligned(int value, int width);
// The nearest multiple of step; an exact half rounds down and negative values move toward zero.
std::int64_t RoundToNearestMultiple(std::int64_t value, std::int64_t step);
// The text ends with the suffix as given or upper-cased, and is longer than it.
bool HasSuffixNoCase(const std::wstring& text, const std::wstring& suffix);
// The text before the last '/'; empty when there is none or it is the first character.
std::wstring GetFolderPart(const std::wstring& path);
// The text after the last '/' (the whole path when the last '/' is missing or first); unless
// keepExtension, cut before its last '.' when that dot is not its first character.
std::wstring GetFileNamePart(const std::wstring& path, bool keepExtension);
// A file of that name exists and nobody may write it.
bool IsFileReadOnly(const std::wstring& path);
// False, after telling the user (string 700), when the name holds a character of string 455.
bool ValidateFileName(const std::wstring& name);
