/*
 * Holds messages bound for a debug network endpoint in a bounded queue. penetInit builds a state
 * record for the endpoint in a shared pool and stores its address in the caller's config, so that
 * config must outlive the endpoint. penetMsgRcv queues or frees what arrives, and penetTxTake
 * hands it out again. txLock keeps the queue and its counters in step.
 */
#include "sensor/src/kernel/penetLinux.h"

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"

#include <new>

namespace {

const char* const penetLevels[] = {"Err", "Info", nullptr};

} // namespace

struct penetState {
    deLog2Module_t penetLog = {"PENET", penetLevels, {7, 0}, {0}, 0, nullptr};
    // Six thousand bytes hold nine endpoint records.
    alignas(8) uint8_t socketPoolArea[6080];
    bool started = false;
};

penetState* penetStateNew() { return new penetState; }
void penetStateFree(penetState* state) { delete state; }

namespace {

penetState& N() { return *kiParts().penet; }

} // namespace

penetConfig_t penetCmdNet() { return {1, 0, PENET_TCP_SERVER, 3, 0, 0, 6889, nullptr, nullptr, nullptr, "cmdNet"}; }
penetConfig_t penetLogNet() { return {3, 0, PENET_TCP_SERVER, 5, 15, 0, 6890, nullptr, nullptr, nullptr, "logNet"}; }
penetConfig_t penetJavaNet() { return {9, 0, PENET_TCP_SERVER, 1, 10, 0, 6891, nullptr, nullptr, nullptr, "javaNet"}; }

// Pool blocks are sized from PENET_STATE_SIZE, not from the struct, so a struct that outgrows 540
// bytes must fail the build instead of overrunning its block.
static_assert(sizeof(penetState_t) <= PENET_STATE_SIZE);

int penetInit(peComponentId_t compId, void* context)
{
    auto* cfg = static_cast<penetConfig_t*>(context);
    cfg->compId = compId;
    // CMD_NET passes 0 and gets 65535, the highest value the 16-bit queued counter can hold.
    if (cfg->txQueueLimit == 0)
        cfg->txQueueLimit = 65535;
    // The pool and the log module serve all endpoints, so only the first one to initialise sets
    // them up.
    if (!N().started) {
        N().started = true;
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Socket Pool", N().socketPoolArea, sizeof N().socketPoolArea,
                        PENET_SOCKET_POOL, 1, peRound4(PENET_STATE_SIZE) + 40);
        deLog2Register(&N().penetLog);
    }
    void* mem = kiMemAlloc(PENET_STATE_SIZE, PENET_SOCKET_POOL);
    PE_ASSERT_T(mem != nullptr, "Failed to allocate PENET socket");
    auto* st = new (mem) penetState_t{};
    peMsgQueueInit(&st->txQueue);
    for (auto& s : st->sockets) {
        s.active = 0;
        // 0 is a valid descriptor, so zeroed memory alone would not mark the slot as empty.
        s.sock = -1;
    }
    cfg->state = st;
    return 0;
}

void penetMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg)
{
    auto* cfg = static_cast<penetConfig_t*>(context);
    penetState_t* st = cfg->state;
    if (cfg->connType == PENET_UDP_SERVER) {
        deLog2Puts(&N().penetLog, 0, "ERROR: Msg received to send through PENET_UDP_SERVER");
        peMsgFree(msg);
        return;
    }
    std::unique_lock<std::mutex> g(st->txLock);
    // The limit is tested before counting: with LOG_NET's limit of 15, a message that finds 15
    // waiting is dropped. This also keeps queued from wrapping.
    if (st->queued < cfg->txQueueLimit) {
        peMsgQueuePut(msg, &st->txQueue);
        st->queued++;
        if (st->queued > st->queuedMax)
            st->queuedMax = st->queued;
        kiSemaRelease(&st->txSignal);
        return;
    }
    st->dropped++;
    g.unlock();
    peMsgFree(msg);
}

peMsgHandle_t penetTxTake(penetConfig_t* cfg)
{
    penetState_t* st = cfg->state;
    if (!st)
        return 0;
    std::lock_guard<std::mutex> g(st->txLock);
    peMsgHandle_t h = peMsgQueueGet(&st->txQueue);
    // An empty queue gives 0 and must leave the counter alone; otherwise the caller now has to
    // free the message.
    if (h)
        st->queued--;
    return h;
}

void penetDump(penetConfig_t* cfg)
{
    penetState_t* st = cfg->state;
    if (!st)
        return;
    std::lock_guard<std::mutex> g(st->sockLock);
    for (auto& s : st->sockets)
        if (s.active)
            deLog2Printf(peSysLog(), 0, "Active %s(%d)", cfg->name, (int)cfg->localPort);
}

const char* penetText() { return nullptr; }

void penetReset()
{
    N().started = false;
}
