// The status bar's panes and texts.

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/frame/StatusBarTexts.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using In = StatusBarTexts::Inputs;

class StatusBarTextsTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so each one gets its own environment,
    // in place before the resource texts are loaded.
    ConsoleEnvironment env;
};

TEST_F(StatusBarTextsTest, IdleShowsNoSessionAndNamesARemoteSensorOnlyWhenItHasAnAddress) {
    // The state is left at its default, which is idle. The same inputs are used again below with
    // only the address changed.
    In in;
    in.sensorMode = 2;
    in.remoteIP = L"10.0.0.7";
    StatusBarTexts t = StatusBarTexts::Compute(in);
    EXPECT_EQ(t.mode, LoadResString(res::kIdsModeIdle));
    EXPECT_EQ(t.sensor, FormatResourceString(res::kIdsSensorRemoteIdle, L"10.0.0.7"));
    EXPECT_EQ(t.time, FormatResourceString(res::kIdsTimePane, L"-"));
    EXPECT_EQ(t.bandType, LoadResString(res::kIdsBandTypeNone));
    EXPECT_EQ(t.bands, LoadResString(res::kIdsBandsNone));
    EXPECT_TRUE(t.nic.empty());

    // Both addresses count as no remote sensor although the mode still says networked. The
    // loopback address stands for the local sensor, as the playback row in the next test also
    // shows.
    for (const wchar_t* address : {L"", L"127.0.0.255"}) {
        in.remoteIP = address;
        EXPECT_EQ(StatusBarTexts::Compute(in).sensor, LoadResString(res::kIdsNotRunning)) << address;
    }
}

TEST_F(StatusBarTextsTest, EachStateAndSensorHasItsModeAndSensorText) {
    struct Case {
        int state;
        bool paused;
        int sensorMode;
        const wchar_t* address;
        std::uint32_t mode;
        std::wstring sensor;
    };
    // States 1, 2 and 3 are live, recording and playback. The last two rows share state 3 and
    // differ in the paused flag, which replaces the playback text. The fourth row has the
    // networked mode with the loopback address and must read as the local sensor.
    const Case cases[] = {
        {1, false, 0, L"", res::kIdsModeLive, LoadResString(res::kIdsSensorLocal)},
        {1, false, 1, L"", res::kIdsModeLive, LoadResString(res::kIdsSensorLocalExternal)},
        {2, false, 2, L"10.1.1.1", res::kIdsModeRecording, FormatResourceString(res::kIdsSensorRemote, L"10.1.1.1")},
        {3, false, 2, L"127.0.0.255", res::kIdsModePlayback, LoadResString(res::kIdsSensorLocal)},
        {3, true, 0, L"", res::kIdsModePaused, LoadResString(res::kIdsSensorLocal)},
    };
    for (const Case& c : cases) {
        In in;
        in.state = c.state;
        in.paused = c.paused;
        in.sensorMode = c.sensorMode;
        in.remoteIP = c.address;
        const StatusBarTexts t = StatusBarTexts::Compute(in);
        EXPECT_EQ(t.mode, LoadResString(c.mode)) << c.state;
        EXPECT_EQ(t.sensor, c.sensor) << c.state << " " << c.sensorMode;
    }
}

TEST_F(StatusBarTextsTest, ElapsedTimeUsesDaysHoursOrMinutes) {
    struct Case {
        std::int64_t seconds;
        std::wstring text;
    };
    // The largest unit that is not zero picks the format, and leftover seconds are dropped. 59 *
    // 60 + 59 is 3599 s, one short of an hour, so it reads 59 minutes; 23 * 3600 + 61 gives 23
    // hours and 1 minute; the fifth row gives 3 days, 2 hours and 5 minutes. A negative time reads
    // as 0 minutes.
    const Case cases[] = {
        {0, FormatResourceString(res::kIdsElapsedMinutes, 0)},
        {59 * 60 + 59, FormatResourceString(res::kIdsElapsedMinutes, 59)},
        {3600, FormatResourceString(res::kIdsElapsedHours, 1, 0)},
        {23 * 3600 + 61, FormatResourceString(res::kIdsElapsedHours, 23, 1)},
        {86400 * 3 + 3600 * 2 + 60 * 5, FormatResourceString(res::kIdsElapsedDays, 3LL, 2, 5)},
        {-30, FormatResourceString(res::kIdsElapsedMinutes, 0)},
    };
    for (const Case& c : cases) {
        In in;
        in.state = 1;
        in.elapsedSeconds = c.seconds;
        EXPECT_EQ(StatusBarTexts::Compute(in).time, FormatResourceString(res::kIdsTimePane, c.text.c_str())) << c.seconds;
    }
}

TEST_F(StatusBarTextsTest, BandsBelowOneGigahertzAreInMegahertzAndFromOneGigahertzInGigahertz) {
    In in;
    in.state = 1;
    // The middle band starts exactly at 1 GHz and must already be in gigahertz. The last one
    // checks that megahertz are cut, not rounded: 865'500'000 gives 865 and 868'999'999 gives 868.
    in.bands = {{902'000'000, 928'000'000}, {1'000'000'000, 1'100'000'000}, {865'500'000, 868'999'999}};
    // The first band has a format of its own and later ones use the next format, each in its own
    // unit. The bands keep the order they were given in, so 865 stays behind 902.
    const std::wstring expected = LoadResString(res::kIdsBandsPrefix) +
                                  FormatResourceString(res::kIdsBandFirstMHz, 902LL, 928LL) +
                                  FormatResourceString(res::kIdsBandNextGHz, 1.0, 1.1) +
                                  FormatResourceString(res::kIdsBandNextMHz, 865LL, 868LL);
    EXPECT_EQ(StatusBarTexts::Compute(in).bands, expected);
    in.bands = {{2'400'000'000, 2'500'000'000}};
    EXPECT_EQ(StatusBarTexts::Compute(in).bands,
              LoadResString(res::kIdsBandsPrefix) + FormatResourceString(res::kIdsBandFirstGHz, 2.4, 2.5));
    // Without bands the text stands alone, with no prefix before it.
    in.bands.clear();
    EXPECT_EQ(StatusBarTexts::Compute(in).bands, LoadResString(res::kIdsBandsNone));
}

