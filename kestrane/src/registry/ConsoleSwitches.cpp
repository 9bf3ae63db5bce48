/*
 * Answers each switch from a registry number: missing, unreadable or 0 means off, and any other
 * value means on.
 */
#include "kestrane/src/registry/ConsoleSwitches.h"

#include "kestrane/src/registry/BConsoleRegEntry.h"

#include <cstdint>

bool ConsoleSwitches::IsNsiDebug() {
    std::uint32_t value = 0;
    return BConsoleRegEntry_LM().ReadDword("ZirOdezaZidor", value) && value != 0;
}

bool ConsoleSwitches::IsTemporaryViewEnabled() {
    std::uint32_t value = 0;
    return BConsoleRegEntry_CU().ReadDword("TemporaryView", value) && value != 0;
}
