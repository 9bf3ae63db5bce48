/*
 * Checks how locale names become Windows language ids and how ids become language and country
 * codes. Input arrives as plain arguments, through environment variables or from a small locale
 * file. The environment and the locale file path belong to the whole process and are not put back,
 * so a case that relies on them sets them itself.
 */
#include "platform/locale/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using platform::Locale;

TEST(Locale, NamesMapToIds) {
    struct Case {
        const char* name;
        std::uint32_t id;
    };
    // de_LU is expected to get the same id as plain de, while an unknown language gives 0 and not
    // US English.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407}, {"de_CH.utf8@euro", 0x0807}, {"de", 0x0407}, {"de_LU", 0x0407},
        {"fr_CA", 0x0c0c},       {"es_ES", 0x0c0a},           {"C", 0x0409},  {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},     {"xx_YY", 0},                {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Locale::fromName(c.name), c.id) << c.name;
    }
}

TEST(Locale, UserLanguageFollowsEnvironmentPrecedence) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(Locale::userUiLanguage(), 0x0411u);
    setenv("LC_MESSAGES", "it_IT", 1);
    EXPECT_EQ(Locale::userUiLanguage(), 0x0410u);
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    EXPECT_EQ(Locale::userUiLanguage(), 0x041du);
    setenv("LC_ALL", "klingon", 1);
    EXPECT_EQ(Locale::userUiLanguage(), Locale::kEnglishUs);
}

TEST(Locale, SystemLanguageFromLocaleFile) {
    const auto file = std::filesystem::temp_directory_path() / ("kestrane-locale-" + std::to_string(getpid()));
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the lookup reads it.
    std::ofstream(file) << "# generated\nLANG=\"pl_PL.UTF-8\"\n";
    Locale::setSystemLocaleFile(file.string());
    EXPECT_EQ(Locale::systemUiLanguage(), 0x0415u);
    std::filesystem::remove(file);
    setenv("LC_ALL", "nl_BE", 1);
    EXPECT_EQ(Locale::systemUiLanguage(), 0x0813u);
}

TEST(Locale, ConvertDefaultLocaleFillsInDefaults) {
    setenv("LC_ALL", "de_AT", 1);
    // Without a locale file the system language is the user's, so both default ids end up as
    // de_AT, 0x0c07.
    Locale::setSystemLocaleFile("/nonexistent");
    EXPECT_EQ(Locale::convertDefaultLocale(0x0407), 0x0407u);
    // The language sits in the low ten bits and the sub-language above them: 0x0007 with
    // sub-language 1 is 0x0400 + 0x0007 = 0x0407.
    EXPECT_EQ(Locale::convertDefaultLocale(0x0007), 0x0407u);
    EXPECT_EQ(Locale::convertDefaultLocale(0x000c), 0x040cu);
    EXPECT_EQ(Locale::convertDefaultLocale(0x0004), 0x0404u);
    EXPECT_EQ(Locale::convertDefaultLocale(0x0400), 0x0c07u);
    EXPECT_EQ(Locale::convertDefaultLocale(0x0800), 0x0c07u);
    EXPECT_EQ(Locale::convertDefaultLocale(0x0000), 0x0c07u);
    EXPECT_EQ(Locale::convertDefaultLocale(0x0050), 0x0450u); // unknown language: default sub-language
}

TEST(Locale, NamesOfIds) {
    EXPECT_EQ(Locale::abbreviation(0x0409), "ENU");
    EXPECT_EQ(Locale::abbreviation(0x0407), "DEU");
    EXPECT_EQ(Locale::isoLanguage(0x0c0c), "fr");
    EXPECT_EQ(Locale::isoCountry(0x0c0c), "CA");
    EXPECT_EQ(Locale::abbreviation(0x0800), "");
    EXPECT_EQ(Locale::isoCountry(0x9999), "");
}
