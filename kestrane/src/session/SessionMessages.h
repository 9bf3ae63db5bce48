#pragma once

#include <cstdint>

// Private messages the session posts to the main frame.
namespace session_msg {
constexpr std::uint32_t WM_SENSOR_FAILURE = 0x8065;      // wParam 1, lParam the library's code
constexpr std::uint32_t WM_SENSOR_DISCONNECTED = 0x8066;
constexpr std::uint32_t WM_ANALYSIS_ERROR = 0x8067;
constexpr std::uint32_t WM_PLAYBACK_POSITION = 0x8068;
constexpr std::uint32_t WM_RECORD_INFO = 0x8069;
constexpr std::uint32_t WM_SESSION_STATUS = 0x806A;
} // namespace session_msg
