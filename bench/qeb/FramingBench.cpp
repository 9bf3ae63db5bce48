// Framing of the received NSI byte stream: records per second and bytes per second on a buffer
// of mixed records, read in socket-sized pieces, unsigned and with the inbound signature chain.
#include "serverLib/Qeb/wire/HmacMd5Chain.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiFramer.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

struct MixedStream {
    std::vector<uint8_t> bytes;
    // Counted while the bytes are built, so that the item rate needs no count in the timed loop.
    size_t records = 0;
};

// Keep-alive answers, signatures, spectrum sweeps, air quality and large snapshot fragments.
const MixedStream& mixedStream()
{
    // Built once and shared by all runs. The fixed seed gives each run the same records, so signed
    // and unsigned times can be compared.
    static const MixedStream stream = [] {
        struct Kind {
            uint16_t type;
            uint16_t length;
        };
        // Lengths include the header. Kinds are equally likely, averaging 9036 / 7, about 1291
        // bytes, but the 8192-byte kind makes up about 90% of the bytes.
        const std::array<Kind, 7> kinds{{
            {0x0103, 8}, {0x0202, 16}, {0x0100, 48}, {0x2213, 264}, {0x2215, 412}, {0x2219, 96}, {0x221F, 8192},
        }};
        std::mt19937 rng(42);
        MixedStream s;
        // Stops at the first whole record that reaches 4 MiB, so the buffer ends on a record
        // boundary.
        while (s.bytes.size() < (4u << 20)) {
            const Kind& k = kinds[rng() % kinds.size()];
            const size_t at = s.bytes.size();
            s.bytes.resize(at + k.length, static_cast<uint8_t>(rng()));
            // The header overwrites the first four filler bytes: length, then type.
            qeb::NsiBytes::putU16(s.bytes.data() + at, k.length);
            qeb::NsiBytes::putU16(s.bytes.data() + at + 2, k.type);
            ++s.records;
        }
        return s;
    }();
    return stream;
}

template <bool Signed>
void frameMixed(benchmark::State& state)
{
    // Fetched before the loop, so building the stream is not timed.
    const MixedStream& s = mixedStream();
    const size_t readSize = static_cast<size_t>(state.range(0));
    qeb::HmacMd5Chain chain;
    if (Signed)
        chain.setKey(std::array<uint8_t, 16>{1, 2, 3});
    size_t perClass[4] = {};
    for (auto _ : state) {
        qeb::NsiFramer framer;
        size_t at = 0;
        while (at < s.bytes.size()) {
            auto room = framer.freeSpace();
            // The smallest of free room, read size and bytes left. At 1460 bytes a read, an
            // 8192-byte record needs at least six reads.
            const size_t n = std::min({room.size(), readSize, s.bytes.size() - at});
            std::copy_n(s.bytes.data() + at, n, room.data());
            framer.commit(n);
            at += n;
            std::span<const uint8_t> rec;
            // Takes out the complete records before the next read; any other result goes back for
            // more bytes.
            while (framer.next(rec) == qeb::NsiFramer::Result::Record) {
                const uint16_t type = qeb::NsiBytes::getU16(rec.data() + 2);
                // Signature records stay out of the chain. Only the cost of update() is added, as
                // no digest is taken or compared.
                if (Signed && type != qeb::NsiProtocol::typeSysSign)
                    chain.update(rec);
                // The mask keeps the index within the four counters.
                ++perClass[qeb::NsiProtocol::recordClass(type) & 3];
            }
        }
        benchmark::DoNotOptimize(perClass);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}

} // namespace

// The argument is the upper limit of one read, in bytes.
BENCHMARK(frameMixed<false>)->Name("frame_mixed_records")->Arg(1460)->Arg(65536);
BENCHMARK(frameMixed<true>)->Name("frame_mixed_records_signed")->Arg(1460)->Arg(65536);
