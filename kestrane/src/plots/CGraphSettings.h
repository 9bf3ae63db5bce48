#pragma once

#include "kestrane/src/plots/CPlotTraceSettings.h"
#include "kestrane/src/plots/GraphBands.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BXmlDocument;
class BXmlElement;

namespace plots {

// What a graph's settings need from outside: the catalogue for defaults and band clamping, and
// the view's notice that a loaded graph was adjusted to its band.
struct GraphSettingsContext {
    const GraphBands* bands = nullptr;    // null: no band is known
    std::function<void()> adjustNotice;   // may be empty
};

std::int64_t GetDefaultRefLevel();
std::int64_t GetDefaultVScale();
std::int64_t GetDefaultSweepTime();
float GetDefaultTriggerValue();
std::int64_t GetDefaultTriggerDelay();

// The persistent options of one graph: band, frequency range, levels, markers and per-trace
// options; the plot kinds add their own keys and name their element. Values are element texts;
// a key absent on reading keeps its current value.
class CGraphSettings {
public:
    explicit CGraphSettings(GraphSettingsContext context);
    virtual ~CGraphSettings();
    CGraphSettings(const CGraphSettings&) = delete;
    CGraphSettings& operator=(const CGraphSettings&) = delete;
    // The view that holds the graph wants to hear of adjusted loads.
    void SetAdjustNotice(std::function<void()> notice) { context_.adjustNotice = std::move(notice); }

    // Reads the common keys from the graph's element, clamps the range to the band, then reads
    // the traces. Kinds read their own keys first.
    virtual void Load(const BXmlElement& element);
    // Writes the common keys and the traces; kinds open their element and write their keys first.
    virtual void Save(BXmlDocument& writer) const;
    virtual std::int32_t CountTracesOn() const;
    virtual std::int32_t GetTraceCount() const { return 4; }
    // Null for a row outside 0 .. GetTraceCount() - 1.
    virtual CPlotTraceSettings* GetTraceSettings(int row) const;
    virtual bool UsesOwnRBW() const { return false; }
    virtual void LockFrequencyRange() { rangeLocked_ = true; }
    virtual bool GetAutoCouple() const { return true; }
    virtual void SetAutoCouple(bool) {}
    virtual bool HasChannelPowerTrace() const { return false; }
    virtual std::int64_t GetRBW() const { return rbw_; }
    virtual std::int64_t GetDisplayRBW() const { return rbw_; }
    virtual std::int32_t GetUpdateIntervalMs() const { return 1000; }
    virtual bool GetHoverToolTipOn() const { return hoverToolTipOn_; }

    std::int32_t GetFreqMode() const { return freqMode_; }
    void SetFreqMode(std::int32_t v) { freqMode_ = v; }
    const std::wstring& GetBandId() const { return bandId_; }
    void SetBandId(std::wstring id) { bandId_ = std::move(id); }
    std::int64_t GetCenterFreq() const { return centerFreq_; }
    void SetCenterFreq(std::int64_t v) { centerFreq_ = v; }
    std::int64_t GetFreqSpan() const { return freqSpan_; }
    void SetFreqSpan(std::int64_t v) { freqSpan_ = v; }
    std::int64_t GetStartFreq() const { return centerFreq_ - freqSpan_ / 2; }
    std::int64_t GetStopFreq() const { return centerFreq_ + freqSpan_ / 2; }
    void SetRange(std::int64_t start, std::int64_t stop);
    void SetCenterAndSpan(std::int64_t centre, std::int64_t span);
    std::int64_t GetRefLevel() const { return refLevel_; }
    void SetRefLevel(std::int64_t v) { refLevel_ = v; }
    std::int64_t GetVScale() const { return vScale_; }
    void SetVScale(std::int64_t v) { vScale_ = v; }
    void SetRBW(std::int64_t v) { rbw_ = v; }
    std::int32_t GetBandUpdateInterval() const { return bandUpdateMs_; }
    void SetBandUpdateInterval(std::int32_t ms) { bandUpdateMs_ = ms; }
    bool IsRangeLocked() const { return rangeLocked_; }
    bool GetChannelIdentifierOn() const { return channelIdentifierOn_; }
    void SetChannelIdentifierOn(bool v) { channelIdentifierOn_ = v; }
    const std::wstring& GetChannelIdentifier() const { return channelIdentifier_; }
    void SetChannelIdentifier(std::wstring v) { channelIdentifier_ = std::move(v); }
    std::int32_t GetChannelPowerTraceIndex() const { return channelPowerTraceIndex_; }
    void SetChannelPowerTraceIndex(std::int32_t v) { channelPowerTraceIndex_ = v; }
    bool GetMarkerOn() const { return markerOn_; }
    void SetMarkerOn(bool v) { markerOn_ = v; }
    std::int64_t GetMarkerValue() const { return markerValue_; }
    void SetMarkerValue(std::int64_t v) { markerValue_ = v; }
    std::int64_t GetMarkerRValue() const { return markerRValue_; }
    void SetMarkerRValue(std::int64_t v) { markerRValue_ = v; }
    std::int32_t GetMarkerType() const { return markerType_; }
    void SetMarkerType(std::int32_t v) { markerType_ = v; }
    std::int32_t GetMarkerTraceIndex() const { return markerTraceIndex_; }
    void SetMarkerTraceIndex(std::int32_t v) { markerTraceIndex_ = v; }
    std::int64_t GetPeakThreshold() const { return peakThreshold_; }
    void SetPeakThreshold(std::int64_t v) { peakThreshold_ = v; }
    void SetHoverToolTipOn(bool v) { hoverToolTipOn_ = v; }
    bool IsLoaded() const { return loaded_; }
    // The largest point count over the traces.
    std::int32_t GetMaxTracePointCount() const;

protected:
    // Kinds make their traces: trace element name and default type per row.
    void AddTrace(const char* elementName, std::int16_t defaultType);
    const GraphSettingsContext& Context() const { return context_; }

private:
    GraphSettingsContext context_;
    std::vector<std::unique_ptr<CPlotTraceSettings>> traces_; // owned; GetTraceCount() entries
    std::int32_t freqMode_ = 0;                // "FreqMode"
    std::wstring bandId_;                      // "BandId"
    std::int64_t centerFreq_ = 0;              // "CenterFreq", Hz
    std::int64_t freqSpan_ = 0;                // "FreqSpan", Hz
    std::int64_t refLevel_;                    // "RefLevel", dBm
    std::int64_t vScale_;                      // "VScale", dB per division
    std::int64_t rbw_ = 0;                     // Hz; stored by the kinds that use their own
    std::int32_t bandUpdateMs_ = 1000;         // not stored
    bool rangeLocked_ = false;                 // not stored
    bool channelIdentifierOn_ = true;          // "ChannelIdentifierOn"
    std::wstring channelIdentifier_;           // "ChannelIdentifier"
    std::int32_t channelPowerTraceIndex_ = -1; // "ChannelPowerTraceIndex"
    bool markerOn_ = false;                    // "MarkerOn"
    std::int64_t markerValue_ = 0;             // "MarkerValue"
    std::int64_t markerRValue_ = 0;            // "MarkerRValue"
    std::int32_t markerType_ = 0;              // "MarkerType"
    std::int32_t markerTraceIndex_ = 0;        // "MarkerTraceIndex"
    std::int64_t peakThreshold_ = 6;           // "PeakThreshold", dB
    bool hoverToolTipOn_ = false;              // "HoveroverToolTipOn"
    bool loaded_ = false;                      // set at the end of Load
};

} // namespace plots
