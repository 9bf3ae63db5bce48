// libFuzzer target: the capture-file init blocks of the air-quality caches (a band's raw points
// and its aggregates) over arbitrary bytes, then the reads a console and a recording make of what
// was restored. The first byte picks the cache and the file version's minor number.
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqAggregates.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    FILE* file = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
    if (file == nullptr) return 0;
    const short minor = static_cast<short>(data[0] % 23);
    const auto clock = [] { return time_t{1'700'000'000}; };
    // A band of three channels, as the file's own list may or may not say.
    auto request = std::make_shared<SmcAqRequestImpl>(clock, 0, nullptr, std::vector<int>{1, 2, 3}, 20, nullptr);
    SmcAqAggregates aggregates(clock, 0, 898, request);
    SmcAqCache& cache = (data[0] / 23) % 2 == 0 ? static_cast<SmcAqCache&>(*request) : aggregates;
    cache.deserialize(file, 1, minor);
    std::fclose(file);

    SmcAqStats out[16];
    for (int channel : {0, 1, 2, 3, 7}) {
        cache.cpyLast(out, channel, 3);
        cache.cpyRange(out, channel, 1, 0, 4'000'000'000LL, 16);
        cache.getChannelStatus(channel);
    }
    if (&cache == &aggregates) aggregates.appendAggregates();
    char* written = nullptr;
    size_t length = 0;
    if (FILE* sink = open_memstream(&written, &length)) {
        cache.serialize(sink);
        std::fclose(sink);
    }
    std::free(written);
    return 0;
}
