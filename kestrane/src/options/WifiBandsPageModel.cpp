/*
 * Translates between the catalogue's channel plans and the controls of the Wi-Fi page, using one
 * table that pairs a 2.4 GHz and a 5 GHz plan for each region. FromActivePlans turns the active
 * plans into a region and two switches, Refresh turns that choice into the state of the boxes and
 * selectors, and Apply writes the user's entries back. The class holds no state of its own: the
 * choice travels through the caller, and everything else is read from or stored in the catalogue.
 */
#include "kestrane/src/options/WifiBandsPageModel.h"

#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"

namespace {

constexpr const wchar_t* kCustom24 = L"12345678-1234-5678-9011-123456789018";
constexpr const wchar_t* kCustom5 = L"12345678-1234-5678-9011-123456789024";
// The one pair of plans from two table entries that still names a region (3040, whose 2.4 GHz plan
// is shared with 3039).
constexpr const wchar_t* kShared24 = L"12345678-1234-5678-9011-123456789015";
constexpr const wchar_t* kShared5 = L"12345678-1234-5678-9011-123456789022";

// An empty plan text, which Refresh passes when a plan switch is off, and a plan the catalogue
// does not find both require nothing, so the box comes out unticked.
bool PlanRequires(BBCManager& catalogue, const std::wstring& plan, const wchar_t* band) {
    if (plan.empty()) return false;
    const BBCChannelPlan* p = catalogue.FindChannelPlanByIdText(plan);
    return p && p->GetRequiredBands().ContainsText(band);
}

} // namespace

const std::array<WifiBandsPageModel::Region, WifiBandsPageModel::kRegionCount>& WifiBandsPageModel::Regions() {
    static const std::array<Region, kRegionCount> regions{{
        {3038, L"12345678-1234-5678-9011-123456789014", L"12345678-1234-5678-9011-123456789019"},
        {3039, L"12345678-1234-5678-9011-123456789015", L"12345678-1234-5678-9011-123456789020"},
        {3040, L"12345678-1234-5678-9011-123456789015", L"12345678-1234-5678-9011-123456789022"},
        {3041, L"12345678-1234-5678-9011-123456789016", L"12345678-1234-5678-9011-123456789021"},
        {3042, L"12345678-1234-5678-9011-123456789017", L"12345678-1234-5678-9011-123456789023"},
        {3043, kCustom24, kCustom5},
    }};
    return regions;
}

const wchar_t* WifiBandsPageModel::BandOf(int box) {
    static const wchar_t* const bands[kBoxCount] = {
        L"12345678-1234-5678-9012-123456789014", L"12345678-1234-5678-9012-123456789015",
        L"12345678-1234-5678-9012-123456789016", L"12345678-1234-5678-9012-123456789018",
        L"12345678-1234-5678-9012-123456789019"};
    return bands[box];
}

// Box 1 has no selector, so the numbering skips it: selector 0 belongs to box 0, and selectors 1,
// 2 and 3 to boxes 2, 3 and 4.
int WifiBandsPageModel::BoxOfSelector(int selector) { return selector == 0 ? 0 : selector + 1; }

WifiBandsPageModel::Choice WifiBandsPageModel::FromActivePlans(const BBCChannelIDList& active) {
    int entry5 = -1, entry24 = -1;
    bool ambiguous5 = false, ambiguous24 = false;
    for (const BBCChannelizationID& id : active) {
        const std::wstring& plan = id.Text();
        // The first matching row wins. The 2.4 GHz plan ending in 015 stands in rows 1 and 2, so
        // it gives entry24 = 1 even when row 2 is the region in use.
        for (int i = 0; i < kRegionCount; ++i) {
            if (plan == Regions()[static_cast<std::size_t>(i)].plan5) {
                // A second match for the same band makes the set ambiguous. The region then stays
                // -1, while the switches still show which bands have a plan.
                if (entry5 >= 0) ambiguous5 = true;
                else entry5 = i;
                break;
            }
            if (plan == Regions()[static_cast<std::size_t>(i)].plan24) {
                if (entry24 >= 0) ambiguous24 = true;
                else entry24 = i;
                break;
            }
        }
    }
    Choice choice;
    choice.use5 = entry5 >= 0;
    choice.use24 = entry24 >= 0;
    if (ambiguous5 || ambiguous24) return choice;
    // With no table plan active the first region is offered, with both switches off.
    if (entry5 < 0 && entry24 < 0) {
        choice.region = 0;
        return choice;
    }
    if (entry5 >= 0 && entry24 >= 0 && entry5 != entry24) {
        // Different rows normally name no region. The exception is plan 015 with plan 022: the
        // search gives entry24 = 1 and entry5 = 2, yet together they are exactly row 2.
        const bool shared = std::wstring(Regions()[static_cast<std::size_t>(entry24)].plan24) == kShared24 &&
                            std::wstring(Regions()[static_cast<std::size_t>(entry5)].plan5) == kShared5;
        if (!shared) return choice;
    }
    // The 5 GHz row has priority because the shared 2.4 GHz plan points to row 1. For the shared
    // pair this gives 2; with plan 015 alone it gives 1.
    choice.region = entry5 >= 0 ? entry5 : entry24;
    return choice;
}

