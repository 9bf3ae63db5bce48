#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace platform {
class ResourceModule;
}

// The language module the console runs with. Start-up sets it once the module is loaded and
// clears it at exit; it is read from any thread but set only while no other thread runs.
void SetResourceModule(const platform::ResourceModule* module);
const platform::ResourceModule* GetResourceModule();

// The text of a string resource: the four texts the program holds itself, else the language
// module's; empty when there is none.
std::wstring LoadResString(std::uint32_t id);

// The resource text used as a printf-style format (glibc wide conventions: %ls for a wide
// string). An absent resource formats as empty.
std::wstring FormatResourceString(std::uint32_t id, ...);
std::wstring VFormatResourceString(std::uint32_t id, std::va_list args);

// printf-style formatting into a wide string of any length, numbers in the C conventions.
std::wstring FormatWide(const wchar_t* format, ...);
std::wstring VFormatWide(const wchar_t* format, std::va_list args);
