/*
 * Unpacks 12-bit sweep points on demand and moves whole sweeps to and from capture files. The
 * bytes stay packed and shared, and valueAt adds offset to find a point in them. diskIO stores a
 * byte length, from which reading works out the point count.
 */
#include "serverLib/Orvex/libsrc/FftHDSweep.h"

#include "common/LogMessages.h"

#include <limits>

namespace {

const LogHandle& serializeLog()
{
    static const LogHandle log("bv.serialize");
    return log;
}

} // namespace

FftHDSweep::FftHDSweep(int32_t fftType) : FftSweep(fftType)
{
}

FftHDSweep::FftHDSweep(int32_t fftType, uint32_t count, std::shared_ptr<uint8_t[]> data)
    : FftSweep(fftType, count, std::move(data))
{
}

float FftHDSweep::valueAt(uint32_t index) const
{
    if (index >= count)
        return -std::numeric_limits<float>::infinity();
    uint64_t j = static_cast<uint64_t>(index) + offset;
    // Points 0 and 1 start at bytes 0 and 1 and share byte 1; point 2 starts at byte 3.
    uint64_t k = (3 * j) / 2;
    uint16_t w = static_cast<uint16_t>((data[k] << 8) | data[k + 1]);
    if (j & 1)
        w = static_cast<uint16_t>(w << 4);
    else
        w = static_cast<uint16_t>(w & 0xFFF0);
    // The 12 bits sit at the top of w so that the cast carries their sign: 0x1000 gives 16 - 48 =
    // -32 dB.
    return static_cast<int16_t>(w) / 256.0f - 48.0f;
}

bool FftHDSweep::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    logDebug(serializeLog(), L"FftHDSweep::diskIO(func=%c, ver=%d.%d)", d.reading() ? 'R' : 'W', major, minor);
    logDebug(serializeLog(), L"FftHDSweep Serialize pos before: %d", static_cast<int>(std::ftell(file)));
    d.u32(time);
    if (d.reading()) {
        uint32_t bytes = 0;
        std::shared_ptr<uint8_t[]> block;
        if (d.block(block, bytes)) {
            data = std::move(block);
            // Five bytes give 10 / 3 = 3 points, the count for which bytesFor returns 5.
            count = data ? static_cast<uint32_t>(bytes * 2ull / 3) : 0;
            offset = 0;
        }
    } else {
        // Only a whole sweep (offset 0) is written.
        uint32_t bytes = data && offset == 0 ? bytesFor(count) : 0;
        d.u32(bytes);
        if (bytes > 0)
            d.raw(data.get(), bytes);
    }
    logDebug(serializeLog(), L"FftHDSweep Serialize pos after:  %d", static_cast<int>(std::ftell(file)));
    return d.ok();
}
