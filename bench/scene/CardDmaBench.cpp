// The card's DMA copying a dwell window from chip memory into host memory, unpacked to 16-bit (as
// the call manager's input copies on channel 3 do) and as a plain copy: runs of words beside the
// word-at-a-time path they replaced.

#include "platform/card/DmaController.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kHostBase = 0x80000000u;

// Host memory (space 0) at a bus base and chip memory (space 1) from 0, a word or a run at a time
// (as the simulated card gives them).
class VectorBus : public platform::DmaBus {
public:
    VectorBus(size_t hostWords, size_t chipWords) : host(hostWords), chip(chipWords) {}
    bool readWord(unsigned space, uint32_t address, uint32_t* word) override {
        uint32_t* w = at(space, address);
        if (!w)
            return false;
        *word = *w;
        return true;
    }
    bool writeWord(unsigned space, uint32_t address, uint32_t word) override {
        uint32_t* w = at(space, address);
        if (!w)
            return false;
        *w = word;
        return true;
    }
    uint32_t readWords(unsigned space, uint32_t address, uint32_t n, uint32_t* words) override {
        uint32_t* w = at(space, address);
        if (!w || !at(space, address + 4 * (n - 1)))
            return DmaBus::readWords(space, address, n, words);
        std::copy(w, w + n, words);
        return n;
    }
    uint32_t writeWords(unsigned space, uint32_t address, uint32_t n, const uint32_t* words) override {
        uint32_t* w = at(space, address);
        if (!w || !at(space, address + 4 * (n - 1)))
            return DmaBus::writeWords(space, address, n, words);
        std::copy(words, words + n, w);
        return n;
    }
    std::vector<uint32_t> host, chip;

private:
    uint32_t* at(unsigned space, uint32_t address) {
        if (space == 0 && address >= kHostBase && (address - kHostBase) / 4 < host.size())
            return &host[(address - kHostBase) / 4];
        if (space == 1 && address / 4 < chip.size())
            return &chip[address / 4];
        return nullptr;
    }
};

// args: chip format (0 8-bit, 1 10-bit as the daemon's snapshots, 2 12-bit, 3 16-bit plain), samples, word path (1) or runs (0).
void BM_ChipToHost(benchmark::State& state) {
    const unsigned fmt = static_cast<unsigned>(state.range(0));
    const uint32_t samples = static_cast<uint32_t>(state.range(1));
    const bool words = state.range(2) != 0;
    const unsigned width = fmt == 0 ? 8 : fmt == 1 ? 10 : fmt == 2 ? 12 : 16;
    const uint32_t srcWords = (samples * 2 * width + 31) / 32;
    VectorBus bus(64 + samples, 16 + srcWords);
    for (uint32_t k = 0; k < bus.chip.size(); ++k)
        bus.chip[k] = k * 2654435761u;
    // One descriptor at the start of host memory, the window after it.
    bus.host[0] = 0x40;
    bus.host[1] = kHostBase + 0x100;
    bus.host[2] = srcWords << 16 | samples;
    bus.host[3] = 3u | 0u << 2 | fmt << 9 | 1u << 11 | 1u << 28 | 1u << 30 | 1u << 31;
    platform::DmaController dma(bus);
    dma.setWordByWord(words);
    uint64_t now = 0;
    for (auto _ : state) {
        dma.write(3 * 0x20, kHostBase, now);
        now = dma.nextCompletion();
        dma.runUntil(now);
        benchmark::DoNotOptimize(bus.host[64]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * samples);
}

}  // namespace

BENCHMARK(BM_ChipToHost)
    ->ArgNames({"fmt", "samples", "word_path"})
    ->Args({1, 32768, 1})
    ->Args({1, 32768, 0})
    ->Args({2, 32768, 1})
    ->Args({2, 32768, 0})
    ->Args({0, 32768, 1})
    ->Args({0, 32768, 0})
    ->Args({3, 32768, 1})
    ->Args({3, 32768, 0});
