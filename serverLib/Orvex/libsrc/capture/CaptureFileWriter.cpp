/*
 * Writes a capture in two stages around the recording: writeStart puts down the header with a zero
 * size, and writeEnd appends the end time and stream blocks and then goes back to fill in the
 * size. The field order is the file format, so a field moved or dropped here shifts everything
 * behind it. Counts and lengths precede their data and must match what follows.
 */
#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "common/TextCodec.h"

#include <limits>

namespace {

// A zone name: i32 length (-1 when absent), then the 8-bit characters.
void zoneName(DiskIO& d, const std::optional<std::string>& name)
{
    // Length -1 marks an absent name and 0 an empty one; neither is followed by characters.
    int32_t n = name ? static_cast<int32_t>(name->size()) : -1;
    d.i32(n);
    if (n > 0)
        d.raw(reinterpret_cast<uint8_t*>(const_cast<char*>(name->data())), name->size());
}

bool readable(const CaptureConfigFile& c)
{
    // The name limit counts UTF-16 units of two bytes each, so a character above U+FFFF counts as
    // two.
    return c.bytes.size() <= capture::kMaxBlockBytes &&
           common::TextCodec::toUtf16le(c.name).size() / 2 <= capture::kMaxStringUnits;
}

void dataBlock(DiskIO& d, const std::vector<uint8_t>& bytes)
{
    uint32_t n = static_cast<uint32_t>(bytes.size());
    d.u32(n);
    if (n > 0)
        d.raw(const_cast<uint8_t*>(bytes.data()), n);
}

} // namespace

CaptureFileWriter::Result CaptureFileWriter::writeStart(FILE* file, CaptureHeader& h,
                                                        std::vector<std::wstring>* skipped)
{
    // Checked before the first write, so a refusal leaves the file as it was.
    if (h.settings.size() > capture::kMaxBlockBytes)
        return Result::settingsTooLarge;
    constexpr int16_t major = capture::kMajor;
    constexpr int16_t minor = capture::kMinor;
    const uint32_t version = capture::version(major, minor);
    DiskIO d(diskWrite, file);

    uint8_t magic[6];
    for (int i = 0; i < 6; ++i)
        magic[i] = static_cast<uint8_t>(capture::kMagic[i]);
    d.raw(magic, 6);
    uint16_t ma = major, mi = minor;
    d.u16(ma);
    d.u16(mi);
    uint32_t size = 0; // filled in when the recording stops
    d.u32(size);
    // The 64-bit version is stored low word first: 0x0000000200000001 is written as 1, then 2.
    uint32_t consoleHigh = static_cast<uint32_t>(h.consoleVersion >> 32);
    uint32_t consoleLow = static_cast<uint32_t>(h.consoleVersion);
    d.u32(consoleLow);
    d.u32(consoleHigh);
    d.i32(h.zone.timezone);
    d.i32(h.zone.daylight);
    d.i32(h.zone.dstbias);
    zoneName(d, h.zone.standardName);
    zoneName(d, h.zone.daylightName);

    uint32_t mode = h.master ? 1 : 0;
    d.u32(mode);
    uint32_t clients = static_cast<uint32_t>(h.clients.size());
    d.u32(clients);
    for (NsiClient& c : h.clients)
        RecordBodies::body(d, version, c);
    // This list, count included, is present only when the mode just written is 0.
    if (!h.master) {
        uint32_t m = static_cast<uint32_t>(h.masterBands.size());
        d.u32(m);
        for (RadioBand* b : h.masterBands)
            RecordBodies::body(d, version, *b);
    }
    // A default object stands in when the header has none, because the format has no marker for an
    // absent section.
    QebNSIConfigParams nsi;
    RecordBodies::body(d, version, h.nsiConfig ? *h.nsiConfig : nsi);
    WifiNICs nics;
    RecordBodies::body(d, version, h.wifiNics ? *h.wifiNics : nics);
    SensorStatus status;
    RecordBodies::body(d, version, h.sensorStatus ? *h.sensorStatus : status);
    uint32_t r = static_cast<uint32_t>(h.radioBands.size());
    d.u32(r);
    for (RadioBand* b : h.radioBands)
        RecordBodies::body(d, version, *b);
    uint32_t b = static_cast<uint32_t>(h.monitoredBands.size());
    d.u32(b);
    for (MonitoredBand* m : h.monitoredBands)
        RecordBodies::body(d, version, *m);

    dataBlock(d, h.settings);
    // The count comes before the entries, so one pass counts and a second writes. Both apply the
    // same test; if they differed, the count would not match the entries.
    uint32_t c = 0;
    for (const CaptureConfigFile& f : h.configFiles) {
        if (readable(f))
            ++c;
        else if (skipped)
            skipped->push_back(f.name);
    }
    d.u32(c);
    for (const CaptureConfigFile& f : h.configFiles) {
        if (!readable(f))
            continue;
        std::wstring name = f.name;
        d.string(name);
        dataBlock(d, f.bytes);
    }
    d.u32(h.initTime);
    d.u32(h.startTime);
    return d.ok() ? Result::ok : Result::writeFailed;
}

int64_t CaptureFileWriter::writeEnd(FILE* file, uint32_t endTime,
                                    const std::vector<std::pair<uint32_t, StreamBlockFile*>>& streams)
{
    // The stream section belongs behind everything written so far, wherever the file position was
    // left.
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    DiskIO d(diskWrite, file);
    d.u32(endTime);
    uint32_t count = static_cast<uint32_t>(streams.size());
    d.u32(count);
    if (!d.ok())
        return -1;
    bool ok = true;
    // ok is tested last, so the remaining blocks are still appended after one fails; a null block
    // counts as a failure.
    for (const auto& [id, block] : streams)
        ok = block && block->appendTo(file, id) && ok;
    const long length = std::ftell(file);
    // A length above 4294967295 does not fit the size field, which then stays untouched.
    if (!ok || length < 0 || static_cast<uint64_t>(length) > std::numeric_limits<uint32_t>::max())
        return -1;
    if (std::fseek(file, capture::kSizeOffset, SEEK_SET) != 0)
        return -1;
    DiskIO s(diskWrite, file);
    uint32_t size = static_cast<uint32_t>(length);
    s.u32(size);
    // Flushing brings out errors of buffered writes before the length is returned as success.
    if (!s.ok() || std::fflush(file) != 0)
        return -1;
    return length;
}
