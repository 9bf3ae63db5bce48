/*
 * Logs a record body's direction, version and file positions by object lifetime: the constructor
 * writes the first two lines, the destructor the last. Two static helpers carry fields wider or
 * narrower than a word.
 */
#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"

#include "common/LogMessages.h"

namespace {

const LogHandle& serializeLog()
{
    static const LogHandle log("bv.serialize");
    return log;
}

} // namespace

// Keeps both pointers without copying, so the name and the open file must outlast this object.
DeviceBodyLog::DeviceBodyLog(const wchar_t* className, const DiskIO& d, FILE* file, int16_t major, int16_t minor)
    : className_(className), file_(file)
{
    logDebug(serializeLog(), L"%ls::diskIO(func=%c, ver=%d.%d)", className_, d.reading() ? 'R' : 'W', major, minor);
    logDebug(serializeLog(), L"%ls Serialize pos before: %d", className_, static_cast<int>(std::ftell(file_)));
}

DeviceBodyLog::~DeviceBodyLog()
{
    logDebug(serializeLog(), L"%ls Serialize pos after:  %d", className_, static_cast<int>(std::ftell(file_)));
}

// The value 0x100000002 goes out as 2, then 1.
void DeviceBodyLog::i64(DiskIO& d, int64_t& v)
{
    const uint64_t u = static_cast<uint64_t>(v);
    uint32_t low = static_cast<uint32_t>(u);
    uint32_t high = static_cast<uint32_t>(u >> 32);
    d.u32(low);
    d.u32(high);
    v = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

void DeviceBodyLog::flag(DiskIO& d, bool& v)
{
    uint8_t b = v ? 1 : 0;
    d.u8(b);
    v = b != 0;
}
