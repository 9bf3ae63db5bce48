#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Windows locale ids as the language-module selection knows them, mapped from this system's
// locale settings (LC_ALL, LC_MESSAGES, LANG).
class Locale {
public:
    static constexpr std::uint32_t kEnglishUs = 0x0409;
    static constexpr std::uint32_t kSystemDefault = 0x0800;
    static constexpr std::uint32_t kUserDefault = 0x0400;

    // The user's interface language: the first set of LC_ALL, LC_MESSAGES and LANG.
    // "C", "POSIX" and unknown names count as US English.
    static std::uint32_t userUiLanguage();
    // The system's interface language, from the system locale file; the user's when there is none.
    static std::uint32_t systemUiLanguage();
    // The id of a locale name such as "de_DE.UTF-8", "de" or "C"; 0 when unknown.
    static std::uint32_t fromName(std::string_view name);
    // Fills in defaults: a neutral sub-language becomes the language's default one; the
    // user and system default ids become the user's and the system's languages.
    static std::uint32_t convertDefaultLocale(std::uint32_t id);
    // Three-letter language abbreviation ("ENU"), ISO 639 language ("en") and ISO 3166 country
    // ("US"); empty for an id not in the table.
    static std::string abbreviation(std::uint32_t id);
    static std::string isoLanguage(std::uint32_t id);
    static std::string isoCountry(std::uint32_t id);

    // Where systemUiLanguage() reads; tests point it elsewhere.
    static void setSystemLocaleFile(const std::string& path);
};

} // namespace platform
