/*
 * Builds the path pattern of a language module in this library's own folder and loads the first
 * module that the locale selector's candidates lead to. The folder comes from asking the dynamic
 * linker which object holds this code, so the working directory plays no part when that path is
 * absolute. load takes the pattern as its default argument and passes ownership to the caller.
 */
#include "lantrove/LantroveLanguage.h"

#include "common/TextCodec.h"
#include "platform/resources/ResourceModule.h"
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"

#include <dlfcn.h>

#include <vector>

namespace {
// The page's own name pattern of the language module.
constexpr wchar_t kModulePattern[] = L"Kestrane%s.so";
// Room for a whole path of this platform.
constexpr std::size_t kPathChars = 4096;
} // namespace

std::wstring LantroveLanguage::pattern()
{
    Dl_info info{};
    std::wstring folder;
    if (dladdr(reinterpret_cast<void*>(&LantroveLanguage::pattern), &info) != 0 && info.dli_fname) {
        const std::string self = info.dli_fname;
        const std::size_t slash = self.find_last_of('/');
        if (slash != std::string::npos)
            folder = common::TextCodec::fromUtf8(self.substr(0, slash + 1));
    }
    return folder + kModulePattern;
}

std::unique_ptr<platform::ResourceModule> LantroveLanguage::load(const std::wstring& pattern)
{
    LocaleFileSelector selector;
    std::vector<wchar_t> path(kPathChars);
    for (int index = 0;; ++index) {
        const int result = selector.GetLocaleFilePath(index, false, pattern.c_str(), path.data(), path.size());
        if (result <= 0)
            return nullptr;
        if (result != 1)
            continue; // the name did not fit
        // A candidate that does not load is passed over as well, and the next index is tried.
        if (auto module = platform::ResourceModule::load(common::TextCodec::toUtf8(path.data())))
            return module;
    }
}
