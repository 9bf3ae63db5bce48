/*
 * Checks what the details window shows for one device and what the management services are told
 * about it. The ClassifierInfo tests build a record, adjust its fields, and read the summary, the
 * detail rows and the export back; since the info is built from the record, a changed record needs
 * a new ClassifierInfo. The last test drives ManagementFeed with recording callbacks to check the
 * call order and the units. Expected labels come from the resources, so SetUp asserts that they
 * can be loaded.
 */
#include "kestrane/src/devices/ClassifierInfo.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/ManagementFeed.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace ids = devices::ids;

class ClassifierInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }
    // Finds a row by its displayed label and returns the first match, so two rows with the same
    // label could not be told apart. The marker text separates a missing row from one with an
    // empty value.
    std::wstring Detail(const ClassifierInfo& info, unsigned label) const {
        for (const auto& [l, v] : info.Details()) {
            if (l == LoadResString(label)) return v;
        }
        return L"<absent>";
    }
    ConsoleEnvironment console;
    FakeDeviceSources sources;
};

TEST_F(ClassifierInfoTest, AnOvensSummaryAndDetailsComeFromItsRecordAndItsDescription) {
    auto oven = sources.AddClassifier(10, L"Microwave Oven", L"Microwave Ovens", L"Appliances");
    oven->setDevices({L"magnetron", L"door"});
    sources.descriptions[10] = {L"Heats food.", L"Move it away.", L"oven.png"};
    sources.strings = {L"magnetron", L"door"};
    auto r = MakeInterferer(1, 10, -40.6f, {9, 10, 11});
    r->weightedDuty = 50;
    // The flag goes with the value. At one decimal 49.96 is shown as 50.0%, which also checks the
    // rounding.
    r->hasDutyCycle = true, r->dutyCycle = 49.96f;
    r->hasCenterFrequency = true, r->centerFrequency = 2452000;
    r->modulation = 11;
    r->transmitter.txType = 1;
    const ClassifierInfo info(*r, 1, sources);
    EXPECT_EQ(info.Name(), L"Microwave Oven");
    EXPECT_EQ(info.About(), L"Heats food.");
    EXPECT_EQ(info.Action(), L"Move it away.");
    EXPECT_EQ(info.Pictures(), (std::vector<std::wstring>{L"/classifiers/oven.png"}));
    EXPECT_EQ(info.Strings(), L"magnetron\ndoor\n");
    // The expected value is widened from float as well, because -40.6f and the double -40.6 are
    // different numbers.
    EXPECT_DOUBLE_EQ(info.AveragePower(), static_cast<double>(-40.6f));
    EXPECT_EQ(info.DutyCycle(), 50);
    EXPECT_EQ(Detail(info, ids::kDetailPower), FormatResourceString(ids::kPowerDbm, static_cast<double>(-40.6f)));
    EXPECT_EQ(Detail(info, ids::kDetailDutyFloat), L"50.0%");
    EXPECT_EQ(Detail(info, ids::kDetailModulation), LoadResString(ids::kUnknownValue)) << "type 11";
    EXPECT_EQ(Detail(info, ids::kDetailRole), LoadResString(ids::kRole1));
    // Three adjacent channels are shown as one run from 9 to 11, not as a list.
    EXPECT_EQ(Detail(info, ids::kDetailChannels), L"9" + LoadResString(ids::kChannelRun) + L"11");
    EXPECT_EQ(Detail(info, ids::kDetailBandwidth), L"<absent>");
    EXPECT_EQ(Detail(info, ids::kDetailNetwork), L"<absent>");
    // The two duty cycles carry labels that tell them apart.
    EXPECT_EQ(Detail(info, ids::kDetailDuty), L"50 ");
    // Detail depends on this too: with equal labels it would return the same row for both duty
    // cycles.
    EXPECT_NE(LoadResString(ids::kDetailDuty), LoadResString(ids::kDetailDutyFloat));

    const auto lines = info.ExportLines(L"Microwave Oven");
    EXPECT_EQ(lines[2], LoadResString(ids::kExportInterferer) + L",\"Microwave Oven\"");
    // The strings form the last entry as a single element that contains its own line breaks.
    EXPECT_EQ(lines.back(), L"magnetron\ndoor\n");

    // Without its classifier the device is unknown, whatever the table says.
    r->classifierId = 77;
    // A description is supplied for the id that has no classifier, to show that it is not used.
    sources.descriptions[77] = {L"x", L"y", L"z.png"};
    const ClassifierInfo unknown(*r, 1, sources);
    EXPECT_EQ(unknown.Name(), LoadResString(ids::kUnknownClassifier));
    EXPECT_EQ(unknown.About(), LoadResString(ids::kUnknownAbout));
    // A negative modulation gives the same text as type 11 above.
    r->modulation = -2;
    EXPECT_EQ(Detail(ClassifierInfo(*r, 1, sources), ids::kDetailModulation), LoadResString(ids::kUnknownValue));
}

