/*
 * Moves capture-file records between memory and disk with one field list for both directions. The
 * diskIO overloads go through run(), which sets up a DiskIO pass, calls the matching body() and
 * returns ok(). Inside a body the calls on d either fill the fields or write them, so the order of
 * the calls is the file layout. Version tests choose between older and newer layouts, and bodies
 * nest: an interferer record can carry a channel map, whose entries have a body too. The
 * channel-map, air-quality and Wifi frequency counts are checked before memory is sized from them.
 */
#include "serverLib/Qeb/records/RecordBodies.h"

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/NsiClient.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/StreamRecordParser.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Versions compare as one number, major in the upper 16 bits and minor in the lower: 1.18 is 65536
// + 18 = 65554.
constexpr uint32_t kV118 = 65554;
constexpr uint32_t kV120 = 65556;
constexpr uint32_t kV121 = 65557;

// The bodies return nothing and leave a failure in the DiskIO state, so the result is asked from d
// once the body is done.
template <typename R>
bool run(DiskIOFunc io, FILE* file, int16_t major, int16_t minor, R& r)
{
    DiskIO d(io, file);
    RecordBodies::body(d, diskVersion(major, minor), r);
    return d.ok();
}

// Float to a byte, truncated toward zero and held inside the byte's range.
int8_t toSignedByte(float v)
{
    // NaN is the one value unequal to itself. It would pass through clamp, and converting it to an
    // integer is undefined.
    if (!(v == v))
        return 0;
    // The clamp comes before the cast because converting an out-of-range float is undefined: 12.9
    // gives 12, -3.7 gives -3 and 200 gives 127.
    return static_cast<int8_t>(std::clamp(std::trunc(v), -128.0f, 127.0f));
}

uint8_t toUnsignedByte(float v)
{
    if (!(v == v))
        return 0;
    // Negative values end at 0 and large ones at 255: -3.7 gives 0, 25.5 gives 25 and 300 gives
    // 255.
    return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0f, 255.0f));
}

// Before 1.20 a record stored its transmitters as four arrays (powers, durations, phases, types);
// they become the transmitter list, the first transmitter current. False when a read failed.
bool readOldTransmitters(DiskIO& d, InterfererEventData& r)
{
    // The four blocks are read before a field of r changes, so a failed read leaves the record's
    // transmitters as they were.
    std::shared_ptr<uint8_t[]> arrays[4];
    uint32_t counts[4] = {};
    for (int k = 0; k < 4; ++k)
        d.block(arrays[k], counts[k], 4);
    if (d.failed())
        return false;
    const uint32_t p = counts[0];
    // The number of powers decides how many transmitters there are. The other counts are cut to
    // it: 3 powers with 5 durations use 3 durations.
    const uint32_t a = std::min(counts[1], p), b = std::min(counts[2], p), c = std::min(counts[3], p);
    auto value = [&](int k, uint32_t i) {
        const uint8_t* q = arrays[k].get() + 4 * static_cast<size_t>(i);
        // The value is put together low byte first, which gives the same result whatever the
        // host's byte order.
        return static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
               static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
    };
    // With two or more types the record stands for a group, named by its own instance id;
    // otherwise it has no group.
    r.groupId = c > 1 ? r.instanceId : 0;
    r.hasTxPower = 0;
    r.hasTxValue2 = 0;
    r.hasTxValue3 = 0;
    r.txList.clear();
    // Counts down so that transmitter 0 comes last and its values stay in the record as the
    // current ones.
    for (uint32_t i = p; i-- > 0;) {
        const uint32_t bits = value(0, i);
        // The four bytes hold a float's bit pattern, so they are copied as bits; a numeric
        // conversion would change the value.
        std::memcpy(&r.txPower, &bits, 4);
        r.hasTxPower = 1;
        r.hasTxValue2 = i < a;
        r.txValue2 = i < a ? value(1, i) : 0;
        r.hasTxValue3 = i < b;
        r.txValue3 = i < b ? value(2, i) : 0;
        r.txValue4 = i < c ? static_cast<int32_t>(value(3, i)) : -1;
        r.setTxData(i);
    }
    // The old layout does not carry these fields. They are cleared so that a record being refilled
    // does not show values from its earlier use.
    r.hasAttr20 = 0;
    r.attr20a = 0;
    r.attr20b = 0;
    r.hasAttr9b = 0;
    r.attr9b = 0;
    r.block18.reset();
    r.block18Len = 0;
    return true;
}

} // namespace

