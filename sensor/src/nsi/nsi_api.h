#pragma once
// NSI server: connection slots, listeners, framing, handshake and signing, record dispatch,
// session roles, and the library that NSI-speaking components use.

#include "sensor/src/nsi/nsi_port.h"
#include "sensor/src/nsi/nsi_utils.h"

#include <cstdint>
#include <functional>
#include <string>

// Components of the NSI core and the platform module.
constexpr uint16_t NSI_COMP_ID = 5;
constexpr uint16_t NSI_PLT_COMP_ID = 6;

// Message ids of NSI records inside the daemon.
constexpr uint32_t NSI_MSG_RX = 0x501;    // a record for a component
constexpr uint32_t NSI_MSG_REPLY = 0x502; // a record for a connection's reply queue
constexpr uint32_t NSI_MSG_DATA = 0x503;  // records for a connection's data queue

// Connection ids.
constexpr uint32_t NSI_ID_ALL = 0xFFFFFFFF;   // every established connection
constexpr uint32_t NSI_ID_SLAVES = 0x1FF;     // every connected slave
constexpr int NSI_SLOTS = 9;
constexpr int NSI_INBOUND_SLOTS = 5;

// Connection notices.
constexpr uint16_t NSI_NOTICE_UP = 0x2F1;
constexpr uint16_t NSI_NOTICE_DOWN = 0x2F0;

// Status codes.
constexpr uint16_t NSI_OK = 0x0000;
constexpr uint16_t NSI_ERR_UNKNOWN = 0x0F00;
constexpr uint16_t NSI_ERR_SESSIONS = 0x0F01;
constexpr uint16_t NSI_ERR_UNSPEC = 0x0F03;
constexpr uint16_t NSI_ERR_AUTH = 0x0F04;
constexpr uint16_t NSI_ERR_VERSION = 0x0F05;
constexpr uint16_t NSI_ERR_SERVICE = 0x0F06;
constexpr uint16_t NSI_ERR_LENGTH = 0x0F07;
// The connect command as the sensor link sends it; the server reads shorter ones as zero-filled.
constexpr uint16_t NSI_CONNCMD_LEN = 100;
constexpr uint16_t NSI_ERR_KICKED = 0x0F08;
constexpr uint16_t NSI_ERR_PRIV = 0x0F09;
constexpr uint16_t NSI_ERR_BACKLOG = 0x0F0A;

// Slot flags.
constexpr uint16_t NSI_SF_MAGIC_SENT = 0x001;
constexpr uint16_t NSI_SF_FRAMING = 0x002;
constexpr uint16_t NSI_SF_CONNECTING = 0x004;
constexpr uint16_t NSI_SF_DRAIN = 0x008;
constexpr uint16_t NSI_SF_WAIT_CONN = 0x010;
constexpr uint16_t NSI_SF_WAIT_CONN3 = 0x020;
constexpr uint16_t NSI_SF_CONNECTED = 0x040;
constexpr uint16_t NSI_SF_MASTER = 0x080;
constexpr uint16_t NSI_SF_SLAVE = 0x100;
constexpr uint16_t NSI_SF_PRIV = 0x200;
constexpr uint16_t NSI_SF_NOTICE = 0x400;

constexpr uint32_t NSI_SW_VERSION = 0x010D002B;
constexpr uint32_t NSI_HW_VERSION = 0x02000000;
constexpr int NSI_MAX_QUEUED = 448;

// Process settings the server reads (filled by the daemon's start-up before nsi_Init).
struct nsiEnv_t {
    int loopbackOnly = 0;         // -l: bind to 127.0.0.1 only
    int authMode = 0;             // bit 0: keyless on loopback (-r); 3: keyless anywhere (-a)
    std::string cfgDir;           // -c folder, ends in '/' when set
    std::string dumpDir;          // -d folder, ends in '/' when set
    std::string eventName;        // -e start-up event, consumed once the socket listens
    const char* nsiClient = nullptr; // the nsiClient environment value
    const uint8_t* cardSerial = nullptr; // sensor MAC from the card, null without one
    std::function<void()> cpuSample;      // fresh CPU-load sample before a Poll answer
    std::function<uint8_t()> cpuLoad;     // CPU load percent
    std::function<uint8_t()> memLoad;     // SMC pool use percent
    std::function<uint8_t()> schedFree;   // free share of the dwell schedule percent
    std::function<uint32_t()> lostDwells; // records the card could not hold since the start
    std::function<uint64_t()> clock;      // microsecond source (unset: the steady clock); tests shift it
    uint32_t driverVersion = 0;           // card driver version word
    const char* hostDescription = nullptr; // host text of the start-up banner
    uint32_t debugFlags = 0;              // the platform module's debug flags at start
};

