#pragma once

#include <memory>
#include <string>

namespace platform {
class ResourceModule;
}

// Finds the console's language module: "Kestrane" + the language's three letters + ".so" beside
// the program, for the user's language, then the system's, the neutral one and US English.
class BLanguageModule {
public:
    // "<program folder>/Kestrane%s.so".
    static std::wstring DefaultPattern();
    // The first candidate that loads, each attempt traced; null (after the program's own
    // "no language file" box) when none does.
    static std::unique_ptr<platform::ResourceModule> Load(const std::wstring& pattern = DefaultPattern());
};
