// The simulated adapter reports the scene's access points with the scene's names, addresses,
// channels, security and levels; the scene keys it reads.

#include "platform/card/SceneParser.h"
#include "platform/wlan/SceneWlan.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// These values mirror the default scene file, so an edit to its Wi-Fi emitters must be matched
// here. The indexes follow the order of the emitters in the scene.
TEST(SceneWlan, TheDefaultScenesAccessPoints)
{
    auto scene = std::make_shared<const platform::Scene>(platform::SceneParser::load(platform::SceneParser::defaultScenePath()));
    platform::SceneWlan w([scene] { return scene; });
    std::vector<platform::WlanAdapterInfo> a;
    // A null error pointer is accepted here: adapters ignores it and scanResults tests it before
    // writing.
    ASSERT_TRUE(w.adapters(&a, nullptr));
    ASSERT_EQ(1u, a.size());
    std::vector<platform::WlanBss> bss;
    ASSERT_TRUE(w.scanResults(a[0], &bss, nullptr));
    ASSERT_EQ(4u, bss.size());
    EXPECT_EQ("Harbour-Office", std::string(bss[0].ssid.begin(), bss[0].ssid.end()));
    EXPECT_EQ(2412u, bss[0].freqMhz);
    EXPECT_EQ(-48, bss[0].rssiDbm);
    EXPECT_TRUE(bss[0].privacy);
    EXPECT_EQ(0x01, bss[0].bssid[5]);
    EXPECT_FALSE(bss[1].privacy);  // the guest network is open
    EXPECT_EQ("Lab Printer", std::string(bss[2].ssid.begin(), bss[2].ssid.end()));
    EXPECT_EQ(5180u, bss[3].freqMhz);
}

TEST(SceneWlan, SceneKeys)
{
    const platform::Scene s = platform::SceneParser::parse(
        "emitter wifi channel=11 power=-50 ssid=%00%25s%0a bssid=aa:bb:cc:dd:ee:ff security=wep\n", "t.scene");
    ASSERT_EQ(1u, s.emitters.size());
    // Channel 11 lies at 2407 + 5 * 11 = 2462 MHz.
    EXPECT_EQ(2462e6, s.emitters[0].frequencyHz);
    // The length is explicit because the name begins with a NUL, which would otherwise end the
    // string at once.
    EXPECT_EQ(std::string("\0%s\n", 4), s.emitters[0].ssid);
    EXPECT_EQ(0xee, s.emitters[0].bssid[4]);
    EXPECT_EQ(platform::SceneEmitter::Security::Wep, s.emitters[0].security);
    // Each line breaks one rule: an overlong name, a cut-off escape, a two-byte address, channel
    // 15, an unknown security word.
    for (const char* bad : {"emitter wifi freq=2412 power=-50 ssid=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
                            "emitter wifi freq=2412 power=-50 ssid=%4\n", "emitter wifi freq=2412 power=-50 bssid=aa:bb\n",
                            "emitter wifi channel=15 power=-50\n", "emitter wifi freq=2412 power=-50 security=wpa3\n"})
        EXPECT_THROW(platform::SceneParser::parse(bad, "t.scene"), platform::SceneError) << bad;
}

// The variable belongs to the whole process, so the order of the steps matters: the last two
// checks need it unset, and it stays unset afterwards.
TEST(SceneWlan, ChoiceByEnvironment)
{
    auto scene = std::make_shared<const platform::Scene>();
    const auto source = [scene] { return scene; };
    setenv("KESTRANE_WLAN", "none", 1);
    EXPECT_EQ(nullptr, platform::WlanApi::fromEnvironment(source));
    setenv("KESTRANE_WLAN", "scene", 1);
    EXPECT_NE(nullptr, dynamic_cast<platform::SceneWlan*>(platform::WlanApi::fromEnvironment(source).get()));
    unsetenv("KESTRANE_WLAN");
    EXPECT_NE(nullptr, dynamic_cast<platform::SceneWlan*>(platform::WlanApi::fromEnvironment(source).get()));
    // A null source becomes an empty function, which selects nl80211. The constructor opens no
    // socket, so this passes on a host without Wi-Fi.
    EXPECT_EQ(nullptr, dynamic_cast<platform::SceneWlan*>(platform::WlanApi::fromEnvironment(nullptr).get()));
}

}  // namespace
