/*
 * Runs the daemon's message, thread, watchdog and log services in memory, so the NSI server can be
 * driven inside a test process. A message lives in a table under its handle; sending looks up the
 * registered component and runs its handler before the send returns. Threads that call the start
 * wait are held until a test opens the gate or asks for a stop. Misuse such as a stale handle
 * aborts the process. Between tests, stop the threads first and reset afterwards, because reset
 * clears the stop flag that ends them.
 */
#include "sensor/src/nsi/tests/FakeKernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <fstream>
#include <set>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One handle's view of a buffer. Duplicates share buf, so written bytes show through both, while
// id, headRoom and len belong to each handle alone.
struct Msg {
    uint32_t id = 0;
    std::shared_ptr<std::vector<uint8_t>> buf; // head room then data
    uint32_t headRoom = 0;
    uint32_t len = 0;
};

std::mutex msgLock;
std::map<uint32_t, Msg> msgs;
// Starts at 1 because a failed allocation answers with handle 0. Reset leaves it running, so a
// handle kept from an earlier test does not name a new message.
uint32_t nextHandle = 1;
size_t limit = 0;
size_t byteLimit = 0;
// Buffers of freed messages, taken again by the next allocations, as the daemon's pools keep
// their blocks: a heap that gives its top back after every burst makes each burst fault its
// pages in again, which is then most of what a stream costs.
std::vector<std::shared_ptr<std::vector<uint8_t>>> spare;
constexpr size_t kSpareMax = 64;

// Bytes of every live message (duplicates share their data and count once).
size_t liveBytes()
{
    // Keyed by buffer address: one 100-byte buffer under two handles adds 100, not 200. The caller
    // holds msgLock.
    std::set<const std::vector<uint8_t>*> seen;
    size_t n = 0;
    for (const auto& [h, m] : msgs)
        if (seen.insert(m.buf.get()).second)
            n += m.buf->size();
    return n;
}

std::mutex compLock;
struct Comp {
    fake::Handler handler = nullptr;
    void* context = nullptr;
};
std::map<uint16_t, Comp> comps;

std::mutex gateLock;
std::condition_variable gateCv;
bool gateOpen = false;
std::atomic<bool> stopping{false};
// Kept alive by the table, or by whoever took it out to join, until the join is over. done is
// guarded by m; tid is atomic because the thread stores it without a lock.
struct FakeThread {
    std::thread t;
    std::mutex m;
    std::condition_variable cv;
    bool done = false; // the body has returned
    std::string name;  // as created
    std::atomic<long> tid{0}; // the kernel's thread id, once running
};
// Taken before a FakeThread's m where both are held; the opposite order could deadlock.
std::mutex threadLock;
std::map<uintptr_t, std::shared_ptr<FakeThread>> threads; // created and not yet joined
uintptr_t nextThread = 1;

std::mutex logLock;
std::vector<std::string> lines;
std::atomic<bool> capture{true};

std::mutex wdLock;
std::map<std::string, int> wdClasses; // watchdog class by registered name

// Needs msgLock held by the caller. The reference holds until that handle is erased.
Msg& get(nsiMsgHandle_t h)
{
    auto it = msgs.find(h);
    if (it == msgs.end()) {
        std::fprintf(stderr, "bad message handle %u\n", h);
        std::abort();
    }
    return it->second;
}

void addLine(const std::string& s)
{
    std::lock_guard<std::mutex> g(logLock);
    lines.push_back(s);
}

} // namespace

