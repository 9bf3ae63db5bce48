#pragma once

#include <string>
#include <string_view>

// Follows a shortcut file: true, with target set to the file it names, when the shortcut reads and
// its target can be opened for reading. A target that cannot be opened is reported to the user
// (string 1050) and target is left as it was; a file that is no shortcut changes nothing.
bool ResolveShortcut(const std::wstring& path, std::wstring& target);

// Whether a text equals a narrow text (in the system's narrow encoding, UTF-8 here) exactly.
bool EqualsAnsiText(std::wstring_view text, std::string_view ansi);
