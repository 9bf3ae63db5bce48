#include "kestrane/src/alerts/CAlertSettings.h"

#include "kestrane/src/core/LeadingNumber.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <algorithm>
#include <cwchar>

namespace {

struct Key {
    const char* name;
    std::int32_t CAlertSettings::*field;
};

// The element's keys in the order they are written; the switches first. The duty-cycle keys are
// spelled as the file has always spelled them.
constexpr Key kKeys[] = {
    {"IsChannelAlertEnabled", &CAlertSettings::channelAlertEnabled},
    {"IsChannelAlertOnBssEnabled", &CAlertSettings::channelAlertOnBssEnabled},
    {"IsDeviceAlertEnabled", &CAlertSettings::deviceAlertEnabled},
    {"IsDeviceAlertOnBssEnabled", &CAlertSettings::deviceAlertOnBssEnabled},
    {"IsViduvudaAlertEnabled", &CAlertSettings::viduvudaAlertEnabled},
    {"TotalDutyCyleHighThreshold", &CAlertSettings::totalDutyCycleHigh},
    {"TotalDutyCyleLowThreshold", &CAlertSettings::totalDutyCycleLow},
    {"InterfererDutyCycleHighThreshold", &CAlertSettings::interfererDutyCycleHigh},
    {"InterfererDutyCycleLowThreshold", &CAlertSettings::interfererDutyCycleLow},
    {"BssMaxPwrHighThreshold", &CAlertSettings::bssMaxPowerHigh},
    {"BssMaxPwrLowThreshold", &CAlertSettings::bssMaxPowerLow},
    {"IntfMaxPwrHighThreshold", &CAlertSettings::interfererMaxPowerHigh},
    {"IntfMaxPwrLowThreshold", &CAlertSettings::interfererMaxPowerLow},
    {"AqiHighThreshold", &CAlertSettings::airQualityHigh},
    {"AqiLowThreshold", &CAlertSettings::airQualityLow},
    {"SNRInChViewHighThreshold", &CAlertSettings::snrHigh},
    {"SNRInChViewLowThreshold", &CAlertSettings::snrLow},
    {"TrustedAPCountThreshold", &CAlertSettings::trustedApCountThreshold},
    {"KnownAPCountThreshold", &CAlertSettings::knownApCountThreshold},
    {"UnknownAPCountThreshold", &CAlertSettings::unknownApCountThreshold},
    {"AdHocCountThreshold", &CAlertSettings::adHocCountThreshold},
    {"InterfererCountThreshold", &CAlertSettings::interfererCountThreshold},
    {"BssIntfPwrRatioHighThreshold", &CAlertSettings::bssInterfererPowerRatioHigh},
    {"BssIntfPwrRatioLowThreshold", &CAlertSettings::bssInterfererPowerRatioLow},
    {"TotalChannelUtilizationHighThreshold", &CAlertSettings::totalChannelUtilizationHigh},
    {"TotalChannelUtilizationLowThreshold", &CAlertSettings::totalChannelUtilizationLow},
    {"IntfChannelUtilizationHighThreshold", &CAlertSettings::interfererChannelUtilizationHigh},
    {"IntfChannelUtilizationLowThreshold", &CAlertSettings::interfererChannelUtilizationLow},
    {"IsSecurityAlertEnabled", &CAlertSettings::securityAlertEnabled},
};

enum class Direction { AtOrAbove, AtOrBelow };

// How one quantity is judged. low only: one threshold, level 1 at most.
struct Rule {
    std::int32_t CAlertSettings::*high;
    std::int32_t CAlertSettings::*low;
    Direction direction;
    std::uint32_t message;
};

bool crosses(double value, std::int32_t threshold, Direction direction) {
    return direction == Direction::AtOrAbove ? value >= threshold : value <= threshold;
}

} // namespace

void CAlertSettings::Create(BLocalSettings& owner) {
    if (!owner.GetSection(BLocalSettings::Section::Alert)) {
        owner.SetSection(BLocalSettings::Section::Alert, std::make_unique<CAlertSettings>());
    }
}

CAlertSettings* CAlertSettings::GetAlertSettings(const BLocalSettings& owner) {
    return owner.GetSectionAs<CAlertSettings>(BLocalSettings::Section::Alert);
}

