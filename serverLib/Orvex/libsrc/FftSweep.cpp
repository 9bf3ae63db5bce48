/*
 * Presents a run of one-byte FFT points as levels without converting them ahead of time. Sweeps
 * can share one byte array, each seeing its own stretch through offset and count, and valueAt
 * decodes a byte when asked. diskIO saves just that stretch, so a window comes back as a sweep
 * with offset 0.
 */
#include "serverLib/Orvex/libsrc/FftSweep.h"

#include "common/LogMessages.h"

#include <limits>

namespace {

const LogHandle& serializeLog()
{
    static const LogHandle log("bv.serialize");
    return log;
}

} // namespace

FftSweep::FftSweep(int32_t fftType) : fftType(fftType), offset(0)
{
}

// The parameter hides the member and has been moved from when the body runs, hence this->data.
FftSweep::FftSweep(int32_t fftType, uint32_t count, std::shared_ptr<uint8_t[]> data)
    : fftType(fftType), data(std::move(data)), offset(0)
{
    // Without bytes there is nothing to read.
    this->count = this->data ? count : 0;
}

float FftSweep::valueAt(uint32_t index) const
{
    if (index >= count)
        return -std::numeric_limits<float>::infinity();
    uint8_t byte = data[index + offset];
    // Byte 200 reads as 100.0 for type 1 and as -56 for the others.
    if (fftType == 1)
        return byte / 2.0f;
    return static_cast<float>(static_cast<int8_t>(byte));
}

void FftSweep::assignWindow(const FftSweep* source, uint32_t n, uint32_t first)
{
    if (!source) {
        reset();
        return;
    }
    // first indexes data itself, so the end is count plus offset; with an end of 100, first 90 and
    // n 20 leave 10 points. fftType is not copied and must already suit the bytes.
    uint64_t total = static_cast<uint64_t>(source->count) + source->offset;
    if (first >= total || n == 0) {
        reset();
        return;
    }
    minimum = source->minimum;
    maximum = source->maximum;
    time = source->time;
    data = source->data;
    offset = first;
    count = first + static_cast<uint64_t>(n) > total ? static_cast<uint32_t>(total - first) : n;
}

void FftSweep::reset()
{
    count = 0;
    // Inverted limits let the first value compared replace both.
    minimum = std::numeric_limits<float>::infinity();
    maximum = -std::numeric_limits<float>::infinity();
    data.reset();
    offset = 0;
}

bool FftSweep::diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(io, file);
    logDebug(serializeLog(), L"FftSweep::diskIO(func=%c, ver=%d.%d)", d.reading() ? 'R' : 'W', major, minor);
    logDebug(serializeLog(), L"FftSweep Serialize pos before: %d", static_cast<int>(std::ftell(file)));
    d.u32(time);
    if (d.reading()) {
        uint32_t n = 0;
        std::shared_ptr<uint8_t[]> bytes;
        if (d.block(bytes, n)) {
            data = std::move(bytes);
            count = data ? n : 0;
            offset = 0;
        }
    } else {
        uint32_t n = data ? count : 0;
        d.u32(n);
        if (n > 0)
            d.raw(data.get() + offset, n);
    }
    logDebug(serializeLog(), L"FftSweep Serialize pos after:  %d", static_cast<int>(std::ftell(file)));
    return d.ok();
}
