#include "sensor/src/hal/hal.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The chip layer created last.
std::unique_ptr<halCtx_t> current;

// Ends the current chip layer: the memory map's pools give their descriptors back, the card
// closes with its device.
void release() {
    if (!current)
        return;
    wrapState_t& w = current->wrap;
    for (smc0poolV_t* p : {&w.L0_ZUrN, &w.L2_ZUrN, &w.L0_Host, &w.L2_Host})
        std::free(p->Desc);
    current.reset();
}

}  // namespace

halCtx_t* hal_Create(const halIf_t& ifs) {
    release();  // the old card closes before the new layer opens one
    current = std::make_unique<halCtx_t>();
    current->If = ifs;
    return current.get();
}

void hal_Destroy() { release(); }

bool hal_Exists() { return current != nullptr; }

halCtx_t& hal_Ctx() {
    if (!current) {
        std::fputs("the chip layer is used before it was created\n", stderr);
        std::abort();
    }
    return *current;
}
