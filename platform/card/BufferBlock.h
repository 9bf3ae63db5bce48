#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/card/ChipMemory.h"

namespace platform {

// One of the chip's ping-pong data buffers (8 registers). A producing block writes its stream
// into chip memory at the current write address; when a half is full the buffer moves to the
// other half and raises its interrupt, or, when the other half has not been programmed again,
// shows an overrun and drops data until restarted.
//
// Words: 0 control/status (write 3 starts; reads add 0x100000 half full, 0x20000 overrun,
// 0x80000 idle), 1 command (4 acknowledges a full half, 2 stops the stream), 2/3 ping start
// and end, 4/5 pong start and end (word addresses, end inclusive; writing an end makes that
// half usable), 6 current write address (word address), 7 spare.
class BufferBlock {
public:
    BufferBlock() { reset(); }

    void reset();
    uint32_t read(unsigned word) const;
    void write(unsigned word, uint32_t value);

    // Appends the producer's words; returns how many were stored (fewer on overrun or when
    // the buffer is not running). The stream stays busy until a stop command.
    size_t produce(std::span<const uint32_t> words, ChipMemory& memory);
    // The words of a rendered dwell: what finds no usable half is held, not lost, and goes on
    // once the host supplies one (drain). Dropping what is still held shows an overrun.
    void deliver(std::span<const uint32_t> words, ChipMemory& memory);
    void drain(ChipMemory& memory);
    bool holding() const { return held_ < heldWords_.size(); }
    void dropHeld();

    bool irqPending() const { return (status_ & kPpIrq) != 0; }
    bool running() const { return running_; }
    void forceOverrun();

private:
    static constexpr uint32_t kPpIrq = 0x100000;
    static constexpr uint32_t kOverrun = 0x20000;
    static constexpr uint32_t kIdle = 0x80000;

    // Stores words until one finds no usable half: then overrun, or, waiting, keep the rest.
    size_t put(const uint32_t* words, size_t n, ChipMemory& memory, bool wait);

    uint32_t regs_[8];
    std::vector<uint32_t> heldWords_;  // words delivered and not yet stored, from held_ on
    size_t held_ = 0;
    bool full_ = false;  // the active half is full and waits for the other
    uint32_t status_;
    bool usable_[2];
    int active_;  // 0 ping, 1 pong, -1 none
    bool running_;
    bool streaming_;
};

}  // namespace platform
