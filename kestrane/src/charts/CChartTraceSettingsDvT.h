#pragma once

#include "kestrane/src/plots/CPlotTraceSettings.h"

#include <cstdint>
#include <string>

namespace charts {

// One trace of the devices-over-time chart: on/off, statistic and the device category it counts
// (-100: all devices).
class CChartTraceSettingsDvT : public plots::CPlotTraceSettings {
public:
    static constexpr const char* kElement = "DevicesvsTimeTrace";
    static constexpr std::int32_t kAllDevices = -100;
    CChartTraceSettingsDvT() : CPlotTraceSettings(kElement, 0) {}

    void Load(const BXmlElement& element);
    void Save(BXmlDocument& writer) const;

    std::int32_t GetCategoryId() const { return categoryId_; }
    void SetCategoryId(std::int32_t id) { categoryId_ = id; }
    const std::wstring& GetCategoryName() const { return categoryName_; }
    void SetCategoryName(std::wstring name) { categoryName_ = std::move(name); }

private:
    std::int32_t categoryId_ = kAllDevices; // "CategoryId"
    std::wstring categoryName_;             // not stored
};

} // namespace charts
