// The sensor error dialog's table of codes.

#include "kestrane/src/dialogs/SensorErrorTexts.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

namespace {

TEST(SensorErrorTextsTest, EachCodeHasItsTitleAndText) {
    ConsoleEnvironment env;
    struct Case {
        int code, flag;
        std::uint32_t title, text;
    };
    // Columns are code, flag, title id and text id. The flag decides for code 1: with 1 it gives
    // 3008 and 3013, with 0 it gives 3009 and 3015. Codes 0, -1 and 42 get the pair 3008 and 3023,
    // which 8, 32 and 99 share.
    const Case cases[] = {
        {22, 1, 3024, 3027}, {99, 1, 3008, 3023}, {20, 0, 3024, 3025}, {26, 0, 3024, 3031},
        {27, 0, 3032, 3033}, {31, 0, 3032, 3037}, {37, 0, 3032, 860}, {7, 0, 3008, 3014},
        {8, 0, 3008, 3023}, {32, 0, 3008, 3023}, {33, 0, 3008, 3023}, {34, 0, 3008, 3023}, {36, 0, 3008, 3023},
        {13, 0, 3010, 3018}, {15, 0, 3010, 3019}, {19, 0, 3008, 859}, {38, 0, 3011, 3020}, {39, 0, 3011, 3021},
        {40, 0, 3011, 3022}, {41, 0, 3011, 3022}, {0, 0, 3008, 3023}, {-1, 0, 3008, 3023}, {42, 0, 3008, 3023},
        {1, 1, 3008, 3013}, {1, 0, 3009, 3015}, {18, 1, 3008, 3013}, {9, 0, 3009, 3015}, {14, 0, 3009, 3015},
    };
    for (const Case& c : cases) {
        const SensorErrorTexts texts = SensorErrorTexts::For(c.code, c.flag, L"");
        EXPECT_FALSE(texts.UsesAntennaTemplate()) << c.code;
        EXPECT_EQ(texts.TitleId(), c.title) << c.code;
        EXPECT_EQ(texts.TextId(), c.text) << c.code;
        EXPECT_EQ(texts.Title(), LoadResString(c.title)) << c.code;
        EXPECT_EQ(texts.Text(), LoadResString(c.text)) << c.code;
        // The comparison above would also hold if both sides were empty, so this is the check that
        // catches an id whose string can't be loaded.
        EXPECT_FALSE(texts.Text().empty()) << c.code;
    }
}

TEST(SensorErrorTextsTest, StartFailuresCarryTheLibrarysTextAndCode35KeepsItsOwnDialog) {
    ConsoleEnvironment env;
    const SensorErrorTexts five = SensorErrorTexts::For(5, 1, L"the card did not answer.");
    EXPECT_EQ(five.TitleId(), 3010u);
    // Only the passed-in part is looked for, so the wording around it in the resource can change
    // without breaking the test.
    EXPECT_NE(five.Text().find(L"the card did not answer."), std::wstring::npos);
    const SensorErrorTexts six = SensorErrorTexts::For(6, 0, L"bad record");
    EXPECT_NE(six.Text().find(L"bad record"), std::wstring::npos);
    // A text with a conversion in it is not read as a format.
    EXPECT_NE(SensorErrorTexts::For(5, 1, L"100%s").Text().find(L"100%s"), std::wstring::npos);

    const SensorErrorTexts antenna = SensorErrorTexts::For(35, 1, L"");
    EXPECT_TRUE(antenna.UsesAntennaTemplate());
    // The text is filled in for code 35 as well, although that code asks for its own dialog
    // template.
    EXPECT_EQ(antenna.Text(), LoadResString(res::kIdsErrDisconnectedText));
}

} // namespace
