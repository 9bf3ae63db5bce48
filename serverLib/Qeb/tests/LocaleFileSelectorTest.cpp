/*
 * Pins the order in which localised file names are tried and how a name pattern is filled. The
 * fixture sets the user's language through LC_ALL and the system's through a temporary locale
 * file, both before a selector is built. The selector then offers six candidates: the user's
 * locale and its language's main locale, the same pair for the system, a neutral entry and a
 * fallback. The remaining checks cover copying, buffer sizes and result codes.
 */
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"

#include "platform/locale/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class LocaleFileSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid keeps test programs that run side by side off each other's file.
        file_ = std::filesystem::temp_directory_path() / ("kestrane-sysloc-" + std::to_string(getpid()));
        // Cleared so that the languages come only from what setLanguages provides.
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
    }
    void TearDown() override { std::filesystem::remove(file_); }
    void setLanguages(const char* user, const char* system) {
        setenv("LC_ALL", user, 1);
        // The temporary stream closes here, so the line is on disk before the path is handed over.
        std::ofstream(file_) << "LANG=" << system << "\n";
        platform::Locale::setSystemLocaleFile(file_.string());
    }
    // Gives an empty string unless the code is 1, so a buffer left by a failed call is never taken
    // for a name. The raw code goes out through result when asked for.
    static std::wstring name(const LocaleFileSelector& s, int i, bool iso, const wchar_t* pattern, int* result = nullptr) {
        wchar_t out[260] = L"untouched";
        const int r = s.GetLocaleFilePath(i, iso, pattern, out, 260);
        if (result) *result = r;
        return r == 1 ? out : L"";
    }
    std::filesystem::path file_;
};

} // namespace

TEST_F(LocaleFileSelectorTest, GermanUserAndSystemGiveGermanFourTimesThenNeutralThenEnglish) {
    setLanguages("de_DE.UTF-8", "de_DE.UTF-8");
    LocaleFileSelector s;
    ASSERT_EQ(s.candidateCount(), 6);
    // 1031 is German (Germany), already the main locale of its language, so both pairs collapse
    // into four equal entries; duplicates are kept. 0x0800 is the neutral entry, spelled LOC in
    // names, and 1033 is US English.
    const std::uint32_t expected[] = {1031, 1031, 1031, 1031, 0x0800, 1033};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.candidate(i), expected[i]) << i;
    const std::wstring names[] = {L"KestraneDEU.so", L"KestraneDEU.so", L"KestraneDEU.so",
                                  L"KestraneDEU.so", L"KestraneLOC.so", L"KestraneENU.so"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(name(s, i, false, L"Kestrane%s.so"), names[i]) << i;
    // Starts at a value the test does not expect back, so the 0 must come from the call.
    int r = -5;
    name(s, 6, false, L"Kestrane%s.so", &r);
    EXPECT_EQ(r, 0);
}

TEST_F(LocaleFileSelectorTest, IsoNamesFillTwoArguments) {
    setLanguages("fr_CA", "en_GB");
    LocaleFileSelector s;
    EXPECT_EQ(name(s, 0, true, L"description.7.%s.%s.xml"), L"description.7.fr.CA.xml");
    // Canadian French is followed by the main French locale, fr.FR, before the system's language
    // gets its turn.
    EXPECT_EQ(name(s, 1, true, L"description.7.%s.%s.xml"), L"description.7.fr.FR.xml");
    // %ls is filled just as %s is.
    EXPECT_EQ(name(s, 2, true, L"description.7.%ls.%ls.xml"), L"description.7.en.GB.xml");
    EXPECT_EQ(name(s, 4, true, L"description.7.%s.%s.xml"), L"description.7.LOC.LOC.xml");
    EXPECT_EQ(name(s, 5, true, L"description.7.%s.%s.xml"), L"description.7.en.US.xml");
}

TEST_F(LocaleFileSelectorTest, FallbackIsReplacedAndCopiesAreWhole) {
    setLanguages("ja_JP", "ja_JP");
    LocaleFileSelector s;
    // 1036 is French (France). It takes the place of US English in the last slot, so the count
    // stays at six.
    s.SetFallbackLocale(1036);
    EXPECT_EQ(s.candidateCount(), 6);
    EXPECT_EQ(s.candidate(5), 1036u);
    LocaleFileSelector copy(s);
    LocaleFileSelector assigned;
    assigned = s;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(copy.candidate(i), s.candidate(i));
        EXPECT_EQ(assigned.candidate(i), s.candidate(i));
    }
    EXPECT_EQ(name(copy, 5, false, L"Kestrane%s.so"), L"KestraneFRA.so");
}

TEST_F(LocaleFileSelectorTest, ResultCodes) {
    setLanguages("en_US", "en_US");
    LocaleFileSelector s;
    wchar_t small[5];
    // Code 2 means the name did not fit; the buffer still ends in a terminator at its last
    // element.
    EXPECT_EQ(s.GetLocaleFilePath(0, false, L"Kestrane%s.so", small, 5), 2);
    EXPECT_EQ(small[4], L'\0');
    wchar_t exact[15];
    // "KestraneENU.so" has 14 characters, so 15 with the terminator is the smallest size that
    // fits, and 14 gives code 2.
    EXPECT_EQ(s.GetLocaleFilePath(0, false, L"Kestrane%s.so", exact, 15), 1);
    EXPECT_EQ(std::wstring(exact), L"KestraneENU.so");
    EXPECT_EQ(s.GetLocaleFilePath(0, false, L"Kestrane%s.so", exact, 14), 2);
    EXPECT_EQ(s.GetLocaleFilePath(9, false, nullptr, nullptr, 0), 0); // index is checked first
    EXPECT_EQ(s.GetLocaleFilePath(-1, false, L"x%s", exact, 15), 0);
    // With a valid index, a null pattern, a null buffer or a size of 0 each give -1.
    EXPECT_EQ(s.GetLocaleFilePath(0, false, nullptr, exact, 15), -1);
    EXPECT_EQ(s.GetLocaleFilePath(0, false, L"x%s", nullptr, 15), -1);
    EXPECT_EQ(s.GetLocaleFilePath(0, false, L"x%s", exact, 0), -1);
    // A percent sign in a folder name stays literal.
    EXPECT_EQ(name(s, 0, false, L"/opt/100%d/liborvex%s.so"), L"/opt/100%d/liborvexENU.so");
}
