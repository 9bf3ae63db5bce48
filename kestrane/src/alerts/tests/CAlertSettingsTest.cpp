#include "kestrane/src/alerts/CAlertSettings.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class CAlertSettingsTest : public ::testing::Test {
protected:
    CAlertSettingsTest() {
        alerts_.SetBandModeSource([this] { return bandMode_; });
        alerts_.channelAlertEnabled = 1;
        alerts_.deviceAlertEnabled = 1;
    }

    BXmlElement parse(const std::string& text) {
        const fs::path file = env_.root() / ("alerts" + std::to_string(files_++) + ".xml");
        std::ofstream(file) << text;
        reader_.emplace(nullptr);
        return reader_->Load(common::TextCodec::fromUtf8(file.string()));
    }

    ConsoleEnvironment env_;
    CAlertSettings alerts_;
    int bandMode_ = 1;
    std::optional<BXmlDocument> reader_;
    int files_ = 0;
};

TEST_F(CAlertSettingsTest, ChannelMetricsWithTheDefaultThresholds) {
    struct Case {
        int kind;
        double value;
        std::int32_t bssCount;
        int level;
        std::uint32_t message; // 0: none
        std::int32_t threshold;
    };
    const Case cases[] = {
        {CAlertSettings::kTotalDutyCycle, 50, -1, 2, res::kIdsAlertTotalDutyCycle, 50},
        {CAlertSettings::kTotalDutyCycle, 25, -1, 1, res::kIdsAlertTotalDutyCycle, 25},
        {CAlertSettings::kTotalDutyCycle, 24.9, -1, 0, 0, 0},
        {CAlertSettings::kTotalDutyCycle, -1, -1, 0, 0, 0},
        {CAlertSettings::kBssMaxPower, -88, -1, 2, res::kIdsAlertBssPower, -88},
        {CAlertSettings::kBssMaxPower, -80, -1, 1, res::kIdsAlertBssPower, -80},
        {CAlertSettings::kBssMaxPower, -79, -1, 0, 0, 0},
        {CAlertSettings::kBssMaxPower, 0, -1, 0, 0, 0},
        {CAlertSettings::kInterfererMaxPower, -60, -1, 2, res::kIdsAlertInterfererPower, -65},
        {CAlertSettings::kInterfererMaxPower, -70, -1, 1, res::kIdsAlertInterfererPower, -75},
        {CAlertSettings::kInterfererMaxPower, 0, -1, 0, 0, 0},
        {CAlertSettings::kSnr, 10, 1, 2, res::kIdsAlertSnr, 10},
        {CAlertSettings::kSnr, 15, 1, 1, res::kIdsAlertSnr, 20},
        {CAlertSettings::kSnr, 10, 0, 0, 0, 0},
        {CAlertSettings::kSnr, -1000, 1, 0, 0, 0},
        {CAlertSettings::kTrustedApCount, 2, -1, 1, res::kIdsAlertTrustedApCount, 2},
        {CAlertSettings::kKnownApCount, 5, -1, 1, res::kIdsAlertKnownApCount, 5},
        {CAlertSettings::kKnownApCount, 4, -1, 0, 0, 0},
        {CAlertSettings::kUnknownApCount, 1, -1, 1, res::kIdsAlertUnknownApCount, 1},
        {CAlertSettings::kInterfererCount, 1, -1, 1, res::kIdsAlertInterfererCount, 1},
        {CAlertSettings::kInterfererCount, 100, -1, 1, res::kIdsAlertInterfererCount, 1}, // never 2
        {CAlertSettings::kAdHocCount, 1, -1, 1, res::kIdsAlertAdHocCount, 1},
        {CAlertSettings::kAirQuality, 0, -1, 0, 0, 0},
        {10, 1000, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        std::wstring message = L"before";
        EXPECT_EQ(alerts_.EvaluateChannelMetric(c.kind, c.value, c.bssCount, message), c.level);
        EXPECT_EQ(message, c.message ? FormatResourceString(c.message, c.threshold) : L"before");
    }
}

TEST_F(CAlertSettingsTest, AirQualityUsesTheThresholdsOfTheFile) {
    EXPECT_TRUE(alerts_.Load(parse("<LocalSettings><AlertSettings><AqiHighThreshold>50</AqiHighThreshold>"
                                   "<AqiLowThreshold>75</AqiLowThreshold></AlertSettings></LocalSettings>")));
    std::wstring message;
    EXPECT_EQ(alerts_.EvaluateChannelAlert(CAlertSettings::kAirQuality, 50, message), 2);
    EXPECT_EQ(alerts_.EvaluateChannelAlert(CAlertSettings::kAirQuality, 75, message), 1);
    EXPECT_EQ(alerts_.EvaluateChannelAlert(CAlertSettings::kAirQuality, 76, message), 0);
}

TEST_F(CAlertSettingsTest, OutsideTheWifiBandModeNothingIsActive) {
    alerts_.channelAlertOnBssEnabled = 1;
    alerts_.deviceAlertOnBssEnabled = 1;
    alerts_.viduvudaAlertEnabled = 1;
    alerts_.securityAlertEnabled = 1;
    for (int mode : {0, 2}) {
        bandMode_ = mode;
        std::wstring message;
        EXPECT_EQ(alerts_.EvaluateChannelAlertWithBss(CAlertSettings::kTotalDutyCycle, 100, 3, message), 0);
        EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 100, 3), 0);
        EXPECT_FALSE(alerts_.IsChannelAlertActive() || alerts_.IsChannelAlertOnBssActive() ||
                     alerts_.IsDeviceAlertActive() || alerts_.IsDeviceAlertOnBssActive() ||
                     alerts_.IsViduvudaAlertActive() || alerts_.IsSecurityAlertActive());
    }
    bandMode_ = 1;
    EXPECT_TRUE(alerts_.IsSecurityAlertActive());
    CAlertSettings unbound; // no session yet
    unbound.channelAlertEnabled = 1;
    EXPECT_FALSE(unbound.IsChannelAlertActive());
}

