// Parsed records and bytes per second for each stream kind, beside copying the same bytes.
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/Qeb/records/StreamRecordParser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using qeb::StreamParseContext;
using qeb::StreamRecordParser;

namespace {

std::vector<uint8_t> record(uint16_t type, size_t len)
{
    std::vector<uint8_t> r(len, 0);
    r[0] = static_cast<uint8_t>(len >> 8);
    r[1] = static_cast<uint8_t>(len);
    r[2] = static_cast<uint8_t>(type >> 8);
    r[3] = static_cast<uint8_t>(type);
    for (size_t i = 20; i < len; ++i)
        r[i] = static_cast<uint8_t>(i * 7);
    return r;
}

void put32(std::vector<uint8_t>& r, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

StreamParseContext context()
{
    StreamParseContext ctx;
    auto map = std::make_shared<ChannelMap>(14);
    for (uint32_t i = 0; i < 14; ++i)
        map->entries[i] = {i + 1, 2412000 + 5000 * i, 11000};
    ctx.bandChannelMap = map;
    ctx.sessionChannelMap = map;
    ctx.aqMask = 0x17F;
    ctx.nsiVersion = 0x01020001;
    return ctx;
}

// Arg 0: the application lets each record go before the next arrives, so the stream's storage
// is reused. Arg 1: it still holds the previous record when the next arrives (as a notification
// keeps its payload), so the record before that is reused. Arg 2, the reference: copying the
// record's bytes to a buffer. Arg 3: as Arg 0, but it lets go of the extra transmitters too by
// parsing the next record into the same slots rather than emptying them first. Arg 4: it still
// holds the last two records and their extra transmitters (as when records pile up in a
// queue), so every record is new storage.
void run(benchmark::State& state, const StreamParseContext& ctx, const std::vector<uint8_t>& rec)
{
    const int mode = static_cast<int>(state.range(0));
    std::shared_ptr<StreamMsg> out, previous, older;
    StreamRecordParser::ExtraRecords extras, previousExtras, olderExtras;
    std::vector<uint8_t> copy(rec.size());
    for (auto _ : state) {
        if (mode == 2) {
            std::memcpy(copy.data(), rec.data(), rec.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            continue;
        }
        if (mode == 4) {
            older = std::move(previous);
            olderExtras = std::move(previousExtras);
            previousExtras = extras;
        }
        if (mode == 1 || mode == 4)
            previous = out;
        // The parser fills the extra slots in order: an empty first slot means there is nothing
        // to let go (emptying empty slots is no part of a parse).
        if (mode != 3 && extras[0])
            for (auto& x : extras)
                x.reset();
        StreamRecordParser::parseAny(ctx, rec, out, extras);
        if (!out)
            state.SkipWithError("record rejected");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rec.size()));
    static const char* const labels[] = {"reused", "previous held", "copy reference", "reused, same slots",
                                         "last two held"};
    state.SetLabel(labels[mode]);
}

void BM_HwFft(benchmark::State& state)
{
    auto rec = record(0x2213, 18 + 512);
    rec[16] = 18;
    run(state, context(), rec);
}

void BM_HwFftHD(benchmark::State& state)
{
    auto ctx = context();
    ctx.hwFftSubType = qeb::HWFFT_HD_SUBTYPE_3;
    auto rec = record(0x2213, 18 + 768);
    rec[16] = 18;
    run(state, ctx, rec);
}

void BM_Pvf(benchmark::State& state)
{
    auto rec = record(0x2220, 20 + 2 * 256);
    rec[16] = 20;
    run(state, context(), rec);
}

void BM_Pvt(benchmark::State& state)
{
    auto rec = record(0x2221, 20 + 2 * 256);
    rec[16] = 20;
    run(state, context(), rec);
}

void BM_AirQuality(benchmark::State& state)
{
    auto rec = record(0x2215, 20 + 14 * 12 + 8);
    rec[16] = 20;
    run(state, context(), rec);
}

void BM_InterfererFlags(benchmark::State& state)
{
    // template, CF, BW, duration, PLL error, power, duty, PPS, channel set, address of 6
    auto rec = record(0x2219, 24 + 16 + 4 + 6 + 4 + 1 + 6);
    put32(rec, 16, 0x6FF);
    rec[20] = 0;
    rec[21] = 24;
    rec[24 + 16 + 4 + 6 + 4] = 6;
    run(state, context(), rec);
}

void BM_InterfererAttributes(benchmark::State& state)
{
    const std::vector<uint8_t> attrs{0, 4, 0, 0x24, 0xD1, 0x60, 1, 4, 0, 0, 0x4E, 0x20, 4, 6, 0xF0, 0, 0xEC, 0,
                                     0xE8, 0, 7, 2, 0x05, 0x20, 14, 1, 2, 8, 6, 1, 2, 3, 4, 5, 6};
    auto rec = record(0x221E, 22 + attrs.size());
    put32(rec, 16, 26);
    rec[20] = 0;
    rec[21] = 22;
    std::copy(attrs.begin(), attrs.end(), rec.begin() + 22);
    run(state, context(), rec);
}

void BM_WifiBss(benchmark::State& state)
{
    auto rec = record(0x4202, 60);
    rec[44] = 0x09;
    rec[45] = 0x8A;
    run(state, context(), rec);
}

void BM_WifiStation(benchmark::State& state)
{
    auto rec = record(0x4203, 44);
    for (int i = 0; i < 6; ++i)
        rec[8 + i] = rec[14 + i] = static_cast<uint8_t>(i);
    run(state, context(), rec);
}

void BM_WifiDetect(benchmark::State& state)
{
    auto rec = record(0x221B, 12);
    put32(rec, 4, 2437000);
    rec[8] = 0;
    run(state, context(), rec);
}

void BM_Geiger(benchmark::State& state)
{
    auto rec = record(0x221C, 20 + 16 * 6);
    rec[16] = 20;
    rec[17] = 16;
    rec[18] = 6;
    run(state, context(), rec);
}

void BM_FastRss(benchmark::State& state)
{
    auto rec = record(0x2226, 20 + 32 * 8);
    rec[16] = 20;
    rec[17] = 32;
    rec[18] = 8;
    run(state, context(), rec);
}

void BM_Snapshot(benchmark::State& state)
{
    run(state, context(), record(0x221F, 2044));
}

} // namespace

BENCHMARK(BM_HwFft)->DenseRange(0, 4);
BENCHMARK(BM_HwFftHD)->DenseRange(0, 4);
BENCHMARK(BM_Pvf)->DenseRange(0, 4);
BENCHMARK(BM_Pvt)->DenseRange(0, 4);
BENCHMARK(BM_AirQuality)->DenseRange(0, 4);
BENCHMARK(BM_InterfererFlags)->DenseRange(0, 4);
BENCHMARK(BM_InterfererAttributes)->DenseRange(0, 4);
BENCHMARK(BM_WifiBss)->DenseRange(0, 4);
BENCHMARK(BM_WifiStation)->DenseRange(0, 4);
BENCHMARK(BM_WifiDetect)->DenseRange(0, 4);
BENCHMARK(BM_Geiger)->DenseRange(0, 4);
BENCHMARK(BM_FastRss)->DenseRange(0, 4);
BENCHMARK(BM_Snapshot)->DenseRange(0, 4);
