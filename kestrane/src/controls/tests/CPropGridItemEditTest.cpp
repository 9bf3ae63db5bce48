/*
 * Drives numeric edit rows in a property grid from typed text to stored number, shown text and
 * notification. Text typed into a row's editor is read with its unit, clamped to the row's range
 * and formatted back by the row's kind, after which one note lands in the shared notes list. The
 * tests contrast that confirmed path with Escape, unreadable text and the direct setters, which
 * differ in whether they clamp, refuse or report. The order of the rows and of the table cases
 * matters, because state carries over from one step to the next.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemEdit.h"
#include "kestrane/src/controls/tests/PropGridTestSupport.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"

namespace {

using controls::kPgnValueChanged;

class CPropGridItemEditTest : public controls::test::PropGridFixture {
protected:
    // Rows are added in display order, and the Tab test relies on sweep following wide. centre and
    // wide share kind and number but not range, so 1 GHz fits wide and lies outside centre.
    void SetUp() override {
        PropGridFixture::SetUp();
        centre = Add(std::make_unique<CPropGridItemEdit>(L"Centre", 2, 2.4e9, 2.5e9, 2.437e9));
        wide = Add(std::make_unique<CPropGridItemEdit>(L"Frequency", 2, 0, 6e9, 2.437e9));
        // The arguments after the label are kind, minimum, maximum and number. Kind 3 counts in
        // microseconds, as typing 5 ms stores 5000, so this range runs from 10 us to 10 s.
        sweep = Add(std::make_unique<CPropGridItemEdit>(L"Sweep time", 3, 10, 1e7, 500));
        level = Add(std::make_unique<CPropGridItemEdit>(L"Reference", 4, -120, 20, -20));
        Show();
    }

    CPropGridItemEdit* centre = nullptr;
    CPropGridItemEdit* wide = nullptr;
    CPropGridItemEdit* sweep = nullptr;
    CPropGridItemEdit* level = nullptr;
};

TEST_F(CPropGridItemEditTest, ShowsItsValueAsItsKindFormatsIt) {
    // The formatter and a literal are both compared: the first ties the row to its kind, the
    // second notices if the formatter itself changes.
    EXPECT_EQ(centre->GetValue(), FormatValueByKind(2, 2.437e9));
    EXPECT_EQ(centre->GetValue(), L"2.437 GHz");
    EXPECT_EQ(sweep->GetValue(), FormatValueByKind(3, 500.0));
    EXPECT_EQ(level->GetValue(), L"-20 dBm");
}

TEST_F(CPropGridItemEditTest, TypedValuesAreReadWithUnitsAndClamped) {
    // The cases run in order on the same rows. A bare number takes the unit shown at that moment:
    // sweep starts at 500 us, and 7 means 7 ms because the case before left it at 5 ms.
    const struct {
        CPropGridItemEdit* item;
        const char* typed;
        double number;
    } cases[] = {
        {wide, "2.4g", 2.4e9},
        {centre, "40", 2.5e9}, // 40 GHz: the maximum
        {centre, "2412m", 2.412e9},
        {sweep, "5 ms", 5000},
        {sweep, "7", 7000}, // the value is in ms now
        {level, "-200", -120},
    };
    // notes is not cleared between cases, so its size must grow by exactly one each time. The
    // ASSERT also keeps back() from being called on an empty list.
    std::size_t expected = 0;
    for (const auto& c : cases) {
        CPropGridItemEdit* item = c.item;
        Type(item, c.typed);
        ++expected;
        ASSERT_EQ(notes.size(), expected) << c.typed;
        EXPECT_EQ(notes.back().code, kPgnValueChanged);
        EXPECT_EQ(notes.back().item, item);
        EXPECT_DOUBLE_EQ(item->GetNumber(), c.number) << c.typed;
        EXPECT_EQ(item->GetValue(), FormatValueByKind(item->GetKind(), c.number)) << c.typed;
        EXPECT_EQ(notes.back().value, item->GetValue()); // told after the text was set
    }
    EXPECT_EQ(wide->GetValue(), L"2.400 GHz");
}

// A typed value held back to a limit is not taken silently: the limit is told, with its reason.
TEST_F(CPropGridItemEditTest, AValueHeldBackToALimitIsToldWithItsReason) {
    sweep->SetLimitReason(L"The memory holds no more.");
    // 40 s is 4e7 us, above the maximum of 1e7, and 2 us is below the minimum of 10. level has no
    // reason set, so its note is the limit sentence alone.
    const struct {
        CPropGridItemEdit* item;
        const char* typed;
        std::uint32_t told; // 0: nothing
        bool reason;
    } cases[] = {
        {sweep, "40 s", controls::ids::kLimitedToHighest, true},
        {sweep, "2 us", controls::ids::kLimitedToLowest, true},
        {sweep, "5 ms", 0, false},
        {level, "-200", controls::ids::kLimitedToLowest, false},
        {level, "-20", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.item, c.typed);
        if (c.told == 0) {
            // For sweep the case before left a note, so this also shows that a value within range
            // clears it.
            EXPECT_EQ(c.item->LimitNote(), L"");
            continue;
        }
        // The value is already clamped here, so the row's own text is the limit that the sentence
        // must name.
        const std::wstring limit = FormatResourceString(c.told, c.item->GetValue().c_str());
        EXPECT_EQ(c.item->LimitNote(), c.reason ? limit + L" The memory holds no more." : limit);
    }
}

TEST_F(CPropGridItemEditTest, TextWithoutANumberPutsTheOldValueBackAndTellsNothing) {
    // A lone sign and a lone unit count as no number, just like plain letters.
    for (const char* bad : {"abc", "-", "ghz"}) {
        Type(centre, bad);
        EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.437e9) << bad;
        EXPECT_EQ(centre->GetValue(), L"2.437 GHz");
        // The open editor must be restored too, or it would go on showing the rejected text beside
        // the old number.
        EXPECT_EQ(EditOf(centre)->text(), "2.437 GHz");
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(CPropGridItemEditTest, TabTakesTheTypedValueToo) {
    Type(wide, "2.45g", Qt::Key_Tab);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_DOUBLE_EQ(wide->GetNumber(), 2.45e9);
    EXPECT_EQ(grid->GetSelectedItem(), sweep);
}

TEST_F(CPropGridItemEditTest, EscapeAndClickingElsewhereDropTheTypedText) {
    Type(wide, "1g", Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(wide->GetNumber(), 2.437e9);
    // Typed, then another row clicked: the text is dropped.
    grid->SelectItem(wide);
    // Return opens the editor of the selected row, so the keys that follow go into the edit and
    // not to the grid.
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::keyClicks(EditOf(wide), "1g");
    // A scrolling view receives its mouse events on the viewport. The height comes from ItemRect,
    // so the click hits level whatever the row height is.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, grid->ItemRect(level).center().y()));
    EXPECT_EQ(grid->GetSelectedItem(), level);
    EXPECT_DOUBLE_EQ(wide->GetNumber(), 2.437e9);
    EXPECT_EQ(wide->GetValue(), L"2.437 GHz");
    EXPECT_TRUE(notes.empty());
}

TEST_F(CPropGridItemEditTest, TypedTextCountsOnlyWhileSelected) {
    centre->SetValue(std::wstring(L"2.41g")); // not selected: ignored
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.437e9);
    grid->SelectItem(centre);
    centre->SetValue(std::wstring(L"2.41g"));
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.41e9);
    EXPECT_TRUE(notes.empty()); // taken, not reported: only a confirmed edit reports
}

// Unlike typed text, a number outside the range is refused here and not clamped. The flag asks for
// a report, SetAlwaysNotify reports even when it is false, and a read-only row refuses values
// within range too.
TEST_F(CPropGridItemEditTest, TrySetNumberRefusesWhatItMayNotTake) {
    EXPECT_FALSE(centre->TrySetNumber(2.5e9 + 1, true));
    EXPECT_FALSE(centre->TrySetNumber(2.3e9, true));
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.437e9);
    EXPECT_TRUE(notes.empty());
    // The maximum itself is allowed: 2.5e9 is taken where 2.5e9 + 1 was refused.
    EXPECT_TRUE(centre->TrySetNumber(2.5e9, false));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(centre->GetValue(), L"2.500 GHz");
    EXPECT_TRUE(centre->TrySetNumber(2.45e9, true));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].value, L"2.450 GHz");
    centre->SetAlwaysNotify(true);
    EXPECT_TRUE(centre->TrySetNumber(2.44e9, false));
    EXPECT_EQ(notes.size(), 2u);
    centre->SetReadOnly(true);
    EXPECT_FALSE(centre->TrySetNumber(2.43e9, true));
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(CPropGridItemEditTest, SetNumberStoresWithoutClampingOrTelling) {
    // 3e9 is above the maximum of 2.5e9 and is still stored, so a caller of SetNumber has to keep
    // to the range itself.
    centre->SetNumber(3e9);
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 3e9);
    EXPECT_EQ(centre->GetValue(), L"3.000 GHz");
    level->SetNumber(std::int64_t{-55});
    EXPECT_EQ(level->GetValue(), L"-55 dBm");
    // Kind 8 has no unit: 2.5 is shown with three decimals, the integer 7 with none.
    auto* plain = Add(std::make_unique<CPropGridItemEdit>(L"Plain", 8, 0, 10, 2.5));
    EXPECT_EQ(plain->GetValue(), L"2.500");
    plain->SetNumber(std::int64_t{7});
    EXPECT_EQ(plain->GetValue(), L"7");
    // These integers exceed 32 bits, so a narrower step on the way would change them. Range and
    // number move in one call, as 5.5e9 lies outside the old range.
    centre->SetRangeAndNumber(std::int64_t{5'000'000'000}, std::int64_t{6'000'000'000}, std::int64_t{5'500'000'000});
    EXPECT_DOUBLE_EQ(centre->GetMin(), 5e9);
    EXPECT_DOUBLE_EQ(centre->GetMax(), 6e9);
    EXPECT_EQ(centre->GetValue(), L"5.500 GHz");
    EXPECT_TRUE(notes.empty());
}

} // namespace
