#pragma once

#include "kestrane/src/plots/GraphBands.h"
#include "kestrane/src/plots/GraphMenuPlan.h"
#include "kestrane/src/plots/PvfRequest.h"
#include "kestrane/src/plots/PvtPlotRequest.h"

#include <cstdint>
#include <memory>
#include <string>

class NotificationCallback;
class RtFftPlotBuffer;
class SoftSweep;

namespace charts {
class ChartSources;
}

namespace plots {

// The library's power-vs-frequency buffer as the plot uses it.
class PvfPlotStream {
public:
    virtual ~PvfPlotStream() = default;
    // Detaches from the library's stream; the owner destroys this object next.
    virtual void close() = 0;
    // Sweeps received; 0 while none arrived.
    virtual int getCount() = 0;
    // The request as the library opened it (centre, span and points possibly adjusted).
    virtual PvfRequest getRequest() = 0;
    // The newest sweep into out (its count set to the points); the number of points copied.
    virtual int getLatestSweep(SoftSweep& out) = 0;
    // Restarts a stream that a single trigger stopped.
    virtual void resume() = 0;
};

// The library's power-vs-time buffer as the plot uses it.
class PvtPlotStream {
public:
    virtual ~PvtPlotStream() = default;
    // Detaches from the library's stream; the owner destroys this object next.
    virtual void close() = 0;
    // Sweeps received; 0 while none arrived.
    virtual int getCount() = 0;
    // The request as the library opened it (centre and resolution as the sensor granted them).
    virtual PvtPlotRequest getRequest() = 0;
    // The newest sweep into out (its count set to the points); the number of points copied.
    virtual int getLatestSweep(SoftSweep& out) = 0;
    // Re-arms a stream that a single trigger stopped.
    virtual void resume() = 0;
};

// What a graph window needs around it: the catalogue, the session and its analysis library, the
// plot colours, and the view and control panel it belongs to. Every call is on the UI thread.
class GraphEnvironment {
public:
    virtual ~GraphEnvironment() = default;

    virtual const GraphBands* Bands() const = 0;
    // Session state: 0 idle, 1 live, 2 recording, 3 playback.
    virtual int SessionState() const { return 1; }
    virtual bool IsRunning() const { return true; }
    // Seconds since 1970 of the session's play position (now while live).
    virtual std::uint32_t CurrentTime() const { return 0; }

    virtual RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t bandRuntimeId, std::int64_t startHz,
                                                   std::int64_t stopHz, int fftType,
                                                   std::shared_ptr<NotificationCallback> callback) = 0;
    virtual std::unique_ptr<PvfPlotStream> CreatePvfPlotBuffer(const PvfRequest& request,
                                                               std::shared_ptr<NotificationCallback> callback) = 0;
    // The library's power-vs-time buffer; null when refused (or no library).
    virtual std::unique_ptr<PvtPlotStream> CreatePvtPlotBuffer(const PvtPlotRequest& request,
                                                               std::shared_ptr<NotificationCallback> callback) {
        (void)request, (void)callback;
        return nullptr;
    }
    // The radio's resolution unit of the analysis library (0: no analysis instance).
    virtual std::int64_t RadioResolutionUnit() const { return 0; }
    // The local settings allow HD real-time FFT and the sensor supports it.
    virtual bool IsHdRtFftAllowed() const { return false; }

    // A fixed plot colour as the user's plot look shows it (COLORREF).
    virtual std::uint32_t AdjustPlotColor(std::uint32_t colour) const { return colour; }
    // The theme colour of a graph's frame, selected or not (COLORREF).
    virtual std::uint32_t ThemeColor(bool selected) const { return selected ? 0xC07838u : 0xA0A0A0u; }

    // The graph's control panel shows an item afresh.
    virtual void RefreshPanelItem(int item) { (void)item; }
    // The view's count of open streams of a graph kind.
    virtual void AddStreamCount(int graphKind, int delta) { (void)graphKind, (void)delta; }
    // What the devices view lists as active on a channel at a time (0: now); kind 1 real-time FFT, 0 duty cycle.
    virtual std::wstring ChannelActivityText(const GraphChannel& channel, std::uint32_t time, int kind) const {
        (void)channel, (void)time, (void)kind;
        return {};
    }
    // A message box (OK) with a string resource.
    virtual void ShowMessage(std::uint32_t stringId) { (void)stringId; }

    // A graph's text export, handed to the user to save as a file.
    virtual void SaveExport(const std::wstring& text) { (void)text; }
    // The open channels view has data for the channel (false: no such view).
    virtual bool ChannelHasData(const GraphChannel& channel) const { (void)channel; return false; }
    // Opens the view of that command (devices 32809, channels 32810) on the channel.
    virtual void ShowChannelIn(int viewCommand, const GraphChannel& channel) { (void)viewCommand, (void)channel; }
    // Times under the cursor are offered for a replay: live with the replay buffer on, or playback.
    virtual bool OffersReplayTimes() const { return false; }
    // The oldest time a replay can start from (live) or the capture's start (playback); 0: none.
    virtual std::uint32_t ReplayReferenceTime() const { return 0; }
    // Replays from that time: an instant replay while live, a jump in a playback.
    virtual void ReplayFrom(std::uint32_t time) { (void)time; }
    // The command chosen from a graph's context menu of those entries; -1: show the menu itself.
    virtual int TrackContextMenu(const std::vector<MenuEntry>& entries) { (void)entries; return -1; }
    // A time in the console's date format.
    virtual std::wstring FormatTime(std::uint32_t time) const { return std::to_wstring(time); }
    // What the statistics charts read (catalogue, session, categories, their buffers); null: none.
    virtual charts::ChartSources* Charts() { return nullptr; }
};

} // namespace plots
