/*
 * Checks the table of network categories, from hand-written XML and through a save and a load.
 * Loading merges into the table already held, with a later entry for the same id replacing an
 * earlier one. The tests pass no library instance, so only the stored table is involved.
 */
#include "kestrane/src/settings/CNetworkFilterSettings.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The temporary stream is closed before Load runs, so the whole text is in the file.
BXmlElement parse(BXmlDocument& doc, const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    return doc.Load(common::TextCodec::fromUtf8(file.string()));
}

TEST(CNetworkFilterSettingsTest, TheLastCategoryReadWinsAndLoadingOnlyAdds) {
    TempFolder dir("kestrane-netfilter");
    BXmlDocument doc(nullptr);
    const BXmlElement root = parse(doc, dir / "f.xml",
                                   "<LocalSettings><NetworkFilterSettings>"
                                   "<IN_NetworkDevices><Device>5</Device><Any>6</Any></IN_NetworkDevices>"
                                   "<OUT_NetworkDevices><Device>5</Device></OUT_NetworkDevices>"
                                   "<NEW_NetworkDevices><Device>-1</Device></NEW_NetworkDevices>"
                                   "</NetworkFilterSettings></LocalSettings>");
    CNetworkFilterSettings filter;
    filter.SetDeviceCategory(99, CNetworkFilterSettings::kNew, nullptr);
    EXPECT_TRUE(filter.Load(root));
    const auto& map = filter.Categories();
    // The four ids are 5, 6, the one written as -1, and 99. Id 5 is listed as in and then as out,
    // and ends as out; 6 counts although its element is not named Device.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at(5), CNetworkFilterSettings::kOutOfNetwork);
    EXPECT_EQ(map.at(6), CNetworkFilterSettings::kInNetwork);
    // Ids are unsigned 64-bit, so -1 in the file becomes the highest id.
    EXPECT_EQ(map.at(0xFFFFFFFFFFFFFFFFULL), CNetworkFilterSettings::kNew);
    // Set before the load and absent from the file, so loading did not clear the table.
    EXPECT_EQ(map.at(99), CNetworkFilterSettings::kNew);
}

TEST(CNetworkFilterSettingsTest, SavedDevicesAreReadBack) {
    TempFolder dir("kestrane-netfilter");
    const std::wstring file = common::TextCodec::fromUtf8((dir / "s.xml").string());
    CNetworkFilterSettings filter;
    filter.SetDeviceCategory(1, CNetworkFilterSettings::kInNetwork, nullptr);
    filter.SetDeviceCategory(2, CNetworkFilterSettings::kOutOfNetwork, nullptr);
    // The top bit is set, which is beyond the signed 64-bit range; the id must still come back
    // unchanged.
    filter.SetDeviceCategory(0x8000000000000001ULL, CNetworkFilterSettings::kNew, nullptr);
    {
        BXmlDocument doc("LocalSettings");
        filter.Save(doc);
        ASSERT_TRUE(doc.Save(file));
    }
    BXmlDocument in(nullptr);
    CNetworkFilterSettings back;
    back.Load(in.Load(file));
    EXPECT_EQ(back.Categories(), filter.Categories());
}

} // namespace
