#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class BLocpSettings;
class BSettingsContainerSNMP;

// What the management page's tabs decide: when the station's address is needed, what each tab
// refuses (with the message to show) and what it stores. A refused tab stores nothing.
class ManagementPageModel {
public:
    static constexpr std::uint32_t kNeedAddress = 134;   // message: traps or LOCP without an address
    static constexpr std::uint32_t kNeedAllFields = 229; // message: an Advanced field is empty

    struct Basic {
        bool sendTraps = false;
        bool locpEnabled = false;
        std::wstring address;
    };
    static Basic LoadBasic(const BSettingsContainerSNMP& snmp, const BLocpSettings& locp);
    static bool AddressEnabled(const Basic& basic, bool locpAvailable);
    static std::optional<std::uint32_t> ApplyBasic(const Basic& basic, BSettingsContainerSNMP& snmp, BLocpSettings& locp);

    struct Category {
        std::int32_t id = 0;
        std::wstring name;
        bool ticked = false;
    };
    struct Filters {
        bool apFilter = false;
        bool utilFilter = false;
        std::wstring utilPct;
        bool powerFilter = false;
        std::wstring powerDelta;
        std::wstring powerAbsolute;
        bool deviceFilter = false;
        std::vector<Category> categories; // none listed (no sensor yet): the stored list stays
    };
    static Filters LoadFilters(const BSettingsContainerSNMP& snmp);
    // The library's categories but the network ones, ticked when the container allows them.
    static std::vector<Category> FilterCategories(const std::vector<std::pair<std::int32_t, std::wstring>>& library,
                                                  const BSettingsContainerSNMP& snmp);
    static void ApplyFilters(const Filters& filters, BSettingsContainerSNMP& snmp);

    // Trap port, agent port, then notify interval, notify throttle, down-fail count, retry interval.
    using Advanced = std::array<std::wstring, 6>;
    static Advanced LoadAdvanced(const BLocpSettings& locp);
    static std::optional<std::uint32_t> ApplyAdvanced(const Advanced& fields, BLocpSettings& locp);

    // A signed decimal number; a text that is not one gives 0.
    static int ToInt(const std::wstring& text);
};
