#pragma once

#include <cstdint>

namespace qeb {

// Level of a log line or event.
enum NotificationType : int32_t {
    QEB_DEBUG = -1,
    QEB_INFO = 0,
    QEB_WARNING = 1,
    QEB_ERROR = 2,
};

// Kind of a request and of the stream that serves it.
enum RequestType : int32_t {
    REQ_MONITORED_BAND = 1,
    REQ_HW_FFT = 2,
    REQ_PVF = 3,
    REQ_PVT = 4,
    REQ_AQ = 5,
    REQ_INTERFERER = 6,
    REQ_WIFI802 = 7,
    REQ_GEIGER = 8,
    REQ_SNAPSHOT_BUFFER = 10,
    REQ_FAST_RSS = 11,
};

// Name of a request kind in log lines; "Illegal Request Type" for any other value.
const char* requestTypeName(int32_t type);

// 0 the session's default antenna, 3 the external antenna, other values antenna numbers.
enum AntennaSelect : int32_t {
    ANTENNA_DEFAULT = 0,
    ANTENNA_EXTERNAL = 3,
};

// Hardware FFT variants: 0 to 4 open a stream, 3 and 4 give 12-bit records.
enum HwFftSubType : int32_t {
    HWFFT_SUBTYPE_0 = 0,
    HWFFT_SUBTYPE_1 = 1,
    HWFFT_SUBTYPE_2 = 2,
    HWFFT_HD_SUBTYPE_3 = 3,
    HWFFT_HD_SUBTYPE_4 = 4,
};

// Trigger modes of the measurement requests.
enum TriggerMode : uint32_t {
    NO_TRIGGER = 0,
    VIDEO = 1,
    RSSI = 2,
    CLASSIFIER = 3,
};

// Result of opening a sensor; 0 is success.
enum OpenStatus : int32_t {
    OPEN_OK = 0,
    OPEN_CLOSED_FOR_GOOD = 2,
    OPEN_BAD_ADDRESS = 3,
    OPEN_NO_PROBE_ANSWER = 4,
    OPEN_MASTER_NO_SLAVE = 5,
    OPEN_LOCAL_IN_USE = 7,
    OPEN_DAEMON_NOT_STARTED = 8,
    OPEN_CONNECT_FAILED = 9,
    OPEN_SEND_FAILED = 10,
    OPEN_NO_CONNRSP = 11,
    OPEN_MALFORMED_CONNRSP = 12,
    OPEN_SESSION_LIMIT = 13,
    OPEN_CONNRSP_ERROR = 14,
    OPEN_BAD_VERSION = 15,
    OPEN_BAD_SIGNATURE = 16,
    OPEN_NO_RX_THREAD = 17,
    OPEN_STARTUP_FAILED = 18,
    OPEN_OLD_CHIP = 19,
};

// Event codes the session raises.
namespace EventCode {
inline constexpr uint32_t fatal = 0x10010000;
inline constexpr uint32_t possibleEsd = 0x10030000;
inline constexpr uint32_t classifiersFailed = 0x01002000;
inline constexpr uint32_t streamClosed = 0x20000000;
inline constexpr uint32_t streamImplicitClose = 0x30000000;
inline constexpr uint32_t outOfResources = 0x40000000;
inline constexpr uint32_t noWifiNics = 0x50010000;
inline constexpr uint32_t wifiNicAvailable = 0x50020000;
inline constexpr uint32_t antennaDisconnected = 0x60010000;
inline constexpr uint32_t kicked = 0x70010000;
inline constexpr uint32_t masterDisconnected = 0x70020000;
inline constexpr uint32_t templateChange = 0x70030000;
inline constexpr uint32_t monBandChange = 0x70040000;
inline constexpr uint32_t channelMapChange = 0x70050000;
} // namespace EventCode

} // namespace qeb
