#pragma once

#include <cstdint>

#include "platform/card/DmaBus.h"
#include "platform/card/SampleCodec.h"

namespace platform {

// The card's four-channel scatter-gather DMA controller (registers 0x1800..0x18FF).
// Writing a channel's descriptor pointer starts it; the list runs when its transfer time has
// passed (the card calls runUntil), converting sample formats and byte order on the way.
//
// Descriptor (four little-endian words in host memory, fetched with the CSR0 swap mode):
//   0 source address, 1 destination address,
//   2 bits 31..16 source units, bits 15..0 destination units,
//   3 control: 1..0 dst format, 3..2 dst space, 6..5 dst swap, 8..7 dst unit code,
//     10..9 src format, 12..11 src space, 15..14 src swap, 17..16 src unit code,
//     20..18 samples to skip at the start of a transfer, 23..21 destination words not written
//     at the end, 26..24 source words skipped at the start, 28 built, 29 interrupt at the end
//     of the list, 30 first descriptor of a transfer, 31 last descriptor of the list.
// A unit is 4 << code bytes. Within a transfer the packed source is one bit stream: a
// descriptor reads source words only as its destination needs them and leaves part-used bits
// for the next one; a descriptor with no destination units instead takes in all its source
// words (a piece shorter than a sample). A descriptor without bit 28 stops the channel
// without an interrupt. Channel 1 (the engine's input) ends after a channel 0 that was running
// when it started, and channel 2 (its output) after the channels 0 and 1 that were. Swap modes: bit 0 swaps the bytes of each 16-bit half, bit 1 the halves.
class DmaController {
public:
    static constexpr int kChannels = 4;

    explicit DmaController(DmaBus& bus) : bus_(bus) { reset(); }

    void reset();
    uint32_t read(uint32_t offset) const;  // offset from the controller's base
    void write(uint32_t offset, uint32_t value, uint64_t now);

    // Completes every channel whose list is due by `now`.
    void runUntil(uint64_t now);
    // Tick at which the next running channel completes, or UINT64_MAX.
    uint64_t nextCompletion() const;
    bool irqPending() const { return (csr0_ & 0xF00u) != 0; }
    bool running(int channel) const { return channels_[channel].running; }
    // Fault: a stalled channel stays busy and never completes until released.
    void setStalled(int channel, bool stalled) { channels_[channel & 3].stalled = stalled; }

    // Cumulative bytes moved (source side) and descriptors run.
    uint64_t bytesMoved() const { return bytesMoved_; }
    uint64_t descriptorsRun() const { return descriptorsRun_; }

    static uint32_t swapWord(uint32_t v, unsigned mode);

    // Runs between memories and the engine's streams move whole runs of words (plain copies and
    // unpacking to 16-bit); this turns that off, leaving the word-at-a-time path the runs are checked against.
    void setWordByWord(bool on) { wordByWord_ = on; }

private:
    struct Channel {
        uint32_t pointer = 0;  // first descriptor while running, last one fetched after
        uint32_t csr1 = 0;     // error bits
        uint32_t copy[4] = {}; // the current descriptor
        bool running = false;
        bool stalled = false;
        uint64_t due = 0;
    };
    struct Transfer {
        SampleCodec reader;
        SampleCodec writer;
        unsigned skip = 0;
    };

    bool heldBack(int channel) const;  // waits for a stalled channel before it
    bool fetch(uint32_t address, uint32_t d[4]);
    uint64_t duration(Channel& ch);
    void execute(int c);
    // Runs one descriptor; 0 on success, else the CSR1 error bit.
    uint32_t runDescriptor(const uint32_t d[4], Transfer& t);
    // The same for a descriptor a run at a time; false (nothing done) when it does not fit a run
    // and the word path is to take it.
    bool runBulk(const uint32_t d[4], Transfer& t, int64_t srcWords, int64_t dstWords, uint32_t* err);

    DmaBus& bus_;
    Channel channels_[kChannels];
    uint32_t csr0_ = 0;
    uint64_t bytesMoved_ = 0;
    uint64_t descriptorsRun_ = 0;
    bool wordByWord_ = false;
};

}  // namespace platform
