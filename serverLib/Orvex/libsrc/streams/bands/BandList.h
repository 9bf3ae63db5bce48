#pragma once

#include "common/LogHandle.h"
#include "serverLib/Qeb/QebMonBandRequest.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Channel;
class ChannelDefinitionList;
class MonitoredBandEntry;
class Qeb;
class QebCallback;
class RadioBand;

namespace orvex {
class MonitoredBand;
class RfRange;
} // namespace orvex

// The bands an instance monitors, by id (0, -1, -2, ... in the order they were asked for).
// It is itself the sensor link's monitored-band request: each band is started with its fields
// set for that band.
class BandList : public QebMonBandRequest {
public:
    // The value of a band id that does not exist.
    static constexpr int kNoBand = -1000;

    BandList(Qeb* sensor, QebCallback* eventSink, ChannelDefinitionList* channelDefinitions);
    BandList(const BandList&) = delete;
    BandList& operator=(const BandList&) = delete;
    // Frees the entries; the sensor bands are not stopped (stopAll does that).
    ~BandList() override;

    // Starts a band for each range (every radio band instead when useAllRadioBands); ranges the
    // radio cannot cover or the sensor refuses are skipped. Returns the number started.
    int monitor(const orvex::RfRange* ranges, int count, int antenna, bool useAllRadioBands);
    // Stops one band and forgets it; false (with a warning) when it is not monitored.
    bool ceaseMonitoring(int bandId);
    // Ceases every band, lowest id first.
    void stopAll();

    // The first radio band whose edges hold the range's centre, or null.
    RadioBand* findRadioBand(const orvex::RfRange& range);
    // A channel id (> 0) gives the band holding its centre; a band id (<= 0) itself; else kNoBand.
    int bandIdOf(int id);
    // The band whose edges strictly hold the range's centre, or kNoBand.
    int bandOfFrequency(const orvex::RfRange& range);
    // The channels inside the bands (10 % margin), in definition order, at most max.
    int getChannels(Channel* out, int max);
    int getChannelCount() const { return channelCount_; }

    int bandCount() const { return static_cast<int>(entries_.size()); }
    const std::map<int, std::unique_ptr<MonitoredBandEntry>>& entries() const { return entries_; }
    MonitoredBandEntry* find(int bandId) const;
    orvex::MonitoredBand* getMonitoredBand(int bandId) const;
    // Copies of the records, ascending id; the number copied.
    int getMonitoredBands(orvex::MonitoredBand* out, int max) const;

    // Whether a monitored band overlaps a Wi-Fi range.
    bool isWifiCapable() const;
    // Whether a radio band of the sensor overlaps a Wi-Fi range.
    static bool radioBandsWifiCapable(Qeb* sensor);
    // Whether [lowKHz, highKHz] overlaps a row of the Wi-Fi table (ends included).
    static bool isWifiRange(uint32_t lowKHz, uint32_t highKHz);

    // QebCallback: handed on to the instance's event sink.
    void notify(QebEvent* event) override;

private:
    // Whether the channel lies inside the band widened by a tenth of its span on each side.
    static bool holdsWidened(const orvex::MonitoredBand& band, const Channel& channel);
    std::wstring bandName(uint32_t leftKHz, uint32_t rightKHz) const;

    LogHandle log_;                                               // bv.orvex
    int monitoredCount_ = 0;                                      // bands started by the last monitor
    int channelCount_ = 0;                                        // channels counted inside the bands
    ChannelDefinitionList* channelDefinitions_;                   // the instance's, not owned
    Qeb* sensor_;                                                 // not owned
    QebCallback* eventSink_;                                      // not owned
    std::map<int, std::unique_ptr<MonitoredBandEntry>> entries_;  // by band id, ascending
};
