// libFuzzer target: every stream-record parser against arbitrary records and stream settings.
#include "serverLib/Qeb/records/StreamRecordParser.h"

#include "serverLib/Qeb/records/StreamMsg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr uint16_t kTypes[] = {0x2213, 0x2220, 0x2221, 0x2215, 0x2219, 0x221E, 0x221B,
                               0x4202, 0x4203, 0x4204, 0x221C, 0x2226, 0x221F};

std::shared_ptr<ChannelMap> channels(size_t n)
{
    auto m = std::make_shared<ChannelMap>(static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i)
        m->entries[i] = {static_cast<uint32_t>(i + 1), 2412000 + 5000 * static_cast<uint32_t>(i), 10000};
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Four leading bytes choose the stream's settings; the rest is the record.
    if (size < 4)
        return 0;
    const uint8_t kind = data[0], mapSize = data[1], mask = data[2], flags = data[3];
    qeb::StreamParseContext ctx;
    ctx.hwFftSubType = static_cast<qeb::HwFftSubType>(flags % 5);
    ctx.nsiVersion = (flags & 0x08) ? 0x01020001 : 0x01010000;
    ctx.aqMask = mask | ((flags & 0x10) ? 0x100u : 0u);
    ctx.bandChannelMap = channels(mapSize % 80);
    ctx.sessionChannelMap = (flags & 0x20) ? channels(mapSize) : nullptr;
    ctx.wifiMonitorByte6 = flags >> 6;
    ctx.watchingAddress = flags & 0x40;
    ctx.wifiGeigerSignal = [](const uint8_t*, int, bool) {};

    std::vector<uint8_t> rec(data + 4, data + size);
    if (rec.size() >= 4) {
        const uint16_t type = kTypes[kind % (sizeof kTypes / sizeof kTypes[0])];
        rec[2] = static_cast<uint8_t>(type >> 8);
        rec[3] = static_cast<uint8_t>(type);
    }
    std::shared_ptr<StreamMsg> out;
    qeb::StreamRecordParser::ExtraRecords extras;
    qeb::StreamRecordParser::parseAny(ctx, rec, out, extras);
    // The stream's storage again: reused for a shorter record of the same kind once let go, then
    // left alone while held.
    const size_t shorter = rec.size() >= 4 ? std::max<size_t>(4, rec.size() * 3 / 4) : rec.size();
    extras = {};
    qeb::StreamRecordParser::parseAny(ctx, std::span<const uint8_t>(rec).first(shorter), out, extras);
    const std::shared_ptr<StreamMsg> held = out;
    const qeb::StreamRecordParser::ExtraRecords heldExtras = extras;
    qeb::StreamRecordParser::parseAny(ctx, rec, out, extras);
    return 0;
}