WifiBandsPageModel::View WifiBandsPageModel::Refresh(Choice& choice, bool editable, BBCManager& catalogue) {
    std::wstring plan24, plan5;
    if (choice.region >= 0 && choice.region < kRegionCount) {
        plan24 = Regions()[static_cast<std::size_t>(choice.region)].plan24;
        plan5 = Regions()[static_cast<std::size_t>(choice.region)].plan5;
    } else {
        // Without a region the plans come straight from the active list. If several belong to one
        // band, the last one in the list is shown.
        for (const BBCChannelizationID& id : catalogue.GetActivePlans()) {
            for (const Region& r : Regions()) {
                if (id.Text() == r.plan5) plan5 = id.Text();
                if (id.Text() == r.plan24) plan24 = id.Text();
            }
        }
    }
    const bool custom = choice.region == kCustomRegion;
    View view;
    view.regionEnabled = editable;
    view.planSwitchesEnabled = editable && !custom;
    if (custom) {
        // This writes through the reference, so the caller's choice also ends with both switches
        // on.
        choice.use24 = choice.use5 = true;
        for (int box = 0; box < kBoxCount; ++box) {
            // In the custom region the ticks are the stored band selection; in the others they
            // follow from what the plans require.
            view.boxChecked[static_cast<std::size_t>(box)] = catalogue.GetSelectedBands().ContainsText(BandOf(box));
        }
    } else {
        if (!choice.use5) plan5.clear();
        if (!choice.use24) plan24.clear();
        for (int box = 0; box < kBoxCount; ++box) {
            view.boxChecked[static_cast<std::size_t>(box)] = PlanRequires(catalogue, box == 0 ? plan24 : plan5, BandOf(box));
        }
    }
    for (int box = 0; box < kBoxCount; ++box) view.boxEnabled[static_cast<std::size_t>(box)] = custom && editable;
    for (int s = 0; s < kSelectorCount; ++s) {
        const auto i = static_cast<std::size_t>(s);
        const bool ticked = view.boxChecked[static_cast<std::size_t>(BoxOfSelector(s))];
        view.selectorReadOnly[i] = !ticked;
        view.selectorEnabled[i] = custom && ticked && editable;
        view.selectorPlan[i] = ticked ? (s == 0 ? plan24 : plan5) : std::wstring();
    }
    return view;
}

WifiBandsPageModel::Outcome WifiBandsPageModel::Apply(const Entries& entries, BBCManager& catalogue) {
    const Choice& choice = entries.choice;
    // No region (an ambiguous plan set): the plans stay as they are.
    if (choice.region < 0 || choice.region >= kRegionCount) return {true, std::nullopt};
    const bool custom = choice.region == kCustomRegion;
    bool anyBox = false;
    for (bool ticked : entries.boxChecked) anyBox = anyBox || ticked;
    // This has to come before the removals below, since a refusal must leave the catalogue as it
    // was.
    if (custom && !anyBox) return {false, kNoBandTicked};

    BBCChannelIDList& active = catalogue.GetActivePlans();
    // The plans of every region are removed, not just those of the previous one, so an ambiguous
    // set is cleared too. Active plans outside the table stay.
    for (const Region& r : Regions()) {
        active.Remove(std::wstring(r.plan24));
        active.Remove(std::wstring(r.plan5));
    }
    const Region& region = Regions()[static_cast<std::size_t>(choice.region)];
    if (choice.use5) active.AddUnique(region.plan5);
    if (choice.use24) active.AddUnique(region.plan24);

    Outcome outcome{true, std::nullopt};
    if (custom) {
        catalogue.SetBandsFollowChannelPlan(false);
        BBCChannelIDList& bands = catalogue.GetSelectedBands();
        for (int box = 0; box < kBoxCount; ++box) {
            // Only these five bands are added or removed, so other bands in the selection are
            // kept.
            if (entries.boxChecked[static_cast<std::size_t>(box)]) bands.AddUnique(BandOf(box));
            else bands.Remove(std::wstring(BandOf(box)));
        }
        catalogue.SetNewCustomChannelPlanChannels(kCustom24, entries.selectorChannels[0]);
        // The three 5 GHz selectors share one custom plan, so their channels are merged before it
        // is stored.
        BBCChannelIDList five;
        for (int s = 1; s < kSelectorCount; ++s) five.AddAll(entries.selectorChannels[static_cast<std::size_t>(s)]);
        catalogue.SetNewCustomChannelPlanChannels(kCustom5, five);
    } else {
        catalogue.SetBandsFollowChannelPlan(true);
        BBCChannelIDList required;
        if (catalogue.GetBandsFollowChannelPlan() && catalogue.CollectRequiredBandsOfSelectedPlans(required) &&
            required.empty()) {
            // This is a warning, not a refusal: applied stays true and the plans are already
            // stored.
            outcome.message = kBandsNotCovered;
        }
    }
    return outcome;
}
