#pragma once

// The stages of a dwell's RER processing, in the order hals1rer_Process runs them: the raw
// records walked into events, the events put in time order from the first, the records applied
// to the event table, and the counts of receiver A filled in where it had none. Each stage
// works only on what it is given and says what it found; logs and the fatal path stay in the
// caller.

#include "sensor/src/dwell/hals_rer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One record that makes an event, before the table.
struct halsRerRaw_t {
    int64_t time;  // ticks from the dwell's base
    uint32_t w1;   // type (bits 31..28) and data; 0: no record (the event of an empty dwell)
    size_t at;     // word index in the raw records (for the death dump)
};

// What the walk over a dwell's raw records found.
struct halsRerWalk_t {
    uint8_t initState;                // the receiver state the leading state records set
    std::vector<halsRerRaw_t> events; // in the records' order; dropped types and trailing state records left out
    const char* failed;               // the check the records failed, or nullptr
};

// Walks the raw record pairs (time word with bit 31 set, then the record word); zero words
// between pairs are skipped. A record cut short at the end is an error unless the gather
// overran (orun).
halsRerWalk_t hals1rer_Walk(const uint32_t* raw, size_t n, uint64_t baseTime, bool orun);

// Puts the events in time order (a dwell without events gets one at time 0) and counts them
// from the first: returns the first event's time, now the base, and sets distinct to the
// number of different times (the table's length).
int64_t hals1rer_Order(std::vector<halsRerRaw_t>* events, int32_t* distinct);

// A failure while applying the records.
struct halsRerFault_t {
    const char* failed;  // the check, or nullptr
    size_t at;           // word index of the record that failed
    uint32_t word;       // the record word (a bad record's)
    bool badRecord;      // an unknown record type (else a count went back)
};

// Applies the ordered events to a zeroed table of `distinct` entries: receiver validity and
// levels, gain and its changes, receiver state, and the cumulative counts and off-time. rateNum
// / rateDen turns ticks into samples. Returns the last entry written.
halsRerEvent_t* hals1rer_Apply(const std::vector<halsRerRaw_t>& events, uint8_t initState, int16_t dwellGain,
                               uint32_t rateNum, uint32_t rateDen, halsRerEvent_t* table, halsRerFault_t* fault);

// Gives entries without a valid count of receiver A one: the previous count, grown by the
// elapsed samples while the receiver was valid, capped by the next valid count.
void hals1rer_FillCountA(halsRerEvent_t* table, int32_t n, uint32_t rateNum, uint32_t rateDen);
