#pragma once

#include "kestrane/src/bbc/BBCChannelIDList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class BBCManager;

// What the 902-928 MHz bands and channels page decides: the region the active plans stand for,
// which band boxes and channel selectors are ticked and enabled, and what Apply stores in the
// catalogue. Each of the three slots (US, Europe, Japan) has one plan, one band box and one selector.
class RfidBandsPageModel {
public:
    static constexpr std::uint32_t kNoBandTicked = 491;
    static constexpr std::uint32_t kBandsNotCovered = 678;
    static constexpr int kSlotCount = 3;

    struct Region {
        std::uint32_t name;                        // string resource
        std::array<const wchar_t*, kSlotCount> plans; // null: none in that slot
    };
    static constexpr int kRegionCount = 5;
    static constexpr int kAllRegion = 3;
    static constexpr int kCustomRegion = 4;
    static const std::array<Region, kRegionCount>& Regions();
    static const wchar_t* BandOf(int slot);
    // The plan each selector is filled from (inside its band): the slot's standard plan.
    static const wchar_t* SelectorPlanOf(int slot) { return Regions()[kAllRegion].plans[static_cast<std::size_t>(slot)]; }

    // The region the catalogue's active plans, selected bands and band rule stand for.
    static int FromCatalogue(BBCManager& catalogue);

    struct View {
        bool regionEnabled = false;
        std::array<bool, kSlotCount> boxChecked{};
        std::array<bool, kSlotCount> boxEnabled{};
        std::array<bool, kSlotCount> selectorReadOnly{};
        std::array<bool, kSlotCount> selectorEnabled{};
        std::array<std::wstring, kSlotCount> selectorPlan{}; // cells ticked from it; empty: none
    };
    // region -1: the one the catalogue stands for.
    static View Refresh(int region, bool editable, BBCManager& catalogue);

    struct Entries {
        int region = -1;
        std::array<bool, kSlotCount> boxChecked{};
        std::array<BBCChannelIDList, kSlotCount> selectorChannels{};
    };
    struct Outcome {
        bool applied = false;
        std::optional<std::uint32_t> message; // refused (491) or a warning (678)
    };
    // Stores the entries in the catalogue; a refusal changes nothing.
    static Outcome Apply(const Entries& entries, BBCManager& catalogue);
};
