#pragma once
// Result streams of SMC L2: the registry of the streams clients opened on module 2, and the
// stream-closed records (0x2112) that tell a client which of its streams ended. Runs on the
// SMC L2 task only.

#include "sensor/src/kernel/pe_types.h"

#include <cstdint>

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

// 0, or 0x2F10 (Invalid Stream ID) with the stream marked refused.
uint16_t smc2strm_Add(smcEngine_t& engine, smc2strm_t* strm);
// Fills in who the stream belongs to and adds it, as smc2strm_Add.
uint16_t smc2strm_Open(smcEngine_t& engine, smc2strm_t* strm, uint32_t type, int32_t id, uint32_t conn, void* owner,
                       void (*deleteCb)(smcEngine_t& engine, smc2strm_t* strm), smc2strm_t* ref = nullptr);
// The newest stream with that id and connection (smc2strm_conn_any: any) of a live kind, and of
// `type` unless it is 0.
smc2strm_t* smc2strm_Find(smcEngine_t& engine, int32_t id, uint32_t conn, uint32_t type);
void smc2strm_Delete(smcEngine_t& engine, smc2strm_t* strm);
void smc2strm_DeleteConn(smcEngine_t& engine, uint32_t conn);
void smc2strm_Free(smcEngine_t& engine, smc2strm_t* strm);
void smc2strm_FlushClosed(smcEngine_t& engine);
// SetAntenna request (0x201A); answers by re-using the request.
void smc2strm_Ctrl(smcEngine_t& engine, peMsgHandle_t hMsg);

// Walks the registry, newest first (the callback may not delete).
void smc2strm_ForEach(smcEngine_t& engine, void (*fn)(smcEngine_t& engine, smc2strm_t* strm, void* arg), void* arg);

// The stream registry's part of the engine.
struct smc2strmState_t {
    smc2strm_t* head = nullptr;  // registered streams, newest first
    // The stream-closed flush timer; set by SMC L2's start-up (tests may leave it 0: no timer).
    peTimerHandle_t smc2strm_FlushTimer = 0;
};
