#pragma once
// The kernel's one recursive critical section, and the identity of the calling thread.

#include "sensor/src/kernel/pe_types.h"

struct kiCritState;
kiCritState* kiCritStateNew();
void kiCritStateFree(kiCritState* state);

int kiCritEnter();
void kiCritLeave(int level);
// Identity of the calling thread.
uintptr_t kiSelfThread();
