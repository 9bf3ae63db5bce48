/*
 * Holds the alert options page's thresholds, switches and category ticks apart from the stored
 * settings until Apply writes them back. Static tables tie each grid row to its caption, limits
 * and settings members. Rows are created, loaded and applied in table order, so an index means the
 * same threshold throughout. Load or RestoreTab fills the model, and Commit checks each edited
 * cell against the row's limits and its partner threshold before storing it.
 */
#include "kestrane/src/options/AlertPageModel.h"

#include "kestrane/src/alerts/CAlertSettings.h"

#include <cwchar>

namespace {

using Key = std::int32_t CAlertSettings::*;

// An inverted row alarms towards small values, so its high threshold must not exceed its low one;
// in other rows it must not fall below it.
struct RowDef {
    int kind;
    std::uint32_t caption;
    Key high; // null: a count row with one threshold
    Key low;
    int minimum, maximum;
    bool inverted;
};

using A = CAlertSettings;
const RowDef kChannelRows[] = {
    {A::kTotalDutyCycle, 784, &A::totalDutyCycleHigh, &A::totalDutyCycleLow, 0, 100, false},
    {A::kBssMaxPower, 785, &A::bssMaxPowerHigh, &A::bssMaxPowerLow, -100, 0, true},
    {A::kInterfererMaxPower, 872, &A::interfererMaxPowerHigh, &A::interfererMaxPowerLow, -100, 0, false},
    {A::kSnr, 786, &A::snrHigh, &A::snrLow, 0, 100, true},
    {A::kAirQuality, 884, &A::airQualityHigh, &A::airQualityLow, 1, 100, true},
    {A::kTrustedApCount, 787, nullptr, &A::trustedApCountThreshold, 0, 10000, false},
    {A::kKnownApCount, 870, nullptr, &A::knownApCountThreshold, 0, 10000, false},
    {A::kUnknownApCount, 871, nullptr, &A::unknownApCountThreshold, 0, 10000, false},
    {A::kInterfererCount, 788, nullptr, &A::interfererCountThreshold, 0, 10000, false},
};
const RowDef kDeviceRows[] = {
    {0, 789, &A::interfererDutyCycleHigh, &A::interfererDutyCycleLow, 0, 100, false},
};
const RowDef kSpectrumRows[] = {
    {0, 765, &A::totalChannelUtilizationHigh, &A::totalChannelUtilizationLow, 0, 100, false},
    {1, 766, &A::interfererChannelUtilizationHigh, &A::interfererChannelUtilizationLow, 0, 100, false},
    {2, 777, &A::bssInterfererPowerRatioHigh, &A::bssInterfererPowerRatioLow, 0, 100, true},
};

// The pointers stay valid because they refer to the static tables, not to copies.
template <std::size_t N> std::vector<const RowDef*> Defs(const RowDef (&rows)[N]) {
    std::vector<const RowDef*> out;
    for (const RowDef& r : rows) out.push_back(&r);
    return out;
}

std::vector<const RowDef*> DefsOf(int grid) {
    switch (grid) {
    case AlertPageModel::kChannelGrid: return Defs(kChannelRows);
    case AlertPageModel::kDeviceGrid: return Defs(kDeviceRows);
    // Any other grid number means the spectrum grid, as in RowsOf and TabOf.
    default: return Defs(kSpectrumRows);
    }
}

// Each tab's switches and the stored flag behind each.
struct SwitchDef {
    AlertPageModel::Switch which;
    int tab;
    Key flag;
};
// The security switch sits on the device tab, so restoring that tab resets it too.
const SwitchDef kSwitches[] = {
    {AlertPageModel::kChannel, AlertPageModel::kChannelTab, &A::channelAlertEnabled},
    {AlertPageModel::kChannelBss, AlertPageModel::kChannelTab, &A::channelAlertOnBssEnabled},
    {AlertPageModel::kDevice, AlertPageModel::kDeviceTab, &A::deviceAlertEnabled},
    {AlertPageModel::kDeviceBss, AlertPageModel::kDeviceTab, &A::deviceAlertOnBssEnabled},
    {AlertPageModel::kSpectrum, AlertPageModel::kSpectrumTab, &A::viduvudaAlertEnabled},
    {AlertPageModel::kSecurity, AlertPageModel::kDeviceTab, &A::securityAlertEnabled},
};

const int kGrids[] = {AlertPageModel::kDeviceGrid, AlertPageModel::kSpectrumGrid, AlertPageModel::kChannelGrid};

} // namespace

