#pragma once

#include <memory>
#include <string>

namespace platform {
class ResourceModule;
}

// Finds the console's language module for the property page: this library's own folder and the
// page's name pattern "Kestrane%s.so", tried in the locale selector's order.
class LantroveLanguage {
public:
    // "<folder of this library>/Kestrane%s.so".
    static std::wstring pattern();
    // The first candidate that loads; null when none does.
    static std::unique_ptr<platform::ResourceModule> load(const std::wstring& pattern = LantroveLanguage::pattern());
};