// The overloads differ in the record type alone, which selects the body that run() calls.
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, QebNSIConfigParams& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, SensorStatus& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, ChannelMapEntry& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, ChannelMap& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, NsiClient& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, Wifi802EventData& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, SmcAqDataEntry& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, SmcAqData& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, HwFftData& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, WifiNICs& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, InterfererEventData& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, RadioBand& r) { return run(io, f, ma, mi, r); }
bool RecordBodies::diskIO(DiskIOFunc io, FILE* f, int16_t ma, int16_t mi, MonitoredBand& r) { return run(io, f, ma, mi, r); }

// The layout has no tags or field lengths, so a field moved, added or resized here shifts what
// follows it in existing files. A new field needs a test on the version, which this body ignores
// so far.
void RecordBodies::body(DiskIO& d, uint32_t, QebNSIConfigParams& r)
{
    d.u32(r.debugFlags);
    d.u32(r.defaultUpdateMs);
    d.u32(r.defaultUpdateMs5G);
    d.u32(r.defaultDwellMs);
    d.u32(r.defaultDwellMs5G);
    d.u32(r.bandWord20Default);
    d.u32(r.bandWord20Default5G);
    d.u32(r.value8);
    d.u32(r.value9);
    d.u32(r.configValue);
    d.u32(r.aqFieldMask);
    d.u16(r.value12);
    d.u16(r.value13);
    d.u8(r.value14);
    d.u8(r.bandByte44Default);
    d.u8(r.bandByte44Default5G);
    d.u8(r.hwFftByte21);
    d.u8(r.pvtByte26);
    d.u8(r.pvfByte22);
    d.u16(r.pvtWord28);
    d.u16(r.pvfWord24Alt);
    d.u16(r.pvfWord24);
    d.u16(r.protoMonitorWord8);
    d.u16(r.protoMonitorWord10);
    d.u8(r.protoMonitorByte12);
    d.u8(r.protoMonitorByte13);
    d.u8(r.protoMonitorByte14);
}

void RecordBodies::body(DiskIO& d, uint32_t, SensorStatus& r)
{
    d.u32(r.libVersion);
    d.u32(r.nsiVersionMin);
    d.u32(r.nsiVersionMax);
    d.u32(r.pollValue20);
    d.u32(r.pollValue24);
    d.u32(r.nsiVersion);
    d.u32(r.pollValue12);
    d.u32(r.radioVersion);
    d.u32(r.platformValue56);
    d.u32(r.platformValue60);
    d.u32(r.uptimeSecs);
    d.u32(r.cpuPercent);
    d.u32(r.memPercent);
    d.u32(r.smcPercent);
    d.u32(r.debugFlags);
    d.u32(r.platformValue72);
    d.wideFixed(r.address, 16);
    d.u16(r.port);
    d.raw(r.mac, 6);
    d.string(r.description);
}

void RecordBodies::body(DiskIO& d, uint32_t, ChannelMapEntry& r)
{
    d.u32(r.channelId);
    d.u32(r.centerKHz);
    d.u32(r.halfWidthKHz);
}

// Writing stores the number of entries and then the entries. Reading replaces the whole list with
// that many.
void RecordBodies::body(DiskIO& d, uint32_t version, ChannelMap& r)
{
    uint32_t n = static_cast<uint32_t>(r.entries.size());
    d.u32(n);
    if (d.failed())
        return;
    if (d.reading()) {
        // The limit is tested before entries is sized, so a damaged count cannot ask for a huge
        // allocation. A count of 1000 passes; 1001 fails the pass and leaves entries alone.
        if (n > 1000) {
            qebAddLogEntry(qeb::QEB_ERROR, L"Failed to do IO on very large ChannelMap data block: %d",
                           static_cast<int>(n));
            d.fail();
            return;
        }
        r.entries.assign(n, ChannelMapEntry{});
    }
    for (auto& e : r.entries)
        body(d, version, e);
}

void RecordBodies::body(DiskIO& d, uint32_t, NsiClient& r)
{
    d.u8(r.isMaster);
    d.wideFixed(r.address, 16);
    d.u16(r.port);
    d.u32(r.value1);
    d.u32(r.value2);
    d.wideFixed(r.name, 34);
}

