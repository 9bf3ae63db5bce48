/*
 * Writes a crash file as a run of records, each an 8-byte header of type and body length followed
 * by the body, numbers high byte first. Modules fill the variable, thread and hook tables while
 * the program runs; crashRunHooks then runs the hooks and ends in crashWriteLog, which flushes the
 * log and calls crashOpen. crashOpen decides once, from the version and count in the version file,
 * whether a crash file is made, and writes the variables and stacks before the log tail. The
 * descriptor fdCrash carries that decision on: while it is -1 the later steps write nothing.
 */
#include "sensor/src/kernel/de_crash.h"

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_crit.h"
#include "sensor/src/kernel/ki_kernel.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Holds the address, not a copy: writeVar reads the memory at dump time, so a registered variable
// must stay in place until crashReset empties the table.
struct crashVar_t {
    const void* address;
    uint32_t size;
    char name[32];
};

struct crashThread_t {
    uintptr_t stackLow; // 0 when the stack top was not known
    uint32_t stackSize;
    uint32_t length;
    uintptr_t handle;
    uint32_t processId;
    char name[32];
};

} // namespace

// tableLock guards the variable and thread tables and hookLock the hook table. decided stays 0
// until the first crashOpen, and fdCrash is -1 while no crash file is open.
struct crashState {
    std::mutex tableLock;
    crashVar_t vars[CRASH_MAX_VARS];
    int numVars = 0;
    crashThread_t threadsTab[CRASH_MAX_THREADS];
    int numThreads = 0;
    std::mutex hookLock;
    crashHook_t hooks[CRASH_MAX_HOOKS];
    int numHooks = 0;
    std::string folder;
    std::string verPath, filePath, dumpPath;
    int decided = 0;
    int fdCrash = -1;
    // Context capture of another thread: its signal handler stores the pointers and never returns.
    sem_t captureSem;
    volatile uintptr_t capturedSp = 0, capturedIp = 0;
    bool captureReady = false;
};

crashState* crashStateNew() { return new crashState; }

void crashStateFree(crashState* state)
{
    if (state->fdCrash >= 0)
        ::close(state->fdCrash);
    if (state->captureReady)
        sem_destroy(&state->captureSem);
    delete state;
}