TEST_F(StatusBarTextsTest, TheLinkStatusGivesTheLocpTextOnlyWhileTheLinkIsActive) {
    // Statuses 0 and 1 share the off text; the others each have their own.
    const std::pair<int, std::uint32_t> cases[] = {
        {0, res::kIdsLocpOff},       {1, res::kIdsLocpOff},     {2, res::kIdsLocpLinkUp},   {3, res::kIdsLocpThrottled},
        {4, res::kIdsLocpServerDown}, {5, res::kIdsLocpStatus5}, {6, res::kIdsLocpStatus6}, {7, res::kIdsLocpNoExchange},
    };
    In in;
    in.state = 1;
    in.locpActive = true;
    for (const auto& [status, id] : cases) {
        in.locpStatus = status;
        EXPECT_EQ(StatusBarTexts::Compute(in).locp, LoadResString(id)) << status;
    }
    // One past the last known status: the text is empty rather than a leftover or a default.
    in.locpStatus = 8;
    EXPECT_TRUE(StatusBarTexts::Compute(in).locp.empty());
    // Status 2 gave a text in the loop above, so the empty result here comes from the inactive
    // link alone.
    in.locpStatus = 2;
    in.locpActive = false;
    EXPECT_TRUE(StatusBarTexts::Compute(in).locp.empty());
}

TEST_F(StatusBarTextsTest, ConditionalPanesAppearOnlyWhenTheirConditionsHold) {
    using S = StatusBarTexts;
    In in;
    in.state = 1;
    in.wifiCapable = true;
    in.hasWifiNic = true;
    StatusBarTexts t = S::Compute(in);
    EXPECT_TRUE(t.nic.empty());
    // Indicators takes the adapter text from Compute as well as the inputs, so the text must be
    // computed again after each change. Comparing whole vectors checks the order of the panes too.
    EXPECT_EQ(S::Indicators(in, t.nic), (std::vector<std::uint32_t>{S::kMessagePane, S::kBandsPane, S::kModePane,
                                                                    S::kSensorPane, S::kTimePane, S::kBandTypePane}));

    // A Wi-Fi capable band set on a sensor without a Wi-Fi adapter, a slave connection, an active link.
    in.hasWifiNic = false;
    in.slave = true;
    in.locpActive = true;
    t = S::Compute(in);
    EXPECT_EQ(t.nic, LoadResString(res::kIdsNoWifiNic));
    // The added panes have fixed places: the adapter warning after the bands, the slave pane after
    // the mode and the link pane at the end.
    EXPECT_EQ(S::Indicators(in, t.nic),
              (std::vector<std::uint32_t>{S::kMessagePane, S::kBandsPane, S::kNicPane, S::kModePane, S::kSlavePane,
                                          S::kSensorPane, S::kTimePane, S::kBandTypePane, S::kLocpPane}));

    // No warning without Wi-Fi capable bands, nor while idle.
    in.wifiCapable = false;
    EXPECT_TRUE(S::Compute(in).nic.empty());
    // Set back to true so that the idle state is the one reason left for the missing warning.
    in.wifiCapable = true;
    in.state = 0;
    EXPECT_TRUE(S::Compute(in).nic.empty());
}

TEST_F(StatusBarTextsTest, ASceneTheLocalCardCouldNotUseIsShownWhileLive) {
    using S = StatusBarTexts;
    // The report is cut at the line break, and the escape character becomes a space while the
    // printable [2J behind it stays. The hex escape in the literal ends at the bracket, which is
    // not a hex digit.
    const std::wstring report = S::SceneReportLine("line 3: unknown kind \"radar\x1b[2J\"\nsecond line");
    EXPECT_EQ(report, L"line 3: unknown kind \"radar [2J\"");
    // A long line is cut to 200 characters: 300 go in, 200 come out.
    EXPECT_EQ(S::SceneReportLine(std::string(300, 'x')).size(), 200u);
    struct Case {
        int state;
        int sensorMode;
        const wchar_t* address;
        bool shown;
    };
    // The pane needs a live or recording state and a local sensor. The loopback address counts as
    // local even in the networked mode, so the third row shows the report and the fourth, with the
    // same state and mode, does not.
    const Case cases[] = {
        {1, 0, L"", true}, {2, 1, L"", true}, {1, 2, L"127.0.0.255", true},
        {1, 2, L"10.0.0.5", false}, // another sensor's daemon: its scene is not this report
        {3, 0, L"", false},         // a playback plays what was recorded
        {0, 0, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.sensorMode);
        In in;
        in.state = c.state;
        in.sensorMode = c.sensorMode;
        in.remoteIP = c.address;
        in.sceneReport = report;
        const StatusBarTexts t = S::Compute(in);
        const auto ids = S::Indicators(in, t.nic);
        // Counting, not just finding, also catches a pane that is listed twice.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), S::kScenePane), c.shown ? 1 : 0);
        EXPECT_EQ(t.scene.empty(), !c.shown);
        if (c.shown) {
            // Looks for the report inside the text, so the pane may put words of its own around
            // it.
            EXPECT_NE(t.scene.find(report), std::wstring::npos);
        }
    }
}

} // namespace
