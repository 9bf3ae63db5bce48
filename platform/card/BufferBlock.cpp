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
}

uint32_t BufferBlock::read(unsigned word) const {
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
            const uint32_t wr = regs_[6];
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
        else if (value == 2)
            streaming_ = false;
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
    if (!running_ || (status_ & kOverrun) || active_ < 0)
        return 0;
    streaming_ = true;
    size_t stored = 0;
    for (uint32_t w : words) {
        const uint32_t start = regs_[active_ ? 4 : 2];
        const uint32_t end = regs_[active_ ? 5 : 3];
        uint32_t& wr = regs_[6];
        if (!usable_[active_] || wr < start || wr > end || uint64_t(wr) * 4 + 4 > memory.size()) {
            status_ |= kOverrun;
            break;
        }
        memory.write(wr * 4, w);
        ++stored;
        if (wr != end) {
            ++wr;
            continue;
        }
        // This half is full: hand it to the host and carry on in the other one.
        usable_[active_] = false;
        status_ |= kPpIrq;
        const int other = 1 - active_;
        if (!usable_[other]) {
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
