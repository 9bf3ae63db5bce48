#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// How a simulated card is built: generation, versions, byte orders, clock and fault set-up.
struct CardOptions {
    enum class Presence { Present, Absent, Esd };

    Presence presence = Presence::Present;
    bool olderChip = false;                 // the 0x000302xx generation
    uint32_t cardVersion = 0x00040212;      // control word 0
    uint32_t chipVersion = 0x00030142;      // chip version register (0x814)
    uint32_t driverVersion = 0x01000004;    // word 0 of the mapping reply
    bool registersSwappedAtPowerOn = false; // signature reads byte-swapped until corrected
    bool hostMemorySwapped = false;         // the card sees host memory words byte-reversed
    bool virtualClock = false;
    uint64_t ticksPerSecond = 40'000'000;   // 40 ticks per microsecond
    uint64_t startTicks = 0;
    uint32_t virtualTicksPerRead = 1;       // a register read costs this much virtual time
    uint32_t dmaChunkBytes = 0;             // DMA memory placed per driver request; 0 = all at once
    int esdResetsToRecover = -1;            // PCI resets that end an ESD upset; -1 = never
    uint8_t pcbType = 8;                    // dual-chain board
    bool calibrated = true;                 // the EEPROM holds a valid calibration record
    std::vector<uint32_t> badCells;         // chip memory words whose lowest bit is stored inverted
    int overrunBuffer = -1;                 // a data buffer (0-2) made to overrun once, or -1
    uint64_t overrunAtDwell = 0;            // after this many dwells rendered

    // Installed chip memory in bytes: 64 MiB on the older chip, else 32 MiB.
    uint32_t chipMemoryBytes() const { return olderChip ? 0x04000000u : 0x02000000u; }

    // Defaults, then KESTRANE_CARD: unset or "sim" a present card, "none" no card, "esd" an upset card;
    // KESTRANE_CARD_BAD_CELLS: chip byte addresses of faulty memory words, separated by commas
    // (decimal, or hexadecimal with 0x); entries that are no address inside the memory are skipped.
    // KESTRANE_CARD_OVERRUN=<buffer>@<dwells> (a test hook) overruns that data buffer once after
    // that many dwells.
    static CardOptions fromEnvironment();
    static std::vector<uint32_t> parseBadCells(const char* text, uint32_t memoryBytes);
};

}  // namespace platform