namespace fake {

void reset()
{
    {
        std::lock_guard<std::mutex> g(msgLock);
        msgs.clear();
        spare.clear();
        limit = 0;
        byteLimit = 0;
    }
    {
        std::lock_guard<std::mutex> g(compLock);
        comps.clear();
    }
    {
        std::lock_guard<std::mutex> g(gateLock);
        gateOpen = false;
    }
    stopping = false;
    capture = true;
    {
        std::lock_guard<std::mutex> g(wdLock);
        wdClasses.clear();
    }
    std::lock_guard<std::mutex> g(logLock);
    lines.clear();
}

std::optional<int> watchdogClass(const std::string& name)
{
    std::lock_guard<std::mutex> g(wdLock);
    const auto it = wdClasses.find(name);
    return it == wdClasses.end() ? std::nullopt : std::optional<int>(it->second);
}

void registerComponent(uint16_t compId, Handler handler, void* context)
{
    std::lock_guard<std::mutex> g(compLock);
    comps[compId] = {handler, context};
}

void openGate()
{
    std::lock_guard<std::mutex> g(gateLock);
    gateOpen = true;
    gateCv.notify_all();
}

// Wakes nobody: a thread held at the gate notices the flag when its 50 ms wait runs out.
void beginStop() { stopping = true; }

void stopThreads()
{
    stopping = true;
    gateCv.notify_all();
    std::map<uintptr_t, std::shared_ptr<FakeThread>> all;
    {
        std::lock_guard<std::mutex> g(threadLock);
        // Emptied under the lock but joined outside it, since a body that is winding up may itself
        // create or join a thread, which needs threadLock. The joins have no time limit, so each
        // body must react to the stop flag.
        all.swap(threads);
    }
    for (auto& [h, t] : all)
        t->t.join();
}

size_t liveThreads()
{
    std::lock_guard<std::mutex> g(threadLock);
    return threads.size();
}

size_t runningThreads()
{
    std::lock_guard<std::mutex> g(threadLock);
    size_t n = 0;
    for (auto& [h, t] : threads) {
        std::lock_guard<std::mutex> d(t->m);
        n += !t->done;
    }
    return n;
}

// Finds the thread id by name, then asks /proc what the thread is blocked in. The answer is a
// snapshot; among running threads of one name the highest handle is taken.
bool blockedInPoll(const std::string& name)
{
    long tid = 0;
    {
        std::lock_guard<std::mutex> g(threadLock);
        for (auto& [h, t] : threads) {
            std::lock_guard<std::mutex> d(t->m);
            if (t->name == name && !t->done)
                tid = t->tid;
        }
    }
    if (!tid)
        return false;
    // The first field is the number of the system call the thread is blocked in.
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    // A thread that is not blocked shows the word "running" there instead of a number, so the
    // parse fails and the answer is false.
    if (!(f >> nr))
        return false;
#ifdef SYS_poll
    if (nr == SYS_poll)
        return true;
#endif
    return nr == SYS_ppoll;
}

size_t liveMessages()
{
    std::lock_guard<std::mutex> g(msgLock);
    return msgs.size();
}

void setMessageLimit(size_t l)
{
    std::lock_guard<std::mutex> g(msgLock);
    limit = l;
}

void setByteLimit(size_t bytes)
{
    std::lock_guard<std::mutex> g(msgLock);
    byteLimit = bytes;
}

void setLogCapture(bool on) { capture = on; }

std::vector<std::string> logLines()
{
    std::lock_guard<std::mutex> g(logLock);
    return lines;
}

bool logContains(const std::string& text)
{
    std::lock_guard<std::mutex> g(logLock);
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace fake

// Fails with handle 0 and null data at a limit. With a byte limit of 1000 and 900 live bytes, 20
// of head room plus 80 of data still fits, 81 does not. Duplicates count towards the message
// limit.
nsiMsgHandle_t nsiPort_MsgAlloc(uint32_t msgId, uint32_t dataLen, uint16_t compId, uint32_t headRoom, uint8_t** data)
{
    std::lock_guard<std::mutex> g(msgLock);
    if ((limit && msgs.size() >= limit) || (byteLimit && liveBytes() + headRoom + dataLen > byteLimit)) {
        *data = nullptr;
        return 0;
    }
    Msg m;
    m.id = msgId;
    const size_t size = (size_t)headRoom + dataLen;
    for (size_t i = spare.size(); i-- > 0;)
        if (spare[i]->capacity() >= size) {
            m.buf = std::move(spare[i]);
            spare.erase(spare.begin() + (long)i);
            // Zeroed to match a new vector, and sized to the request rather than the capacity,
            // since liveBytes and nsiPort_MsgSetLen go by size().
            m.buf->assign(size, 0);
            break;
        }
    if (!m.buf)
        m.buf = std::make_shared<std::vector<uint8_t>>(size);
    m.headRoom = headRoom;
    m.len = dataLen;
    uint32_t h = nextHandle++;
    *data = m.buf->data() + headRoom;
    // The local copy is destroyed before the lock is released, so use counts seen under msgLock
    // come from the table entries, which nsiPort_MsgFree relies on.
    msgs[h] = m;
    return h;
}

void nsiPort_MsgFree(nsiMsgHandle_t h)
{
    std::lock_guard<std::mutex> g(msgLock);
    // Moved out before the erase, so a count of 1 afterwards means no duplicate remains. With one
    // duplicate, the first free sees 2 and drops its share; the second sees 1 and may keep the
    // buffer.
    auto buf = std::move(get(h).buf);
    msgs.erase(h);
    if (buf.use_count() == 1 && spare.size() < kSpareMax)
        spare.push_back(std::move(buf));
}

// Checks neither limit, so duplicating works even while allocations fail.
nsiMsgHandle_t nsiPort_MsgDup(nsiMsgHandle_t h)
{
    std::lock_guard<std::mutex> g(msgLock);
    Msg d = get(h);
    uint32_t nh = nextHandle++;
    msgs[nh] = d;
    return nh;
}

void nsiPort_MsgSend(nsiMsgHandle_t h, uint16_t dest)
{
    Comp c;
    {
        // Only the lookup is locked. The handler runs without compLock, so it may send or register
        // in turn; locks the sender holds stay held throughout.
        std::lock_guard<std::mutex> g(compLock);
        auto it = comps.find(dest);
        if (it != comps.end())
            c = it->second;
    }
    if (!c.handler) {
        std::fprintf(stderr, "message for unknown component %u\n", dest);
        std::abort();
    }
    c.handler(dest, c.context, h);
}

uint8_t* nsiPort_MsgData(nsiMsgHandle_t h)
{
    // The pointer outlives this lock because a buffer is resized only while it is spare, with no
    // handle on it.
    std::lock_guard<std::mutex> g(msgLock);
    Msg& m = get(h);
    return m.buf->data() + m.headRoom;
}

uint32_t nsiPort_MsgLen(nsiMsgHandle_t h)
{
    std::lock_guard<std::mutex> g(msgLock);
    return get(h).len;
}

void nsiPort_MsgSetLen(nsiMsgHandle_t h, uint32_t len)
{
    std::lock_guard<std::mutex> g(msgLock);
    Msg& m = get(h);
    // A block of 120 bytes with 20 of head room accepts up to 100, so a shortened message can grow
    // back to its allocated length.
    if (len > m.buf->size() - m.headRoom) {
        std::fprintf(stderr, "message length %u beyond its block\n", len);
        std::abort();
    }
    m.len = len;
}

uint32_t nsiPort_MsgId(nsiMsgHandle_t h)
{
    std::lock_guard<std::mutex> g(msgLock);
    return get(h).id;
}

void nsiPort_MsgSetId(nsiMsgHandle_t h, uint32_t msgId)
{
    std::lock_guard<std::mutex> g(msgLock);
    get(h).id = msgId;
}

uintptr_t nsiPort_ThreadCreate(const char* name, void (*body)(void*), void* arg, unsigned priority)
{
    auto ft = std::make_shared<FakeThread>();
    FakeThread* raw = ft.get();
    // Held until the std::thread is stored, so stopThreads cannot find an entry that has no thread
    // to join yet.
    std::lock_guard<std::mutex> g(threadLock);
    uintptr_t h = nextThread++;
    threads[h] = ft;
    ft->name = name;
    ft->t = std::thread([raw, body, arg] {
        raw->tid = (long)::syscall(SYS_gettid);
        body(arg);
        std::lock_guard<std::mutex> d(raw->m);
        raw->done = true;
        raw->cv.notify_all();
    });
    return h;
}

// On a time-out the thread stays in the table and can be joined later.
bool nsiPort_ThreadJoin(uintptr_t handle, int timeoutMs)
{
    std::shared_ptr<FakeThread> ft;
    {
        std::lock_guard<std::mutex> g(threadLock);
        auto it = threads.find(handle);
        if (it == threads.end())
            return true; // joined by stopThreads already
        ft = it->second;
    }
    {
        std::unique_lock<std::mutex> g(ft->m);
        if (!ft->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return ft->done; }))
            return false;
    }
    std::lock_guard<std::mutex> g(threadLock);
    // Erase succeeds for one caller only, so a race with stopThreads or another joiner cannot join
    // twice. The join is short, as the body has already returned.
    if (threads.erase(handle))
        ft->t.join();
    return true;
}

