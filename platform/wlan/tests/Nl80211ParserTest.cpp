// nl80211 replies as the kernel sends them, built here with libnl: interfaces and scan results,
// and the bounds a reply from the air must keep.

#include "platform/wlan/Nl80211Parser.h"

#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using Msg = std::unique_ptr<nl_msg, void (*)(nl_msg*)>;

Msg message(uint8_t cmd)
{
    Msg m(nlmsg_alloc(), nlmsg_free);
    genlmsg_put(m.get(), 1234, 7, 28 /* the family */, 0, NLM_F_MULTI, cmd, 1);
    return m;
}

// A scan result with the attributes the kernel reports for a BSS.
Msg scanResult(const std::vector<uint8_t>& bssid, uint32_t freq, uint16_t beacon, uint16_t cap, int32_t mbm,
               const std::vector<uint8_t>& ies)
{
    Msg m = message(NL80211_CMD_NEW_SCAN_RESULTS);
    nla_put_u32(m.get(), NL80211_ATTR_IFINDEX, 3);
    nlattr* bss = nla_nest_start(m.get(), NL80211_ATTR_BSS);
    if (!bssid.empty())
        nla_put(m.get(), NL80211_BSS_BSSID, static_cast<int>(bssid.size()), bssid.data());
    nla_put_u32(m.get(), NL80211_BSS_FREQUENCY, freq);
    nla_put_u16(m.get(), NL80211_BSS_BEACON_INTERVAL, beacon);
    nla_put_u16(m.get(), NL80211_BSS_CAPABILITY, cap);
    nla_put_u32(m.get(), NL80211_BSS_SIGNAL_MBM, static_cast<uint32_t>(mbm));
    nla_put(m.get(), NL80211_BSS_INFORMATION_ELEMENTS, static_cast<int>(ies.size()), ies.data());
    nla_nest_end(m.get(), bss);
    return m;
}

std::vector<uint8_t> element(uint8_t id, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> e{id, static_cast<uint8_t>(body.size())};
    e.insert(e.end(), body.begin(), body.end());
    return e;
}

TEST(Nl80211Parser, InterfaceRecord)
{
    Msg m = message(NL80211_CMD_NEW_INTERFACE);
    nla_put_u32(m.get(), NL80211_ATTR_IFINDEX, 5);
    nla_put_string(m.get(), NL80211_ATTR_IFNAME, "wlp2s0");
    nla_put_u32(m.get(), NL80211_ATTR_WIPHY, 0);
    const uint8_t mac[6] = {0x00, 0x21, 0x6a, 0x01, 0x02, 0x03};
    nla_put(m.get(), NL80211_ATTR_MAC, 6, mac);
    platform::WlanAdapterInfo a;
    ASSERT_TRUE(platform::Nl80211Parser::parseInterface(nlmsg_hdr(m.get()), &a));
    EXPECT_EQ(5u, a.index);
    EXPECT_EQ("wlp2s0", a.name);
    EXPECT_EQ(0x6a, a.mac[2]);
    EXPECT_EQ("nl80211 phy0", a.description);
    // Without its index it is no interface record.
    Msg bare = message(NL80211_CMD_NEW_INTERFACE);
    nla_put_string(bare.get(), NL80211_ATTR_IFNAME, "x");
    EXPECT_FALSE(platform::Nl80211Parser::parseInterface(nlmsg_hdr(bare.get()), &a));
}

TEST(Nl80211Parser, ScanResultWithItsElements)
{
    std::vector<uint8_t> ies = element(0, {'H', 'a', 'r', 'b', 'o', 'u', 'r'});
    const std::vector<uint8_t> rates = element(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});
    const std::vector<uint8_t> ext = element(50, {0x30, 0x48, 0x60, 0x6c});
    ies.insert(ies.end(), rates.begin(), rates.end());
    ies.insert(ies.end(), ext.begin(), ext.end());
    Msg m = scanResult({0x02, 0x4b, 0, 0, 1, 1}, 2412, 100, 0x0411, -4800, ies);
    platform::WlanBss b;
    ASSERT_TRUE(platform::Nl80211Parser::parseBss(nlmsg_hdr(m.get()), &b));
    EXPECT_EQ(0x4b, b.bssid[1]);
    EXPECT_EQ(2412u, b.freqMhz);
    EXPECT_EQ(100u, b.beaconPeriod);
    EXPECT_TRUE(b.privacy);
    EXPECT_FALSE(b.ibss);
    EXPECT_TRUE(b.hasRssi);
    EXPECT_EQ(-48, b.rssiDbm);
    EXPECT_EQ("Harbour", std::string(b.ssid.begin(), b.ssid.end()));
    ASSERT_EQ(8u, b.rates.size());  // at most eight
    EXPECT_EQ(0x82, b.rates[0]);
    // An ad-hoc cell without privacy.
    Msg adhoc = scanResult({1, 2, 3, 4, 5, 6}, 5180, 200, 0x0002, -7000, element(0, {}));
    ASSERT_TRUE(platform::Nl80211Parser::parseBss(nlmsg_hdr(adhoc.get()), &b));
    EXPECT_TRUE(b.ibss);
    EXPECT_FALSE(b.privacy);
    EXPECT_TRUE(b.ssid.empty());
}

