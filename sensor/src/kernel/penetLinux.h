#pragma once
// Debug network endpoints (CMD_NET, LOG_NET, JAVA_NET): a bounded transmit queue per endpoint;
// no socket thread runs in this daemon.

#include "sensor/src/kernel/pe_queue.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_types.h"

constexpr int PENET_TCP_CLIENT = 0;
constexpr int PENET_TCP_SERVER = 1;
constexpr int PENET_UDP_CLIENT = 2;
constexpr int PENET_UDP_SERVER = 3;
constexpr int PENET_UDP_MULTI = 4;
constexpr int PENET_MAX_SOCKETS = 11;
constexpr uint32_t PENET_STATE_SIZE = 540;
constexpr peMemPoolId_t PENET_SOCKET_POOL = 2;

struct penetSocket_t {
    int active;
    int sock;            // -1 when none
    uint32_t remoteAddr; // IPv4, host order
};

struct penetState_t {
    kiSema_t txSignal;
    std::mutex txLock;
    peMsgQueue_t txQueue;
    uint16_t queued;
    uint16_t queuedMax;
    uint32_t dropped;
    int numActive;
    penetSocket_t sockets[PENET_MAX_SOCKETS];
    std::mutex sockLock;
};

struct penetConfig_t {
    uint32_t ownerCompId;   // receives the endpoint's input
    uint32_t compId;        // the endpoint's own component, filled at init
    uint32_t connType;
    uint8_t flags;
    uint16_t txQueueLimit;  // 0 = 65,535
    uint16_t remotePort;
    uint16_t localPort;
    const char* remoteAddr;
    const char* localAddr;
    penetState_t* state;
    const char* name;
};

// The endpoints of the system build, for their owner to register: CMD_NET (port 6889),
// LOG_NET (6890) and JAVA_NET (6891).
struct penetState;
penetState* penetStateNew();
void penetStateFree(penetState* state);

penetConfig_t penetCmdNet();
penetConfig_t penetLogNet();
penetConfig_t penetJavaNet();

int penetInit(peComponentId_t compId, void* context);
void penetMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg);
void penetDump(penetConfig_t* config);
// The socket layer's PENET text (none here).
const char* penetText();
// Takes the oldest queued message of an endpoint (0 when none); for tests.
peMsgHandle_t penetTxTake(penetConfig_t* config);
void penetReset();
