// libFuzzer target: the capture-file init blocks of the device streams (interferers, Wi-Fi
// networks, channel summaries, device statistics) over arbitrary bytes. The first byte picks
// the block and the file version's minor number.
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is read as the selector below, so an empty input has to leave here. The cap
    // is inclusive: an input of exactly 1,048,576 bytes still runs.
    if (size < 1 || size > 1 << 20) return 0;
    // The stream opened below reads this copy in place, so the vector has to outlive it; it does,
    // as the file is closed before the function returns.
    std::vector<uint8_t> bytes(data + 1, data + size);
    FILE* file = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
    if (file == nullptr) return 0;
    // The remainder gives minors 0 to 22 and the quotient picks the block. A first byte of 50
    // gives minor 4 and quotient 2, the channel summaries; 96 gives minor 4 and quotient 4, which
    // wraps to block 0.
    const short minor = static_cast<short>(data[0] % 23);
    switch ((data[0] / 23) % 4) {
    case 0: {
        LibStatus status;
        InterfererRequestImpl request({[] { return 0x01020001u; }, nullptr}, {}, status, nullptr, nullptr);
        request.deserialize(file, 1, minor);
        std::vector<Interferer> out(8);
        request.copyActiveInterferers(out.data(), 8);
        uint64_t ids[8];
        request.copyInterfererIds(ids, 8);
        break;
    }
    case 1: {
        Wifi802RequestImpl request({}, nullptr, nullptr);
        request.deserialize(file, 1, minor);
        uint64_t ids[8];
        request.copyBssIds(ids, 8);
        break;
    }
    case 2: {
        ChannelSummaryCache cache({}, {});
        cache.deserialize(file, 1, minor);
        cache.getCategorySummaryCount();
        break;
    }
    default: {
        // The clock is pinned to 100, so what the history returns depends on the input and not on
        // when it runs.
        DeviceStatsCache cache([] { return time_t{100}; }, 86'400);
        cache.deserialize(file, 1, minor);
        DeviceStats out[4];
        cache.getHistory(out, 0, 1, -100, 0, 100, 25, 4);
        break;
    }
    }
    std::fclose(file);
    return 0;
}
