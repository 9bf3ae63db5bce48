#pragma once
// End-of-dwell callbacks: records that want to see every finished dwell of a schedule, or only
// the first or last dwell of its sweeps. The list head is the schedule's EodList.

#include <cstdint>

struct smc1sched_t;
struct smc0dwell_t;

// Event mask bits.
constexpr uint8_t smc2eod_Every = 0x20;
constexpr uint8_t smc2eod_Last = 0x40;
constexpr uint8_t smc2eod_First = 0x80;

struct smc2eod_t {
    smc2eod_t* next;                                 // in the schedule's list
    smc1sched_t* Sch;                                // schedule it is registered on; null = not registered
    uint8_t Mask;                                    // smc2eod_* events it wants
    void* User;                                      // owner data
    void (*Cb)(smc2eod_t* rec, smc0dwell_t* dwell);  // called with each matching dwell
};

// Pushes the record at the head of the list of the schedule named in rec->Sch.
void smc2eod_regAdd(smc2eod_t* rec);
// Clears rec->Sch and unlinks the record, when it names a schedule.
void smc2eod_regDel(smc2eod_t* rec);
// Calls every record of the schedule's list whose mask meets `events`.
void smc2eod_Run(smc1sched_t* sch, smc0dwell_t* dwell, uint8_t events);
// Detaches every record of the schedule's list (each record's schedule cleared).
void smc2eod_DetachAll(smc1sched_t* sch);