TEST_F(CAlertSettingsTest, AChannelSummaryListsEveryMessageNumbered) {
    ChannelSummary busy;
    busy.totalDutyCycle = 60;
    busy.trustedApMaxPower = -85;
    busy.interfererMaxPower = 0;
    busy.trustedApCount = 0;
    std::wstring text;
    EXPECT_EQ(alerts_.EvaluateChannelSummary(busy, text), 2);
    const std::wstring expected = L"1. " + FormatResourceString(res::kIdsAlertTotalDutyCycle, 50) + L"\n2. " +
                                  FormatResourceString(res::kIdsAlertBssPower, -80) + L"\n3. " +
                                  FormatResourceString(res::kIdsAlertUnknownApCount, 1);
    busy.unknownApCount = 1;
    text.clear();
    EXPECT_EQ(alerts_.EvaluateChannelSummary(busy, text), 2);
    EXPECT_EQ(text, expected);
    // The numbering starts again for the next channel.
    ChannelSummary quiet;
    quiet.interfererMaxPower = 0;
    text.clear();
    EXPECT_EQ(alerts_.EvaluateChannelSummary(quiet, text), 0);
    EXPECT_EQ(text, L"");
    text.clear();
    alerts_.EvaluateChannelSummary(busy, text);
    EXPECT_EQ(text.rfind(L"1. ", 0), 0u);

    // With alerts only on channels with a trusted access point, such a channel says nothing.
    alerts_.channelAlertOnBssEnabled = 1;
    text.clear();
    EXPECT_EQ(alerts_.EvaluateChannelSummary(busy, text), 0);
    EXPECT_EQ(text, L"");
}

TEST_F(CAlertSettingsTest, DeviceDutyCycle) {
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 50, 0), 2);
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 25, 0), 1);
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 24, 0), 0);
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, -1, 0), 0);
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(true, 100, 5), 0);
    alerts_.deviceAlertOnBssEnabled = 1;
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 100, 0), 0);
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 100, 1), 2);
    alerts_.deviceAlertEnabled = 0;
    EXPECT_EQ(alerts_.EvaluateInterfererDutyCycle(false, 100, 1), 0);
}

