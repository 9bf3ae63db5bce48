#pragma once

#include <functional>
#include <string>

class CAlertSettings;
class NetworkDevice;
struct ChannelSummary;

// The alert level of one device as the device pane tints it: an interferer whose duty cycle
// crosses the device alert thresholds, judged per channel against the channel's trusted networks
// when the alert on networks is on. Networks never alert. No window.
class DeviceAlert {
public:
    // The summary row of a channel (by runtime id); null when it has none.
    using RowOf = std::function<const ChannelSummary*(int channelId)>;

    // Level 0, 1 or 2 of a record of a kind (1 interferer, 0 network); a level sets the message
    // to the crossed threshold's text and leaves it as it was otherwise.
    static int Level(const NetworkDevice& record, int kind, const CAlertSettings& alerts, const RowOf& rowOf,
                     std::wstring& message);
};
