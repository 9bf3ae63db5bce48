// The Wi-Fi bands page's rules: the region the active plans stand for, what the controls show, and
// what Apply stores in the catalogue.

#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/options/WifiBandsPageModel.h"
#include "kestrane/src/session/tests/SessionFixture.h"

#include <gtest/gtest.h>

namespace {

using M = WifiBandsPageModel;

std::wstring Plan(const char* tail) { return L"12345678-1234-5678-9011-123456789" + std::wstring(tail, tail + 3); }
std::wstring Band(const char* tail) { return L"12345678-1234-5678-9012-123456789" + std::wstring(tail, tail + 3); }

// Builds a plan list from id tails. AddUnique drops repeats, so the size of the list is the number
// of distinct plans.
BBCChannelIDList Plans(std::initializer_list<const char*> tails) {
    BBCChannelIDList list;
    for (const char* t : tails) list.AddUnique(Plan(t));
    return list;
}

TEST(WifiBandsPageModelTest, RegionFromTheActivePlans) {
    struct Case {
        std::initializer_list<const char*> active;
        int region; // -1 none
        bool use24, use5;
    };
    // The two switches are found independently of the region: any 2.4 GHz plan sets use24 and any
    // 5 GHz plan sets use5, even when the combination fits no region. An empty set is region 0,
    // whereas a set that cannot be matched is -1.
    const Case cases[] = {
        {{"015", "022"}, 2, true, true},  // 3040: two entries, the one accepted pair
        {{"015", "020"}, 1, true, true},  // 3039
        {{"014", "021"}, -1, true, true}, // two entries, not the accepted pair
        {{}, 0, false, false},            // nothing: 3038, nothing ticked
        {{"019"}, 0, false, true},
        {{"017"}, 4, true, false},
        {{"014", "016"}, -1, true, false}, // two 2.4 GHz plans
        {{"018", "024"}, 5, true, true},   // custom
    };
    for (const Case& c : cases) {
        // FromActivePlans needs only the id list, so these cases run without a session or a
        // catalogue.
        const M::Choice choice = M::FromActivePlans(Plans(c.active));
        std::string name;
        for (const char* t : c.active) name += std::string(t) + " ";
        EXPECT_EQ(choice.region, c.region) << name;
        EXPECT_EQ(choice.use24, c.use24) << name;
        EXPECT_EQ(choice.use5, c.use5) << name;
    }
}

// These tests need the channel plans and bands of a live session, so each one goes live first.
class WifiBandsCatalogueTest : public SessionFixture {
protected:
    void SetUp() override { ASSERT_EQ(goLive(), BSensorStateMachine::kOk); }
    BBCManager& catalogue() { return *bed.catalogue; }
};

TEST_F(WifiBandsCatalogueTest, ControlsFollowTheRegionAndItsSwitches) {
    // The choice is a named variable because Refresh takes it by reference and may change its
    // switches, as the custom case below shows.
    M::Choice region3040{2, true, true};
    M::View v = M::Refresh(region3040, true, catalogue());
    EXPECT_EQ(v.boxChecked, (std::array<bool, 5>{true, false, true, false, true})) << "plan 022 needs 5.15 and 5.725";
    EXPECT_EQ(v.boxEnabled, (std::array<bool, 5>{})) << "only the custom region edits bands";
    // There are five boxes but four selectors, so the indexes do not match all the way: box 3
    // belongs to selector 2 and box 4 to selector 3.
    EXPECT_EQ(v.selectorPlan[0], Plan("015"));
    EXPECT_EQ(v.selectorPlan[1], Plan("022"));
    EXPECT_EQ(v.selectorPlan[2], L"") << "5.47 not ticked";
    EXPECT_TRUE(v.selectorReadOnly[2]);
    EXPECT_TRUE(v.planSwitchesEnabled);

    M::Choice only24{2, true, false};
    // Same region as before with the 5 GHz switch off, which leaves only the box that plan 015
    // needs.
    v = M::Refresh(only24, true, catalogue());
    EXPECT_EQ(v.boxChecked, (std::array<bool, 5>{true, false, false, false, false})) << "5 GHz plan dropped";

    // The custom view takes its ticks from the selected bands, so whatever the session put there
    // is cleared first. Band 018 is then the only one and ticks box 3.
    catalogue().GetSelectedBands().clear();
    catalogue().GetSelectedBands().AddUnique(Band("018"));
    M::Choice custom{M::kCustomRegion, false, false};
    v = M::Refresh(custom, true, catalogue());
    EXPECT_TRUE(custom.use24 && custom.use5) << "custom ticks both switches";
    EXPECT_FALSE(v.planSwitchesEnabled);
    EXPECT_EQ(v.boxChecked, (std::array<bool, 5>{false, false, false, true, false}));
    EXPECT_EQ(v.boxEnabled, (std::array<bool, 5>{true, true, true, true, true}));
    // Only the selector of the ticked box opens: box 3 is ticked, so selector 2 is the one
    // enabled.
    EXPECT_EQ(v.selectorEnabled, (std::array<bool, 4>{false, false, true, false}));

    v = M::Refresh(custom, false, catalogue());
    EXPECT_FALSE(v.regionEnabled);
    EXPECT_EQ(v.boxEnabled, (std::array<bool, 5>{})) << "not editable: nothing enabled";
    EXPECT_EQ(v.selectorEnabled, (std::array<bool, 4>{}));
}

TEST_F(WifiBandsCatalogueTest, ApplyStoresTheRegionOrTheCustomChoice) {
    BBCManager& c = catalogue();
    // A custom region with no band ticked is refused and changes nothing.
    const BBCChannelIDList before = c.GetActivePlans();
    M::Entries none;
    // Both switches are on here, so they do not stand in for a ticked band; the custom region is
    // still refused.
    none.choice = {M::kCustomRegion, true, true};
    const M::Outcome refused = M::Apply(none, c);
    EXPECT_FALSE(refused.applied);
    EXPECT_EQ(refused.message, std::optional<std::uint32_t>(M::kNoBandTicked));
    EXPECT_EQ(c.GetActivePlans(), before);

    // Region 3040 with only its 5 GHz plan.
    M::Entries region;
    // With use24 off, plan 015 of the region's pair is left out and only 022 is stored.
    region.choice = {2, false, true};
    EXPECT_TRUE(M::Apply(region, c).applied);
    EXPECT_TRUE(c.GetActivePlans().ContainsText(Plan("022")));
    EXPECT_FALSE(c.GetActivePlans().ContainsText(Plan("015")));
    EXPECT_TRUE(c.GetBandsFollowChannelPlan());

    // Custom: boxes 1123 and 1128, two 2.4 GHz and three 5.725 GHz channels.
    const BBCChannelPlan* all24 = c.FindChannelPlanByIdText(M::kSelector24Plan);
    const BBCChannelPlan* all5 = c.FindChannelPlanByIdText(M::kSelector5Plan);
    // Both plans are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(all24 && all5);
    M::Entries custom;
    custom.choice = {M::kCustomRegion, true, true};
    custom.boxChecked = {true, false, false, false, true};
    // Copies at most n channels after skipping some. The skip must not exceed the list's size,
    // since advancing past the end is undefined.
    auto take = [](const BBCChannelIDList& from, std::size_t skip, std::size_t n) {
        BBCChannelIDList out;
        auto it = from.begin();
        std::advance(it, skip);
        for (; it != from.end() && out.size() < n; ++it) out.push_back(*it);
        return out;
    };
    custom.selectorChannels[0] = take(all24->GetChannelIds(), 0, 2);
    // Skipping all but three entries takes the last three channels of the plan. The plan must hold
    // at least three, because the subtraction is unsigned.
    custom.selectorChannels[3] = take(all5->GetChannelIds(), all5->GetChannelIds().size() - 3, 3);
    const M::Outcome applied = M::Apply(custom, c);
    EXPECT_TRUE(applied.applied);
    EXPECT_FALSE(applied.message);
    EXPECT_FALSE(c.GetBandsFollowChannelPlan());
    // Box 0 is stored as band 014 and box 4 as band 019; band 016 belongs to a box left unticked.
    EXPECT_TRUE(c.GetSelectedBands().ContainsText(Band("014")));
    EXPECT_TRUE(c.GetSelectedBands().ContainsText(Band("019")));
    EXPECT_FALSE(c.GetSelectedBands().ContainsText(Band("016")));
    // The selectors write into the custom plans: the first one fills plan 018 and the last one
    // plan 024, with the channel order kept.
    EXPECT_EQ(c.FindChannelPlanByIdText(Plan("018"))->GetChannelIds(), custom.selectorChannels[0]);
    EXPECT_EQ(c.FindChannelPlanByIdText(Plan("024"))->GetChannelIds(), custom.selectorChannels[3]);
    EXPECT_TRUE(c.GetActivePlans().ContainsText(Plan("018")));
    EXPECT_TRUE(c.GetActivePlans().ContainsText(Plan("024")));
    EXPECT_FALSE(c.GetActivePlans().ContainsText(Plan("022")));

    // No region (an ambiguous set): the plans stay.
    const BBCChannelIDList kept = c.GetActivePlans();
    M::Entries ambiguous;
    // Apply reports success here even though it leaves the plans alone, so applied does not by
    // itself mean that the active plans changed.
    EXPECT_TRUE(M::Apply(ambiguous, c).applied);
    EXPECT_EQ(c.GetActivePlans(), kept);
}

} // namespace