// The server's record (nsi_internal.h). The daemon creates it with its settings before nsi_Init
// and keeps it; every function of the server works on the record it is given.
struct nsiCtx_t;
nsiCtx_t* nsi_Create(const nsiEnv_t& env);
// Opens the listeners and starts the reader and the writers (once per record).
void nsi_Init(nsiCtx_t& x);
// Stops the reader and the writers and joins them (a bounded wait: a thread that does not end is
// fatal), then closes the sockets, frees what is queued and frees the record. The daemon's record
// calls it as it ends, after it has removed the server's dump step.
void nsi_Shutdown(nsiCtx_t* x);
// Wakes the reader and the writers so that they see the kernel's tear-down at once.
void nsi_WakeThreads(nsiCtx_t& x);
// Port the listeners were bound to (tests bind port 0 and read it here).
uint16_t nsi_BoundPort(nsiCtx_t& x);

// Component 5 operations; the component's context is the record.
int nsi_CompInit(uint16_t compId, void* context);
void nsi_MsgRcv(uint16_t compId, void* context, nsiMsgHandle_t hMsg);

// Library for NSI-speaking components. The record may be null (components' tests without a
// server): nothing is counted, no module registered, no connection is master.
void nsi_RegisterModule(nsiCtx_t* x, uint16_t compId, uint16_t type);
nsiMsgHandle_t nsi_MsgAlloc(nsiCtx_t* x, uint32_t connId, uint32_t msgId, uint32_t size, uint16_t srcCompId,
                            uint8_t** data);
void nsi_MsgFree(nsiCtx_t* x, nsiMsgHandle_t h);
void nsi_Send(nsiMsgHandle_t h, uint32_t length);
void nsi_SendStatus(nsiCtx_t* x, nsiMsgHandle_t h, uint16_t code);
// The connection id in a message's head room.
uint32_t nsi_MsgConnId(nsiMsgHandle_t h);
bool nsi_IsMaster(nsiCtx_t* x, uint32_t connId);
bool nsi_IsPrivileged(nsiCtx_t* x, uint32_t connId);

// Header fields of a received request: the reader has turned them to host order.
inline uint16_t nsi_RxLength(const uint8_t* rec)
{
    uint16_t v;
    __builtin_memcpy(&v, rec, 2);
    return v;
}
inline uint16_t nsi_RxType(const uint8_t* rec)
{
    uint16_t v;
    __builtin_memcpy(&v, rec + 2, 2);
    return v;
}

// Platform module (component 6), its context the record. nsiPlt_Version registers the module's
// log and logs the versions (start-up calls it before the system build).
void nsiPlt_Version(nsiCtx_t& x);
int nsiPlt_Init(uint16_t compId, void* context);
void nsiPlt_MsgRcv(uint16_t compId, void* context, nsiMsgHandle_t hMsg);

// Server internals shared with the dispatcher and the platform module.
void nsi_ConnFault(nsiCtx_t& x, int slot, uint16_t code);
void nsi_ConnClose(nsiCtx_t& x, int slot, const char* reason);
void nsi_SysInfo(nsiCtx_t& x, uint8_t* record, uint32_t peerAddr);
void nsi_DumpConnections(nsiCtx_t& x);
std::string nsi_ConnDescribe(nsiCtx_t& x, int slot);

// Values the status and test code reads.
uint32_t nsi_QueuedTotal(nsiCtx_t& x);
int nsi_SlaveCount(nsiCtx_t& x);
int nsi_MaxSlaves(nsiCtx_t& x);
int nsi_MasterSlot(nsiCtx_t& x); // -1 when none
uint16_t nsi_SlotFlags(nsiCtx_t& x, int slot);
uint32_t nsi_SlotConnId(nsiCtx_t& x, int slot);
int32_t nsi_SlotQueued(nsiCtx_t& x, int slot);
