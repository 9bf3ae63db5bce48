#pragma once

#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>

// What the capture file's writer and readers agree on: its magic, its version, where the size
// field lies, the limits a reader holds a file to, and the stream identifiers.
namespace capture {

inline constexpr char kMagic[6] = {'J', 'R', 'F', 'v', '2', '\0'};
inline constexpr int16_t kMajor = 1;
inline constexpr int16_t kMinor = 22;
// The file-size field follows the magic and the two version fields.
inline constexpr long kSizeOffset = 10;
// A string or data block above these is refused by every reader, so no writer records one.
inline constexpr uint32_t kMaxStringUnits = DiskIO::kMaxStringUnits;
inline constexpr uint32_t kMaxBlockBytes = DiskIO::kMaxBlockElements;

// Results of opening a capture file and of starting a recording, in qeb::OpenStatus beside
// the sensor's own open results (0 to 19).
inline constexpr qeb::OpenStatus OPEN_FILE_FAILED = static_cast<qeb::OpenStatus>(20);
inline constexpr qeb::OpenStatus OPEN_FILE_NOT_FOUND = static_cast<qeb::OpenStatus>(21);
inline constexpr qeb::OpenStatus OPEN_FILE_BUSY = static_cast<qeb::OpenStatus>(22);
inline constexpr qeb::OpenStatus OPEN_FILE_NOT_CAPTURE = static_cast<qeb::OpenStatus>(23);
inline constexpr qeb::OpenStatus OPEN_FILE_TOO_NEW = static_cast<qeb::OpenStatus>(24);
inline constexpr qeb::OpenStatus OPEN_FILE_CORRUPTED = static_cast<qeb::OpenStatus>(25);
inline constexpr qeb::OpenStatus RECORD_FILE_BUSY = static_cast<qeb::OpenStatus>(27);
inline constexpr qeb::OpenStatus RECORD_OPEN_FAILED = static_cast<qeb::OpenStatus>(28);
inline constexpr qeb::OpenStatus RECORD_NO_DISK_SPACE = static_cast<qeb::OpenStatus>(29);
inline constexpr qeb::OpenStatus RECORD_NO_SETTINGS = static_cast<qeb::OpenStatus>(30);
inline constexpr qeb::OpenStatus RECORD_WRITE_FAILED = static_cast<qeb::OpenStatus>(31);
inline constexpr qeb::OpenStatus RECORD_NO_WIFI_NICS = static_cast<qeb::OpenStatus>(32);

// The code of the playback's notice (status 2) that a damaged message was stepped over.
inline constexpr int kDamagedMessageCode = 4;

// (major << 16) | minor, as the gates compare it.
constexpr uint32_t version(int16_t major, int16_t minor) { return diskVersion(major, minor); }
// A gate written "minor > n": any larger major passes it too.
constexpr bool after(int16_t major, int16_t minor, int16_t n) { return major > 1 || minor > n; }

// Stream identifiers; a band number is the monitored band's negative id negated.
constexpr uint32_t hwFftStreamId(uint32_t bandNumber, uint32_t subType)
{
    return 2u | (bandNumber << 8) | (subType << 16);
}
constexpr uint32_t smcAqStreamId(uint32_t bandNumber) { return 5u | (bandNumber << 8); }
constexpr uint32_t smcAqAggregateStreamId(uint32_t bandNumber) { return 5u | (bandNumber << 8) | 0x10000u; }
inline constexpr uint32_t kInterfererStreamId = 6;
inline constexpr uint32_t kWifiStreamId = 7;
inline constexpr uint32_t kDeviceStatsCacheId = 0x706;
inline constexpr uint32_t kChannelSummaryCacheId = 0x50706;

} // namespace capture