TEST_F(CAlertSettingsTest, LoadKeepsValuesForMissingOrEmptyKeysAndSaveWritesIntegers) {
    alerts_.Load(parse("<LocalSettings><AlertSettings><TotalDutyCyleHighThreshold>70x</TotalDutyCyleHighThreshold>"
                       "<TotalDutyCyleLowThreshold></TotalDutyCyleLowThreshold><IsDeviceAlertEnabled>0"
                       "</IsDeviceAlertEnabled></AlertSettings></LocalSettings>"));
    EXPECT_EQ(alerts_.totalDutyCycleHigh, 70);
    EXPECT_EQ(alerts_.totalDutyCycleLow, 25);
    EXPECT_EQ(alerts_.deviceAlertEnabled, 0);
    EXPECT_FALSE(alerts_.AreCategoriesCustomised());
    EXPECT_TRUE(alerts_.Load(parse("<LocalSettings/>")));
    EXPECT_EQ(alerts_.totalDutyCycleHigh, 70);

    const fs::path file = env_.root() / "saved.xml";
    alerts_.AddSelectedCategory(-2);
    alerts_.AddSelectedCategory(17);
    {
        BXmlDocument doc("LocalSettings");
        alerts_.Save(doc);
        ASSERT_TRUE(doc.Save(common::TextCodec::fromUtf8(file.string())));
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("<IsChannelAlertEnabled>1</IsChannelAlertEnabled>"), std::string::npos);
    EXPECT_NE(text.find("<TotalDutyCyleHighThreshold>70</TotalDutyCyleHighThreshold>"), std::string::npos);
    EXPECT_LT(text.find("IsViduvudaAlertEnabled"), text.find("TotalDutyCyleHighThreshold"));
    EXPECT_LT(text.find("IntfChannelUtilizationLowThreshold"), text.find("IsSecurityAlertEnabled"));
    EXPECT_LT(text.find("IsSecurityAlertEnabled"), text.find("<SelectedCategories>"));
    EXPECT_NE(text.find("<CategoryId>17</CategoryId>"), std::string::npos);

    BXmlDocument doc(nullptr);
    CAlertSettings back;
    back.Load(doc.Load(common::TextCodec::fromUtf8(file.string())));
    EXPECT_EQ(back.GetSelectedCategories(), (std::vector<std::int32_t>{-2, 17}));
    EXPECT_TRUE(back.AreCategoriesCustomised());
    EXPECT_EQ(back.channelAlertEnabled, 1);
}

TEST_F(CAlertSettingsTest, SelectedCategoriesOfTheFileStopTheAutomaticReset) {
    alerts_.ResetSelectedCategories(nullptr);
    EXPECT_EQ(alerts_.GetSelectedCategories(), (std::vector<std::int32_t>{-2}));
    alerts_.AddSelectedCategory(5);
    // Present but empty: the list stays and the reset stops.
    alerts_.Load(parse("<LocalSettings><AlertSettings><SelectedCategories/></AlertSettings></LocalSettings>"));
    EXPECT_EQ(alerts_.GetSelectedCategories(), (std::vector<std::int32_t>{-2, 5}));
    alerts_.ResetSelectedCategories(nullptr);
    EXPECT_EQ(alerts_.GetSelectedCategories(), (std::vector<std::int32_t>{-2, 5}));
    EXPECT_TRUE(alerts_.IsCategorySelected(5));
    EXPECT_FALSE(alerts_.IsCategorySelected(6));
    alerts_.Load(parse("<LocalSettings><AlertSettings><SelectedCategories><A>3</A><CategoryId>4</CategoryId>"
                       "</SelectedCategories></AlertSettings></LocalSettings>"));
    EXPECT_EQ(alerts_.GetSelectedCategories(), (std::vector<std::int32_t>{3, 4}));
}

} // namespace
