/*
 * Rates one interferer's duty cycle against the alert settings, either per channel with that
 * channel's trusted network count or once without a count. The highest level found picks the
 * message.
 */
#include "kestrane/src/channels/DeviceAlert.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>
#include <cmath>

int DeviceAlert::Level(const NetworkDevice& record, int kind, const CAlertSettings& alerts, const RowOf& rowOf,
                       std::wstring& message) {
    // This check must come before the cast below, which is valid only for an interferer record.
    if (kind != 1 || !record.IsInterferer()) return 0;
    const auto& intf = static_cast<const Interferer&>(record);
    // Rounds halves up: 24.5 is judged as 25.
    const double duty = std::floor(static_cast<double>(intf.dutyCycle) + 0.5);
    int level = 0;
    if (alerts.IsDeviceAlertOnBssActive() && intf.channelCount > 0) {
        // The library adds an interferer's duty cycle to its channels only when the record carries one.
        for (int k = 0; k < std::min(intf.channelCount, NetworkDevice::kMaxChannels); ++k) {
            const ChannelSummary* row = rowOf ? rowOf(intf.channels[k]) : nullptr;
            if (!row || !intf.hasDutyCycle) continue;
            // The worst channel wins; a channel without a row adds nothing, so the level can stay
            // 0.
            level = std::max(level, alerts.EvaluateInterfererDutyCycle(false, duty, row->trustedApCount));
        }
    } else {
        // Passes -1 where the other branch passes a channel's trusted network count.
        level = alerts.EvaluateInterfererDutyCycle(false, duty, -1);
    }
    if (level == 2) message = FormatResourceString(channels::ids::kDeviceAlertHigh, alerts.interfererDutyCycleHigh);
    if (level == 1) message = FormatResourceString(channels::ids::kDeviceAlertLow, alerts.interfererDutyCycleLow);
    return level;
}
