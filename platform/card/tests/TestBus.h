/*
 * Backs a DmaBus with two word arrays a test can fill and inspect directly. Reads and writes both
 * go through at(), which yields a word or null, and null becomes a false return that leaves memory
 * and *word untouched.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "platform/card/DmaBus.h"

// Host memory (space 0) at a bus base and chip memory (space 1) from 0, for DMA tests.
class TestBus : public platform::DmaBus {
public:
    static constexpr uint32_t kHostBase = 0x80000000u;

    TestBus(size_t hostWords, size_t chipWords) : host(hostWords), chip(chipWords) {}

    bool readWord(unsigned space, uint32_t address, uint32_t* word) override {
        auto* w = at(space, address);
        if (!w)
            return false;
        *word = swapHost && space == 0 ? __builtin_bswap32(*w) : *w;
        return true;
    }
    bool writeWord(unsigned space, uint32_t address, uint32_t word) override {
        auto* w = at(space, address);
        if (!w)
            return false;
        *w = swapHost && space == 0 ? __builtin_bswap32(word) : word;
        return true;
    }

    std::vector<uint32_t> host;
    std::vector<uint32_t> chip;
    // Reverses host words in both directions, so a bus round trip is unchanged while direct access
    // to host sees the bytes reversed.
    bool swapHost = false;

private:
    // Takes only multiples of 4 within the array: kHostBase + 8 is host[2].
    uint32_t* at(unsigned space, uint32_t address) {
        if (address & 3)
            return nullptr;
        if (space == 0) {
            if (address < kHostBase || (address - kHostBase) / 4 >= host.size())
                return nullptr;
            return &host[(address - kHostBase) / 4];
        }
        if (space == 1 && address / 4 < chip.size())
            return &chip[address / 4];
        return nullptr;
    }
};
