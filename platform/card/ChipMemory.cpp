#include "platform/card/ChipMemory.h"

#include <new>
#include <sys/mman.h>

namespace platform {

ChipMemory::ChipMemory(uint32_t bytes) : size_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
}

ChipMemory::~ChipMemory() { munmap(data_, size_); }

bool ChipMemory::contains(uint32_t address, uint32_t bytes) const {
    return address <= size_ && bytes <= size_ - address;
}

}  // namespace platform
