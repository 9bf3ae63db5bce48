#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/commands/GetChannelListCmd.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qeb {

class SensorMonitoredBand;
class SensorRadioBand;

// The session's channels: the caller's channel map as the session has filtered and keeps it,
// and the sensor's own channel list (from the start-up record or a slave's query). Plain state
// and the rules over it, used under the session lock; the session sends what they produce.
class ChannelSet {
public:
    // Where a channel may lie.
    struct Scope {
        const std::vector<std::unique_ptr<SensorRadioBand>>& radios; // the session's radio bands (a slave's: the master's)
        std::vector<const SensorMonitoredBand*> bands;               // the monitored bands, oldest first
    };
    // A SetChannels payload.
    struct Groups {
        uint8_t header = 10;        // group header size: 6 at NSI 1.2.0.0, else 10
        uint8_t count = 0;          // groups
        std::vector<uint8_t> bytes; // the groups, header and centres each
        bool truncated = false;     // channels beyond the last group were left out
    };
    // What a start-up channel-map record did.
    enum class Record { Read, Ignored, Repeated };

    // Orders entries by their low edge, then their high edge; an invalid entry (no width, or a
    // half width beyond the centre) sorts last. <0, 0 or >0.
    static int compare(const ChannelMapEntry& a, const ChannelMapEntry& b);
    // Inside the band (strictly), or else inside any monitored band, or with none inside any
    // radio band.
    static bool isInBand(const ChannelMapEntry& entry, const SensorMonitoredBand* band, const Scope& scope);
    // The right edge of the radio band that holds the frequency; 0 for none.
    static uint32_t radioBandRightEdge(uint32_t frequencyKHz, const Scope& scope);

    // The map's channels inside the band (see isInBand), sorted; only the Wi-Fi centres when
    // wifiOnly. From NSI 1.2 a band's filter starts from the sensor's list. Null when none is left.
    std::unique_ptr<ChannelMap> filter(const SensorMonitoredBand* band, bool wifiOnly, uint32_t nsiVersion,
                                       const Scope& scope) const;
    // Takes a caller's map: filtered as above; false (and no map kept) when nothing is left.
    bool setMap(const ChannelMap& map, const Scope& scope);
    // The sensor's list from a start-up record: its groups of centres at one width each. A
    // record that does not hold together is ignored; a second list is refused.
    Record readSensorRecord(std::span<const uint8_t> record);
    // The sensor's list from GetChannelList pairs (none: no list).
    void setSensorPairs(const ChannelPairs& pairs);
    void clearSensorChannels() { sensor_.reset(); }
    // A slave keeps only the channels the sensor has (centre equal, width within 2 MHz), whose
    // ids the sensor's entries take.
    void matchSensorChannels();
    // The map as SetChannels groups: channels of one width up to the right edge of their radio
    // band share a group, at most 8 groups of at most 255 channels.
    Groups groups(uint32_t nsiVersion, const Scope& scope) const;

    const ChannelMap* map() const { return map_.get(); }
    const ChannelMap* sensorChannels() const { return sensor_.get(); }

private:
    std::unique_ptr<ChannelMap> map_;    // the caller's map as kept; null until set
    std::unique_ptr<ChannelMap> sensor_; // the sensor's list; null without one
};

} // namespace qeb
