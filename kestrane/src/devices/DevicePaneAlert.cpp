/*
 * Combines two alert levels into one mark: the state image tells which of the two is raised, while
 * the tint follows the more severe one, so levels 1 and 2 give image 3 with the high tint.
 */
#include "kestrane/src/devices/DevicePaneAlert.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"

DevicePaneAlert::Look DevicePaneAlert::For(int channelLevel, const std::wstring& channelMessage, int securityLevel) {
    Look look;
    if (channelLevel != 0 && securityLevel != 0) {
        look.stateImage = 3;
    } else if (channelLevel != 0) {
        look.stateImage = 2;
    } else if (securityLevel != 0) {
        look.stateImage = 1;
    }
    if (channelLevel == 2 || securityLevel == 2) {
        look.tint = kHighTint;
    } else if (channelLevel == 1 || securityLevel == 1) {
        look.tint = kLowTint;
    }
    look.tip = channelMessage;
    if (securityLevel != 0) {
        // The separator is needed only when a channel message stands before the security text.
        if (!look.tip.empty()) look.tip += FormatResourceString(devices::ids::kTipSeparator);
        look.tip += LoadResString(devices::ids::kTipSecurity);
    }
    return look;
}
