// The 902-928 MHz bands page's rules: the region the catalogue stands for, what the controls show,
// and what Apply stores in the catalogue.

#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/options/RfidBandsPageModel.h"
#include "kestrane/src/session/tests/SessionFixture.h"

#include <gtest/gtest.h>

namespace {

using M = RfidBandsPageModel;

// Exactly three characters are read from the tail, so it must have at least that many. Plan and
// band ids differ only in their fourth group, 9011 against 9012, so the same tail can name one of
// each.
std::wstring Plan(const char* tail) { return L"12345678-1234-5678-9011-123456789" + std::wstring(tail, tail + 3); }
std::wstring Band(const char* tail) { return L"12345678-1234-5678-9012-123456789" + std::wstring(tail, tail + 3); }

// Puts the catalogue into a running session with the low band radio before each test, and lets a
// test set plans, bands and the follow rule directly.
class RfidBandsCatalogueTest : public SessionFixture {
protected:
    void SetUp() override {
        // The fake has to be scripted before goLive, because the radio band it reports is what
        // makes the catalogue run with LBR. The range is 902 to 928 MHz, in Hz.
        script = [](FakeOrvex& fake, const std::wstring&) { fake.radioBands.emplace_back(902'000'000, 928'000'000, nullptr); };
        ASSERT_EQ(goLive(), BSensorStateMachine::kOk);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // catalogue without the radio.
        ASSERT_TRUE(catalogue().IsRunningWithLBR());
    }
    BBCManager& catalogue() { return *bed.catalogue; }
    // Clears what an earlier selection left before adding the new one, so that cases in a loop do
    // not build on each other.
    void Select(std::initializer_list<const char*> plans, std::initializer_list<const char*> bands, bool follow) {
        for (const M::Region& r : M::Regions()) {
            for (const wchar_t* p : r.plans) {
                // A region may have fewer plans than the array has places. The null entries must
                // be skipped, as building a wstring from null is undefined.
                if (p) catalogue().GetActivePlans().Remove(std::wstring(p));
            }
        }
        for (const char* p : plans) catalogue().GetActivePlans().AddUnique(Plan(p));
        for (int slot = 0; slot < M::kSlotCount; ++slot) catalogue().GetSelectedBands().Remove(std::wstring(M::BandOf(slot)));
        for (const char* b : bands) catalogue().GetSelectedBands().AddUnique(Band(b));
        catalogue().SetBandsFollowChannelPlan(follow);
    }
};

TEST_F(RfidBandsCatalogueTest, RegionFromTheActivePlansBandsAndRule) {
    struct Case {
        std::initializer_list<const char*> plans, bands;
        bool follow;
        int region;
    };
    // With the follow rule on, the plans alone decide the region. With it off, the selected bands
    // must match the region's plans as well: all three plans with bands 020 and 022 are custom
    // because 021 is missing, while plan 032 with only band 021 is still region 2.
    const Case cases[] = {
        {{"030", "031", "032"}, {}, true, M::kAllRegion},
        {{"030", "031", "032"}, {"020", "021", "022"}, false, M::kAllRegion},
        {{"030", "031", "032"}, {"020", "022"}, false, M::kCustomRegion},
        {{"031"}, {}, true, 1},
        {{"032"}, {"021"}, false, 2},
        {{"030"}, {"020", "022"}, false, M::kCustomRegion},
        {{"030", "033"}, {}, true, M::kCustomRegion},
        {{"030", "031"}, {}, true, M::kCustomRegion},
        {{}, {}, true, M::kCustomRegion},
    };
    for (const Case& c : cases) {
        Select(c.plans, c.bands, c.follow);
        std::string name;
        for (const char* p : c.plans) name += std::string(p) + " ";
        name += "/ ";
        for (const char* b : c.bands) name += std::string(b) + " ";
        EXPECT_EQ(M::FromCatalogue(catalogue()), c.region) << name << (c.follow ? "following" : "own bands");
    }
}

TEST_F(RfidBandsCatalogueTest, ControlsFollowTheRegion) {
    Select({"030", "031", "032"}, {}, true);
    // With -1 for the region, the view matches the region that the catalogue's active plans stand
    // for.
    M::View v = M::Refresh(-1, true, catalogue());
    EXPECT_EQ(v.boxChecked, (std::array<bool, 3>{true, true, true})) << "3051: every band";
    EXPECT_EQ(v.boxEnabled, (std::array<bool, 3>{})) << "only the custom region edits bands";
    EXPECT_EQ(v.selectorEnabled, (std::array<bool, 3>{}));

    Select({"031"}, {}, true);
    v = M::Refresh(-1, true, catalogue());
    EXPECT_EQ(v.boxChecked, (std::array<bool, 3>{false, true, false})) << "Europe only";
    EXPECT_EQ(v.selectorPlan[1], Plan("031"));
    EXPECT_EQ(v.selectorPlan[0], L"");
    // Only the slot that carries the region's plan is not read-only; the two slots without a plan
    // are.
    EXPECT_EQ(v.selectorReadOnly, (std::array<bool, 3>{true, false, true}));

    // Slots do not follow the order of the band tails. Band 021 ticks box 2, whose custom plan is
    // 035, so that is the selector which opens below.
    Select({"033", "034", "035"}, {"021"}, false);
    v = M::Refresh(M::kCustomRegion, true, catalogue());
    EXPECT_EQ(v.boxChecked, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(v.boxEnabled, (std::array<bool, 3>{true, true, true}));
    // In the custom region every box can be ticked, but a selector is enabled only while its own
    // box is ticked.
    EXPECT_EQ(v.selectorEnabled, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(v.selectorPlan[2], Plan("035"));

    v = M::Refresh(M::kCustomRegion, false, catalogue());
    EXPECT_FALSE(v.regionEnabled);
    EXPECT_EQ(v.boxEnabled, (std::array<bool, 3>{})) << "not editable: nothing enabled";
    EXPECT_EQ(v.selectorEnabled, (std::array<bool, 3>{}));
}

TEST_F(RfidBandsCatalogueTest, ApplyStoresTheRegionOrTheCustomChoice) {
    BBCManager& c = catalogue();
    Select({"030", "031", "032"}, {}, true);
    // A custom region with no band ticked is refused and changes nothing.
    const BBCChannelIDList before = c.GetActivePlans();
    M::Entries none;
    none.region = M::kCustomRegion;
    const M::Outcome refused = M::Apply(none, c);
    EXPECT_FALSE(refused.applied);
    EXPECT_EQ(refused.message, std::optional<std::uint32_t>(M::kNoBandTicked));
    EXPECT_EQ(c.GetActivePlans(), before);
    // The follow rule has to survive the refusal too, so the check for a ticked band must come
    // before anything is written.
    EXPECT_TRUE(c.GetBandsFollowChannelPlan());

    // Europe: its plan replaces the three.
    M::Entries europe;
    europe.region = 1;
    EXPECT_EQ(M::Apply(europe, c).message, std::nullopt);
    EXPECT_TRUE(c.GetActivePlans().ContainsText(Plan("031")));
    EXPECT_FALSE(c.GetActivePlans().ContainsText(Plan("030")));
    EXPECT_FALSE(c.GetActivePlans().ContainsText(Plan("032")));
    // Reading the region back from the catalogue closes the loop between Apply and FromCatalogue.
    EXPECT_EQ(M::FromCatalogue(c), 1);

    // Custom: the US box and two of its channels.
    const BBCChannelPlan* us = c.FindChannelPlanByIdText(M::SelectorPlanOf(0));
    ASSERT_TRUE(us);
    M::Entries custom;
    custom.region = M::kCustomRegion;
    custom.boxChecked = {true, false, false};
    // Takes the first two channels in plan order, so the plan must hold at least two.
    auto it = us->GetChannelIds().begin();
    custom.selectorChannels[0].push_back(*it++);
    custom.selectorChannels[0].push_back(*it);
    EXPECT_TRUE(M::Apply(custom, c).applied);
    EXPECT_FALSE(c.GetBandsFollowChannelPlan());
    EXPECT_TRUE(c.GetSelectedBands().ContainsText(Band("020")));
    EXPECT_FALSE(c.GetSelectedBands().ContainsText(Band("022")));
    // The chosen channels are written into the custom plan 033 itself, in the order they were
    // picked.
    EXPECT_EQ(c.FindChannelPlanByIdText(Plan("033"))->GetChannelIds(), custom.selectorChannels[0]);
    // All three custom plans become active although only the first box is ticked. The tick shows
    // in the selected bands instead, where 020 is present and 022 is not.
    for (const char* p : {"033", "034", "035"}) EXPECT_TRUE(c.GetActivePlans().ContainsText(Plan(p))) << p;
    EXPECT_FALSE(c.GetActivePlans().ContainsText(Plan("031")));
    EXPECT_EQ(M::FromCatalogue(c), M::kCustomRegion);
}

} // namespace
