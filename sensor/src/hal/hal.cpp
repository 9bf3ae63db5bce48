/*
 * Creates the chip layer record around the given interface, and ends it by freeing four pools'
 * descriptors before the record.
 */
#include "sensor/src/hal/hal.h"

#include <cstdlib>

void halEnd::operator()(halCtx_t* hal) const {
    if (!hal)
        return;
    wrapState_t& w = hal->wrap;
    for (smc0poolV_t* p : {&w.L0_ZUrN, &w.L2_ZUrN, &w.L0_Host, &w.L2_Host})
        std::free(p->Desc);
    delete hal;
}

halOwner_t hal_Create(const halIf_t& ifs) {
    halOwner_t hal(new halCtx_t);
    hal->If = ifs;
    return hal;
}