// Defined with the section's type, so that the settings need not know it.
CAlertSettings* BLocalSettings::GetAlertSettings() const { return CAlertSettings::GetAlertSettings(*this); }

CAlertSettings::CAlertSettings() {
    SetDefaults();
}

void CAlertSettings::SetDefaults() {
    totalDutyCycleHigh = 50;
    totalDutyCycleLow = 25;
    interfererDutyCycleHigh = 50;
    interfererDutyCycleLow = 25;
    bssMaxPowerHigh = -88;
    bssMaxPowerLow = -80;
    interfererMaxPowerHigh = -65;
    interfererMaxPowerLow = -75;
    snrHigh = 10;
    snrLow = 20;
    bssInterfererPowerRatioHigh = 10;
    bssInterfererPowerRatioLow = 20;
    airQualityHigh = 0;
    airQualityLow = 0;
    totalChannelUtilizationHigh = 50;
    totalChannelUtilizationLow = 25;
    interfererChannelUtilizationHigh = 50;
    interfererChannelUtilizationLow = 25;
    trustedApCountThreshold = 2;
    knownApCountThreshold = 5;
    unknownApCountThreshold = 1;
    adHocCountThreshold = 1;
    interfererCountThreshold = 1;
    channelAlertEnabled = 0;
    channelAlertOnBssEnabled = 0;
    deviceAlertEnabled = 0;
    deviceAlertOnBssEnabled = 0;
    viduvudaAlertEnabled = 0;
    securityAlertEnabled = 0;
}

bool CAlertSettings::Load(const BXmlElement& root) {
    const BXmlElement section = root.GetChild("AlertSettings");
    if (!section.IsValid()) {
        return true;
    }
    for (const Key& key : kKeys) {
        std::wstring text;
        // An empty element keeps the value, as a missing one does.
        if (section.ReadText(text, key.name) && !text.empty()) {
            this->*key.field = LeadingInt(text);
        }
    }
    if (section.GetChild("SelectedCategories").IsValid()) {
        const BXmlElementList list = section.GetChildList("SelectedCategories");
        if (list.GetCount() > 0) {
            selectedCategories_.clear();
            for (std::int32_t i = 0; i < list.GetCount(); ++i) {
                selectedCategories_.push_back(LeadingInt(list.GetAt(i).GetText()));
            }
        }
        categoriesCustomised_ = true;
    }
    return true;
}

bool CAlertSettings::Save(BXmlDocument& document) {
    document.OpenElement("AlertSettings");
    for (const Key& key : kKeys) {
        document.WriteInt(this->*key.field, key.name);
    }
    document.OpenElement("SelectedCategories");
    for (std::int32_t id : selectedCategories_) {
        document.WriteInt(id, "CategoryId");
    }
    document.CloseElement();
    document.CloseElement();
    return true;
}

void CAlertSettings::ResetSelectedCategories(Orvex* instance) {
    if (categoriesCustomised_) {
        return;
    }
    selectedCategories_.clear();
    selectedCategories_.push_back(-2);
    if (instance) {
        if (const orvex::DeviceCategory* fixed = instance->findFixedDeviceCategory(0)) {
            selectedCategories_.push_back(fixed->id);
        }
    }
}

bool CAlertSettings::IsCategorySelected(std::int32_t id) const {
    return std::find(selectedCategories_.begin(), selectedCategories_.end(), id) != selectedCategories_.end();
}

