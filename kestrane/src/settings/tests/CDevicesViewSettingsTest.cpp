/*
 * Checks how the devices view keeps its mode, sorting, columns and widths in the settings file.
 * One case loads a sparse file over values already set, to show which survive and which are
 * replaced. The other saves a section and reads it into a new object, where the filters must be
 * back at their initial state.
 */
#include "kestrane/src/settings/CDevicesViewSettings.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The temporary stream closes at the end of its statement, so the file is complete before it is
// loaded. The document belongs to the caller and outlives the returned element.
BXmlElement parse(BXmlDocument& doc, const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    return doc.Load(common::TextCodec::fromUtf8(file.string()));
}

TEST(CDevicesViewSettingsTest, AbsentValuesKeepTheirsListsAreReplacedAndChildNamesAreNotChecked) {
    TempFolder dir("kestrane-devset");
    BXmlDocument doc(nullptr);
    CDevicesViewSettings s;
    s.SetSortColumnId(1, 7);
    s.SetSortAscending(1, false);
    // Both lists are filled beforehand, so appending to them or leaving them alone would show
    // after the load.
    s.SetColumns(0, {9, 9});
    s.SetColumns(1, {4});
    const BXmlElement root = parse(doc, dir / "a.xml",
                                   "<LocalSettings><DevicesViewSettings>"
                                   "<DefaultViewMode>1</DefaultViewMode><SortColumnId1>x</SortColumnId1>"
                                   "<TreeModeColumns><ColumnId>0</ColumnId><Other>3</Other></TreeModeColumns>"
                                   "<ColumnWidthArray><ColumnWidth>120</ColumnWidth></ColumnWidthArray>"
                                   "</DevicesViewSettings></LocalSettings>");
    EXPECT_TRUE(s.Load(root));
    EXPECT_EQ(s.GetDefaultMode(), 1);
    EXPECT_EQ(s.GetSortColumnId(0), 0) << "a text that is no number reads as 0";
    // The numbers in the element names start at 1: SortColumnId1 belongs to index 0, so index 1
    // keeps its 7.
    EXPECT_EQ(s.GetSortColumnId(1), 7);
    EXPECT_FALSE(s.IsSortAscending(1));
    EXPECT_EQ(s.GetColumns(0), (std::vector<unsigned>{0, 3}));
    EXPECT_TRUE(s.GetColumns(1).empty()) << "an absent list leaves its array empty";
    // Fewer widths than columns: the listed ones keep theirs, the others get the caller's.
    EXPECT_EQ(s.GetColumnWidth(0, 50), 120u);
    EXPECT_EQ(s.GetColumnWidth(3, 50), 50u);
    // Index 5 is past the single width that was loaded, so the call has no effect on the array.
    s.SetColumnWidth(5, 80);
    EXPECT_EQ(s.GetColumnWidths().size(), 1u) << "setting a width never grows the array";

    // A file without the section changes nothing.
    BXmlDocument other(nullptr);
    // A missing section differs from a missing list: a section without a list empties that list,
    // but without the section the columns stay.
    s.Load(parse(other, dir / "b.xml", "<LocalSettings/>"));
    EXPECT_EQ(s.GetDefaultMode(), 1);
    EXPECT_EQ(s.GetColumns(0), (std::vector<unsigned>{0, 3}));
}

TEST(CDevicesViewSettingsTest, SavedSectionReadsBackAndTheFiltersAreNotSaved) {
    TempFolder dir("kestrane-devset");
    const std::wstring file = common::TextCodec::fromUtf8((dir / "s.xml").string());
    CDevicesViewSettings s;
    s.SetDefaultMode(1);
    s.SetSortColumnId(0, 2);
    s.SetSortAscending(0, false);
    s.SetSortColumnId(1, 4);
    s.SetColumns(0, {0, 2, 4});
    s.SetColumns(1, {0, 11, 10});
    // The 0 in the middle has to be stored too, or the 60 would move to the second column.
    s.SetColumnWidths({100, 0, 60});
    s.SetAgeFilter(600);
    s.SetChannel(BBCChannelizationID());
    {
        BXmlDocument doc("LocalSettings");
        s.Save(doc);
        ASSERT_TRUE(doc.Save(file));
    }
    BXmlDocument in(nullptr);
    CDevicesViewSettings back;
    back.Load(in.Load(file));
    EXPECT_EQ(back.GetDefaultMode(), 1);
    EXPECT_EQ(back.GetSortColumnId(0), 2);
    EXPECT_FALSE(back.IsSortAscending(0));
    EXPECT_EQ(back.GetSortColumnId(1), 4);
    // Nothing set this for index 1, so it is the initial value that made the trip.
    EXPECT_TRUE(back.IsSortAscending(1));
    EXPECT_EQ(back.GetColumns(0), s.GetColumns(0));
    EXPECT_EQ(back.GetColumns(1), s.GetColumns(1));
    EXPECT_EQ(back.GetColumnWidths(), s.GetColumnWidths());
    // The age filter of 600 applied to the first object only; a loaded section starts without one.
    EXPECT_EQ(back.GetAgeFilter(), 0);
    EXPECT_TRUE(back.IsAllChannels());
}

} // namespace
