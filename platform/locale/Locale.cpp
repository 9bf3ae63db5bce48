/*
 * Translates between Windows locale ids, POSIX names and ISO codes through one constant table, and
 * finds the user's and the system's language. Names become ids in fromName, which gives 0 for an
 * unknown one; the UI language lookups turn that into US English. The system lookup reads a locale
 * file and falls back to the user's environment. convertDefaultLocale builds on both to replace
 * default ids with concrete ones.
 */
#include "Locale.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace platform {

namespace {

struct Entry {
    std::uint32_t id;        // Windows locale id
    const char* name;        // POSIX language_COUNTRY
    const char* abbreviation;
    const char* language;    // ISO 639
    const char* country;     // ISO 3166
};

// The first entry of a language is its default sub-language.
constexpr std::array<Entry, 42> kTable{{
    {0x0409, "en_US", "ENU", "en", "US"}, {0x0809, "en_GB", "ENG", "en", "GB"}, {0x0c09, "en_AU", "ENA", "en", "AU"},
    {0x1009, "en_CA", "ENC", "en", "CA"}, {0x1409, "en_NZ", "ENZ", "en", "NZ"}, {0x1809, "en_IE", "ENI", "en", "IE"},
    {0x0407, "de_DE", "DEU", "de", "DE"}, {0x0807, "de_CH", "DES", "de", "CH"}, {0x0c07, "de_AT", "DEA", "de", "AT"},
    {0x040c, "fr_FR", "FRA", "fr", "FR"}, {0x080c, "fr_BE", "FRB", "fr", "BE"}, {0x0c0c, "fr_CA", "FRC", "fr", "CA"},
    {0x100c, "fr_CH", "FRS", "fr", "CH"}, {0x0410, "it_IT", "ITA", "it", "IT"}, {0x0810, "it_CH", "ITS", "it", "CH"},
    {0x040a, "es_ES_tradnl", "ESP", "es", "ES"}, {0x0c0a, "es_ES", "ESN", "es", "ES"},
    {0x080a, "es_MX", "ESM", "es", "MX"}, {0x0411, "ja_JP", "JPN", "ja", "JP"}, {0x0412, "ko_KR", "KOR", "ko", "KR"},
    {0x0404, "zh_TW", "CHT", "zh", "TW"}, {0x0804, "zh_CN", "CHS", "zh", "CN"}, {0x0c04, "zh_HK", "ZHH", "zh", "HK"},
    {0x0416, "pt_BR", "PTB", "pt", "BR"}, {0x0816, "pt_PT", "PTG", "pt", "PT"}, {0x0413, "nl_NL", "NLD", "nl", "NL"},
    {0x0813, "nl_BE", "NLB", "nl", "BE"}, {0x041d, "sv_SE", "SVE", "sv", "SE"}, {0x0406, "da_DK", "DAN", "da", "DK"},
    {0x0414, "nb_NO", "NOR", "nb", "NO"}, {0x040b, "fi_FI", "FIN", "fi", "FI"}, {0x0415, "pl_PL", "PLK", "pl", "PL"},
    {0x0405, "cs_CZ", "CSY", "cs", "CZ"}, {0x040e, "hu_HU", "HUN", "hu", "HU"}, {0x0419, "ru_RU", "RUS", "ru", "RU"},
    {0x041f, "tr_TR", "TRK", "tr", "TR"}, {0x0408, "el_GR", "ELL", "el", "GR"}, {0x040d, "he_IL", "HEB", "he", "IL"},
    {0x0401, "ar_SA", "ARA", "ar", "SA"}, {0x041e, "th_TH", "THA", "th", "TH"}, {0x0422, "uk_UA", "UKR", "uk", "UA"},
    {0x0418, "ro_RO", "ROM", "ro", "RO"},
}};

// Matches the full id only; the getters below turn a null result into an empty string.
const Entry* find(std::uint32_t id) {
    for (const auto& e : kTable) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Guards the path below, which can be replaced while another thread reads it.
std::mutex gFileMutex;
std::string gSystemLocaleFile = "/etc/default/locale";

std::uint32_t fromNameOrEnglish(const char* name) {
    const std::uint32_t id = Locale::fromName(name ? name : "");
    return id ? id : Locale::kEnglishUs;
}

} // namespace

// Tries the exact name, then the language alone: "de_LU" is not in the table, so "de" is looked up
// and gives 0x0407. The retry has no underscore, so it can't recurse again.
std::uint32_t Locale::fromName(std::string_view name) {
    // Drop ".codeset" and "@modifier".
    const auto cut = name.find_first_of(".@");
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    if (name == "C" || name == "POSIX") return kEnglishUs;
    if (name.empty()) return 0;
    const auto underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    for (const auto& e : kTable) {
        const std::string_view entry(e.name);
        if (underscore == std::string_view::npos) {
            // Table order decides here: "es" gives 0x040a, the first Spanish entry, while "es_ES"
            // matches in full and gives 0x0c0a.
            if (entry.substr(0, entry.find('_')) == language) return e.id;
        } else if (entry == name) {
            return e.id;
        }
    }
    // A known language in an unknown country falls back to the language's default.
    if (underscore != std::string_view::npos) return fromName(language);
    return 0;
}

std::uint32_t Locale::userUiLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first non-empty variable settles it, even with an unknown name: LC_ALL=xx gives US
        // English and LANG is not consulted.
        if (v && *v) return fromNameOrEnglish(v);
    }
    return kEnglishUs;
}

std::uint32_t Locale::systemUiLanguage() {
    std::string file;
    {
        // The path is copied out so that the lock isn't held during file reading.
        std::lock_guard lock(gFileMutex);
        file = gSystemLocaleFile;
    }
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Only a line starting with exactly this text counts, so comments and LANGUAGE= are passed
        // over; the first match decides.
        if (line.rfind("LANG=", 0) != 0) continue;
        std::string value = line.substr(5);
        // The size check keeps a lone quote from serving as both ends, which would make the length
        // below wrap around.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return fromNameOrEnglish(value.c_str());
    }
    // Reached when the file can't be read or has no LANG line.
    return userUiLanguage();
}

void Locale::setSystemLocaleFile(const std::string& path) {
    std::lock_guard lock(gFileMutex);
    gSystemLocaleFile = path;
}

std::uint32_t Locale::convertDefaultLocale(std::uint32_t id) {
    id &= 0xFFFF; // sort ids do not name a language
    if (id == kSystemDefault) return systemUiLanguage();
    // Zero has to be caught here, as it would also pass the sub-language test below.
    if (id == kUserDefault || id == 0) return userUiLanguage();
    // The low 10 bits are the language and the rest the sub-language. With no sub-language, 0x0007
    // becomes 0x0407, the first German entry.
    if ((id >> 10) == 0) {
        const std::uint32_t primary = id & 0x3FF;
        for (const auto& e : kTable) {
            if ((e.id & 0x3FF) == primary) return e.id;
        }
        // A language not in the table gets sub-language 1: 0x0036 becomes 0x0436.
        return primary | (1u << 10);
    }
    return id;
}

std::string Locale::abbreviation(std::uint32_t id) {
    // An id without a sub-language, such as 0x0009, finds nothing; pass it through
    // convertDefaultLocale first. The same holds for the two ISO getters.
    const Entry* e = find(id);
    return e ? e->abbreviation : "";
}

std::string Locale::isoLanguage(std::uint32_t id) {
    const Entry* e = find(id);
    return e ? e->language : "";
}

std::string Locale::isoCountry(std::uint32_t id) {
    const Entry* e = find(id);
    return e ? e->country : "";
}

} // namespace platform
