/*
 * Maps four ids to texts compiled into the program. LoadResString asks here before it looks at the
 * module, so these texts win over a module's text with the same id.
 */
#include "kestrane/src/core/ProgramStrings.h"

#include "kestrane/src/core/ResourceIds.h"

const wchar_t* ProgramString(std::uint32_t id) {
    switch (id) {
    case res::kIdsConsoleVersionLine:
        return L"BV Version : 4.1.11";
    case res::kIdsLibraryVersionLine:
        return L"Orvex Version : 4.1.11";
    case res::kIdsNoLanguageModule:
        return L"The application software could not locate a language file for any of the computer's current "
               L"language and locale settings.\n\nPlease check supported languages and locales, and try using this "
               L"software with a different language and locale (LANG or LC_ALL).";
    case res::kIdsNoLanguageModuleCaption:
        return L"Error";
    default:
        return nullptr;
    }
}
