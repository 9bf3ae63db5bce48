#pragma once

#include "kestrane/src/plots/GraphBands.h"
#include "kestrane/src/charts/ChartSources.h"
#include "kestrane/src/plots/GraphEnvironment.h"

#include <functional>
#include <memory>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;

namespace views {

class SoftwarePlotLimits;

// The catalogue's monitored bands and channels as the graphs ask for them.
class CatalogueGraphBands : public plots::GraphBands {
public:
    explicit CatalogueGraphBands(const BBCManager& catalogue) : catalogue_(catalogue) {}
    bool CurrentBand(plots::GraphBand& out) const override;
    std::vector<plots::GraphBand> MonitoredBands() const override;
    bool FindBand(const std::wstring& id, plots::GraphBand& out) const override;
    bool IsMonitored(const std::wstring& bandId) const override;
    std::int32_t GetBandRuntimeId(const std::wstring& bandId) const override;
    std::vector<plots::GraphChannel> MonitoredChannels() const override;
    std::vector<plots::GraphChannelGroup> MonitoredChannelGroups() const override;
    std::vector<plots::GraphChannel> FindChannelSet(const std::wstring& setId) const override;
    bool FindChannelAt(double hz, plots::GraphChannel& out) const override;

private:
    const BBCManager& catalogue_;
};

// The graphs' surroundings in the console: streams from the session's analysis library as it is
// now, the plot look from the local settings, the stream limits of the views.
class SessionGraphEnvironment : public plots::GraphEnvironment {
public:
    SessionGraphEnvironment(BSensorStateMachine& session, BLocalSettings& settings, const plots::GraphBands* bands,
                            SoftwarePlotLimits& limits)
        : session_(session), settings_(settings), bands_(bands), limits_(limits) {}

    const plots::GraphBands* Bands() const override { return bands_; }
    int SessionState() const override;
    bool IsRunning() const override;
    std::uint32_t CurrentTime() const override;
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t bandRuntimeId, std::int64_t startHz, std::int64_t stopHz,
                                           int fftType, std::shared_ptr<NotificationCallback> callback) override;
    std::unique_ptr<plots::PvfPlotStream> CreatePvfPlotBuffer(const plots::PvfRequest& request,
                                                              std::shared_ptr<NotificationCallback> callback) override;
    std::unique_ptr<plots::PvtPlotStream> CreatePvtPlotBuffer(const plots::PvtPlotRequest& request,
                                                              std::shared_ptr<NotificationCallback> callback) override;
    std::int64_t RadioResolutionUnit() const override;
    bool IsHdRtFftAllowed() const override;
    std::uint32_t AdjustPlotColor(std::uint32_t colour) const override;
    // Theme colour 1 for a selected graph (or a maximized view), else 0.
    std::uint32_t ThemeColor(bool selected) const override;
    void AddStreamCount(int graphKind, int delta) override;
    void ShowMessage(std::uint32_t stringId) override;
    void SaveExport(const std::wstring& text) override;
    bool ChannelHasData(const plots::GraphChannel& channel) const override;
    std::wstring ChannelActivityText(const plots::GraphChannel& channel, std::uint32_t time, int kind) const override;
    void ShowChannelIn(int viewCommand, const plots::GraphChannel& channel) override;
    bool OffersReplayTimes() const override;
    std::uint32_t ReplayReferenceTime() const override;
    void ReplayFrom(std::uint32_t time) override;
    std::wstring FormatTime(std::uint32_t time) const override;
    charts::ChartSources* Charts() override { return charts_.get(); }
    void SetChartSources(std::unique_ptr<charts::ChartSources> sources) { charts_ = std::move(sources); }

    // The main frame opens a view of its slots.
    std::function<void(int viewCommand)> openView;
    // The opened devices or channels view shows a channel (by runtime id).
    std::function<void(int viewCommand, int runtimeId)> showChannel;
    // The channels view has devices for a channel.
    std::function<bool(int runtimeId)> channelHasData;
    // The devices view's text of a channel's devices at a time (0: now), by power or by duty cycle.
    std::function<std::wstring(int runtimeId, std::uint32_t time, bool byPower)> channelActivity;
    // The main frame's replay controls follow a jump.
    std::function<void()> replayMoved;

private:
    BSensorStateMachine& session_;
    BLocalSettings& settings_;
    const plots::GraphBands* bands_;
    SoftwarePlotLimits& limits_;
    std::unique_ptr<charts::ChartSources> charts_;
};

} // namespace views
