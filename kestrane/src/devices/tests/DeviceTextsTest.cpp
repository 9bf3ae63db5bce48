/*
 * Checks the texts that DeviceTexts builds for channel lists, rates, time spans, labels and device
 * details. Records and classifiers are made by hand, and wording that lives in the resources is
 * loaded from there, so the expectations follow a changed string. The details test alters one
 * record step by step, so its later checks rest on the values set earlier.
 */
#include "kestrane/src/devices/DeviceTexts.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace {

namespace ids = devices::ids;

class DeviceTextsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }
    ConsoleEnvironment console;
    FakeDeviceSources sources;
};

TEST_F(DeviceTextsTest, ChannelListsJoinFollowingChannelsIntoRunsAndSkipWhatTheCatalogueDoesNotKnow) {
    const std::wstring run = LoadResString(ids::kChannelRun), sep = LoadResString(ids::kChannelGroups);
    // The count is passed apart from the ids because it carries meaning of its own: -1 stands for
    // not available and 0 for no channels. It includes ids the catalogue does not know.
    struct Case {
        std::vector<int> ids;
        int count;
        std::wstring text;
        std::vector<std::uint64_t> keys;
    };
    // Keys are frequencies in Hz, 5 MHz apart from one channel to the next in this band: channel 6
    // is 2401 + 5 * 5 = 2426 MHz.
    const std::uint64_t c1 = 2401000000ULL, c2 = 2406000000ULL, c3 = 2411000000ULL, c6 = 2426000000ULL;
    const Case cases[] = {
        {{}, -1, LoadResString(ids::kNotAvailable), {}},
        {{}, 0, LoadResString(ids::kNoChannels), {}},
        {{6}, 1, L"6", {c6}},
        {{1, 2, 3}, 3, L"1" + run + L"3", {c1, c2, c3}},
        {{1, 2, 3, 6}, 4, L"1" + run + L"3" + sep + L"6", {c1, c2, c3, c6}},
        {{1, 500, 2}, 3, L"1" + sep + L"2", {c1, c2}},   // an unknown id breaks the run
        {{500, 6}, 2, L"6", {c6}},                       // and is never written
        {{3, 2}, 2, L"3" + sep + L"2", {c3, c2}},        // 2 does not follow 3
        {{11, 36}, 2, L"11" + sep + L"36", {2451000000ULL, 5170000000ULL}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> keys;
        // For the two empty lists data() may be null, so the count alone has to decide the text.
        EXPECT_EQ(DeviceTexts::ChannelListText(c.count, c.ids.data(), sources, &keys), c.text);
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(DeviceTextsTest, RatesSpansAndLabels) {
    // The low seven bits count steps of 0.5 Mbit/s and the top bit is left out of the value: 0x82
    // gives 2, so 1 Mbit/s, and 0x0B gives 11, so 5.5.
    const std::uint8_t rates[] = {0x82, 0x84, 0x0B, 0x16};
    EXPECT_EQ(DeviceTexts::RatesText(rates, 4), L"1, 2, 5.5, 11 Mbit/s");
    const std::uint8_t odd[] = {0x0B};
    EXPECT_EQ(DeviceTexts::RatesText(odd, 1), L"5.5 Mbit/s");
    // Without rates the text is empty, with no unit left standing alone.
    EXPECT_EQ(DeviceTexts::RatesText(rates, 0), L"");

    // Days are written unpadded, hours, minutes and seconds with two digits, and "%%" gives a
    // single percent sign.
    EXPECT_EQ(DeviceTexts::FormatSpan(L"%D d %H:%M:%S %%", 2 * 86400 + 3 * 3600 + 4 * 60 + 5), L"2 d 03:04:05 %");
    // A negative span is shown as zero.
    EXPECT_EQ(DeviceTexts::FormatSpan(L"%H:%M:%S", -5), L"00:00:00");

    // Blanks around the name are trimmed, but the two inside it stay.
    auto ap = MakeNetwork(1, "  Harbour  Office ", -6, 6, -50);
    EXPECT_EQ(DeviceTexts::GetDeviceLabel(*ap, sources),
              L"Harbour  Office" + FormatResourceString(ids::kLabelChannel, L"6"));
    // With no name, the label falls back to the address in brackets.
    auto hidden = MakeNetwork(2, "", -6, 500, -50);
    EXPECT_EQ(DeviceTexts::GetDeviceLabel(*hidden, sources), L"(02:4B:00:00:01:02)") << "unknown channel: no suffix";
}

TEST_F(DeviceTextsTest, DeviceDetailsFollowTheClassifierFlagsAndModulationsTwoToFourFileUnderTheFallback) {
    auto classifier = sources.AddClassifier(7, L"Sender", L"Video");
    classifier->displayInstanceIndex = 1;
    classifier->displayModulationType = 1;
    classifier->displayCenterFrequency = 1;
    auto intf = MakeInterferer(5, 7, -50, {6});
    intf->instanceIndex = 3;
    intf->modulation = 0;
    // The frequency is in kHz, so 2470000 is written as 2470.00.
    intf->centerFrequency = 2470000;
    std::wstring text = L"Sender";
    // False means the record's category was left alone; the loop below covers the values that
    // change it.
    EXPECT_FALSE(DeviceTexts::AppendDeviceDetails(text, *intf, *classifier, false));
    EXPECT_EQ(text, L"Sender      3 (" + LoadResString(ids::kModulation0) + L") @ 2470.00 " +
                        LoadResString(ids::kCentreUnit));

    for (int type : {2, 3, 4}) {
        intf->modulation = type;
        // Reset in each round, so that the -5 must come from this round's call.
        intf->setCategoryId(1);
        std::wstring t;
        EXPECT_TRUE(DeviceTexts::AppendDeviceDetails(t, *intf, *classifier, false)) << type;
        EXPECT_EQ(intf->getCategoryId(), -5);
        EXPECT_EQ(t.find(L'('), std::wstring::npos) << "no modulation text";
    }
    // A member of a network: the network text carries the instance and frequency, the member's
    // own text the modulation only.
    intf->groupId = 1;
    // The modulation texts have consecutive resource ids, so value 1 is found at kModulation0 + 1.
    intf->modulation = 1;
    std::wstring member, network;
    DeviceTexts::AppendDeviceDetails(member, *intf, *classifier, false);
    DeviceTexts::AppendDeviceDetails(network, *intf, *classifier, true);
    EXPECT_EQ(member, L" (" + LoadResString(ids::kModulation0 + 1) + L")");
    // Position 0 means the text begins with this part.
    EXPECT_EQ(network.find(L"      3 @ "), 0u) << "instance number and frequency, no modulation";

    intf->transmitter.txType = 0;
    // The index counts from 0 and the text from 1, so 2 is shown as 3. Type 2 below has a fixed
    // text that ignores the index.
    intf->transmitterIndex = 2;
    EXPECT_EQ(DeviceTexts::GetDeviceKindText(*intf), FormatResourceString(ids::kRoleIndexed, 3));
    intf->transmitter.txType = 2;
    EXPECT_EQ(DeviceTexts::GetDeviceKindText(*intf), LoadResString(ids::kRole2));
    // The length limits how many address bytes are written, as upper-case hex pairs with colons
    // between.
    intf->networkAddressLength = 3;
    intf->networkAddress[0] = 0x4f, intf->networkAddress[1] = 0x21, intf->networkAddress[2] = 0x0a;
    EXPECT_EQ(DeviceTexts::GetNetworkText(*intf), L"4F:21:0A");
}

} // namespace
