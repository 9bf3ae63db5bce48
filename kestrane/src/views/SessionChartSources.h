/*
 * Declares the adapter through which the charts reach the session, the local settings and the
 * catalogue without including their headers; forward declarations suffice because only references
 * are held. The charts work through the ChartSources interface, and the queries are const while
 * the buffer creators are not. It stores no results of its own.
 */
#pragma once

#include "kestrane/src/charts/ChartSources.h"

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;

namespace views {

// The statistics charts' surroundings in the console: the catalogue's monitored bands and channels,
// the session and its analysis library as they are now, and the alert settings.
class SessionChartSources : public charts::ChartSources {
public:
    // Only binds the references and calls nothing on them, so the session needs no analysis
    // library yet at this point.
    SessionChartSources(BSensorStateMachine& session, BLocalSettings& settings, BBCManager& catalogue)
        : session_(session), settings_(settings), catalogue_(catalogue) {}

    std::vector<charts::ChartBand> MonitoredBands() const override;
    // The lookups that return bool fill out only on success, so out must not be read after false.
    bool Find(const std::wstring& id, charts::ChartChannel& out) const override;
    bool IsMonitored(const std::wstring& id) const override;
    bool FindByRuntimeId(std::int32_t runtimeId, charts::ChartChannel& out) const override;
    charts::ChartChannel EmptyChannel() const override;
    charts::ChartChannel BindByName(const std::wstring& name) const override;
    bool GetRuntimeId(const std::wstring& id, std::int32_t& out) const override;
    int SessionState() const override;
    int BandMode() const override;
    std::int64_t CurrentTime() const override;
    std::int64_t InitTime() const override;
    bool CountWifiCoChannel() const override;
    charts::ChartAlerts Alerts() const override;
    std::vector<charts::ChartCategory> Categories() const override;
    bool FixedCategory(int key, charts::ChartCategory& out) const override;
    InterfererBuffer* CreateInterfererBuffer(Callback callback) override;
    BssBuffer* CreateBssBuffer(Callback callback) override;
    ChannelSummaryBuffer* CreateChannelSummaryBuffer(Callback callback) override;
    SmcPlotBuffer* CreateSmcPlotBuffer(std::int32_t runtimeId, std::int64_t spanSeconds, int statistic,
                                       Callback callback) override;
    DeviceStatsBuffer* CreateDeviceStatsBuffer(std::int32_t runtimeId, int category, int period, int span,
                                               int statistic, Callback callback) override;

private:
    // Borrowed, not owned: all three objects must outlive this one.
    BSensorStateMachine& session_;
    BLocalSettings& settings_;
    BBCManager& catalogue_;
};

} // namespace views
