#pragma once
// Result streams of SMC L2: the registry of the streams clients opened on module 2, and the
// stream-closed records (0x2112) that tell a client which of its streams ended. Runs on the
// SMC L2 task only.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_strm_types.h"

struct smcEngine_t;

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

// Sends a finished data record (message id 0x503) of `length` bytes.
void smc2_SendData(peMsgHandle_t hMsg, uint32_t length);
