/*
 * Maps view commands to slots, wrapping round at both ends.
 */
#include "kestrane/src/frame/ViewSlots.h"

int ViewSlots::TargetSlot(int command, int offset, int slotsInUse) {
    const int c = SlotOf(command);
    // With 5 slots in use, slot 0 and -1 give 4, and slot 4 and +1 give 0.
    if (c == 0 && offset < 0) return slotsInUse - 1;
    if (c == slotsInUse - 1 && offset > 0) return 0;
    return c + offset;
}

int ViewSlots::TemplateOf(int slot) {
    if (slot < 0 || slot >= 5) return -1;
    return slot > 0 ? slot - 1 : 0;
}

int ViewSlots::InitialSlot(int defaultView, int viewCommandEnd) {
    const int last = SlotOf(viewCommandEnd);
    if (defaultView < 0) return 0;
    return defaultView < last ? defaultView : last;
}
