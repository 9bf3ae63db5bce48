#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

// The card's own memory (SDRAM), word addressed by chip byte address. Pages are only
// backed once touched, so a 64 MiB card costs little in tests.
class ChipMemory {
public:
    explicit ChipMemory(uint32_t bytes);
    ~ChipMemory();
    ChipMemory(const ChipMemory&) = delete;
    ChipMemory& operator=(const ChipMemory&) = delete;

    uint32_t size() const { return size_; }
    bool contains(uint32_t address, uint32_t bytes) const;
    // address word-aligned and inside; inline, as snapshots are read and written a word at a time
    uint32_t read(uint32_t address) const {
        uint32_t v;
        std::memcpy(&v, data_ + address, 4);
        return v;
    }
    void write(uint32_t address, uint32_t value) {
        if (!badCells_.empty() && isBad(address))
            value ^= 1u;  // a faulty cell stores its lowest bit inverted
        std::memcpy(data_ + address, &value, 4);
    }
    // [address, address + bytes) holds nothing anyone will read: the host pages wholly inside it
    // go back to the system and read as zero when next touched. Out-of-range parts are ignored.
    void release(uint32_t address, uint32_t bytes);
    // Words (chip byte addresses) whose lowest bit is stored inverted, for the memory test.
    void setBadCells(std::vector<uint32_t> addresses);
    uint8_t* bytes() { return data_; }

private:
    bool isBad(uint32_t address) const;

    std::vector<uint32_t> badCells_;  // sorted word addresses
    uint32_t size_;
    uint8_t* data_;
};

}  // namespace platform
