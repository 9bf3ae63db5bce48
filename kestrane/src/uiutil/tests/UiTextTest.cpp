// Text and path helpers of the windows.

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/UiText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Covers the edges of the word loop: no text, blanks only, blanks at both ends and a single word
// without any.
TEST(UiTextTest, NormalizeSpacesJoinsWordsWithSingleBlanks) {
    EXPECT_EQ(NormalizeSpaces(L""), L"");
    EXPECT_EQ(NormalizeSpaces(L"   "), L"");
    EXPECT_EQ(NormalizeSpaces(L"  Wi-Fi   AP  6 "), L"Wi-Fi AP 6");
    EXPECT_EQ(NormalizeSpaces(L"one"), L"one");
}

TEST(UiTextTest, RightAlignedNumbersPadWithAtMostTenBlanks) {
    EXPECT_EQ(FormatIntRightAligned(42, 6), L"    42");
    // A number longer than the width is returned whole, never cut.
    EXPECT_EQ(FormatIntRightAligned(1234567, 6), L"1234567");
    // 18 blanks would be needed; the limit leaves 10, so the result is shorter than the width
    // asked for.
    EXPECT_EQ(FormatIntRightAligned(42, 20), std::wstring(10, L' ') + L"42");
    // Width 0 turns padding off.
    EXPECT_EQ(FormatIntRightAligned(-5, 0), L"-5");
}

TEST(UiTextTest, RoundingToAMultipleRoundsHalvesDownAndMovesNegativesTowardZero) {
    struct Case {
        std::int64_t value, step, expected;
    };
    for (const Case& c : {Case{15, 10, 10}, Case{16, 10, 20}, Case{-7, 5, -5}, Case{20, 10, 20}, Case{14, 10, 10},
                          Case{2'437'000'123, 1'000'000, 2'437'000'000}}) {
        EXPECT_EQ(RoundToNearestMultiple(c.value, c.step), c.expected) << c.value << " by " << c.step;
    }
}

// Just two spellings of the suffix are tried, so a file with a mixed-case extension is not
// recognised.
TEST(UiTextTest, SuffixMatchesAsGivenOrUpperCasedOnALongerText) {
    EXPECT_TRUE(HasSuffixNoCase(L"capture.jrf", L".jrf"));
    EXPECT_TRUE(HasSuffixNoCase(L"CAPTURE.JRF", L".jrf"));
    EXPECT_FALSE(HasSuffixNoCase(L"capture.Jrf", L".jrf")) << "the text itself is not case-folded";
    // A name consisting of the extension alone does not count as a file of that type.
    EXPECT_FALSE(HasSuffixNoCase(L".jrf", L".jrf")) << "as long as the suffix";
}

TEST(UiTextTest, PathPartsSplitAtTheLastSlash) {
    EXPECT_EQ(GetFolderPart(L"/home/u/captures/a.jrf"), L"/home/u/captures");
    EXPECT_EQ(GetFolderPart(L"a.jrf"), L"");
    // The root folder is not reported: a file directly under it gives the same empty result as a
    // bare name.
    EXPECT_EQ(GetFolderPart(L"/a.jrf"), L"") << "a slash in first place";
    // Only the text after the last dot is cut, so dots inside a name survive.
    EXPECT_EQ(GetFileNamePart(L"/home/u/a.b.jrf", false), L"a.b");
    EXPECT_EQ(GetFileNamePart(L"/home/u/a.b.jrf", true), L"a.b.jrf");
    EXPECT_EQ(GetFileNamePart(L"/home/u/.hidden", false), L".hidden") << "a leading dot is no extension";
    EXPECT_EQ(GetFileNamePart(L"plain.txt", false), L"plain");
    EXPECT_EQ(GetFileNamePart(L"plain.txt", true), L"plain.txt");
}

// Uses a real file for the permission check and the test environment's recorded message boxes for
// the name check.
TEST(UiTextTest, ReadOnlyFilesAndForbiddenNameCharacters) {
    ConsoleEnvironment env;
    const std::filesystem::path file = env.root() / "r.txt";
    std::ofstream(file) << "x";
    EXPECT_FALSE(IsFileReadOnly(common::TextCodec::fromUtf8(file.string())));
    // Replaces the whole permission set, which takes every write bit away.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_TRUE(IsFileReadOnly(common::TextCodec::fromUtf8(file.string())));
    // A missing file is not read-only, so a caller cannot tell it from a writable one by this
    // result.
    EXPECT_FALSE(IsFileReadOnly(L"/no/such/file"));

    EXPECT_TRUE(ValidateFileName(L"morning capture.jrf"));
    // An accepted name must not disturb the user.
    EXPECT_TRUE(env.messages.boxes.empty());
    EXPECT_FALSE(ValidateFileName(L"a:b?.jrf"));
    // One box for the whole name; the assertion also guards the access to the first entry below.
    ASSERT_EQ(env.messages.boxes.size(), 1u);
    EXPECT_EQ(env.messages.boxes[0].text, LoadResString(res::kIdsInvalidFileName));
}

} // namespace