AlertPageModel::AlertPageModel() {
    for (int grid : kGrids) {
        for (const RowDef* d : DefsOf(grid)) {
            // A row without a high member is marked with kNoThreshold, which the other methods
            // test for.
            RowsOf(grid).push_back({d->kind, d->caption, d->high ? 0 : kNoThreshold, 0, d->maximum, d->minimum, d->inverted});
        }
    }
}

std::vector<AlertPageModel::Row>& AlertPageModel::RowsOf(int grid) {
    return grid == kChannelGrid ? channel_ : grid == kDeviceGrid ? device_ : spectrum_;
}

const std::vector<AlertPageModel::Row>& AlertPageModel::Rows(int grid) const {
    return grid == kChannelGrid ? channel_ : grid == kDeviceGrid ? device_ : spectrum_;
}

int AlertPageModel::TabOf(int grid) {
    return grid == kChannelGrid ? kChannelTab : grid == kDeviceGrid ? kDeviceTab : kSpectrumTab;
}

// Stored values are taken as they are; the limits apply only to edits.
void AlertPageModel::LoadGrid(int grid, const CAlertSettings& alerts) {
    const std::vector<const RowDef*> defs = DefsOf(grid);
    std::vector<Row>& rows = RowsOf(grid);
    for (std::size_t i = 0; i < defs.size(); ++i) {
        rows[i].high = defs[i]->high ? alerts.*(defs[i]->high) : kNoThreshold;
        rows[i].low = alerts.*(defs[i]->low);
    }
}

// A negative tab loads the switches of all tabs. Without wifi they show as off and are marked
// unknown, so that Apply leaves the stored flags alone.
void AlertPageModel::LoadSwitches(int tab, const CAlertSettings& alerts, bool wifi) {
    for (const SwitchDef& s : kSwitches) {
        if (tab >= 0 && s.tab != tab) continue;
        switches_[s.which] = wifi && alerts.*(s.flag) != 0;
        switchKnown_[s.which] = wifi;
    }
}

void AlertPageModel::Load(const CAlertSettings& alerts, bool wifi) {
    for (int grid : kGrids) LoadGrid(grid, alerts);
    LoadSwitches(-1, alerts, wifi);
    for (Category& c : categories_) c.selected = alerts.IsCategorySelected(c.id);
}

void AlertPageModel::SetCategories(const std::vector<std::pair<std::int32_t, std::wstring>>& categories,
                                   const CAlertSettings& alerts) {
    // Rebuilding the list drops ticks not yet applied and takes the stored selection instead.
    categories_.clear();
    for (const auto& [id, name] : categories) categories_.push_back({id, name, alerts.IsCategorySelected(id)});
}

// Puts the defaults into the model only; the stored settings change when Apply runs.
void AlertPageModel::RestoreTab(int tab, const CAlertSettings& defaults, bool wifi) {
    for (int grid : kGrids) {
        if (TabOf(grid) == tab) LoadGrid(grid, defaults);
    }
    LoadSwitches(tab, defaults, wifi);
    if (tab == kDeviceTab) {
        for (Category& c : categories_) c.selected = defaults.IsCategorySelected(c.id);
    }
}

void AlertPageModel::SetSwitch(Switch s, bool on) {
    switches_[s] = on;
    // A switch set by hand counts as known, so Apply writes it even if it was loaded without wifi.
    switchKnown_[s] = true;
}

bool AlertPageModel::IsGridEnabled(int grid) const {
    return switches_[grid == kChannelGrid ? kChannel : grid == kDeviceGrid ? kDevice : kSpectrum];
}