namespace {

crashState& X() { return *kiParts().crash; }

std::mutex& lockRef() { return X().tableLock; }

// A filled verPath means that the three paths are built. The names are appended as they are, so a
// folder must end in its own separator: "dump/" gives "dump/crashVer", "dump" would give
// "dumpcrashVer".
void buildPaths()
{
    if (!X().verPath.empty())
        return;
    X().verPath = X().folder + "crashVer";
    X().filePath = X().folder + "crashFile";
    X().dumpPath = X().folder + "tarnwick2.dmp";
}

// High byte first on every host: 0x01020304 is stored as 01 02 03 04.
void put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

uint32_t get32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Goes on after a partial write and after an interrupting signal. A write that takes 0 bytes
// counts as failed, which keeps the loop from spinning; n = 0 succeeds without a write.
bool writeAll(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool writeHeader(int fd, uint32_t type, uint32_t len)
{
    uint8_t h[8];
    put32(h, type);     // record type
    put32(h + 4, len);  // body length
    return writeAll(fd, h, 8);
}

// The body is 12 fixed bytes, the raw bytes of a variable larger than 4, then the name without a
// terminator. A 2-byte variable "abc" has length 12 + 3 = 15; a 10-byte one has 12 + 3 + 10 = 25.
// A reader gets the name length by subtraction, so the header must match what follows.
bool writeVar(int fd, const crashVar_t& v)
{
    uint32_t nameLen = (uint32_t)std::strlen(v.name);
    uint32_t extra = v.size > 4 ? v.size : 0;
    if (!writeHeader(fd, 1, 12 + nameLen + extra))
        return false;
    uint32_t value = 0;
    if (v.size == 1)
        value = *static_cast<const uint8_t*>(v.address);
    else if (v.size == 2)
        value = *static_cast<const uint16_t*>(v.address);
    else if (v.size == 4)
        value = *static_cast<const uint32_t*>(v.address);
    uint8_t b[12];
    put32(b, (uint32_t)reinterpret_cast<uintptr_t>(v.address)); // address (low 32 bits)
    put32(b + 4, v.size);                                          // size in bytes
    put32(b + 8, value);                                           // value of a 1, 2 or 4 byte variable
    return writeAll(fd, b, 12) && (!extra || writeAll(fd, v.address, extra)) && writeAll(fd, v.name, nameLen);
}

// Runs on the thread being captured. Because it never returns, the stack below the saved stack
// pointer's frames stays unchanged while writeStackWords reads it; locks the thread holds also
// stay held.
void captureHandler(int, siginfo_t*, void* uc)
{
    auto* ctx = static_cast<ucontext_t*>(uc);
#if defined(__x86_64__)
    X().capturedSp = (uintptr_t)ctx->uc_mcontext.gregs[REG_RSP];
    X().capturedIp = (uintptr_t)ctx->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    X().capturedSp = (uintptr_t)ctx->uc_mcontext.sp;
    X().capturedIp = (uintptr_t)ctx->uc_mcontext.pc;
#else
    X().capturedSp = reinterpret_cast<uintptr_t>(&ctx);
    X().capturedIp = 0;
#endif
    // Posted after both stores, so the waiting thread reads finished values. sem_post is among the
    // calls allowed in a signal handler.
    sem_post(&X().captureSem);
    // The thread stays stopped for the rest of the process.
    sigset_t none;
    sigemptyset(&none);
    // sigsuspend returns after a handled signal, so the loop puts the thread back to sleep.
    for (;;)
        sigsuspend(&none);
}

// Signals the thread and waits up to a second for its handler to post. False means that it could
// not be signalled or did not answer, and writeThread then leaves that thread out.
bool captureThread(uintptr_t handle, uintptr_t* sp, uintptr_t* ip)
{
    if (!X().captureReady) {
        sem_init(&X().captureSem, 0, 0);
        struct sigaction sa {};
        sa.sa_sigaction = captureHandler;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGRTMIN + 3, &sa, nullptr);
        X().captureReady = true;
    }
    if (pthread_kill(static_cast<pthread_t>(handle), SIGRTMIN + 3) != 0)
        return false;
    // sem_timedwait takes an absolute CLOCK_REALTIME time, so the retries after EINTR share one
    // deadline.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += 1;
    while (sem_timedwait(&X().captureSem, &ts) != 0)
        if (errno != EINTR)
            return false;
    *sp = X().capturedSp;
    *ip = X().capturedIp;
    return true;
}

// Writes from the top of the stack down to sp. With top 0x2000 and sp 0x1FF8 the words at 0x1FFC
// and 0x1FF8 go out, 8 bytes in all. Address checking is off because the walk crosses the frames
// of other functions.
__attribute__((no_sanitize("address"))) bool writeStackWords(int fd, uintptr_t top, uintptr_t sp)
{
    uint8_t buf[4096];
    size_t fill = 0;
    for (uintptr_t a = top - 4; a >= sp && a < top; a -= 4) {
        uint32_t w = *reinterpret_cast<const volatile uint32_t*>(a);
        put32(buf + fill, w);
        fill += 4;
        if (fill == sizeof buf) {
            if (!writeAll(fd, buf, fill))
                return false;
            fill = 0;
        }
        // Stops before the unsigned address would wrap below zero.
        if (a < 4)
            break;
    }
    return writeAll(fd, buf, fill);
}

// Returns false just for a failed write. A thread that cannot be captured, or whose stack pointer
// lies above its registered top, is passed over with true so that the threads after it are still
// written.
__attribute__((noinline)) bool writeThread(int fd, const crashThread_t& t)
{
    uintptr_t sp, ip;
    // The calling thread cannot use captureThread: its own handler would never return. The address
    // of a local stands in for the stack pointer.
    if (t.handle == kiSelfThread()) {
        volatile int here = 0;
        sp = reinterpret_cast<uintptr_t>(&here);
        ip = reinterpret_cast<uintptr_t>(&writeThread);
    } else if (!captureThread(t.handle, &sp, &ip)) {
        return true; // skipped
    }
    uintptr_t top = t.stackLow + CRASH_STACK_AREA;
    if (sp > top)
        return true;
    if (sp < t.stackLow)
        sp = t.stackLow; // only the top megabyte is kept
    // Rounds down to a whole word, so 0x7F03 becomes 0x7F00 and the lowest word is included.
    sp &= ~(uintptr_t)3;
    uint32_t used = (uint32_t)(top - sp);
    uint32_t nameLen = (uint32_t)std::strlen(t.name);
    if (!writeHeader(fd, 2, 24 + nameLen + used))
        return false;
    uint8_t b[24];
    put32(b, (uint32_t)t.stackLow);     // lowest address of the stack area (low 32 bits)
    put32(b + 4, CRASH_STACK_AREA);     // size of the stack area
    put32(b + 8, 0);                    // reserved
    put32(b + 12, (uint32_t)sp);        // stack pointer (low 32 bits)
    put32(b + 16, (uint32_t)ip);        // instruction pointer (low 32 bits)
    put32(b + 20, used);                // bytes from the stack pointer to the top
    return writeAll(fd, b, 24) && writeAll(fd, t.name, nameLen) && writeStackWords(fd, top, sp);
}

// The result of close counts too, since a write error may first show up there.
bool writeVer(uint32_t count)
{
    int fd = ::open(X().verPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    uint8_t b[8];
    put32(b, MAIN_SW_VERSION); // software version
    put32(b + 4, count);     // crash files written for it
    bool ok = writeAll(fd, b, 8);
    return ::close(fd) == 0 && ok;
}

// With no version file, or one for another version, the count starts at 1. For the same version a
// count of 24 becomes 25 and a crash file is written; at 25 nothing is. The count is stored before
// the crash file is opened, so a failed attempt uses one up.
void crashOpen(uint32_t logBytes)
{
    if (!X().decided) {
        X().decided = 1;
        buildPaths();
        bool write = false;
        uint8_t b[8];
        int fd = ::open(X().verPath.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? ::read(fd, b, 8) : -1;
        if (fd >= 0)
            ::close(fd);
        if (fd < 0) {
            write = writeVer(1);
        } else if (n != 8) {
            // Unreadable or cut short: the count it held is unknown, so no crash file (the count's
            // limit still holds); the file is left as it is.
            write = false;
        } else if (get32(b) == MAIN_SW_VERSION) {
            uint32_t count = get32(b + 4);
            if (count < CRASH_MAX_FILES)
                write = writeVer(count + 1);
        } else {
            write = writeVer(1);
        }
        if (write) {
            X().fdCrash = ::open(X().filePath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
            bool ok = X().fdCrash >= 0;
            std::lock_guard<std::mutex> g(lockRef());
            for (int i = 0; ok && i < X().numVars; i++)
                ok = writeVar(X().fdCrash, X().vars[i]);
            for (int i = 0; ok && i < X().numThreads; i++)
                if (X().threadsTab[i].stackLow)
                    ok = writeThread(X().fdCrash, X().threadsTab[i]);
            // One failed write gives up the whole file; crashWriteLog sees -1 and stops.
            if (!ok && X().fdCrash >= 0) {
                ::close(X().fdCrash);
                X().fdCrash = -1;
            }
        }
    }
    // The header promises logBytes before the log text is copied, so the caller must have settled
    // the sizes by now.
    if (X().fdCrash >= 0 && logBytes && !writeHeader(X().fdCrash, 3, logBytes)) {
        ::close(X().fdCrash);
        X().fdCrash = -1;
    }
}

// Copies `count` bytes from the end part of a log file starting at `offset`.
void copyPart(int digit, uint32_t offset, uint32_t count)
{
    char path[1024];
    deLog2FilePath(digit, path, sizeof path);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[8192];
    while (count && X().fdCrash >= 0) {
        uint32_t want = count < sizeof buf ? count : (uint32_t)sizeof buf;
        ssize_t n = ::pread(fd, buf, want, offset);
        if (n <= 0)
            break;
        // The loop condition and the caller both test fdCrash, so a failed write here also ends
        // the copying of the second log part.
        if (!writeAll(X().fdCrash, buf, (size_t)n)) {
            ::close(X().fdCrash);
            X().fdCrash = -1;
        }
        offset += (uint32_t)n;
        count -= (uint32_t)n;
        if ((uint32_t)n < want)
            break;
    }
    ::close(fd);
}

} // namespace

// Clearing the paths makes buildPaths run again. Pointers handed out by crashVerPath and its
// siblings point into these strings and must not be kept across this call.
void crashSetFolder(const char* f)
{
    X().folder = f ? f : "";
    X().verPath.clear();
    X().filePath.clear();
    X().dumpPath.clear();
}

const char* crashVerPath()
{
    buildPaths();
    return X().verPath.c_str();
}

const char* crashFilePath()
{
    buildPaths();
    return X().filePath.c_str();
}

const char* crashDumpPath()
{
    buildPaths();
    return X().dumpPath.c_str();
}

// Returns -2 when the table is full. Size 3 is refused because writeVar puts 1, 2 or 4 bytes in
// the value field and copies raw bytes just above 4, so three bytes would appear nowhere. Names
// are cut to 31 characters.
int crashVarRegister(const void* address, uint32_t size, const char* name)
{
    if (size == 0 || size == 3)
        return -1;
    std::lock_guard<std::mutex> g(lockRef());
    if (X().numVars >= CRASH_MAX_VARS)
        return -2;
    crashVar_t& v = X().vars[X().numVars++];
    v.address = address;
    v.size = size;
    std::snprintf(v.name, sizeof v.name, "%s", name ? name : "");
    return 0;
}

int crashThreadRegister(uintptr_t handle, uint32_t length, uint32_t processId, uintptr_t stackTop, const char* name)
{
    std::lock_guard<std::mutex> g(lockRef());
    if (X().numThreads >= CRASH_MAX_THREADS)
        return -1;
    crashThread_t& t = X().threadsTab[X().numThreads++];
    // A stack top of 0x500000 gives 0x400000; writeThread adds the same area back to find the top.
    // An unknown top is kept as 0, and crashOpen skips that thread.
    t.stackLow = stackTop ? stackTop - CRASH_STACK_AREA : 0;
    t.stackSize = CRASH_STACK_AREA;
    length = (length + 3) & ~3u;
    t.length = length > CRASH_STACK_AREA ? CRASH_STACK_AREA : length;
    t.handle = handle;
    t.processId = processId;
    std::snprintf(t.name, sizeof t.name, "%s", name ? name : "");
    return 0;
}

namespace {

// Both members must match, so one routine can be added for several objects.
bool sameStep(const crashHook_t& a, const crashHook_t& b) { return a.routine == b.routine && a.self == b.self; }

} // namespace

void crashHookRegister(crashHook_t step)
{
    {
        std::lock_guard<std::mutex> g(X().hookLock);
        for (int i = 0; i < X().numHooks; i++)
            if (sameStep(X().hooks[i], step))
                return;
        if (X().numHooks < CRASH_MAX_HOOKS) {
            X().hooks[X().numHooks++] = step;
            return;
        }
    }
    // Reached with hookLock released: crashRunHooks takes it as well, and a std::mutex cannot be
    // locked twice by one thread.
    peFatalError(__FILE__, __LINE__, 0, "too many dump steps");
}

// remove_if keeps the order of the remaining steps, on which the order of the dump depends. A step
// that is not in the table changes nothing.
void crashHookRemove(crashHook_t step)
{
    std::lock_guard<std::mutex> g(X().hookLock);
    crashHook_t* const end = std::remove_if(X().hooks, X().hooks + X().numHooks,
                                            [&](const crashHook_t& h) { return sameStep(h, step); });
    X().numHooks = static_cast<int>(end - X().hooks);
}

void crashRunHooks()
{
    // The steps run from a copy with the lock released, so a step may add or remove hooks itself;
    // such changes do not affect this run.
    crashHook_t steps[CRASH_MAX_HOOKS];
    int n = 0;
    {
        std::lock_guard<std::mutex> g(X().hookLock);
        n = X().numHooks;
        std::copy(X().hooks, X().hooks + n, steps);
    }
    while (n > 0) {
        const crashHook_t& h = steps[--n];
        h.routine(h.self);
    }
    crashWriteLog();
}

// Takes up to CRASH_LOG_MAX bytes, first from the current log file and the rest from the one
// before. With 10000 bytes in the current file and 500000 in the previous, it takes 10000 and
// 22768, the latter from offset 477232.
void crashWriteLog()
{
    deLog2Flush(PE_COMP_ID_NONE);
    int counter = deLog2FileCounter();
    // The counter has already moved past the open file: after three files it is 3, and (3 - 1) & 1
    // gives digit 0.
    int cur = (counter - 1) & 1;
    // A file longer than the tail loses its beginning, header included, so the header is written
    // once more near the end.
    if (counter > 0 && deLog2FileBytes(cur) > CRASH_LOG_MAX) {
        deLog2WriteHeader(1);
        deLog2Flush(PE_COMP_ID_NONE);
    }
    // Closing writes out the buffered text, so the byte counts read next match the files.
    deLog2CloseFile();
    uint32_t curBytes = counter > 0 ? deLog2FileBytes(cur) : 0;
    uint32_t prevBytes = counter > 1 ? deLog2FileBytes(cur ^ 1) : 0;
    uint32_t curTake = curBytes < CRASH_LOG_MAX ? curBytes : CRASH_LOG_MAX;
    uint32_t prevTake = CRASH_LOG_MAX - curTake;
    if (prevTake > prevBytes)
        prevTake = prevBytes;
    // The 5 is the length of the marker line written ahead of the log text.
    crashOpen(curTake + prevTake + 5);
    if (X().fdCrash < 0)
        return;
    if (writeAll(X().fdCrash, "\n@@@\n", 5)) {
        // The older part goes first so that the log reads in time order.
        if (prevTake)
            copyPart(cur ^ 1, prevBytes - prevTake, prevTake);
        if (curTake && X().fdCrash >= 0)
            copyPart(cur, curBytes - curTake, curTake);
    }
    if (X().fdCrash >= 0)
        ::close(X().fdCrash);
    // decided stays 1, so a second call finds no open file and writes nothing until crashReset.
    X().fdCrash = -1;
}

// The name returned points into the thread table. A thread that was not registered gets zeros and
// "none".
void crashFindThread(uintptr_t* threadOut, uint32_t* processIdOut, const char** nameOut)
{
    // Every thread shares the process id: the calling thread is the one with its own handle.
    uint32_t pid = (uint32_t)getpid();
    const uintptr_t self = static_cast<uintptr_t>(pthread_self());
    std::lock_guard<std::mutex> g(lockRef());
    for (int i = 0; i < X().numThreads; i++)
        if (X().threadsTab[i].processId == pid && X().threadsTab[i].handle == self) {
            *threadOut = X().threadsTab[i].handle;
            *processIdOut = pid;
            *nameOut = X().threadsTab[i].name;
            return;
        }
    *threadOut = 0;
    *processIdOut = 0;
    *nameOut = "none";
}

// Takes tableLock before hookLock; code that needs both must keep this order. The folder and the
// installed capture handler stay, while clearing decided makes the next crashOpen read the version
// file again.
void crashReset()
{
    std::lock_guard<std::mutex> g(lockRef());
    X().numVars = 0;
    X().numThreads = 0;
    {
        std::lock_guard<std::mutex> hg(X().hookLock);
        X().numHooks = 0;
    }
    X().decided = 0;
    if (X().fdCrash >= 0)
        ::close(X().fdCrash);
    X().fdCrash = -1;
}
