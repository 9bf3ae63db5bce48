// The NSI server's kernel services on the daemon kernel.

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

static_assert(sizeof(nsiMsgHandle_t) == sizeof(peMsgHandle_t));

namespace {

// Dumps and traces stay off unless LOG_NSI or "logset" asks for them: one peer's records would
// otherwise roll the log files over within seconds. Connection events are on.
const char* const nsiLevels[] = {"dump", "record", "rxdump", "udp", "trace", "malformed", "sigwas", "event", nullptr};
const char* const pltLevels[] = {"info", nullptr};
deLog2Module_t* logOf(int log)
{
    if (log == NSI_LOG_PLT)
        return deLog2Named("PLT", pltLevels, {7});
    return deLog2Named("NSI", nsiLevels, {0, 0, 0, 0, 0, 7, 0, 7});
}

// The server's log handle is the kernel's module itself.
deLog2Module_t* moduleOf(nsiLog_t* log) { return reinterpret_cast<deLog2Module_t*>(log); }

// A thread's end as the server sees it: its body has returned. The kernel joins the thread itself
// when it shuts down; after `done` the thread runs only the kernel's own epilogue.
struct Started {
    void (*body)(void*);
    void* arg;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

void startedBody(void* p)
{
    auto* st = static_cast<Started*>(p);
    st->body(st->arg);
    std::lock_guard<std::mutex> g(st->m);
    st->done = true;
    st->cv.notify_all();
}

} // namespace

nsiMsgHandle_t nsiPort_MsgAlloc(uint32_t msgId, uint32_t dataLen, uint16_t compId, uint32_t headRoom, uint8_t** data)
{
    void* d = nullptr;
    peMsgHandle_t h = peMsgAllocOffset(msgId, dataLen, compId, headRoom, &d);
    *data = static_cast<uint8_t*>(d);
    return h;
}

void nsiPort_MsgFree(nsiMsgHandle_t h) { peMsgFree(h); }
nsiMsgHandle_t nsiPort_MsgDup(nsiMsgHandle_t h) { return peMsgDup(h); }
void nsiPort_MsgSend(nsiMsgHandle_t h, uint16_t destCompId) { peMsgSend(h, destCompId); }
uint8_t* nsiPort_MsgData(nsiMsgHandle_t h) { return static_cast<uint8_t*>(peMsgGetDataPtr(h)); }
uint32_t nsiPort_MsgLen(nsiMsgHandle_t h) { return peMsgGetDataLen(h); }
uint32_t nsiPort_MsgId(nsiMsgHandle_t h) { return peMsgGetId(h); }
void nsiPort_MsgSetId(nsiMsgHandle_t h, uint32_t msgId) { peMsgSetId(h, msgId); }

void nsiPort_MsgSetLen(nsiMsgHandle_t h, uint32_t len)
{
    // Records are built in place of the request, so the length may grow again after it was
    // cut to the record: it stays within the block that was allocated, never beyond it.
    peMsgGetDataPtr(h);
    peMsg_t* m = peMsgPtrLocked(h);
    PE_ASSERT(m->dupPtr == 0);
    uint32_t capacity = kiMemGetHdr(m)->size - PE_MSG_HDR_SIZE - m->msgDataOffset;
    PE_ASSERT(len <= capacity);
    m->msgDataLen = len;
}

uintptr_t nsiPort_ThreadCreate(const char* name, void (*body)(void*), void* arg, unsigned priority)
{
    // Kept until the process ends: a thread that did not stop may still signal it.
    auto* st = new Started{body, arg, {}, {}, false};
    kiTaskCreateThread(name, startedBody, st, 0, 0, priority, nullptr);
    return reinterpret_cast<uintptr_t>(st);
}

bool nsiPort_ThreadJoin(uintptr_t handle, int timeoutMs)
{
    auto* st = reinterpret_cast<Started*>(handle);
    std::unique_lock<std::mutex> g(st->m);
    if (!st->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [st] { return st->done; }))
        return false;
    g.unlock();
    delete st;
    return true;
}

void nsiPort_WaitStart() { kiTaskWaitStart(); }
bool nsiPort_Stopping() { return kiStopping(); }
void nsiPort_WdRegister(const char* name, int wdClass, int* index, intptr_t* key)
{
    kiTaskWdRegister(index, key, name, wdClass);
}
void nsiPort_WdKick(int index, intptr_t key) { kiTaskWdKick(index, key); }
int nsiPort_WdPeriodMs() { return KI_WD_KICK_PERIOD_MS; }

nsiLog_t* nsiPort_LogRegister(int log)
{
    deLog2Module_t* m = logOf(log);
    deLog2Register(m);
    return reinterpret_cast<nsiLog_t*>(m);
}

bool nsiPort_LogEnabled(nsiLog_t* log, int level) { return deLog2Enabled(moduleOf(log), level) != 0; }

void nsiPort_Log(nsiLog_t* log, int level, const char* format, ...)
{
    deLog2Module_t* m = moduleOf(log);
    if (!deLog2Enabled(m, level))
        return;
    char buf[MAXLOGLINE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    deLog2Printf(m, level, "%s", buf);
}

void nsiPort_HexDump(nsiLog_t* log, int level, const char* name, const void* data, int length)
{
    deLog2HexDump(moduleOf(log), level, name, data, length);
}

void nsiPort_Fatal(const char* file, int line, int code, const char* text) { peFatalError(file, line, code, text); }