TEST(Nl80211Parser, ElementsFromTheAirAreBounded)
{
    // An SSID of any bytes (a format directive, a path, a zero, a newline) is kept as bytes, at
    // most 32; an element running past the block is ignored.
    const std::vector<uint8_t> odd = {'%', 's', '%', 'n', '/', '.', '.', 0, '\n', 0xff};
    platform::WlanBss b;
    std::vector<uint8_t> ies = element(0, odd);
    platform::Nl80211Parser::parseElements(ies.data(), ies.size(), &b);
    EXPECT_EQ(odd, b.ssid);
    std::vector<uint8_t> longSsid(40, 'x');
    ies = element(0, longSsid);
    b = platform::WlanBss{};
    platform::Nl80211Parser::parseElements(ies.data(), ies.size(), &b);
    EXPECT_EQ(32u, b.ssid.size());
    const std::vector<uint8_t> cut = {0, 20, 'a', 'b'};
    b = platform::WlanBss{};
    platform::Nl80211Parser::parseElements(cut.data(), cut.size(), &b);
    EXPECT_TRUE(b.ssid.empty());
    // A BSS without its address is no scan result.
    Msg m = scanResult({}, 2437, 100, 0, -5000, element(0, {'a'}));
    EXPECT_FALSE(platform::Nl80211Parser::parseBss(nlmsg_hdr(m.get()), &b));
    Msg shortAddr = scanResult({1, 2, 3}, 2437, 100, 0, -5000, element(0, {'a'}));
    EXPECT_FALSE(platform::Nl80211Parser::parseBss(nlmsg_hdr(shortAddr.get()), &b));
}

// One scan result as the kernel sends it in a dump (the bytes of a captured message: netlink and
// generic-netlink headers, the generation, interface and wireless-device attributes, and the BSS
// nest with attributes the parser does not use between those it does).
TEST(Nl80211Parser, AScanResultAsTheKernelSendsIt)
{
    alignas(4) static const uint8_t kDump[] = {
        0xa8, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x02, 0x00,  // length 168, family 28, multipart
        0x07, 0x00, 0x00, 0x00, 0xd2, 0x04, 0x00, 0x00,  // sequence, port
        0x22, 0x01, 0x00, 0x00,                          // NEW_SCAN_RESULTS, version 1
        0x08, 0x00, 0x2e, 0x00, 0x2a, 0x00, 0x00, 0x00,  // generation
        0x08, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00,  // interface index 3
        0x0c, 0x00, 0x99, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // wireless device
        0x78, 0x00, 0x2f, 0x80,                          // the BSS, nested
        0x0a, 0x00, 0x01, 0x00, 0x00, 0x21, 0x6a, 0x12, 0x34, 0x56, 0x00, 0x00,  // address, padded
        0x08, 0x00, 0x02, 0x00, 0x85, 0x09, 0x00, 0x00,  // 2437 MHz
        0x0c, 0x00, 0x03, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0x00, 0x00, 0x00,  // TSF
        0x06, 0x00, 0x04, 0x00, 0x64, 0x00, 0x00, 0x00,  // beacon interval 100, padded
        0x06, 0x00, 0x05, 0x00, 0x31, 0x04, 0x00, 0x00,  // capability: ESS, privacy, short preamble and slot
        0x20, 0x00, 0x06, 0x00,                          // information elements:
        0x00, 0x07, 'C', 'a', 'f', 'e', 'N', 'e', 't',   //   SSID
        0x01, 0x08, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24,  //   supported rates
        0x03, 0x01, 0x06,                                //   DS parameter set: channel 6
        0x32, 0x04, 0x30, 0x48, 0x60, 0x6c,              //   extended rates
        0x08, 0x00, 0x07, 0x00, 0x4c, 0xeb, 0xff, 0xff,  // signal -53.00 dBm
        0x08, 0x00, 0x0a, 0x00, 0x10, 0x00, 0x00, 0x00,  // seen 16 ms ago
        0x0c, 0x00, 0x0f, 0x00, 0x00, 0x10, 0xa5, 0xd4, 0xe8, 0x00, 0x00, 0x00,  // last seen, boot time
        0x08, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00,  // channel width
    };
    static_assert(sizeof kDump == 168);
    platform::WlanBss b;
    ASSERT_TRUE(platform::Nl80211Parser::parseBss(reinterpret_cast<const nlmsghdr*>(kDump), &b));
    EXPECT_EQ((std::array<uint8_t, 6>{0x00, 0x21, 0x6a, 0x12, 0x34, 0x56}), b.bssid);
    EXPECT_EQ(2437u, b.freqMhz);
    EXPECT_EQ(100u, b.beaconPeriod);
    EXPECT_TRUE(b.privacy);
    EXPECT_FALSE(b.ibss);
    EXPECT_TRUE(b.hasRssi);
    EXPECT_EQ(-53, b.rssiDbm);
    EXPECT_EQ("CafeNet", std::string(b.ssid.begin(), b.ssid.end()));
    EXPECT_EQ((std::vector<uint8_t>{0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24}), b.rates);
    // The interface record of the same dump is no scan result.
    EXPECT_FALSE(platform::Nl80211Parser::parseBss(nlmsg_hdr(message(NL80211_CMD_NEW_INTERFACE).get()), &b));
}

}  // namespace
