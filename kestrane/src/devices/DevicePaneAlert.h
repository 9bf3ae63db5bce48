#pragma once

#include <cstdint>
#include <string>

// How the device pane marks a device in alert: its state image, its tint and its tip, from the
// channels view's alert of the device and the security alert of its category. No window.
class DevicePaneAlert {
public:
    // Background tints (RGB), as the channels view's cells.
    static constexpr std::uint32_t kHighTint = 0xFCBCBC, kLowTint = 0xFFFF9F;

    struct Look {
        int stateImage = 0;     // 0 none, 1 security alert, 2 channel alert, 3 both
        std::uint32_t tint = 0; // 0: drawn as usual
        std::wstring tip;       // empty: no tip
    };

    // channelLevel 0-2 with its message; securityLevel 0 or 2.
    static Look For(int channelLevel, const std::wstring& channelMessage, int securityLevel);
};
