#pragma once
// The server's record: slot table and server-wide state shared by the server, the dispatcher and
// the platform module.

#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/nsi/nsi_logbudget.h"

#include <sys/uio.h>

#include <atomic>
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

// What one writer sends per wake-up goes out in as few writes as the socket takes: the records,
// the SIGNs between them and the closing SIGN are gathered in wire order and written together.
// The messages behind the records are freed once they are written.
struct nsiTxBatch_t {
    static constexpr int kMaxIov = 256;
    static constexpr size_t kMaxBytes = 256 * 1024;
    iovec iov[kMaxIov];            // gathered records, in wire order
    int count = 0;
    size_t bytes = 0;
    uint8_t signs[kMaxIov][16];    // SIGN records gathered with the rest
    int signCount = 0;
    nsiMsgHandle_t sent[kMaxIov];  // messages whose records are in the batch
    int sentCount = 0;
    int fd = -1;                   // connection the batch was gathered for
    uint32_t gen = 0;
};

// One writer thread's own state.
struct nsiTx_t {
    nsiCtx_t* server = nullptr;
    int slot = 0;
    int wdIndex = -1;
    intptr_t wdKey = 0;
    nsiTxBatch_t batch;
};

// The NSI server as one record: the settings it was created with, the configuration table and
// MAC, the connection slots with the lock over queues and counts, the roles, the module table,
// the listeners and the threads. nsi_Create makes it; nsi_Shutdown stops and joins its threads
// and frees it.
struct nsiCtx_t {
    nsiEnv_t env;                       // the daemon's settings
    nsiConfig_t cfg{};                  // nsi_Config as read at start
    uint8_t mac[6] = {};                // the sensor's MAC
    nsiSock_t slot[NSI_SLOTS];          // connections
    std::recursive_mutex lock;          // queues and counts
    int master = -1;                    // master slot, -1 none
    int maxSlaveCount = 3;              // maximum number of slaves
    int slaves = 0;                     // slave connections
    uint32_t queued = 0;                // NSI messages counted in total
    uint16_t moduleTable[16] = {};      // component of each record module
    uint32_t pltDebugFlags = 0;         // platform module's debug flags
    uint32_t crashCount = 0;            // crashes of this software version
    int tcpSock = -1;                   // listeners
    int udpSock = -1;
    int wakeFd = -1;                    // eventfd the reader polls: written at a stop
    std::atomic<int> pollMs{500};       // the reader's poll time-out: how often its timers run
    uint16_t boundPort = 0;
    uint64_t acceptPausedUntil = 0;     // listener rests while descriptors are short
    nsiLogBudget_t listenerBudget;      // what failed accepts can make the server log
    int wdIndexRx = -1;                 // reader's watchdog entry
    intptr_t wdKeyRx = 0;
    nsiTx_t tx[NSI_SLOTS];              // writers
    std::atomic<bool> stop{false};      // nsi_Shutdown asks the threads to end
    uintptr_t threads[NSI_SLOTS + 1] = {}; // reader and writers, joined by nsi_Shutdown
    int threadCount = 0;
    uint64_t clockBase = 0;             // the clock's reading when the record was made
    nsiLog_t* log = nullptr;            // the NSI log, taken when nsi_Init registers it
    nsiLog_t* pltLog = nullptr;         // the platform module's log, taken by nsiPlt_Version
};

constexpr uint32_t NSI_LOOPBACK = 0x7F000001;

// True once the kernel or nsi_Shutdown asks the server's threads to end.
bool nsi_Stopping(nsiCtx_t& x);
// Microseconds since the record was made, on the server's clock.
uint64_t nsi_Usecs(const nsiCtx_t& x);

void nsi_Count(nsiCtx_t* x, uint32_t connId, int delta); // nothing without a server
void nsi_Uncount(nsiCtx_t& x, int slot);                  // one queued message of a slot freed
void nsi_FlushQueues(nsiCtx_t& x, int slot);
void nsi_ConnAdmit(nsiCtx_t& x, int slot);
// flags: the slot's flags while it was established (the roles it held).
void nsi_ConnNotify(nsiCtx_t& x, int slot, bool up, uint16_t flags);
void nsi_SetMaster(nsiCtx_t& x, int slot);
void nsi_EvictOldestSlave(nsiCtx_t& x, int preempt);
void nsi_DropFullest(nsiCtx_t& x);
void nsi_MasterNotice(nsiCtx_t& x, int slot);
void nsi_FaultBy(nsiCtx_t& x, int slot, uint16_t code, int preempt);
void nsi_Wake(nsiCtx_t& x, int slot);
void nsi_DeliverToModule(nsiCtx_t& x, int slot, nsiMsgHandle_t h);
void nsi_CoreRequest(nsiCtx_t& x, nsiMsgHandle_t h);
// A connection event at the event level, within the slot's log budget (slot -1: the listener's).
void nsi_PeerEvent(nsiCtx_t& x, int slot, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool nsi_Established(nsiCtx_t& x, int slot);
int nsi_SlotOf(nsiCtx_t& x, uint32_t connId); // slot for a current id, -1 otherwise