// The sensor gives the transmitter's pulse duration and phase in microseconds: both are times.
TEST_F(ClassifierInfoTest, PulseDurationAndPhaseAreTimesInMilliseconds) {
    auto r = MakeInterferer(1, 10, -40.0f, {});
    // 7290 microseconds must read 7.290 ms. The phase of -1500 keeps its sign and reads -1.500 ms.
    r->transmitter.duration = 7290;
    r->transmitter.phase = -1500;
    const ClassifierInfo info(*r, 1, sources);
    EXPECT_EQ(Detail(info, ids::kDetailDuration), L"7.290 ms");
    EXPECT_EQ(Detail(info, ids::kDetailPhase), L"-1.500 ms");
    // A duration of zero removes the row instead of showing 0.000 ms.
    r->transmitter.duration = 0;
    EXPECT_EQ(Detail(ClassifierInfo(*r, 1, sources), ids::kDetailDuration), L"<absent>");
}

TEST_F(ClassifierInfoTest, NetworksShowTheirOwnPictureFirstAndABlankNameWithoutSsid) {
    // Networks take their descriptions from negative ids: -1 for an access point and -2 for an
    // ad-hoc network.
    sources.descriptions[-1] = {L"An access point.", L"", L"ap-table.png"};
    sources.descriptions[-2] = {L"Laptops.", L"", L"adhoc-table.png"};
    auto ap = MakeNetwork(1, "", -6, 6, -50);
    const std::uint8_t rates[] = {0x82, 0x84, 0x0B, 0x16};
    std::memcpy(ap->rates, rates, 4);
    ap->rateCount = 4;
    const ClassifierInfo info(*ap, 0, sources);
    // With an empty SSID nothing stands before the space, so the name consists of that space and
    // the address in brackets.
    EXPECT_EQ(info.Name(), L" (02:4B:00:00:01:01)");
    EXPECT_EQ(info.Pictures(), (std::vector<std::wstring>{L"/classifiers/accesspoint.png", L"/classifiers/ap-table.png"}));
    EXPECT_EQ(info.About(), L"An access point.");
    EXPECT_EQ(info.ChannelText(), FormatResourceString(ids::kChannelLine, L"6") + LoadResString(ids::kKindAccessPoint));
    EXPECT_EQ(Detail(info, ids::kDetailRates), L"1, 2, 5.5, 11 Mbit/s");
    EXPECT_EQ(info.DutyCycle(), 0);

    // The same record becomes an ad-hoc network, which switches the picture, the description and
    // the kind text. Channel id 500 has no channel name here, so the line shows the not-available
    // text.
    ap->capFlag1 = 1;
    ap->channelId = 500;
    const ClassifierInfo adhoc(*ap, 0, sources);
    EXPECT_EQ(adhoc.Pictures().front(), L"/classifiers/twolaptops.png");
    EXPECT_EQ(adhoc.About(), L"Laptops.");
    EXPECT_EQ(adhoc.ChannelText(), FormatResourceString(ids::kChannelLine, LoadResString(ids::kNotAvailable).c_str()) +
                                       LoadResString(ids::kKindAdHoc));
}

TEST_F(ClassifierInfoTest, TheManagementServicesHearEveryInterfererSnmpFirst) {
    sources.AddClassifier(10, L"Microwave Oven", L"Microwave Ovens");
    std::vector<std::string> heard;
    ManagementFeed feed(
        sources,
        [&](const SnmpInterferer* r) { heard.push_back("snmp " + common::TextCodec::toUtf8(r->deviceTypeText)); },
        [&](const SnmpInterferer* r) { heard.push_back("locp " + std::to_string(r->status)); },
        [&](bool running) { heard.push_back(running ? "running" : "stopped"); });
    feed.OnRunningChanged(true);
    // Status 0 makes this an inactive interferer: the services hear of it as well, not just of
    // active ones.
    feed.OnInterferer(*MakeInterferer(1, 10, -40, {9}, 0));
    EXPECT_EQ(heard, (std::vector<std::string>{"running", "snmp Microwave Ovens", "locp 0"}));

    // The sensor's centre and width are in kHz, the unit the services report them in.
    std::optional<std::int64_t> centre, width;
    // The optionals start empty, so a callback that never ran would fail the comparisons below.
    // The two empty arguments leave out the LOCP sink and the running callback.
    ManagementFeed measured(sources, [&](const SnmpInterferer* r) { centre = r->centerFrequencyKhz, width = r->bandwidthKhz; },
                            {}, {});
    auto oven = MakeInterferer(1, 10, -40, {9});
    oven->hasCenterFrequency = true, oven->centerFrequency = 2452062;
    oven->hasBandwidth = true, oven->bandwidth = 12000;
    measured.OnInterferer(*oven);
    EXPECT_EQ(centre, 2452062);
    EXPECT_EQ(width, 12000);
    // Calling an empty std::function throws std::bad_function_call, so this passes only if the
    // feed tests its sinks before using them.
    ManagementFeed none(sources, {}, {}, {});
    none.OnInterferer(*MakeInterferer(1, 10, -40, {9})); // no service runs: nothing to do
}

} // namespace
