/*
 * Turns one transmitter of a first-generation record into an interferer of its own, and reads or
 * writes such interferers. The converting constructor copies the shared base fields first and then
 * adjusts identity and group. diskIO keeps one field order for both directions, with the file
 * version deciding how weightedDuty is obtained.
 */
#include "serverLib/Orvex/libsrc/Interferer.h"

#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"
#include "serverLib/Orvex/libsrc/InterfererZUrN1.h"

#include <algorithm>

Interferer::Interferer(const InterfererZUrN1& src, int TransmitIndex) : InterfererBase(src)
{
    const int count = src.getTransmitterCount();
    int index = TransmitIndex;
    if (index >= count) index = count - 1;
    // A count of 0 has no transmitter to take; the index stays where the clamp left it.
    transmitterIndex = index;
    // Index 2 of several adds 3 << 29, or 0x60000000, while a lone transmitter keeps the source
    // id.
    if (count > 1) instanceId |= static_cast<uint32_t>(index + 1) << 29;
    if (index >= 0 && index < MAX_TRNSMIT_CNT) transmitter = src.transmitters[index];
    // Taken from the source's id, before the index bits, so that siblings get the same group.
    groupId = src.transmitterCount > 1 ? static_cast<int>(src.instanceId) : 0;
}

bool Interferer::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    DeviceBodyLog lines(L"Interferer", d, file, major, minor);
    const uint32_t version = diskVersion(major, minor);
    baseDiskIO(d, version);
    d.i32(classifierId);
    d.i32(instanceIndex);
    d.raw(networkAddress, sizeof networkAddress);
    d.i32(networkAddressLength);
    d.i32(transmitter.txType);
    d.f32(transmitter.power);
    DeviceBodyLog::i64(d, transmitter.duration);
    DeviceBodyLog::i64(d, transmitter.phase);
    d.i32(groupId);
    d.i32(transmitterIndex);
    d.i32(modulation);
    d.f32(pllError);
    d.f32(dutyCycle);
    d.f32(papr);
    DeviceBodyLog::i64(d, bandwidth);
    DeviceBodyLog::i64(d, centerFrequency);
    d.u32(instanceId);
    measurementsDiskIO(d);
    if (version >= diskVersion(1, 21)) {
        d.i32(weightedDuty);
    } else if (d.reading()) {
        // Older files lack the value, so it is derived here, once power and duty cycle have been
        // read.
        weightedDuty = rssWeightedValue(transmitter.power, dutyCycle);
    }
    flagsDiskIO(d);
    if (d.reading()) networkAddressLength = std::clamp(networkAddressLength, 0, MAX_INTF_ADDR);
    return d.ok();
}
