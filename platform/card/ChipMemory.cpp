/*
 * Reserves the card's memory as one anonymous private mapping, which reads as zero until written,
 * and unmaps it on destruction. Faulty words are kept as a sorted list that each write searches
 * when it isn't empty.
 */
#include "platform/card/ChipMemory.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

ChipMemory::ChipMemory(uint32_t bytes) : size_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
}

ChipMemory::~ChipMemory() { munmap(data_, size_); }

void ChipMemory::release(uint32_t address, uint32_t bytes) {
    if (address >= size_)
        return;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t end = std::min<uint64_t>(uint64_t(address) + bytes, size_);
    // Rounds inwards so bytes sharing a page with live data survive: with 4096-byte pages, [100,
    // 9000) gives up only [4096, 8192).
    const uint64_t first = (uint64_t(address) + page - 1) / page * page, last = end / page * page;
    if (first < last)
        madvise(data_ + first, last - first, MADV_DONTNEED);
}

bool ChipMemory::contains(uint32_t address, uint32_t bytes) const {
    // Subtracting avoids the 32-bit wrap that address + bytes could have.
    return address <= size_ && bytes <= size_ - address;
}

void ChipMemory::setBadCells(std::vector<uint32_t> addresses) {
    for (uint32_t& a : addresses)
        a &= ~3u;
    // isBad's binary search needs this order.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    badCells_ = std::move(addresses);
}

bool ChipMemory::isBad(uint32_t address) const {
    return std::binary_search(badCells_.begin(), badCells_.end(), address & ~3u);
}

}  // namespace platform
