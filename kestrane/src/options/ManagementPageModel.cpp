/*
 * Moves the management page's values between text fields and the SNMP and LOCP containers. The
 * Load functions produce what a tab shows, and the Apply functions take the edited values back.
 * ApplyBasic and ApplyAdvanced check first and return a message number on refusal, or nothing on
 * success; ApplyFilters cannot refuse, because ToInt turns unusable text into 0. No state is kept
 * between calls.
 */
#include "kestrane/src/options/ManagementPageModel.h"

#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include <climits>
#include <cwctype>

namespace {

std::wstring Trim(const std::wstring& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

ManagementPageModel::Basic ManagementPageModel::LoadBasic(const BSettingsContainerSNMP& snmp, const BLocpSettings& locp) {
    return {snmp.GetSendTraps(), locp.GetEnabled(), snmp.GetTrapTarget()};
}

bool ManagementPageModel::AddressEnabled(const Basic& basic, bool locpAvailable) {
    return basic.sendTraps || (locpAvailable && basic.locpEnabled);
}

std::optional<std::uint32_t> ManagementPageModel::ApplyBasic(const Basic& basic, BSettingsContainerSNMP& snmp,
                                                             BLocpSettings& locp) {
    const std::wstring address = Trim(basic.address);
    const bool needed = basic.sendTraps || basic.locpEnabled;
    // This check stands before the first setter, so a refusal leaves both containers as they were.
    // An address of blanks only counts as empty after trimming.
    if (needed && address.empty()) return kNeedAddress;
    snmp.SetSendTraps(basic.sendTraps);
    locp.SetEnabled(basic.locpEnabled);
    // With traps and LOCP both off the typed address is not stored, and the earlier target
    // remains.
    if (needed) snmp.SetTrapTarget(address);
    return std::nullopt;
}

ManagementPageModel::Filters ManagementPageModel::LoadFilters(const BSettingsContainerSNMP& snmp) {
    Filters f;
    f.apFilter = snmp.GetApFilterOn();
    f.utilFilter = snmp.GetChannelUtilFilterOn();
    f.utilPct = std::to_wstring(snmp.GetChannelUtilPct());
    f.powerFilter = snmp.GetPowerFilterOn();
    f.powerDelta = std::to_wstring(snmp.GetPowerDeltaDb());
    f.powerAbsolute = std::to_wstring(snmp.GetPowerAbsolute());
    f.deviceFilter = snmp.GetDeviceFilterOn();
    return f;
}

void ManagementPageModel::ApplyFilters(const Filters& f, BSettingsContainerSNMP& snmp) {
    snmp.SetApFilterOn(f.apFilter);
    snmp.SetChannelUtilFilterOn(f.utilFilter);
    snmp.SetChannelUtilPct(ToInt(f.utilPct));
    snmp.SetPowerFilterOn(f.powerFilter);
    snmp.SetPowerDeltaDb(ToInt(f.powerDelta));
    snmp.SetPowerAbsolute(ToInt(f.powerAbsolute));
    snmp.SetDeviceFilterOn(f.deviceFilter);
    // An empty list means no categories were shown, so the allowed devices are kept. A list with
    // entries but no ticks does go on, and leaves no device allowed.
    if (f.categories.empty()) return;
    snmp.ClearAllowedDevices();
    for (const Category& c : f.categories) {
        if (c.ticked) snmp.AddAllowedDevice(c.id);
    }
}

std::vector<ManagementPageModel::Category> ManagementPageModel::FilterCategories(
    const std::vector<std::pair<std::int32_t, std::wstring>>& library, const BSettingsContainerSNMP& snmp) {
    std::vector<Category> out;
    for (const auto& [id, name] : library) {
        // Networks are not filtered by category.
        if (id == -2 || id == -3 || id == -6 || id == -7) continue;
        out.push_back({id, name, snmp.IsDeviceAllowed(id)});
    }
    return out;
}

ManagementPageModel::Advanced ManagementPageModel::LoadAdvanced(const BLocpSettings& locp) {
    // The two ports are fixed texts, not read from the container. ApplyAdvanced requires them to
    // be filled in but stores only entries 2 to 5.
    return {L"162", L"161", std::to_wstring(locp.GetNotifyInterval()), std::to_wstring(locp.GetNotifyThrottle()),
            std::to_wstring(locp.GetDownFailCount()), std::to_wstring(locp.GetRetryInterval())};
}

std::optional<std::uint32_t> ManagementPageModel::ApplyAdvanced(const Advanced& fields, BLocpSettings& locp) {
    for (const std::wstring& field : fields) {
        if (Trim(field).empty()) return kNeedAllFields;
    }
    locp.SetNotifyInterval(ToInt(fields[2]));
    locp.SetNotifyThrottle(ToInt(fields[3]));
    locp.SetDownFailCount(ToInt(fields[4]));
    locp.SetRetryInterval(ToInt(fields[5]));
    return std::nullopt;
}

// For example " -42 " gives -42, while "12x", "-" and an empty text give 0.
int ManagementPageModel::ToInt(const std::wstring& text) {
    const std::wstring t = Trim(text);
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == L'-';
    if (!t.empty() && (t[0] == L'-' || t[0] == L'+')) ++i;
    if (i == t.size()) return 0;
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return 0;
        value = value * 10 + (t[i] - L'0');
        // Checking after each digit keeps value far below the long long limit. The check comes
        // before the sign is applied, so "2147483648" gives 0 and so does "-2147483648".
        if (value > INT_MAX) return 0;
    }
    return static_cast<int>(negative ? -value : value);
}
