/*
 * Checks the column lists, widths and sorting of the channels view for two band types, 0 and 1.
 * Files written by hand show how loading treats long, short and absent lists, and a saved section
 * is read back into a new object. Type 0 holds up to 13 columns and type 1 up to 5.
 */
#include "kestrane/src/settings/CChannelsViewSettings.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// Load reads it. The caller owns the document and keeps it while using the element.
BXmlElement parse(BXmlDocument& doc, const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    return doc.Load(common::TextCodec::fromUtf8(file.string()));
}

// Builds a list of count items whose values run from 0 to 12 and start again; 20 items end with 6.
std::string ids(const char* list, const char* item, int count) {
    std::string text = std::string("<") + list + ">";
    for (int i = 0; i < count; ++i) text += std::string("<") + item + ">" + std::to_string(i % 13) + "</" + item + ">";
    return text + "</" + list + ">";
}

TEST(CChannelsViewSettingsTest, ListsAreCutToEachTypesMaximumAndAbsentValuesKeepTheirs) {
    TempFolder dir("kestrane-chanset");
    BXmlDocument doc(nullptr);
    CChannelsViewSettings s;
    s.SetSortColumnId(4);
    s.SetSortAscending(false);
    // This column is replaced, not kept, by the list that the file has for type 1.
    s.AddColumn(1, 3);
    const BXmlElement root =
        parse(doc, dir / "a.xml",
              "<LocalSettings><ChannelsViewSettings>" + ids("WifiTypeColumns", "ColumnId", 20) +
                  ids("OtherTypeColumns", "X", 20) +
                  "<WifiTypeColumnWidth><ColumnWidth>90</ColumnWidth><ColumnWidth>0</ColumnWidth></WifiTypeColumnWidth>"
                  "</ChannelsViewSettings></LocalSettings>");
    EXPECT_TRUE(s.Load(root));
    EXPECT_EQ(s.GetSortColumnId(), 4);
    EXPECT_FALSE(s.IsSortAscending());
    // Twenty ids are in the file and the first 13 are kept; type 1 keeps five of its twenty.
    EXPECT_EQ(s.GetColumnCount(0), 13);
    EXPECT_EQ(s.GetColumns(1), (std::vector<unsigned>{0, 1, 2, 3, 4})) << "child names are not checked";
    struct Width {
        int type;
        // A width of 0, or an id past the end of the list, gives the default of the type: 76 for
        // type 0 and 104 for type 1.
        unsigned id, width;
    } const widths[] = {{0, 0, 90}, {0, 1, 76}, {0, 7, 76}, {1, 0, 104}};
    for (const Width& w : widths) EXPECT_EQ(s.GetColumnWidth(w.type, w.id), w.width) << w.type << "/" << w.id;
    EXPECT_TRUE(s.GetColumnWidths(1).empty()) << "an absent list empties its array";
}

TEST(CChannelsViewSettingsTest, WidthOfAnIdGrowsTheListAndTheSectionReadsBack) {
    TempFolder dir("kestrane-chanset");
    CChannelsViewSettings s;
    // Widths are indexed by column id, so setting id 7 on an empty list makes eight entries, the
    // first seven 0.
    s.SetColumnWidth(1, 7, 55);
    EXPECT_EQ(s.GetColumnWidths(1), (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 0, 55}));
    s.SetColumnWidth(0, 2, 40);
    for (unsigned id : {0u, 4u, 2u, 12u}) s.AddColumn(0, id);
    for (unsigned id : {0u, 10u}) s.AddColumn(1, id);
    s.SetSortColumnId(12);
    s.SetSortAscending(false);
    const std::wstring file = common::TextCodec::fromUtf8((dir / "s.xml").string());
    {
        BXmlDocument doc("LocalSettings");
        ASSERT_TRUE(s.Save(doc));
        ASSERT_TRUE(doc.Save(file));
    }
    BXmlDocument in(nullptr);
    CChannelsViewSettings back;
    ASSERT_TRUE(back.Load(in.Load(file)));
    for (int type : {0, 1}) {
        EXPECT_EQ(back.GetColumns(type), s.GetColumns(type));
        // The zeros must be stored as well: without them the 55 of id 7 would be read back as the
        // width of id 0.
        EXPECT_EQ(back.GetColumnWidths(type), s.GetColumnWidths(type));
    }
    EXPECT_EQ(back.GetSortColumnId(), 12);
    EXPECT_FALSE(back.IsSortAscending());
}

TEST(CChannelsViewSettingsTest, OtherBandTypesOfferFiveColumns) {
    // Ids 0 to 12 are the 13 columns of type 0; the five accepted for type 1 equal its maximum.
    for (unsigned id = 0; id <= 12; ++id) {
        EXPECT_TRUE(CChannelsViewSettings::IsOffered(0, id));
        EXPECT_EQ(CChannelsViewSettings::IsOffered(1, id), id == 0 || id == 1 || id == 3 || id == 5 || id == 10) << id;
    }
}

} // namespace
