/*
 * Keeps one locale-specific resource module loaded and reads strings out of it. Loading expands a
 * path pattern into candidate files, in the order the locale selector gives them, and stops at the
 * first that opens; lookups then go to that module until it is unloaded or replaced. The module,
 * the shared text buffer and the pattern override are statics without a lock, so loading,
 * unloading and lookups must not overlap.
 */
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "platform/resources/ResourceModule.h"
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr int kTextBufferLength = 512;
constexpr int kPathLength = 260;

std::unique_ptr<platform::ResourceModule> languageModule;
wchar_t textBuffer[kTextBufferLength];
std::wstring patternOverride;

// The library's own file with its extension replaced: ".../liborvex.so" -> ".../liborvex%s.so".
std::wstring defaultPattern()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadOrvexResourceLibrary), &info) == 0 || info.dli_fname == nullptr)
        return L"liborvex%s.so";
    std::wstring path = common::TextCodec::fromUtf8(info.dli_fname);
    const size_t slash = path.find_last_of(L'/');
    const size_t dot = path.find_last_of(L'.');
    // A dot counts only after the last slash: "/opt/a.b/liborvex.so" loses ".so", while
    // "/opt/a.b/liborvex" stays whole.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.erase(dot);
    return path + L"%s.so";
}

} // namespace

bool loadOrvexResourceLibrary()
{
    LogHandle log("bv.orvex");
    // The old module goes before the search starts, so a failed load leaves none and lookups then
    // give empty strings.
    if (languageModule) languageModule.reset();
    const std::wstring pattern = patternOverride.empty() ? defaultPattern() : patternOverride;
    LocaleFileSelector selector;
    for (int i = 0;; ++i) {
        wchar_t path[kPathLength] = {};
        if (selector.GetLocaleFilePath(i, false, pattern.c_str(), path, kPathLength) < 1) break;
        languageModule = platform::ResourceModule::load(common::TextCodec::toUtf8(path));
        if (languageModule) {
            logInfo(log, L"Loaded %ls.", path);
            return true;
        }
    }
    logError(log, L"Failure loading Orvex resource extension dll.");
    return false;
}

void unloadOrvexResourceLibrary() { languageModule.reset(); }

bool isOrvexResourceLibraryLoaded() { return languageModule != nullptr; }

wchar_t* loadResourceText(int id)
{
    loadResourceTextInto(id, textBuffer, kTextBufferLength);
    return textBuffer;
}

int loadResourceTextInto(int id, wchar_t* buffer, int size)
{
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = L'\0';
    if (!languageModule || id < 0) return 0;
    const std::optional<std::wstring> text = languageModule->string(static_cast<uint32_t>(id));
    if (!text) return 0;
    // One slot is kept for the terminator: a buffer of 512 takes at most 511 characters, and
    // longer text is cut.
    const int length = std::min(static_cast<int>(text->size()), size - 1);
    std::copy(text->begin(), text->begin() + length, buffer);
    buffer[length] = L'\0';
    return length;
}

void setOrvexResourcePattern(const wchar_t* pattern) { patternOverride = pattern != nullptr ? pattern : L""; }
