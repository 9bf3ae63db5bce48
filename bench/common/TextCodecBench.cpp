/*
 * Converts one mixed text of just over 64 Ki wide characters to UTF-16LE and back, counting
 * UTF-16LE bytes in both directions so that the two throughput figures compare directly.
 */
#include "common/TextCodec.h"

#include <benchmark/benchmark.h>

namespace {

// Device names and descriptions: mostly ASCII with some accented and CJK text.
std::wstring sampleText() {
    std::wstring s;
    // The size is tested before a whole phrase is appended, so the text ends a little past 65,536
    // characters, never below.
    for (int i = 0; s.size() < 64 * 1024; ++i) {
        s += L"Microwave oven \u00e9metteur ";
        s += std::to_wstring(i);
        s += L" \u4e2d\u6587 ";
    }
    return s;
}

void BM_ToUtf16le(benchmark::State& state) {
    const std::wstring text = sampleText();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = common::TextCodec::toUtf16le(text);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ToUtf16le);

void BM_FromUtf16le(benchmark::State& state) {
    const std::string bytes = common::TextCodec::toUtf16le(sampleText());
    for (auto _ : state) {
        std::wstring out = common::TextCodec::fromUtf16le(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FromUtf16le);

} // namespace