// Column 0 is the caption, 1 the high threshold and 2 the low one. Count rows have no high
// threshold, so their column 1 is locked.
bool AlertPageModel::IsReadOnly(int grid, int row, int column) const {
    if (column == 0) return true;
    const std::vector<Row>& rows = Rows(grid);
    if (row < 0 || row >= static_cast<int>(rows.size()) || column > 2) return true;
    return column == 1 && rows[static_cast<std::size_t>(row)].high == kNoThreshold && grid == kChannelGrid;
}

std::wstring AlertPageModel::CellText(int grid, int row, int column) const {
    const std::vector<Row>& rows = Rows(grid);
    if (row < 0 || row >= static_cast<int>(rows.size())) return {};
    const Row& r = rows[static_cast<std::size_t>(row)];
    if (column == 0) return {};
    const int value = column == 1 ? r.high : r.low;
    if (grid == kChannelGrid && value == kNoThreshold) return {};
    return std::to_wstring(value);
}

// Returns a refusal when the value breaks a rule, and nullopt both for a stored value and for an
// edit ignored because the cell is read-only.
std::optional<AlertPageModel::Refusal> AlertPageModel::Commit(int grid, int row, int column, const std::wstring& text) {
    if (grid != kChannelGrid && grid != kDeviceGrid && grid != kSpectrumGrid) return std::nullopt;
    if (IsReadOnly(grid, row, column)) return std::nullopt;
    Row& r = RowsOf(grid)[static_cast<std::size_t>(row)];
    // Signed decimal, leading blanks and sign allowed, up to the first non-digit; none gives 0.
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    // Compared as long long before narrowing, and wcstoll saturates, so an overlong number is
    // refused and cannot wrap into range. Text without digits counts as 0, which duty cycle (0 to
    // 100) accepts and air quality (1 to 100) refuses.
    if (value > r.maximum || value < r.minimum) return Refusal{kOutOfRange, r.minimum, r.maximum};
    const int v = static_cast<int>(value);
    if (r.high != kNoThreshold && r.low != kNoThreshold) {
        // The edited value is checked against the other column, and equal values pass. With duty
        // cycle at high 60 and low 40, a new high of 30 is refused; with the inverted SNR row at
        // high 10 and low 20, a new high of 25 is.
        const bool ordered = column == 1 ? (r.inverted ? v <= r.low : v >= r.low)
                                         : (r.inverted ? v >= r.high : v <= r.high);
        if (!ordered) return Refusal{r.inverted ? kHighAboveLow : kHighBelowLow, 0, 0};
    }
    (column == 1 ? r.high : r.low) = v;
    return std::nullopt;
}

void AlertPageModel::ToggleCategory(std::size_t index) {
    if (index < categories_.size()) categories_[index].selected = !categories_[index].selected;
}

void AlertPageModel::Apply(CAlertSettings& alerts) const {
    for (const SwitchDef& s : kSwitches) {
        // Unknown switches are skipped, or a load without wifi would overwrite stored flags with
        // 0.
        if (switchKnown_[s.which]) alerts.*(s.flag) = switches_[s.which] ? 1 : 0;
    }
    for (int grid : kGrids) {
        const std::vector<const RowDef*> defs = DefsOf(grid);
        const std::vector<Row>& rows = Rows(grid);
        for (std::size_t i = 0; i < defs.size(); ++i) {
            if (defs[i]->high) alerts.*(defs[i]->high) = rows[i].high;
            alerts.*(defs[i]->low) = rows[i].low;
        }
    }
    // With no categories listed (no sensor yet) the stored choice stays as it is.
    if (!categories_.empty()) {
        // Clearing first removes unticked categories, along with stored ids that are not in the
        // list.
        alerts.ClearSelectedCategories();
        for (const Category& c : categories_) {
            if (c.selected) alerts.AddSelectedCategory(c.id);
        }
    }
}

// Replaces %1 with the minimum and %2 with the maximum in a single pass: "%1 to %2" with -100 and
// 0 gives "-100 to 0". Other percent signs, even one at the end, are copied unchanged.
std::wstring AlertPageModel::FormatRange(const std::wstring& text, int minimum, int maximum) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 1 < text.size() && (text[i + 1] == L'1' || text[i + 1] == L'2')) {
            out += std::to_wstring(text[i + 1] == L'1' ? minimum : maximum);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
