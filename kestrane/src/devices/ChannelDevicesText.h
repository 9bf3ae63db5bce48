#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BBCChannelizationID;
class Bss;
class DeviceSources;
class Interferer;
class NetworkDevice;

// The short text the spectrum plots show for a channel: the devices on it at a time, at most
// five, strongest (or busiest) first, one a line.
class ChannelDevicesText {
public:
    static constexpr std::size_t kMaxEntries = 5;

    explicit ChannelDevicesText(const DeviceSources& sources) : sources_(sources) {}

    // The text for the records copied from the buffers; t in seconds since 1970, 0 for now.
    std::wstring Build(const BBCChannelizationID& channel, std::int64_t t, bool byPower,
                       std::vector<Interferer> interferers, const std::vector<Bss>& networks) const;

    // On the air at t: active when t is 0, else seen from first-seen on and still active or last
    // seen at t or later.
    static bool OnAir(const NetworkDevice& record, std::int64_t t);
    // One of the record's channels is the catalogue's channel of that id.
    bool UsesChannel(const NetworkDevice& record, const BBCChannelizationID& channel) const;

private:
    const DeviceSources& sources_;
};
