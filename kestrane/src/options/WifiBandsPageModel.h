#pragma once

#include "kestrane/src/bbc/BBCChannelIDList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class BBCManager;

// What the Wi-Fi bands and channels page decides: the region the active plans stand for, which
// band boxes and channel selectors are ticked and enabled, and what Apply stores in the catalogue.
class WifiBandsPageModel {
public:
    static constexpr std::uint32_t kNoBandTicked = 491;
    static constexpr std::uint32_t kBandsNotCovered = 678;

    struct Region {
        std::uint32_t name;  // string resource
        const wchar_t* plan24;
        const wchar_t* plan5;
    };
    static constexpr int kRegionCount = 6;
    static constexpr int kCustomRegion = 5;
    static const std::array<Region, kRegionCount>& Regions();

    // Band boxes: 2.4 GHz, then four 5 GHz bands; selectors beside every box but the second.
    static constexpr int kBoxCount = 5;
    static constexpr int kSelectorCount = 4;
    static const wchar_t* BandOf(int box);
    static int BoxOfSelector(int selector); // 0, 2, 3, 4
    // The plans the selectors are filled from (inside their band).
    static constexpr const wchar_t* kSelector24Plan = L"12345678-1234-5678-9011-123456789017";
    static constexpr const wchar_t* kSelector5Plan = L"12345678-1234-5678-9011-123456789023";

    // The region list's choice and the two plan switches.
    struct Choice {
        int region = -1; // -1: none
        bool use24 = false;
        bool use5 = false;
    };
    static Choice FromActivePlans(const BBCChannelIDList& active);

    struct View {
        bool regionEnabled = false;
        bool planSwitchesEnabled = false;
        std::array<bool, kBoxCount> boxChecked{};
        std::array<bool, kBoxCount> boxEnabled{};
        std::array<bool, kSelectorCount> selectorReadOnly{};
        std::array<bool, kSelectorCount> selectorEnabled{};
        std::array<std::wstring, kSelectorCount> selectorPlan{}; // cells ticked from it; empty: none
    };
    // Refreshing the controls; in the custom region both switches end ticked.
    static View Refresh(Choice& choice, bool editable, BBCManager& catalogue);

    struct Entries {
        Choice choice;
        std::array<bool, kBoxCount> boxChecked{};
        std::array<BBCChannelIDList, kSelectorCount> selectorChannels{};
    };
    struct Outcome {
        bool applied = false;
        std::optional<std::uint32_t> message; // refused (491) or a warning (678)
    };
    // Stores the entries in the catalogue; a refusal changes nothing.
    static Outcome Apply(const Entries& entries, BBCManager& catalogue);
};
