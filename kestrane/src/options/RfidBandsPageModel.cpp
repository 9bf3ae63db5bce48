/*
 * Maps a choice of region to channel plans and bands in the catalogue, and back. Everything hangs
 * on the table in Regions, whose rows hold one plan per slot, with BandOf giving the band of the
 * same slot. FromCatalogue works out the region from the active plans, Refresh derives the state
 * of the page's controls, and Apply replaces the active plans with those of the chosen row.
 */
#include "kestrane/src/options/RfidBandsPageModel.h"

#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"

namespace {

using M = RfidBandsPageModel;

// An empty slot or a plan the catalogue does not know requires no band, so its box shows unticked.
bool PlanRequires(BBCManager& catalogue, const wchar_t* plan, const wchar_t* band) {
    if (!plan) return false;
    const BBCChannelPlan* p = catalogue.FindChannelPlanByIdText(plan);
    return p && p->GetRequiredBands().ContainsText(band);
}

int ActiveCount(BBCManager& catalogue, const M::Region& region) {
    int n = 0;
    for (const wchar_t* plan : region.plans) n += plan && catalogue.GetActivePlans().ContainsText(plan);
    return n;
}

} // namespace

const std::array<RfidBandsPageModel::Region, RfidBandsPageModel::kRegionCount>& RfidBandsPageModel::Regions() {
    constexpr const wchar_t* us = L"12345678-1234-5678-9011-123456789030";
    constexpr const wchar_t* europe = L"12345678-1234-5678-9011-123456789031";
    constexpr const wchar_t* japan = L"12345678-1234-5678-9011-123456789032";
    // The first three rows each hold their one plan in the slot equal to the row number, and
    // FromCatalogue relies on this when it returns a slot as a region. The fourth row repeats
    // those three plans; the fifth has its own.
    static const std::array<Region, kRegionCount> regions{{
        {3048, {us, nullptr, nullptr}},
        {3049, {nullptr, europe, nullptr}},
        {3050, {nullptr, nullptr, japan}},
        {3051, {us, europe, japan}},
        {3052,
         {L"12345678-1234-5678-9011-123456789033", L"12345678-1234-5678-9011-123456789034",
          L"12345678-1234-5678-9011-123456789035"}},
    }};
    return regions;
}

// The order follows the slots of Regions, not the ids: slot 1 has the id ending in 022. Sorting
// them would pair plans with the wrong bands. The slot must lie in 0 to kSlotCount - 1.
const wchar_t* RfidBandsPageModel::BandOf(int slot) {
    static const wchar_t* const bands[kSlotCount] = {L"12345678-1234-5678-9012-123456789020",
                                                     L"12345678-1234-5678-9012-123456789022",
                                                     L"12345678-1234-5678-9012-123456789021"};
    return bands[slot];
}

int RfidBandsPageModel::FromCatalogue(BBCManager& catalogue) {
    const int standard = ActiveCount(catalogue, Regions()[kAllRegion]);
    const int custom = ActiveCount(catalogue, Regions()[kCustomRegion]);
    int bands = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) bands += catalogue.GetSelectedBands().ContainsText(BandOf(slot));
    const bool follow = catalogue.GetBandsFollowChannelPlan();
    if (standard == 3 && (bands == 3 || follow)) return kAllRegion;
    // One standard plan, no custom plan and either one selected band or bands following the plan
    // give a single region. Two active standard plans, for example, fall through to the custom
    // region.
    if (custom == 0 && standard == 1 && (follow || bands == 1)) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (catalogue.GetActivePlans().ContainsText(SelectorPlanOf(slot))) return slot;
        }
    }
    return kCustomRegion;
}

RfidBandsPageModel::View RfidBandsPageModel::Refresh(int region, bool editable, BBCManager& catalogue) {
    // A region outside the table, such as -1, asks for the one the catalogue currently describes.
    if (region < 0 || region >= kRegionCount) region = FromCatalogue(catalogue);
    const Region& plans = Regions()[static_cast<std::size_t>(region)];
    const bool custom = region == kCustomRegion;
    View view;
    view.regionEnabled = editable;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        // Custom ticks come from the selected bands; for other regions they follow from what the
        // slot's plan requires, and the boxes stay disabled.
        const bool ticked = custom ? catalogue.GetSelectedBands().ContainsText(BandOf(slot))
                                   : PlanRequires(catalogue, plans.plans[i], BandOf(slot));
        view.boxChecked[i] = ticked;
        view.boxEnabled[i] = custom && editable;
        view.selectorReadOnly[i] = !ticked;
        view.selectorEnabled[i] = custom && ticked && editable;
        view.selectorPlan[i] = ticked && plans.plans[i] ? plans.plans[i] : L"";
    }
    return view;
}

RfidBandsPageModel::Outcome RfidBandsPageModel::Apply(const Entries& entries, BBCManager& catalogue) {
    if (entries.region < 0 || entries.region >= kRegionCount) return {true, std::nullopt};
    const bool custom = entries.region == kCustomRegion;
    bool anyBox = false;
    for (bool ticked : entries.boxChecked) anyBox = anyBox || ticked;
    // Refusing before the first change leaves the catalogue untouched.
    if (custom && !anyBox) return {false, kNoBandTicked};

    BBCChannelIDList& active = catalogue.GetActivePlans();
    // The plans of all rows go first, because rows share plans: moving from the fourth row to the
    // second would otherwise leave two extra plans active. Active plans outside the table are
    // kept.
    for (const Region& r : Regions()) {
        for (const wchar_t* plan : r.plans) {
            if (plan) active.Remove(std::wstring(plan));
        }
    }
    const Region& region = Regions()[static_cast<std::size_t>(entries.region)];
    for (const wchar_t* plan : region.plans) {
        if (plan) active.AddUnique(plan);
    }

    Outcome outcome{true, std::nullopt};
    if (custom) {
        catalogue.SetBandsFollowChannelPlan(false);
        BBCChannelIDList& bands = catalogue.GetSelectedBands();
        // All three custom plans were added above whatever is ticked; the ticks decide the bands,
        // and each slot's channels are stored even when its box is clear.
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const auto i = static_cast<std::size_t>(slot);
            if (entries.boxChecked[i]) bands.AddUnique(BandOf(slot));
            else bands.Remove(std::wstring(BandOf(slot)));
            catalogue.SetNewCustomChannelPlanChannels(region.plans[i], entries.selectorChannels[i]);
        }
    } else {
        catalogue.SetBandsFollowChannelPlan(true);
        BBCChannelIDList required;
        if (catalogue.GetBandsFollowChannelPlan() && catalogue.CollectRequiredBandsOfSelectedPlans(required) &&
            required.empty()) {
            // This is a notice, not a refusal: the first member stays true and the new plans
            // remain active.
            outcome.message = kBandsNotCovered;
        }
    }
    return outcome;
}
