#include "platform/wlan/EthtoolDriverInfo.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <filesystem>

using platform::EthtoolDriverInfo;

TEST(EthtoolDriverInfo, PacksTheLeadingNumbersOfAVersionText)
{
    const struct {
        const char* text;
        uint32_t word;
    } cases[] = {
        {"6.1.0-13-amd64", 0x0601000D},
        {"1.2", 0x01020000},
        {"5.10.0.7.9", 0x050A0007},   // a fifth field is dropped
        {"300.1", 0xFF010000},        // clamped to a byte
        {"99999999999999999999", 0xFF000000},
        {"2.", 0x02000000},
        {"", 0},
        {"k-1.0", 0},                 // no leading number
    };
    for (const auto& c : cases)
        EXPECT_EQ(EthtoolDriverInfo::packVersion(c.text), c.word) << c.text;
}

TEST(EthtoolDriverInfo, UnknownOrOverlongInterfacesHaveNoDriverInformation)
{
    std::string driver = "unchanged";
    uint32_t version = 7;
    EXPECT_FALSE(EthtoolDriverInfo::query("kzz-none0", &driver, &version));
    EXPECT_FALSE(EthtoolDriverInfo::query("", &driver, &version));
    EXPECT_FALSE(EthtoolDriverInfo::query(std::string(IFNAMSIZ + 4, 'x'), &driver, &version));
    EXPECT_EQ(driver, "unchanged");
    EXPECT_EQ(version, 7u);
}

TEST(EthtoolDriverInfo, AnInterfaceWithADriverHookReportsItsName)
{
    // Every Linux host has a loopback; kernels without its driver hook answer "not supported", which is no failure.
    std::string driver;
    uint32_t version = 0;
    if (!EthtoolDriverInfo::query("lo", &driver, &version))
        GTEST_SKIP() << "loopback has no driver information here";
    EXPECT_FALSE(driver.empty());
}

TEST(EthtoolDriverInfo, EveryInterfaceOnADeviceReportsTheDriverBoundToIt)
{
    // The kernel names a device's bound driver in sysfs: the same name ethtool answers with, found independently.
    // Where a driver gives no version the kernel gives its own release, so a version word is never 0.
    int checked = 0;
    const auto skip = std::filesystem::directory_options::skip_permission_denied;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", skip)) {
        std::error_code ec;
        const std::filesystem::path bound = std::filesystem::read_symlink(entry.path() / "device" / "driver", ec);
        if (ec)
            continue;  // virtual interfaces have no device
        const std::string name = entry.path().filename().string();
        std::string driver;
        uint32_t version = 0;
        ASSERT_TRUE(EthtoolDriverInfo::query(name, &driver, &version)) << name;
        EXPECT_EQ(driver, bound.filename().string()) << name;
        EXPECT_NE(version, 0u) << name << " (" << driver << ")";
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no interface on a device here";
}
