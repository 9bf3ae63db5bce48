/*
 * Checks the text that lists the devices on one channel: which records qualify, in what order they
 * appear and when the closing mark is added. The tests make interferers and networks, pass them
 * through the fixture's Build with a channel, a time and the sort choice, and compare the
 * resulting string. Fixed phrases are read from the resources, so SetUp first asserts that the
 * resource module is loaded.
 */
#include "kestrane/src/devices/ChannelDevicesText.h"

#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace {

namespace ids = devices::ids;

class ChannelDevicesTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        sources.AddClassifier(10, L"Microwave oven", L"Microwave ovens");
    }
    Interferer Oven(std::uint32_t instance, float power, float duty, int channel, int status = 1) {
        auto i = MakeInterferer(instance, 10, power, {channel}, status);
        i->dutyCycle = duty;
        return *i;
    }
    std::wstring Build(int channel, std::int64_t t, bool byPower, std::vector<Interferer> intf, const std::vector<Bss>& nets) {
        return ChannelDevicesText(sources).Build(BBCChannelizationID(FakeDeviceSources::Id(channel)), t, byPower,
                                                 std::move(intf), nets);
    }
    ConsoleEnvironment console;
    FakeDeviceSources sources;
};

TEST_F(ChannelDevicesTextTest, AtMostFiveDevicesOfTheChannelStrongestFirstThenTheMoreMark) {
    EXPECT_EQ(Build(6, 0, true, {}, {}), LoadResString(ids::kChannelNone));
    EXPECT_EQ(Build(6, 0, true, {Oven(1, -40, 50, 1)}, {}), LoadResString(ids::kChannelNone)) << "another channel";

    std::vector<Interferer> five;
    // Powers run from -79 to -76 dBm, all weaker than the network's -30, so the network must come
    // first although it is passed separately.
    for (std::uint32_t n = 1; n <= 4; ++n) five.push_back(Oven(n, -80.0f + static_cast<float>(n), 10, 6));
    std::vector<Bss> nets;
    nets.push_back(*MakeNetwork(1, "Harbour", -6, 6, -30.0f));
    const std::wstring harbour = DeviceTexts::GetDeviceLabel(nets[0], sources);
    const std::wstring oven = L"Microwave oven";
    EXPECT_EQ(Build(6, 0, true, five, nets),
              harbour + L"\n" + oven + L"\n" + oven + L"\n" + oven + L"\n" + oven + LoadResString(ids::kChannelMore));
    // Leaves three ovens and the network. Four records give a plain list, while the five above are
    // listed in full and followed by the mark.
    five.pop_back();
    EXPECT_EQ(Build(6, 0, true, five, nets), harbour + L"\n" + oven + L"\n" + oven + L"\n" + oven) << "four: no mark";
}

TEST_F(ChannelDevicesTextTest, ByDutyTheBusiestComesFirstAndNetworksAfterEveryBusyInterferer) {
    sources.AddClassifier(20, L"Video", L"Video");
    auto video = MakeInterferer(7, 20, -70, {6});
    video->dutyCycle = 90;
    std::vector<Bss> nets;
    nets.push_back(*MakeNetwork(1, "Harbour", -6, 6, -20.0f));
    const std::wstring harbour = DeviceTexts::GetDeviceLabel(nets[0], sources);
    // By duty cycle the order is 90, then 50, then the network, although its -20 dBm is the
    // strongest signal. By power the same records come out reversed: -20, -40, -70.
    EXPECT_EQ(Build(6, 0, false, {Oven(1, -40, 50, 6), *video}, nets), L"Video\nMicrowave oven\n" + harbour);
    EXPECT_EQ(Build(6, 0, true, {Oven(1, -40, 50, 6), *video}, nets), harbour + L"\nMicrowave oven\nVideo");
}

TEST_F(ChannelDevicesTextTest, ARecordIsListedWhileItWasOnTheAirAtTheTimeAsked) {
    // First seen 99000, last seen 99900 (FakeDeviceSources' records).
    struct Case {
        int status;
        std::int64_t t;
        bool listed;
    };
    // Time 0 asks about the present, so only the active record is listed. For another time the
    // first and last seen times bound an inactive record, with 99900 still included and 99901 not;
    // an active record has no upper bound, but 98999 is before it was first seen.
    for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 99500, true}, Case{0, 99900, true},
                          Case{0, 99901, false}, Case{1, 99901, true}, Case{1, 98999, false}}) {
        const std::wstring text = Build(6, c.t, true, {Oven(1, -40, 50, 6, c.status)}, {});
        EXPECT_EQ(text != LoadResString(ids::kChannelNone), c.listed) << "status " << c.status << " at " << c.t;
    }
}

} // namespace
