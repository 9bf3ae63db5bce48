#pragma once

#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/BSettingsContainer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Orvex;
struct ChannelSummary;

// The operator's alert configuration (element "AlertSettings") and the evaluation of measured
// values into alert levels: 0 none, 1 warning (low threshold crossed), 2 alarm (high threshold).
// Alerts exist only in the Wi-Fi band mode (band mode 1).
class CAlertSettings : public BSettingsContainer {
public:
    // Quantities of EvaluateChannelMetric.
    enum Kind : int {
        kTotalDutyCycle = 0,
        kBssMaxPower = 1,
        kInterfererMaxPower = 2,
        kSnr = 3,
        kTrustedApCount = 4,
        kKnownApCount = 5,
        kUnknownApCount = 6,
        kInterfererCount = 7,
        kAdHocCount = 8,
        kAirQuality = 9,
    };

    // Makes the section in its slot unless one is there.
    static void Create(BLocalSettings& owner);
    // The registered section, or null.
    static CAlertSettings* GetAlertSettings(const BLocalSettings& owner);

    CAlertSettings();

    bool Load(const BXmlElement& root) override;
    bool Save(BXmlDocument& document) override;

    void SetDefaults();
    // Tells the alerts the session's band mode; until set, no band mode is 1 and every alert is off.
    void SetBandModeSource(std::function<int()> bandMode) { bandMode_ = std::move(bandMode); }

    // Unless the file customised them: the categories -2 and the instance's fixed category 0.
    void ResetSelectedCategories(Orvex* instance);
    bool IsCategorySelected(std::int32_t id) const;
    void AddSelectedCategory(std::int32_t id) { selectedCategories_.push_back(id); }
    void ClearSelectedCategories() { selectedCategories_.clear(); }
    const std::vector<std::int32_t>& GetSelectedCategories() const { return selectedCategories_; }
    bool AreCategoriesCustomised() const { return categoriesCustomised_; }

    bool IsChannelAlertActive() const { return InWifiBandMode() && channelAlertEnabled != 0; }
    bool IsChannelAlertOnBssActive() const { return InWifiBandMode() && channelAlertOnBssEnabled != 0; }
    bool IsDeviceAlertActive() const { return InWifiBandMode() && deviceAlertEnabled != 0; }
    bool IsDeviceAlertOnBssActive() const { return InWifiBandMode() && deviceAlertOnBssEnabled != 0; }
    bool IsViduvudaAlertActive() const { return InWifiBandMode() && viduvudaAlertEnabled != 0; }
    bool IsSecurityAlertActive() const { return InWifiBandMode() && securityAlertEnabled != 0; }
    // 2 for a device category selected for security alerts while they are on, else 0.
    int GetSecurityAlertLevel(std::int32_t categoryId) const {
        return IsSecurityAlertActive() && IsCategorySelected(categoryId) ? 2 : 0;
    }

    // The level of one quantity; the message becomes the crossed threshold's text when a level
    // results and is left as it was otherwise. bssCount -1: unknown.
    int EvaluateChannelMetric(int kind, double value, std::int32_t bssCount, std::wstring& message) const;
    int EvaluateChannelAlert(int kind, double value, std::wstring& message) const {
        return EvaluateChannelMetric(kind, value, -1, message);
    }
    int EvaluateChannelAlertWithBss(int kind, double value, std::int32_t bssCount, std::wstring& message) const {
        return EvaluateChannelMetric(kind, value, bssCount, message);
    }
    // Every quantity of one channel; appends each message as a numbered line to text and returns
    // the highest level.
    int EvaluateChannelSummary(const ChannelSummary& summary, std::wstring& text);
    // The device alert of one device.
    int EvaluateInterfererDutyCycle(bool isBss, double dutyCycle, std::int32_t bssCount) const;

    // Thresholds and switches (whole numbers in the unit of their quantity).
    std::int32_t totalDutyCycleHigh = 0;
    std::int32_t totalDutyCycleLow = 0;
    std::int32_t interfererDutyCycleHigh = 0;
    std::int32_t interfererDutyCycleLow = 0;
    std::int32_t bssMaxPowerHigh = 0;
    std::int32_t bssMaxPowerLow = 0;
    std::int32_t interfererMaxPowerHigh = 0;
    std::int32_t interfererMaxPowerLow = 0;
    std::int32_t snrHigh = 0;
    std::int32_t snrLow = 0;
    std::int32_t bssInterfererPowerRatioHigh = 0;
    std::int32_t bssInterfererPowerRatioLow = 0;
    std::int32_t airQualityHigh = 0;
    std::int32_t airQualityLow = 0;
    std::int32_t totalChannelUtilizationHigh = 0;
    std::int32_t totalChannelUtilizationLow = 0;
    std::int32_t interfererChannelUtilizationHigh = 0;
    std::int32_t interfererChannelUtilizationLow = 0;
    std::int32_t trustedApCountThreshold = 0;
    std::int32_t knownApCountThreshold = 0;
    std::int32_t unknownApCountThreshold = 0;
    std::int32_t adHocCountThreshold = 0;
    std::int32_t interfererCountThreshold = 0;
    std::int32_t channelAlertEnabled = 0;
    std::int32_t channelAlertOnBssEnabled = 0;
    std::int32_t deviceAlertEnabled = 0;
    std::int32_t deviceAlertOnBssEnabled = 0;
    std::int32_t viduvudaAlertEnabled = 0;
    std::int32_t securityAlertEnabled = 0;

private:
    bool InWifiBandMode() const { return bandMode_ && bandMode_() == 1; }

    std::vector<std::int32_t> selectedCategories_;
    bool categoriesCustomised_ = false;
    int messageCounter_ = 0;
    std::function<int()> bandMode_;
};
