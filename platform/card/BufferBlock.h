#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

    bool irqPending() const { return (status_ & kPpIrq) != 0; }
    bool running() const { return running_; }
    void forceOverrun();

private:
    static constexpr uint32_t kPpIrq = 0x100000;
    static constexpr uint32_t kOverrun = 0x20000;
    static constexpr uint32_t kIdle = 0x80000;

    uint32_t regs_[8];
    uint32_t status_;
    bool usable_[2];
    int active_;  // 0 ping, 1 pong, -1 none
    bool running_;
    bool streaming_;
};

}  // namespace platform
