#pragma once
// Task watchdog: registered threads kick their entry; a thread that stops ends the daemon.

#include "sensor/src/kernel/pe_types.h"

constexpr int KI_WD_MAX_TASKS = 30;
constexpr int KI_WD_KICK_PERIOD_MS = 7000;

struct kiWdEntry_t {
    uint32_t lastKick;   // quarter seconds
    const char* name;    // not copied
    int pri;             // class: -1 report only, 0 slow, other normal
    uint32_t lastReport; // quarter seconds
    uint32_t tstmp;      // chip time of the last kick, 0 without a card
};

struct kiWdState;
kiWdState* kiWdStateNew();
void kiWdStateFree(kiWdState* state);

void kiTaskWdInit();
int kiTaskWdRegister(int* indexOut, intptr_t* keyOut, const char* name, int pri);
void kiTaskWdKick(int index, intptr_t key);
void kiTaskWdShow();
// One 10 ms step; "KI_WD_TMR" runs a quarter second's steps at a time, tests call it directly
// when the service threads are off.
void kiTaskWdHandler();
// Wakes "KI_WD_TMR" (the kernel is stopping).
void kiTaskWdWake();
// Log-only mode for runs under a debugger or sanitizers: a firing watchdog only logs.
void kiTaskWdSetLogOnly(int on);
int kiTaskWdLogOnly();
// Chip timer source for the kick time stamps: a routine and the record it reads.
struct kiWdChipClock_t {
    uint32_t (*now)(void* self);
    void* self;
};
// Installed once the card part of the system exists (kept by the caller), null again before it ends.
void kiTaskWdSetChipTimer(const kiWdChipClock_t* clock);
void kiTaskWdReset();
