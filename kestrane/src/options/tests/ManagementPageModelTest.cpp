// The management page's rules: what each tab refuses, with which message, and what it stores.

#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/options/ManagementPageModel.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include <gtest/gtest.h>

namespace {

using M = ManagementPageModel;

TEST(ManagementPageModelTest, BasicTabNeedsAnAddressForTrapsOrLocp) {
    struct Case {
        const char* name;
        M::Basic basic;
        std::optional<std::uint32_t> refused;
        std::wstring storedTarget;
    };
    // An address made only of blanks counts as missing, and blanks around a real one are trimmed
    // before it is stored. With both switches off the address is not needed, so an empty one is
    // accepted and the old target stays.
    const Case cases[] = {
        {"traps without address", {true, false, L"   "}, M::kNeedAddress, L"10.9.9.9"},
        {"locp without address", {false, true, L""}, M::kNeedAddress, L"10.9.9.9"},
        {"traps with address", {true, false, L"  192.0.2.7 "}, std::nullopt, L"192.0.2.7"},
        {"neither: address untouched", {false, false, L""}, std::nullopt, L"10.9.9.9"},
    };
    for (const Case& c : cases) {
        BSettingsContainerSNMP snmp;
        BLocpSettings locp;
        // The starting target differs from every address in the cases, and both switches start
        // off, so anything stored despite a refusal would show.
        snmp.SetTrapTarget(L"10.9.9.9");
        snmp.SetSendTraps(false);
        locp.SetEnabled(false);
        EXPECT_EQ(M::ApplyBasic(c.basic, snmp, locp), c.refused) << c.name;
        EXPECT_EQ(snmp.GetTrapTarget(), c.storedTarget) << c.name;
        const bool stored = !c.refused;
        EXPECT_EQ(snmp.GetSendTraps(), stored && c.basic.sendTraps) << c.name;
        EXPECT_EQ(locp.GetEnabled(), stored && c.basic.locpEnabled) << c.name;
    }
    // The last argument says whether LOCP is available. Traps enable the address without it, but
    // the LOCP switch counts only when it is true.
    EXPECT_TRUE(M::AddressEnabled({true, false, L""}, false));
    EXPECT_FALSE(M::AddressEnabled({false, true, L""}, false)) << "LOCP unavailable";
    EXPECT_TRUE(M::AddressEnabled({false, true, L""}, true));
}

TEST(ManagementPageModelTest, AdvancedTabRefusesAnEmptyFieldAndReadsNumbersLoosely) {
    struct Case {
        const char* name;
        M::Advanced fields;
        std::optional<std::uint32_t> refused;
        int interval;
    };
    // Only an empty or blank field is refused. Text without a number is accepted and read as 0,
    // and a negative number is stored as it is.
    const Case cases[] = {
        {"all given", {L"162", L"161", L"30", L"5", L"3", L"10"}, std::nullopt, 30},
        {"not a number stores 0", {L"162", L"161", L"x", L"5", L"3", L"10"}, std::nullopt, 0},
        {"negative", {L"162", L"161", L"-4", L"5", L"3", L"10"}, std::nullopt, -4},
        {"empty interval", {L"162", L"161", L" ", L"5", L"3", L"10"}, M::kNeedAllFields, 77},
        {"empty trap port", {L"", L"161", L"30", L"5", L"3", L"10"}, M::kNeedAllFields, 77},
    };
    for (const Case& c : cases) {
        BLocpSettings locp;
        // No case enters 77, so finding it afterwards shows that a refused tab left the interval
        // alone.
        locp.SetNotifyInterval(77);
        EXPECT_EQ(M::ApplyAdvanced(c.fields, locp), c.refused) << c.name;
        EXPECT_EQ(locp.GetNotifyInterval(), c.interval) << c.name;
    }
}

TEST(ManagementPageModelTest, FiltersTabStoresSwitchesAndNumbers) {
    BSettingsContainerSNMP snmp;
    M::Filters f;
    f.utilFilter = true;
    f.utilPct = L"40";
    f.powerFilter = true;
    // Text without digits must be stored as 0 rather than refused, as on the advanced tab.
    f.powerDelta = L"abc";
    f.powerAbsolute = L"-70";
    M::ApplyFilters(f, snmp);
    EXPECT_TRUE(snmp.GetChannelUtilFilterOn());
    EXPECT_EQ(snmp.GetChannelUtilPct(), 40);
    EXPECT_EQ(snmp.GetPowerDeltaDb(), 0);
    EXPECT_EQ(snmp.GetPowerAbsolute(), -70);
    // Loading turns the stored number back into the text the field shows.
    const M::Filters back = M::LoadFilters(snmp);
    EXPECT_EQ(back.powerAbsolute, L"-70");
}


TEST(ManagementPageModelTest, FiltersTabListsDeviceCategoriesAndStoresTheTickedOnes) {
    BSettingsContainerSNMP snmp;
    snmp.ClearAllowedDevices();
    snmp.AddAllowedDevice(9);
    snmp.AddAllowedDevice(42); // not among the sensor's categories
    // The network categories are not listed.
    const std::vector<std::pair<std::int32_t, std::wstring>> library = {
        {-2, L"Trusted"}, {-3, L"Known"}, {7, L"Oven"}, {-6, L"Unknown"}, {9, L"Camera"}, {-7, L"Ad hoc"}, {-1, L"Other"}};
    M::Filters f;
    // Four of the seven entries are left out: -2, -3, -6 and -7. The rest keep their library
    // order, and -1 stays, so a negative id alone does not exclude a category. The ticks come from
    // the allowed devices, here only 9.
    f.categories = M::FilterCategories(library, snmp);
    ASSERT_EQ(f.categories.size(), 3u);
    EXPECT_EQ(f.categories[0].id, 7);
    EXPECT_FALSE(f.categories[0].ticked);
    EXPECT_EQ(f.categories[1].name, L"Camera");
    EXPECT_TRUE(f.categories[1].ticked);
    EXPECT_EQ(f.categories[2].id, -1);

    f.categories[0].ticked = true;
    f.categories[1].ticked = false;
    f.categories[2].ticked = true;
    M::ApplyFilters(f, snmp);
    // The stored list is replaced, not added to: 9 goes because it was unticked, and 42 goes
    // because it was never listed.
    EXPECT_EQ(snmp.GetAllowedDevices(), (std::vector<int>{7, -1})) << "exactly the ticked ones";

    // No categories listed (no sensor yet): the stored list stays.
    f.categories.clear();
    // An empty list means the categories are unknown, which must not be treated like a list with
    // nothing ticked.
    M::ApplyFilters(f, snmp);
    EXPECT_EQ(snmp.GetAllowedDevices(), (std::vector<int>{7, -1}));
}

} // namespace
