/*
 * Checks the text lines that the example program prints for active interferers and access points.
 * One formatter object makes the lines and also remembers the last list given to changed(), so the
 * order of the calls at the end of the test matters. The devices are copies of one interferer with
 * single fields altered.
 */
#include "serverLib/Orvex/examples/device_list/DeviceListText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DeviceListText, OneSortedLinePerActiveDeviceAndChangesOnlyWhenTheListDoes)
{
    DeviceListText text({{8, L"Microwave oven"}});
    Interferer oven;
    oven.status = 1;
    oven.classifierId = 8;
    oven.centerFrequency = 2'450'000; // kHz
    oven.transmitter.power = -41.5f;
    oven.channelCount = 2;
    oven.channels[0] = 8;
    oven.channels[1] = 9;
    Interferer gone = oven;
    gone.status = 0;
    Interferer unnamed = oven;
    unnamed.classifierId = 99;
    // The length is 2 but only the first byte is set, so the address prints as AB:00.
    unnamed.networkAddressLength = 2;
    unnamed.networkAddress[0] = 0xAB;
    Bss ap;
    ap.status = 1;
    ap.freqMHz = 2437;
    ap.rssi = -60.0f;
    ap.channelId = 6;
    std::memcpy(ap.ssid, "office\x01", 7);

    const auto lines = text.lines({oven, gone, unnamed}, {ap});
    // Four devices go in, and the one with status 0 is left out.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Microwave oven"), std::string::npos);
    EXPECT_NE(lines[0].find("2450.000 MHz"), std::string::npos);
    EXPECT_NE(lines[0].find("-41.5 dBm"), std::string::npos);
    EXPECT_NE(lines[0].find("ch 8,9"), std::string::npos);
    EXPECT_NE(lines[1].find("Wi-Fi access point"), std::string::npos);
    EXPECT_NE(lines[1].find("\"office?\""), std::string::npos) << "names from the air print as plain text";
    EXPECT_NE(lines[2].find("classifier 99"), std::string::npos);
    EXPECT_NE(lines[2].find("AB:00"), std::string::npos);

    // The first list counts as a change because nothing came before it; each later call is
    // compared with the list remembered so far.
    EXPECT_TRUE(text.changed(lines));
    EXPECT_FALSE(text.changed(text.lines({unnamed, oven}, {ap}))) << "same devices in another order";
    EXPECT_TRUE(text.changed(text.lines({oven}, {ap})));
}

} // namespace
