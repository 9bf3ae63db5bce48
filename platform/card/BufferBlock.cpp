/*
 * Models a register-driven buffer in two halves that moves a word stream into chip memory. The
 * host programs the halves and starts the block through write(); produce() and deliver() then both
 * feed put(), which checks, stores and switches halves. The two differ when no half is free:
 * produce() ends in an overrun, while deliver() queues the rest for drain(). An overrun stops all
 * storing until the next start or reset.
 */
#include "platform/card/BufferBlock.h"

namespace platform {

void BufferBlock::reset() {
    for (auto& r : regs_)
        r = 0;
    status_ = 0;
    usable_[0] = usable_[1] = false;
    active_ = -1;
    running_ = false;
    streaming_ = false;
    heldWords_.clear();
    held_ = 0;
    full_ = false;
}

uint32_t BufferBlock::read(unsigned word) const {
    // The interrupt and overrun bits come from status_ and idle is derived from streaming_, so
    // host writes to these bits never stick.
    if (word == 0)
        return (regs_[0] & ~(kPpIrq | kOverrun | kIdle)) | status_ | (streaming_ ? 0u : kIdle);
    return word < 8 ? regs_[word] : 0;
}

void BufferBlock::write(unsigned word, uint32_t value) {
    switch (word) {
    case 0:
        regs_[0] = value & ~(kPpIrq | kOverrun | kIdle);
        if ((value & 3) == 3) {
            running_ = true;
            status_ = 0;
            heldWords_.clear();
            held_ = 0;
            full_ = false;
            const uint32_t wr = regs_[6];
            // The write address the host left in word 6 picks the half: with pong usable at 0x200
            // to 0x2FF, 0x200 starts in pong; anything outside that range starts in ping.
            active_ = (usable_[1] && wr >= regs_[4] && wr <= regs_[5]) ? 1 : 0;
        } else if (!(value & 1)) {
            running_ = false;
            streaming_ = false;
        }
        break;
    case 1:
        regs_[1] = value;
        if (value == 4)
            status_ &= ~kPpIrq;
        else if (value == 2) {
            if (holding())
                dropHeld();
            streaming_ = false;
        }
        break;
    case 3:
    case 5:
        regs_[word] = value;
        usable_[word == 5] = true;
        break;
    default:
        if (word < 8)
            regs_[word] = value;
        break;
    }
}

size_t BufferBlock::produce(std::span<const uint32_t> words, ChipMemory& memory) {
    return put(words.data(), words.size(), memory, false);
}

void BufferBlock::deliver(std::span<const uint32_t> words, ChipMemory& memory) {
    if (!running_ || (status_ & kOverrun) || active_ < 0)
        return;
    // The queue is cleared only once everything in it is stored, since held_ indexes into it.
    if (held_ == heldWords_.size()) {
        heldWords_.clear();
        held_ = 0;
    }
    heldWords_.insert(heldWords_.end(), words.begin(), words.end());
    drain(memory);
}

void BufferBlock::drain(ChipMemory& memory) {
    if (holding())
        held_ += put(heldWords_.data() + held_, heldWords_.size() - held_, memory, true);
}

void BufferBlock::dropHeld() {
    heldWords_.clear();
    held_ = 0;
    status_ |= kOverrun | kPpIrq;
}

size_t BufferBlock::put(const uint32_t* words, size_t n, ChipMemory& memory, bool wait) {
    if (!running_ || (status_ & kOverrun) || active_ < 0)
        return 0;
    streaming_ = true;
    size_t stored = 0;
    uint32_t& wr = regs_[6];
    while (stored < n) {
        if (full_) {
            // The other half has been supplied since: carry on there.
            const int other = 1 - active_;
            if (!usable_[other])
                break;
            full_ = false;
            active_ = other;
            wr = regs_[other ? 4 : 2];
        }
        const uint32_t start = regs_[active_ ? 4 : 2];
        const uint32_t end = regs_[active_ ? 5 : 3];
        // The 64-bit product keeps a large word address from wrapping round and passing the size
        // check.
        if (!usable_[active_] || wr < start || wr > end || uint64_t(wr) * 4 + 4 > memory.size()) {
            status_ |= kOverrun;
            break;
        }
        memory.write(wr * 4, words[stored++]);
        // With ping at 0x100 to 0x103, the fourth word lands on 0x103, ping stops being usable,
        // and the address jumps to pong's start if pong is usable.
        if (wr != end) {
            ++wr;
            continue;
        }
        // This half is full: hand it to the host and carry on in the other one.
        usable_[active_] = false;
        status_ |= kPpIrq;
        const int other = 1 - active_;
        if (!usable_[other]) {
            if (wait) {
                full_ = true;  // until the host supplies it
                break;
            }
            status_ |= kOverrun;
            break;
        }
        active_ = other;
        wr = regs_[other ? 4 : 2];
    }
    return stored;
}

void BufferBlock::forceOverrun() { status_ |= kOverrun | kPpIrq; }

}  // namespace platform
