/*
 * Tries the language module candidates in the order the selector numbers them and hands the first
 * one that loads to the caller, who then owns it. When the list runs out, the failure is traced,
 * shown in a box and answered with null.
 */
#include "kestrane/src/core/BLanguageModule.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "platform/resources/ResourceModule.h"
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"

#include <vector>

namespace {
// Room for a whole path of this platform.
constexpr std::size_t kPathChars = 4096;
} // namespace

std::wstring BLanguageModule::DefaultPattern() {
    return getExeFolder() + L"Kestrane%s.so";
}

std::unique_ptr<platform::ResourceModule> BLanguageModule::Load(const std::wstring& pattern) {
    LocaleFileSelector selector;
    std::vector<wchar_t> path(kPathChars);
    for (int index = 0;; ++index) {
        // A result of 0 or less ends the list, 1 means path holds a usable name, and anything else
        // skips just this index.
        const int result = selector.GetLocaleFilePath(index, false, pattern.c_str(), path.data(), path.size());
        if (result <= 0) {
            break;
        }
        if (result != 1) {
            continue; // the name did not fit
        }
        BTraceLog(1, trace::kStartup).Printf(L"Attempting locale resource: %ls\n", path.data());
        if (auto module = platform::ResourceModule::load(common::TextCodec::toUtf8(path.data()))) {
            BTraceLog(1, trace::kStartup).Printf(L"Loaded locale resource: %ls\n", path.data());
            return module;
        }
    }
    BTraceLog(1, trace::kStartup).Printf(L"NO locale-specific resource found for main application.\n");
    // Both ids are answered by ProgramString, so the box has its text although no module could be
    // loaded.
    ShowMessageBox(LoadResString(res::kIdsNoLanguageModule), LoadResString(res::kIdsNoLanguageModuleCaption),
                   BUserMessages::kIconError);
    return nullptr;
}
