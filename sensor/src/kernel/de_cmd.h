#pragma once
// Command interpreter: one command table filled by every module, run by "CMD_PROC".

#include "sensor/src/kernel/pe_types.h"

constexpr uint32_t DE_MSG_CMD_TABLE = 0x100;
constexpr uint32_t DE_MSG_CMD = 0x101;
constexpr uint32_t DE_MSG_CMD_RESP = 0x102;
constexpr uint32_t DE_MSG_CMD_CODE = 0x103;
constexpr uint32_t DE_MSG_LOG_FLUSH = 0x1FF;
constexpr uint32_t PENET_MSG_DATA = 0x200;
constexpr uint32_t PENET_MSG_OPEN = 0x201;
constexpr uint32_t PENET_MSG_CLOSE = 0x204;
constexpr uint32_t PENET_MSG_SOCK_DATA = 0x207;

constexpr int DE_CMD_MAX_ENTRIES = 1024;
constexpr int DE_CMD_MAX_ARGS = 511;

typedef void (*deCmdHandler_t)(peComponentId_t compId, void* context, int argc, char** argv);

struct deCmdEntry_t {
    const char* name;
    deCmdHandler_t handler;
    const char* help;
    uint32_t compId; // owner, filled in at registration
};

// Context of CMD_PROC, given at registration.
struct deCmdContext_t {
    peComponentId_t netCompId; // CMD_NET
    uint32_t maxResp;          // largest response message
    uint32_t flushTicks;       // response and log flush period
};

struct deCmdState;
deCmdState* deCmdStateNew();
void deCmdStateFree(deCmdState* state);

void deCmdRegister(peComponentId_t compId, const deCmdEntry_t* table, uint32_t bytes);
void deCmdDispatch(peComponentId_t compId, void* context, peMsgHandle_t msg, const deCmdEntry_t* table, int count);
void deCmdResp(peComponentId_t compId, const char* text);
void deCmdCode(peComponentId_t compId, int32_t code);
void deCmdRespSend(peMsgHandle_t msg, uint32_t length);

int deCmdInit(peComponentId_t compId, void* context);
void deCmdMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg);
void deCmdTimeout(peComponentId_t compId, void* context, peTimerHandle_t timer);

int deCmdParseArgs(char* data, uint32_t len, char** argv);
// Registered commands (for tests and the list command).
int deCmdCount();
const deCmdEntry_t* deCmdEntry(int i);
void deCmdReset();
