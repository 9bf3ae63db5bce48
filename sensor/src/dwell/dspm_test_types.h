#pragma once

// What the dwell processing holds of its captures (dspm_test.h): their environment and state,
// with the call manager's and the chip layer's records only named.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct dspm_call_t;
struct dspmtest_dwell_t;
struct dspmtest_req_t;
struct halCtx_t;

// The capture requests the captures made, owned until each is done (dspmtest_Done); the
// dwell task makes them and the call manager's task may complete them.
struct dspmtestRequests_t {
    dspmtestRequests_t();
    ~dspmtestRequests_t();
    dspmtestRequests_t(const dspmtestRequests_t&) = delete;
    dspmtestRequests_t& operator=(const dspmtestRequests_t&) = delete;

    std::mutex lock;                                   // guards live
    std::vector<std::unique_ptr<dspmtest_req_t>> live; // in the order made
};

// What the captures need of the daemon; given with the dwell processing's creation (dwell.h).
struct dspmtest_env_t {
    std::string folder;                                   // the daemon's working folder ("" = current)
    void (*report)(const std::string& text) = nullptr;    // to the command source
    // A call record of L2_CALLS for a capture (the call manager returns it through its freeCall
    // hook); unset: captures are written at once, without the call manager.
    dspm_call_t* (*callAlloc)() = nullptr;
    void (*holdDwell)(void* owner) = nullptr;             // dwell references while a capture runs
    void (*releaseDwell)(void* owner) = nullptr;
    // One stream record (0x503 data for connection `conn`) of a capture of the dwell `owner`;
    // false when no message was free.
    bool (*streamSend)(void* owner, uint32_t conn, const uint8_t* record, uint32_t length) = nullptr;
    void (*sleepMs)(uint32_t ms) = nullptr;               // waits between stream records (unset: none)
    // The dwell a DSP call worked for (through its ancestors' pulse-list entries or its slot-0
    // block), or none; kept until the capture completes.
    const dspmtest_dwell_t* (*dwellOfCall)(const dspm_call_t* call) = nullptr;
};

// The captures' part of the dwell processing (dwell.h).
struct dspmtestState_t {
    dspmtest_env_t env;
    halCtx_t* hal = nullptr;        // the chip layer the dwell processing was given
    uint32_t dspmtest_Counter = 0;  // captures made
    uint32_t pendingStream = 0;     // the stream the next unnamed capture goes to
    uint32_t pendingConn = 0;
    bool pendingStreamSet = false;
    dspmtestRequests_t requests;    // the captures made and not yet done
};