int CAlertSettings::EvaluateChannelMetric(int kind, double value, std::int32_t bssCount, std::wstring& message) const {
    if (!IsChannelAlertActive()) {
        return 0;
    }
    if (IsChannelAlertOnBssActive() && bssCount <= 0) {
        return 0;
    }
    Rule rule{};
    switch (kind) {
    case kTotalDutyCycle:
        if (value < 0) return 0;
        rule = {&CAlertSettings::totalDutyCycleHigh, &CAlertSettings::totalDutyCycleLow, Direction::AtOrAbove,
                res::kIdsAlertTotalDutyCycle};
        break;
    case kBssMaxPower:
        if (value == 0) return 0;
        rule = {&CAlertSettings::bssMaxPowerHigh, &CAlertSettings::bssMaxPowerLow, Direction::AtOrBelow,
                res::kIdsAlertBssPower};
        break;
    case kInterfererMaxPower:
        if (value == 0) return 0;
        rule = {&CAlertSettings::interfererMaxPowerHigh, &CAlertSettings::interfererMaxPowerLow, Direction::AtOrAbove,
                res::kIdsAlertInterfererPower};
        break;
    case kSnr:
        if (bssCount <= 0 || value == -1000) return 0;
        rule = {&CAlertSettings::snrHigh, &CAlertSettings::snrLow, Direction::AtOrBelow, res::kIdsAlertSnr};
        break;
    case kTrustedApCount:
        rule = {nullptr, &CAlertSettings::trustedApCountThreshold, Direction::AtOrAbove, res::kIdsAlertTrustedApCount};
        break;
    case kKnownApCount:
        rule = {nullptr, &CAlertSettings::knownApCountThreshold, Direction::AtOrAbove, res::kIdsAlertKnownApCount};
        break;
    case kUnknownApCount:
        rule = {nullptr, &CAlertSettings::unknownApCountThreshold, Direction::AtOrAbove, res::kIdsAlertUnknownApCount};
        break;
    case kInterfererCount:
        rule = {nullptr, &CAlertSettings::interfererCountThreshold, Direction::AtOrAbove,
                res::kIdsAlertInterfererCount};
        break;
    case kAdHocCount:
        rule = {nullptr, &CAlertSettings::adHocCountThreshold, Direction::AtOrAbove, res::kIdsAlertAdHocCount};
        break;
    case kAirQuality:
        if (value == 0) return 0;
        rule = {&CAlertSettings::airQualityHigh, &CAlertSettings::airQualityLow, Direction::AtOrBelow,
                res::kIdsAlertAirQuality};
        break;
    default:
        return 0;
    }
    if (rule.high && crosses(value, this->*rule.high, rule.direction)) {
        message = FormatResourceString(rule.message, this->*rule.high);
        return 2;
    }
    if (crosses(value, this->*rule.low, rule.direction)) {
        message = FormatResourceString(rule.message, this->*rule.low);
        return 1;
    }
    return 0;
}

int CAlertSettings::EvaluateChannelSummary(const ChannelSummary& summary, std::wstring& text) {
    messageCounter_ += 1;
    const std::int32_t bss = summary.trustedApCount;
    struct Step {
        int kind;
        double value;
        bool withCount;
    };
    const Step steps[] = {
        {kTotalDutyCycle, static_cast<double>(summary.totalDutyCycle), true},
        {kBssMaxPower, static_cast<double>(summary.trustedApMaxPower), false},
        {kInterfererMaxPower, static_cast<double>(summary.interfererMaxPower), true},
        {kSnr, static_cast<double>(summary.snr), true},
        {kTrustedApCount, static_cast<double>(summary.trustedApCount), false},
        {kInterfererCount, static_cast<double>(summary.interfererCount), true},
        {kKnownApCount, static_cast<double>(summary.knownApCount), false},
        {kUnknownApCount, static_cast<double>(summary.unknownApCount), false},
        {kAdHocCount, static_cast<double>(summary.adHocCount), false},
        {kAirQuality, static_cast<double>(summary.airQuality), false},
    };
    int highest = 0;
    for (const Step& step : steps) {
        std::wstring message;
        const int level = EvaluateChannelMetric(step.kind, step.value, step.withCount ? bss : -1, message);
        highest = std::max(highest, level);
        if (!message.empty()) {
            if (!text.empty()) {
                text += L"\n";
            }
            text += FormatWide(L"%d. ", messageCounter_) + message;
            messageCounter_ += 1;
        }
    }
    messageCounter_ = 0;
    return highest;
}

int CAlertSettings::EvaluateInterfererDutyCycle(bool isBss, double dutyCycle, std::int32_t bssCount) const {
    if (!IsDeviceAlertActive() || isBss) {
        return 0;
    }
    if (IsDeviceAlertOnBssActive() && bssCount <= 0) {
        return 0;
    }
    if (dutyCycle < 0) {
        return 0;
    }
    if (dutyCycle >= interfererDutyCycleHigh) {
        return 2;
    }
    return dutyCycle >= interfererDutyCycleLow ? 1 : 0;
}
