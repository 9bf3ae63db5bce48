/*
 * Reads and writes first-generation interferer records and splits them into one-transmitter ones.
 * The file layout depends on the version, so each version test has to hold in both directions or
 * the later fields shift. After reading, counts are clamped before splitTransmitters can loop over
 * them.
 */
#include "serverLib/Orvex/libsrc/InterfererZUrN1.h"

#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>

InterfererZUrN1::InterfererZUrN1()
{
    for (Transmitter& t : transmitters) t.txType = 0;
}

std::vector<std::shared_ptr<Interferer>> InterfererZUrN1::splitTransmitters() const
{
    std::vector<std::shared_ptr<Interferer>> list;
    // Interferer's constructor marks each copy with its index and group.
    for (int i = 0; i < transmitterCount; ++i) list.push_back(std::make_shared<Interferer>(*this, i));
    return list;
}

bool InterfererZUrN1::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    DeviceBodyLog lines(L"InterfererZUrN1", d, file, major, minor);
    const uint32_t version = diskVersion(major, minor);
    if (version >= diskVersion(1, 2)) baseDiskIO(d, version);
    d.i32(classifierId);
    d.i32(instanceIndex);
    if (version < diskVersion(1, 4)) {
        d.i32(channelCount);
        for (int& channel : channels) d.i32(channel);
    }
    d.raw(networkAddress, sizeof networkAddress);
    d.i32(networkAddressLength);
    d.i32(transmitterCount);
    // All eight slots are stored whatever transmitterCount says, so the record's length does not
    // vary with it.
    for (Transmitter& t : transmitters) {
        d.i32(t.txType);
        d.f32(t.power);
        DeviceBodyLog::i64(d, t.duration);
        DeviceBodyLog::i64(d, t.phase);
    }
    d.i32(modulation);
    d.f32(pllError);
    d.f32(dutyCycle);
    d.f32(papr);
    DeviceBodyLog::i64(d, bandwidth);
    DeviceBodyLog::i64(d, centerFrequency);
    if (version > diskVersion(1, 18)) {
        d.u32(instanceId);
    } else {
        // Files up to 1.18 give the id eight bytes; the second word is dropped on reading and
        // written as 0.
        uint32_t high = 0;
        d.u32(instanceId);
        d.u32(high);
    }
    measurementsDiskIO(d);
    flagsDiskIO(d);
    if (d.reading()) {
        // Counts from a file never index past their arrays.
        channelCount = std::clamp(channelCount, -1, kMaxChannels);
        networkAddressLength = std::clamp(networkAddressLength, 0, MAX_INTF_ADDR);
        transmitterCount = std::clamp(transmitterCount, 0, MAX_TRNSMIT_CNT);
    }
    return d.ok();
}
