// Importing a networked sensor's configuration file.

#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/dialogs/RemoteAPConfig.h"

#include <gtest/gtest.h>

namespace {

// Sensor mode 0 goes in first so that the last check can tell whether an import switched it; the
// file carries no mode of its own. The same three values are checked twice, once on the importer
// and once in the settings it was given.
TEST(RemoteAPConfigTest, ASensorConfigurationIsStoredAndSavedWithoutChangingTheMode) {
    BBCTestBed bed;
    bed.settings->SetSensorMode(0);
    const std::wstring file = bed.WriteDefinitions(
        "sensor.xml", "<BrisvaneConfig><IpAddress>10.1.2.3</IpAddress><VuzIvo>s3cret</VuzIvo>"
                      "<RadioNumber>1</RadioNumber></BrisvaneConfig>");
    RemoteAPConfig config;
    ASSERT_TRUE(config.Import(file, *bed.settings));
    EXPECT_EQ(config.GetAddress(), L"10.1.2.3");
    EXPECT_EQ(config.GetKey(), L"s3cret");
    EXPECT_EQ(config.GetRadio(), 1);
    EXPECT_EQ(bed.settings->GetRemoteIP(), L"10.1.2.3");
    EXPECT_EQ(bed.settings->GetRemoteKey(), L"s3cret");
    EXPECT_EQ(bed.settings->GetRadioNumber(), 1);
    EXPECT_EQ(bed.settings->GetSensorMode(), 0);
    // Saved: a fresh load reads the imported address.
    BLocalSettings reread(bed.Locations());
    ASSERT_TRUE(reread.Load(false, nullptr, true));
    EXPECT_EQ(reread.GetRemoteIP(), L"10.1.2.3");
}

TEST(RemoteAPConfigTest, OtherFilesChangeNothingAndAMissingKeyClearsTheStoredOne) {
    BBCTestBed bed;
    bed.settings->SetRemoteIP(L"192.168.0.9");
    bed.settings->SetRemoteKey(L"old");
    RemoteAPConfig config;
    // The first two bodies differ from the accepted root element only in letter case, the third
    // has a usable address under another root, and the last is no XML. Each must be turned down
    // before anything is written, hence the checks on the stored address and key after every pass.
    for (const char* body : {"<brisvaneconfig><IpAddress>10.0.0.1</IpAddress></brisvaneconfig>",
                             "<BRISVANECONFIG><IpAddress>10.0.0.1</IpAddress></BRISVANECONFIG>",
                             "<LocalSettings><IpAddress>10.0.0.1</IpAddress></LocalSettings>", "JRFv2 not xml"}) {
        EXPECT_FALSE(config.Import(bed.WriteDefinitions("other.xml", body), *bed.settings)) << body;
        EXPECT_EQ(bed.settings->GetRemoteIP(), L"192.168.0.9") << body;
        EXPECT_EQ(bed.settings->GetRemoteKey(), L"old") << body;
    }
    EXPECT_FALSE(config.Import(L"/no/such/file.xml", *bed.settings));

    // Same root as a full file but with neither key nor radio number, which is still a valid
    // import.
    ASSERT_TRUE(config.Import(bed.WriteDefinitions("nokey.xml", "<BrisvaneConfig><IpAddress>10.0.0.2</IpAddress>"
                                                                "</BrisvaneConfig>"),
                              *bed.settings));
    // The stored key was "old", so an empty one here shows that a key absent from the file
    // overwrites the setting instead of being skipped. Otherwise the new address would stay paired
    // with the previous sensor's key.
    EXPECT_EQ(bed.settings->GetRemoteKey(), L"");
    EXPECT_EQ(bed.settings->GetRadioNumber(), 0);
    EXPECT_EQ(bed.settings->GetRemoteIP(), L"10.0.0.2");
}

} // namespace