void RecordBodies::body(DiskIO& d, uint32_t version, Wifi802EventData& r)
{
    d.u32(r.kind);
    d.u32(r.channelId);
    d.u32(r.freqMHz);
    if (version < kV120) {
        // These values have no place in the record any more. They are still transferred, so that
        // the fields after them are read from the right position.
        uint32_t a = 0;
        uint16_t b = 0, c = 0;
        uint8_t bytes[16] = {};
        uint8_t present = 0;
        d.u32(a);
        d.u16(b);
        d.u16(c);
        d.raw(bytes, sizeof bytes);
        d.u8(present);
        // Before 1.20 a zero here marked the detected-only form, now expressed by the kind: 1
        // becomes 5. This happens before the category is worked out below, so such a record gets
        // -1.
        if (d.reading() && !d.failed() && present == 0)
            r.kind += 4; // the detected-only form
    }
    d.raw(r.mac, 6);
    d.u8(r.capFlag1);
    if (version >= kV118) {
        d.i32(r.networkCategory);
    } else if (d.reading()) {
        // Files before 1.18 lack the category, so it is derived: kind 1 gives -2 with capFlag1 set
        // and -6 without, other kinds give -1.
        r.networkCategory = r.kind == 1 ? (r.capFlag1 ? -2 : -6) : -1;
    }
    d.u8(r.capFlag2);
    d.u32(r.infoByte5);
    d.raw(r.ssid, 32);
    d.f32(r.rssi);
    d.u8(r.flagByte47);
    d.u32(r.infoByte48);
    d.u32(r.infoWord50);
    d.u32(r.rateCount);
    d.raw(r.rates, 8);
    // Version 1.20 has neither the older marker byte nor a changed kind, so the detected-only form
    // is recognised by its zero address, level, period, rates and flags. Kind 2 then becomes 6;
    // kinds above 3 are left alone.
    if (d.reading() && !d.failed() && version == kV120 && r.kind <= 3 && r.rssi == 0.0f && r.infoWord50 == 0 &&
        r.rateCount == 0 && r.infoByte5 == 0 && r.capFlag2 == 0 &&
        std::all_of(std::begin(r.mac), std::end(r.mac), [](uint8_t b) { return b == 0; }))
        r.kind += 4;
}

void RecordBodies::body(DiskIO& d, uint32_t version, SmcAqDataEntry& r)
{
    // Slots 0 and 2 travel as whole numbers in one byte; the other slots are not part of the body.
    // The stored byte is put back into the record in both directions, so writing 12.7 leaves 12 in
    // memory too.
    int8_t s0 = d.reading() ? 0 : toSignedByte(r.values[0].asFloat);
    uint8_t b0 = static_cast<uint8_t>(s0);
    d.u8(b0);
    r.values[0].asFloat = static_cast<int8_t>(b0);
    uint8_t b2 = d.reading() ? 0 : toUnsignedByte(r.values[2].asFloat);
    d.u8(b2);
    r.values[2].asFloat = b2;
    // Rebuilds the byte that decodeFlagged takes apart: value 5 gives 0x85 in state 2 and 0x05 in
    // state 1.
    uint8_t flags = static_cast<uint8_t>((r.flaggedValue & 0x7F) | (r.flaggedState == 2 ? 0x80 : 0));
    if (version >= kV121)
        d.u8(flags);
    else if (d.reading())
        flags = 0;
    qeb::StreamRecordParser::decodeFlagged(flags, r.flaggedValue, r.flaggedState);
    body(d, version, r.channel);
}

void RecordBodies::body(DiskIO& d, uint32_t version, SmcAqData& r)
{
    d.u32(r.count);
    d.raw(r.hasValue, 7);
    // Nine words that stood here before 1.20 are passed over to reach the entries.
    if (version < kV120)
        for (int i = 0; i < 9; ++i) {
            uint32_t discarded = 0;
            d.u32(discarded);
        }
    if (d.failed())
        return;
    if (d.reading()) {
        // A count over the limit is set to 0 along with dropping the entries, so the record does
        // not claim entries it lacks.
        if (r.count > 1000) {
            qebAddLogEntry(qeb::QEB_ERROR, L"Failed to do IO on very large SmcAqData data block: %d",
                           static_cast<int>(r.count));
            d.fail();
            r.count = 0;
            r.entries.reset();
            return;
        }
        r.entries.reset();
        if (r.count)
            r.entries.reset(new SmcAqDataEntry[r.count]);
    } else if (!r.entries && r.count) {
        d.fail(); // a count without entries cannot be written
        return;
    }
    for (uint32_t i = 0; i < r.count; ++i)
        body(d, version, r.entries[i]);
}