void nsiPort_WaitStart()
{
    std::unique_lock<std::mutex> g(gateLock);
    while (!gateOpen && !stopping)
        gateCv.wait_for(g, std::chrono::milliseconds(50));
}

bool nsiPort_Stopping() { return stopping; }
void nsiPort_WdRegister(const char* name, int wdClass, int* index, intptr_t* key)
{
    {
        std::lock_guard<std::mutex> g(wdLock);
        wdClasses[name] = wdClass;
    }
    *index = 0;
    *key = 0;
}
void nsiPort_WdKick(int, intptr_t) {}
int nsiPort_WdPeriodMs() { return 7000; }

// The fake's logs are their line prefixes. A log call without a registered log fails at once:
// the kernel's port has no module to write to.
struct nsiLog_t {
    const char* prefix;
};
namespace {
nsiLog_t fakeLogs[] = {{"NSI "}, {"PLT "}};
// Called ahead of the capture test by the log functions, so an unregistered log aborts even with
// capture off.
const char* prefixOf(nsiLog_t* log)
{
    if (!log) {
        std::fprintf(stderr, "log call before its log was registered\n");
        std::abort();
    }
    return log->prefix;
}
} // namespace

nsiLog_t* nsiPort_LogRegister(int log) { return &fakeLogs[log == NSI_LOG_PLT ? 1 : 0]; }
bool nsiPort_LogEnabled(nsiLog_t* log, int) { return prefixOf(log) && capture; }

void nsiPort_Log(nsiLog_t* log, int level, const char* format, ...)
{
    const char* prefix = prefixOf(log);
    if (!capture)
        return;
    char b[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(b, sizeof b, format, ap);
    va_end(ap);
    addLine(std::string(prefix) + b);
}

void nsiPort_HexDump(nsiLog_t* log, int level, const char* name, const void* data, int length)
{
    const char* prefix = prefixOf(log);
    if (!capture)
        return;
    std::string s = std::string(prefix) + name + ":";
    const auto* p = static_cast<const uint8_t*>(data);
    // Holds a space, two digits and the NUL: bytes 0A FF under the name "key" give "NSI key: 0A
    // FF" on the NSI log.
    char b[4];
    for (int i = 0; i < length; i++) {
        std::snprintf(b, sizeof b, " %02X", p[i]);
        s += b;
    }
    addLine(s);
}

void nsiPort_Fatal(const char* file, int line, int code, const char* text)
{
    std::fprintf(stderr, "fatal %s:%d code %d: %s\n", file, line, code, text);
    std::abort();
}

