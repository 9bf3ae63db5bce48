#pragma once

#include "kestrane/src/plots/GraphEnvironment.h"

class Orvex;

namespace plots {

// The graphs' surroundings on a session's analysis library: streams come from the library object,
// bands from the catalogue; the console's plot options are given at construction.
class OrvexGraphEnvironment : public GraphEnvironment {
public:
    struct Options {
        bool useHdRtfft = false; // the local settings' UseHdRtfft
        bool whitePlot = false;  // plots drawn on white: fixed colours inverted
    };

    OrvexGraphEnvironment(Orvex* orvex, const GraphBands* bands, Options options)
        : orvex_(orvex), bands_(bands), options_(options) {}

    const GraphBands* Bands() const override { return bands_; }
    bool IsRunning() const override { return orvex_ != nullptr; }
    std::uint32_t CurrentTime() const override;
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t bandRuntimeId, std::int64_t startHz, std::int64_t stopHz,
                                           int fftType, std::shared_ptr<NotificationCallback> callback) override;
    // The library's power-vs-frequency buffer behind a trace's stream; null when refused.
    std::unique_ptr<PvfPlotStream> CreatePvfPlotBuffer(const PvfRequest& request,
                                                       std::shared_ptr<NotificationCallback> callback) override;
    std::unique_ptr<PvtPlotStream> CreatePvtPlotBuffer(const PvtPlotRequest& request,
                                                       std::shared_ptr<NotificationCallback> callback) override;
    std::int64_t RadioResolutionUnit() const override;
    bool IsHdRtFftAllowed() const override;
    std::uint32_t AdjustPlotColor(std::uint32_t colour) const override;

private:
    Orvex* orvex_;
    const GraphBands* bands_;
    Options options_;
};

} // namespace plots
