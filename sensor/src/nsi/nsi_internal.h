#pragma once
// Slot table and server-wide state shared by the server, the dispatcher and the platform module.

#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/nsi/nsi_logbudget.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// Writer wake-up semaphore (count 0, maximum 32,767) with bounded waits.
struct nsiSema_t {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
};

struct nsiSock_t {
    int sock = -1;                  // socket, -1 when none
    uint32_t sockGen = 0;           // advances when the socket is closed (descriptor reuse)
    uint32_t peerAddr = 0;          // peer IPv4 address, host order
    uint16_t peerPort = 0;          // peer port
    uint16_t flags = 0;             // NSI_SF_*
    uint32_t version = 0;           // negotiated protocol version
    uint32_t connId = 0;            // slot | generation << 8
    int32_t queued = 0;             // NSI messages counted on this connection
    uint8_t name[64] = {};          // client name, UTF-16LE, always terminated
    nsiHmac_t rxSign;               // receive signing context
    uint32_t rxCounter = 0;         // receive signature counter
    std::deque<nsiMsgHandle_t> held; // requests waiting for the next valid SIGN
    nsiMsgHandle_t rxMsg = 0;       // record being assembled, 0 = none
    uint32_t rxPos = 0;             // receive write position in the record
    uint16_t rxMissing = 0;         // bytes still to receive
    uint8_t rxLen[2] = {};          // length field of the record (network order)
    uint64_t lastActivity = 0;      // µs; on a free slot the next outbound attempt
    uint64_t timeout = 0;           // inactivity timeout, µs
    uint64_t connectTime = 0;       // last activity when the CONNCMD was accepted
    nsiHmac_t txSign;               // send signing context
    uint32_t txCounter = 0;         // send signature counter
    uint64_t txBusy = 0;            // start of the writer's burst, 0 when idle
    bool txGathering = false;       // the writer is in its coalescing pause: every enqueue wakes it
    std::deque<nsiMsgHandle_t> replyQ; // reply queue
    std::deque<nsiMsgHandle_t> dataQ;  // data queue
    int32_t recordsAllowed = 64;    // records before the next SIGN
    int32_t bytesAllowed = 65536;   // bytes before the next SIGN
    nsiSema_t sema;                 // writer wake-up
    uint32_t kickerAddr = 0;        // peer that pre-empted this connection
    uint8_t kickerName[64] = {};    // its client name
    bool kickerKnown = false;
    uint16_t faultCode = 0;         // code of the pending FAULT
    uint8_t faultFlags = 0;         // 1 magic first, 2 send FAULT, 4 sign it
    uint8_t authMode = 0;           // 0 none, 1 pre-shared key
    uint8_t role = 0;               // 0x80 master, 0x40 slave, 0x20 may pre-empt
    uint64_t statStart = 0;         // start of the 60 s statistics period
    uint32_t statRecords = 0;       // stream records sent
    uint32_t statRecordsStart = 0;  // ... at the period start
    uint32_t statBytes = 0;         // bytes sent
    uint32_t statBytesStart = 0;    // ... at the period start
    char txName[8] = {};            // writer thread name
    std::mutex txLock;              // held while the writer or reader uses the socket for output
    bool prePollDone = false;       // pre-handshake Poll answered
    nsiLogBudget_t logBudget;       // what peers on this slot can make the server log
};

extern nsiSock_t nsi_Slot[NSI_SLOTS];
extern std::recursive_mutex nsi_Lock;   // queues and counts
extern int nsi_Master;                  // master slot, -1 none
extern int nsi_MaxSlaveCount;           // maximum number of slaves
extern int nsi_Slaves;                  // slave connections
extern uint32_t nsi_Queued;             // NSI messages counted in total
extern uint16_t nsi_ModuleTable[16];

constexpr uint32_t NSI_LOOPBACK = 0x7F000001;

void nsi_Count(uint32_t connId, int delta);       // under nsi_Lock
void nsi_Uncount(int slot);                         // one queued message of a slot freed
void nsi_FlushQueues(int slot);
void nsi_ConnAdmit(int slot);
// flags: the slot's flags while it was established (the roles it held).
void nsi_ConnNotify(int slot, bool up, uint16_t flags);
void nsi_SetMaster(int slot);
void nsi_EvictOldestSlave(int preempt);
void nsi_DropFullest();
void nsi_MasterNotice(int slot);
void nsi_FaultBy(int slot, uint16_t code, int preempt);
void nsi_Wake(int slot);
void nsi_DeliverToModule(int slot, nsiMsgHandle_t h);
void nsi_CoreRequest(nsiMsgHandle_t h);
// A connection event at the event level, within the slot's log budget (slot -1: the listener's).
void nsi_PeerEvent(int slot, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool nsi_Established(int slot);
int nsi_SlotOf(uint32_t connId); // slot for a current id, -1 otherwise

// Platform module state the system information reads.
uint32_t nsiPlt_CrashCount();
