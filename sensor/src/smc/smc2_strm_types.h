#pragma once
// Result streams and the stream registry's part of the engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"

struct smcEngine_t;

// Stream kinds (Type).
constexpr uint32_t smc2strm_reg_refused = 1;  // registration refused
constexpr uint32_t smc2strm_reg_delete = 2;   // deletion in progress
constexpr uint32_t smc2strm_type_Monitor = 3;
constexpr uint32_t smc2strm_type_HwFft = 4;
constexpr uint32_t smc2strm_type_Aq = 5;
constexpr uint32_t smc2strm_type_Pvf = 6;
constexpr uint32_t smc2strm_type_Pvt = 7;
constexpr uint32_t smc2strm_type_Geiger = 8;
constexpr uint32_t smc2strm_type_Snapshot = 10;

// Any connection, for smc2strm_Find and SetAntenna.
constexpr uint32_t smc2strm_conn_any = 0xFFFFFFFF;

// Stream-closed records: ids per record and how long one may wait for more.
constexpr int SMC2STRM_CLOSED_MAX = 64;
constexpr uint32_t SMC2STRM_CLOSED_LEN = 264;

// One stream; its owner embeds it in a larger record.
struct smc2strm_t {
    smc2strm_t* next;                          // registry, newest first
    int32_t Id;                                // the client's stream id, > 0
    uint32_t Conn;                             // NSI connection id
    uint32_t Type;                             // smc2strm_type_* or smc2strm_reg_*
    smc2strm_t* Ref;                           // parent stream, or null
    int32_t RefCnt;                            // registered children
    void* Owner;                               // the record the stream belongs to
    void (*DeleteCb)(smcEngine_t& engine, smc2strm_t* strm);  // once, on deletion; must end with smc2strm_Free
    void (*CtrlCb)(smcEngine_t& engine, smc2strm_t* strm, uint8_t ctrl);  // SetAntenna control byte; set after registration
    peMsgHandle_t hClosed;                     // parked stream-closed record of its connection, or 0
};

// The stream registry's part of the engine.
struct smc2strmState_t {
    smc2strm_t* head = nullptr;  // registered streams, newest first
    // The stream-closed flush timer; set by SMC L2's start-up (tests may leave it 0: no timer).
    peTimerHandle_t smc2strm_FlushTimer = 0;
};
