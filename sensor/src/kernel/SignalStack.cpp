#include "sensor/src/kernel/SignalStack.h"

#include <sys/mman.h>

SignalStack::SignalStack()
{
    // Mapped, not allocated: a sanitizer that ends the thread may unmap whatever stack is in place.
    void* area = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (area == MAP_FAILED)
        return;
    stack_t mine{};
    mine.ss_sp = area;
    mine.ss_size = kSize;
    if (::sigaltstack(&mine, &previous_) != 0) {
        ::munmap(area, kSize);
        return;
    }
    area_ = area;
}

SignalStack::~SignalStack()
{
    if (!area_)
        return;
    stack_t back = previous_;
    if (back.ss_flags & SS_DISABLE) {
        back.ss_sp = nullptr;
        back.ss_size = 0;
        back.ss_flags = SS_DISABLE;
    } else {
        back.ss_flags = 0;
    }
    if (::sigaltstack(&back, nullptr) == 0)
        ::munmap(area_, kSize);
}