void RecordBodies::body(DiskIO& d, uint32_t, HwFftData& r)
{
    d.u32(r.param1);
    d.u32(r.param2);
    // The derived type has to be tested first: its size is kept in bytes and set through setCount,
    // while the plain record uses count directly.
    if (auto* hd = dynamic_cast<HwFftHDData*>(&r)) {
        uint32_t bytes = hd->getSize();
        d.block(hd->data, bytes);
        // After a failed read the size becomes 0, so users of the record do not run over data that
        // did not arrive.
        if (d.reading())
            hd->setCount(d.failed() ? 0 : bytes);
        return;
    }
    d.block(r.data, r.count);
    if (d.reading() && d.failed())
        r.count = 0;
}

void RecordBodies::body(DiskIO& d, uint32_t version, WifiNICs& r)
{
    uint32_t n = static_cast<uint32_t>(r.frequencies.size());
    d.u32(n);
    if (d.failed())
        return;
    if (d.reading()) {
        if (n > 300) {
            qebAddLogEntry(qeb::QEB_ERROR, L"Too many Wifi frequencies: %d", static_cast<int>(n));
            d.fail();
            return;
        }
        r.frequencies.clear();
        // Old files counted bytes.
        const bool counted = version >> 16 == 1 && (version & 0xFFFF) < 15;
        // Before 1.15 the count was in bytes, later in values: an old count of 6 and a new count
        // of 3 both mean 6 bytes and 3 frequencies.
        const size_t bytes = counted ? n : 2 * static_cast<size_t>(n);
        std::vector<uint8_t> raw(bytes);
        d.raw(raw.data(), bytes);
        const size_t values = bytes / 2;
        r.frequencies.resize(values);
        // Low byte first: 0x6C then 0x09 gives 0x096C = 2412.
        for (size_t i = 0; i < values; ++i)
            r.frequencies[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    } else {
        for (auto& f : r.frequencies)
            d.u16(f);
    }
    d.u32(r.nicCount);
    // Bounds the loop for reading and writing alike, so the index stays below maxNics whatever the
    // count says.
    const uint32_t nics = std::min<uint32_t>(r.nicCount, WifiNICs::maxNics);
    for (uint32_t i = 0; i < nics && !d.failed(); ++i) {
        auto& nic = r.nics[i];
        d.string(nic.name);
        d.string(nic.version);
        d.string(nic.details);
        d.wideFixed(nic.macText, 18);
        d.u32(nic.nicValue);
    }
}

void RecordBodies::body(DiskIO& d, uint32_t version, InterfererEventData& r)
{
    d.u32(r.eventType);
    d.u32(r.instanceId);
    if (version >= kV120)
        d.u32(r.groupId);
    else if (d.reading())
        r.groupId = 0;
    d.i32(r.kindCode);
    d.u8(r.hasTemplateId);
    d.u32(r.templateId);
    d.u8(r.hasAttr0);
    d.u32(r.attr0);
    d.u8(r.hasAttr1);
    d.u32(r.attr1);
    d.u8(r.hasAttr3);
    d.f32(r.attr3);
    d.u8(r.hasAttr5);
    d.f32(r.attr5);
    d.u8(r.hasAttr6);
    d.u32(r.attr6);
    // A byte and a word that older files kept between attr6 and attr9a; they are transferred to
    // locals to keep the position right.
    if (version < kV120) {
        uint8_t b = 0;
        uint32_t u = 0;
        d.u8(b);
        d.u32(u);
    }
    d.u8(r.hasAttr9a);
    d.u32(r.attr9a);
    d.u8(r.hasAttr10);
    d.u32(r.attr10);
    d.u8(r.hasAttr11);
    d.u32(r.attr11);
    d.u8(r.hasAttr12);
    d.u32(r.attr12);
    d.u8(r.hasAttr13);
    d.f32(r.attr13);
    d.u8(r.hasAttr15);
    d.u32(r.attr15);
    d.block(r.networkAddr, r.networkAddrLen);

    if (version >= kV120) {
        d.f32(r.txPower);
        d.u32(r.txValue2);
        d.u32(r.txValue3);
        d.i32(r.txValue4);
        if (d.reading()) {
            // The body stores the current transmitter's values but not their flags: the power
            // is taken as present, duration and phase when non-zero (absent ones are 0).
            r.hasTxPower = 1;
            r.hasTxValue2 = r.txValue2 != 0;
            r.hasTxValue3 = r.txValue3 != 0;
            r.txList.clear();
        }
        // Runs in both directions, once the current transmitter's values are in place and, on
        // reading, its flags are set and the old list is empty.
        r.setTxData(0);
        d.u8(r.hasAttr20);
        d.u32(r.attr20a);
        d.u32(r.attr20b);
        d.u8(r.hasAttr9b);
        d.u32(r.attr9b);
        d.block(r.block18, r.block18Len);
    } else if (d.reading() && !readOldTransmitters(d, r)) {
        // The pass has failed already, so the rest of the record is not tried.
        return;
    }

    if (version >= kV121) {
        d.u32(r.flaggedValue);
        d.u32(r.flaggedState);
        d.block(r.block21, r.block21Len);
    } else if (d.reading()) {
        // Files before 1.21 lack these fields; clearing them keeps a reused record from showing
        // old ones.
        r.flaggedValue = 0;
        r.flaggedState = 0;
        r.block21.reset();
        r.block21Len = 0;
    }

    d.u8(r.hasChannelMap);
    if (d.failed() || !r.hasChannelMap)
        return;
    if (d.reading()) {
        // A new map is made instead of refilling the present one, which other records may share.
        r.channelMap = std::make_shared<ChannelMap>();
        body(d, version, *r.channelMap);
    } else if (r.channelMap) {
        body(d, version, *r.channelMap);
    } else {
        // The flag can be set with no map, as when a message selects no channel. A count of 0
        // keeps the layout whole and reads back as an empty map.
        uint32_t none = 0;
        d.u32(none);
    }
}

void RecordBodies::body(DiskIO& d, uint32_t, RadioBand& r)
{
    d.u32(r.leftKHz);
    d.u32(r.rightKHz);
    d.u32(r.resolutionUnit);
    d.u32(r.radioValue8);
    d.u32(r.radioValue16);
    d.u32(r.radioDate);
    d.u8(r.hwVersion);
    d.u8(r.descriptor40);
    d.u8(r.descriptor25);
    d.u8(r.pcbRevision);
    d.u8(r.descriptor26);
    d.u8(r.descriptor27);
    d.u8(r.radioType);
    d.u8(r.descriptor29);
    // The signed amplitudes pass through unsigned bytes and back without loss: -100 is stored as
    // 156 and returns as -100.
    uint8_t minRef = static_cast<uint8_t>(r.minRefAmplitude);
    uint8_t maxRef = static_cast<uint8_t>(r.maxRefAmplitude);
    d.u8(minRef);
    d.u8(maxRef);
    r.minRefAmplitude = static_cast<int8_t>(minRef);
    r.maxRefAmplitude = static_cast<int8_t>(maxRef);
    d.u8(r.antennaMask);
    d.u8(r.antenna1);
    d.u8(r.antenna2);
    d.u8(r.antenna3);
    d.raw(r.serial, sizeof r.serial);
}

void RecordBodies::body(DiskIO& d, uint32_t version, MonitoredBand& r)
{
    d.u32(r.updateMs_);
    d.u32(r.bandWord20_);
    int32_t level = r.bandLevel_;
    d.i32(level);
    r.bandLevel_ = level;
    uint8_t flag = r.bandFlag_ ? 1 : 0;
    d.u8(flag);
    r.bandFlag_ = flag != 0;
    // The one-byte form of files before 1.10 knows two choices: 1 stands for 6, and anything else
    // reads as 20.
    if ((version >> 16) == 1 && (version & 0xFFFF) < 10) {
        // Older files kept a one-byte choice in its place.
        uint8_t b = r.bandByte44_ == 6 ? 1 : 0;
        d.u8(b);
        if (d.reading())
            r.bandByte44_ = b == 1 ? 6 : 20;
    } else {
        d.u32(r.bandByte44_);
    }
    d.u32(r.leftKHz_);
    d.u32(r.rightKHz_);
    d.u32(r.dwellMs_);
    d.u32(r.radioUsage_);
    d.u32(r.points_);
    d.u32(r.resBWHz_);
}
