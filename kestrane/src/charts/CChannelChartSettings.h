#pragma once

#include "kestrane/src/charts/CChannelSetSettings.h"
#include "kestrane/src/plots/CGraphSettings.h"

namespace charts {

// The settings of a by-channel chart: its own element holding its own keys and the channel set.
// None of the base graph keys is read or written.
class CChannelChartSettings : public plots::CGraphSettings {
public:
    CChannelChartSettings(const char* element, plots::GraphSettingsContext context, const ChartSources* sources);

    void Load(const BXmlElement& element) override;
    void Save(BXmlDocument& writer) const override;
    std::int32_t GetTraceCount() const override { return 0; }

    const char* ElementName() const { return element_; }
    CChannelSetSettings& Channels() { return channels_; }
    const CChannelSetSettings& Channels() const { return channels_; }

protected:
    // The kind's own keys, before the channel set.
    virtual void LoadOwn(const BXmlElement& element) { (void)element; }
    virtual void SaveOwn(BXmlDocument& writer) const { (void)writer; }

private:
    const char* element_;
    CChannelSetSettings channels_;
};

} // namespace charts
