// libFuzzer target: every record body read from arbitrary bytes at any file version, and what
// was read written back and read again.
#include "serverLib/Qeb/classifiers/Classifier.h"
#include "serverLib/Qeb/records/RecordBodies.h"

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/NsiClient.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Adds nothing to Classifier; it is the type exercise default-constructs for the classifier case.
class FuzzClassifier : public Classifier {};

// Reads r from the bytes; when that worked, writes it at the current version and reads it again.
template <typename R, typename Body>
void exercise(const std::vector<uint8_t>& bytes, int16_t major, int16_t minor, Body body)
{
    R r;
    // The cast is needed because fmemopen takes a non-const pointer; the stream is opened for
    // reading only.
    FILE* in = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (!in)
        return;
    // The same body serves both directions: the I/O function passed in decides whether r is filled
    // or written.
    const bool ok = body(r, std::fread, in, major, minor);
    std::fclose(in);
    // Arbitrary bytes are often refused, which is a normal end and not a finding.
    if (!ok)
        return;
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    if (!out)
        return;
    // Written at the current version whatever version was read, so a record from an older layout
    // is also carried over to the new one.
    const bool written = body(r, diskWrite, out, RecordBodies::kMajor, RecordBodies::kMinor);
    // Must come before buf and len are used: open_memstream brings them up to date only on a flush
    // or close.
    std::fclose(out);
    if (written && len) {
        R again;
        FILE* back = fmemopen(buf, len, "rb");
        if (back) {
            // Only success is checked; the two objects are not compared.
            if (!body(again, std::fread, back, RecordBodies::kMajor, RecordBodies::kMinor))
                std::abort(); // what was written must read back
            std::fclose(back);
        }
    }
    // The buffer from open_memstream belongs to the caller, and is freed even when the write
    // failed.
    std::free(buf);
}

// Adapts the RecordBodies::diskIO overloads to the argument order exercise uses; R selects the
// overload.
template <typename R>
void bodies(const std::vector<uint8_t>& bytes, int16_t major, int16_t minor)
{
    exercise<R>(bytes, major, minor, [](R& r, DiskIOFunc io, FILE* f, int16_t ma, int16_t mi) {
        return RecordBodies::diskIO(io, f, ma, mi, r);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two bytes are needed to choose the case and the version; inputs above 65536 bytes are
    // skipped.
    if (size < 2 || size > 1 << 16)
        return 0;
    // The second byte gives both version numbers: its top bit selects major 0, and the whole byte
    // modulo 23 gives a minor from 0 to 22. For example, 0x85 (133) reads as version 0.18.
    const int16_t major = (data[1] & 0x80) ? 0 : 1;
    const int16_t minor = static_cast<int16_t>(data[1] % 23);
    const std::vector<uint8_t> bytes(data + 2, data + size);
    // Remainders 0 to 10 pick a record type and 11 falls to the default, so a first byte of 23
    // exercises the classifier.
    switch (data[0] % 12) {
    case 0: bodies<QebNSIConfigParams>(bytes, major, minor); break;
    case 1: bodies<SensorStatus>(bytes, major, minor); break;
    case 2: bodies<ChannelMap>(bytes, major, minor); break;
    case 3: bodies<NsiClient>(bytes, major, minor); break;
    case 4: bodies<Wifi802EventData>(bytes, major, minor); break;
    case 5: bodies<SmcAqData>(bytes, major, minor); break;
    case 6: bodies<HwFftData>(bytes, major, minor); break;
    case 7: bodies<HwFftHDData>(bytes, major, minor); break;
    case 8: bodies<WifiNICs>(bytes, major, minor); break;
    case 9: bodies<InterfererEventData>(bytes, major, minor); break;
    case 10: bodies<ChannelMapEntry>(bytes, major, minor); break;
    default:
        // The classifier reads and writes itself through a member function, so it bypasses bodies.
        exercise<FuzzClassifier>(bytes, major, minor, [](FuzzClassifier& c, DiskIOFunc io, FILE* f, int16_t ma,
                                                         int16_t mi) { return c.diskIO(io, f, ma, mi); });
        break;
    }
    return 0;
}
