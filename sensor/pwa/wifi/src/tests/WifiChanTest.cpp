// The 802.11 channel table after its one-time adjustment, and matching measured centres to it.

#include "sensor/pwa/wifi/src/wifi_chan.h"

#include <gtest/gtest.h>

namespace {

TEST(WifiChan, TableHoldsEightyTwoSortedChannels)
{
    const wifiChan_t* t = wifiChanTable();
    for (int i = 1; i < WIFI_NCHAN; i++)
        EXPECT_LT(t[i - 1].Freq, t[i].Freq) << i;
    EXPECT_EQ(t[0].Freq, 2412000u);
    EXPECT_EQ(t[WIFI_NCHAN - 1].Freq, 5825000u);
}

TEST(WifiChan, FortyMegahertzChannelsNeedBothHalves)
{
    const uint16_t m40 = wifiTypeOf(1)->Mask;
    const uint32_t tol = wifiTypeOf(1)->Tol;
    struct {
        uint32_t cf;
        uint32_t want;
    } cases[] = {
        {2457000, 2457000},  // 2,447,000 keeps 0x0C00, which 2,467,000 has too
        {2467000, 0},        // no entry at 2,477,000
        {2422000, 2422000},  // channels 1 and 5
        {2452000 + 300, 2452000},
        {2452000 + 301, 0},
        {5190000, 5190000},  // 5,180,000 and 5,200,000
        {5310000, 5310000},  // 5,300,000 and 5,320,000
        {5330000, 0},        // nothing at 5,340,000
        {5755000, 5755000},  // 5,745,000 and 5,765,000 (0x240 keeps 0x200)
        {5815000, 0},        // 5,825,000 has no 40 MHz bits
        {4930000, 4930000},  // 4,920,000 and 4,940,000 share 0x800
        {4990000, 0},        // nothing at 5,000,000
    };
    for (const auto& c : cases)
        EXPECT_EQ(class_WifiChanMatch(c.cf, tol, m40), c.want) << c.cf;
}

TEST(WifiChan, TwentyMegahertzMatchWithinTheTypesTolerance)
{
    const wifiType_t* t2 = wifiTypeOf(2);
    struct {
        uint32_t cf;
        uint16_t mask;
        uint32_t tol;
        uint32_t want;
    } cases[] = {
        {2437275, t2->Mask, t2->Tol, 2437000},
        {2437276, t2->Mask, t2->Tol, 0},
        {2436725, t2->Mask, t2->Tol, 2437000},
        {2436724, t2->Mask, t2->Tol, 0},
        {2484000, wifiTypeOf(4)->Mask, wifiTypeOf(4)->Tol, 0},  // channel 14: DSSS and 20 MHz only
        {2484400, wifiTypeOf(3)->Mask, wifiTypeOf(3)->Tol, 2484000},
        {5180100, t2->Mask, t2->Tol, 5180000},
        {5170000, t2->Mask, t2->Tol, 5170000},                  // 0x100: type 2
        {5170000, wifiTypeOf(3)->Mask, wifiTypeOf(3)->Tol, 0},  // not DSSS
        {4942500, wifiTypeOf(5)->Mask, wifiTypeOf(5)->Tol, 4942500},
        {4945000, wifiTypeOf(4)->Mask, wifiTypeOf(4)->Tol, 4945000},
        {1000, t2->Mask, t2->Tol, 0},
        {6000000, t2->Mask, t2->Tol, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(class_WifiChanMatch(c.cf, c.tol, c.mask), c.want) << c.cf;
    EXPECT_EQ(wifiTypeOf(0), nullptr);
    EXPECT_EQ(wifiTypeOf(6), nullptr);
}

}  // namespace
