#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>

class ChannelMap;
struct ChannelMapEntry;
class HwFftData;
class InterfererEventData;
class MonitoredBand;
struct NsiClient;
struct QebNSIConfigParams;
class RadioBand;
class SensorStatus;
class SmcAqData;
struct SmcAqDataEntry;
class Wifi802EventData;
class WifiNICs;

// The capture-file bodies of the sensor-link records, one routine per record for both
// directions (DiskIO). Each returns true unless a field could not be transferred, a stored count
// was over its limit, or the file's error indicator is set. Writers pass the current version.
class RecordBodies {
public:
    static constexpr int16_t kMajor = 1;
    static constexpr int16_t kMinor = 22;

    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, QebNSIConfigParams& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, SensorStatus& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, ChannelMapEntry& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, ChannelMap& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, NsiClient& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, Wifi802EventData& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, SmcAqDataEntry& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, SmcAqData& r);
    // Chooses the 12-bit layout when the record is an HwFftHDData.
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, HwFftData& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, WifiNICs& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, InterfererEventData& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, RadioBand& r);
    static bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, MonitoredBand& r);

    // The same bodies inside a pass that a caller already runs.
    static void body(DiskIO& d, uint32_t version, QebNSIConfigParams& r);
    static void body(DiskIO& d, uint32_t version, SensorStatus& r);
    static void body(DiskIO& d, uint32_t version, ChannelMapEntry& r);
    static void body(DiskIO& d, uint32_t version, ChannelMap& r);
    static void body(DiskIO& d, uint32_t version, NsiClient& r);
    static void body(DiskIO& d, uint32_t version, Wifi802EventData& r);
    static void body(DiskIO& d, uint32_t version, SmcAqDataEntry& r);
    static void body(DiskIO& d, uint32_t version, SmcAqData& r);
    static void body(DiskIO& d, uint32_t version, HwFftData& r);
    static void body(DiskIO& d, uint32_t version, WifiNICs& r);
    static void body(DiskIO& d, uint32_t version, InterfererEventData& r);
    static void body(DiskIO& d, uint32_t version, RadioBand& r);
    static void body(DiskIO& d, uint32_t version, MonitoredBand& r);
};
