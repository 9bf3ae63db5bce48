#include "sensor/src/kernel/pe_fatal.h"

#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_handle.h"
#include "platform/crashdump/CoreDumpWriter.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct peFatalState {
    std::atomic<peFatalHandler_t> fatalHandler{nullptr};
    // Read on any thread, signal handlers included: no lock.
    // Installed once at start-up, before any thread that could fail runs.
    peFatalEnv_t fatalEnv{};
    std::atomic<bool> fatalEnvSet{false};
    // The thread on the fatal path: the first to fail ends the process, a later one only waits.
    std::atomic<long> fatalThread{0};
    // The fault signal under way, for the dump: only the thread that took it reads it back.
    std::atomic<long> signalThread{0};
    int signalNumber = 0;
    const siginfo_t* signalInfo = nullptr;
    const void* signalContext = nullptr;
};

peFatalState* peFatalStateNew() { return new peFatalState; }
void peFatalStateFree(peFatalState* state) { delete state; }

namespace {

// Long enough for the crash files and the dump of a loaded machine.
constexpr int kFatalEndMs = 60000;

// The fatal path's state where a kernel runs; read through the kernel's plain pointer, so signal
// handlers may call here.
peFatalState* fatalState()
{
    kiParts_t* k = kiKernel();
    return k ? k->fatal : nullptr;
}

void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// Bounded: a fatal path that hangs (or fails again itself) still ends the process.
[[noreturn]] void awaitFatalEnd(const peFatalState& f, long self)
{
    if (f.fatalThread.load() == self) {
        say("fatal error on the fatal path\n");
        _exit(3);
    }
    for (int ms = 0; ms < kFatalEndMs; ms += 10) {
        const timespec tenMs{0, 10 * 1000 * 1000};
        ::nanosleep(&tenMs, nullptr);
    }
    say("the fatal path did not end the process\n");
    _exit(3);
}

// The process's core beside the crash files; the fault signal's registers when this thread took
// one, else its registers here.
void writeDump()
{
    const int fd = ::open(crashDumpPath(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "no dump written to %s (error %d)\n", crashDumpPath(), errno);
        return;
    }
    int sig = SIGABRT;
    const siginfo_t* info = nullptr;
    const void* context = nullptr;
    ucontext_t here{};
    const peFatalState& f = *fatalState();
    if (f.signalThread.load() == ::syscall(SYS_gettid)) {
        sig = f.signalNumber;
        info = f.signalInfo;
        context = f.signalContext;
    } else if (::getcontext(&here) == 0) {
        context = &here;
    }
    const bool whole = CoreDumpWriter::Write(fd, sig, info, context);
    const int error = errno;
    if (::close(fd) != 0 || !whole)
        std::fprintf(stderr, "dump %s cut short (error %d)\n", crashDumpPath(), whole ? errno : error);
}

uint64_t tickMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

void peFatalSetEnv(const peFatalEnv_t& e)
{
    peFatalState& f = *kiParts().fatal;
    f.fatalEnvSet = false;
    f.fatalEnv = e;
    f.fatalEnvSet = true;
}

void peFatalSetSignal(int sig, const siginfo_t* info, const void* context)
{
    peFatalState* f = fatalState();
    if (!f)
        return;
    long none = 0;
    const long self = ::syscall(SYS_gettid);
    // The first fault wins: a second thread's fault during the dump is not the cause.
    if (!f->signalThread.compare_exchange_strong(none, self))
        return;
    f->signalNumber = sig;
    f->signalInfo = info;
    f->signalContext = context;
}

void peFatalSetHandler(peFatalHandler_t handler) { kiParts().fatal->fatalHandler = handler; }

const char* mainTimeStamp()
{
    static char stamp[64];
    time_t now = time(nullptr);
    if (now < 946728000) {
        stamp[0] = 0;
        return stamp;
    }
    tm lt{};
    localtime_r(&now, &lt);
    size_t n = strftime(stamp, sizeof stamp, " %H:%M:%S %d %b", &lt);
    std::snprintf(stamp + n, sizeof stamp - n, " (%08x)", (unsigned)tickMs());
    return stamp;
}

[[noreturn]] void peFatalError(const char* file, int line, int code, const char* text)
{
    if (!file)
        file = "unknown";
    if (!text)
        text = "PE_IASSERT";
    peFatalState* f = fatalState();
    if (peFatalHandler_t h = f ? f->fatalHandler.load() : nullptr) {
        h(file, line, code, text);
        std::abort();
    }
    if (!f || !deLog2FirstLog()) {
        std::fprintf(stderr, "\n\nFatalError:(%s:%d:%d)(%s)\n\n", file, line, code, text);
        std::fprintf(stderr, "abnormal fatal error program termination\n");
        _exit(3);
    }
    long none = 0;
    const long self = ::syscall(SYS_gettid);
    if (!f->fatalThread.compare_exchange_strong(none, self))
        awaitFatalEnd(*f, self);
    const peFatalEnv_t e = f->fatalEnvSet.load() ? f->fatalEnv : peFatalEnv_t{};
    const uint32_t hw = e.hwVersion ? e.hwVersion(e.self) : 0;
    const unsigned mem = e.memLoad ? e.memLoad(e.self) : 0;
    deLog2FatalFlush();
    if (const char* reason = e.cannotServe ? e.cannotServe(e.self, code, text) : nullptr) {
        deLog2Printf(peSysLog(), 0, "Exiting - %s%s", reason, mainTimeStamp());
        deLog2Flush(PE_COMP_ID_NONE);
        deLog2CloseFile();
        std::fprintf(stderr, "%s\n", reason);
        _exit(MAIN_EXIT_CANNOT_SERVE);
    }
    deLog2Printf(peSysLog(), 0, "\n\nFatalError:(%s:%d:%d)(%s)%s\n\n", file, line, code, text, mainTimeStamp());
    int card = e.cardState ? e.cardState(e.self) : 0;
    if (card != 0) {
        deLog2Printf(peSysLog(), 0, "Stats: ver=%08x/%08x mem=%u%s", MAIN_SW_VERSION, hw, mem, mainTimeStamp());
        deLog2Puts(peSysLog(), 0,
                   card == -1   ? "\nExiting - zurn card not present"
                   : card == -2 ? "\nExiting - zurn card removed"
                                : "\nExiting - System entered hibernation/standby mode");
        deLog2Flush(PE_COMP_ID_NONE);
        deLog2CloseFile();
        _exit(0);
    }
    uintptr_t th;
    uint32_t pid;
    const char* name;
    crashFindThread(&th, &pid, &name);
    deLog2Printf(peSysLog(), 0, "CurrThread:threadId(0x%x)pid(%d)(%s) %08x/%08x %u", 0, (int)getpid(), name,
                 MAIN_SW_VERSION, hw, mem);
    peSysLog()->enables[0] &= (uint8_t)~DE_LOG_CON;
    peHandlePrintMsgStats();
    kiTaskShowQueues();
    kiMemPrintPools();
    crashRunHooks();
    std::fputs("abnormal fatal error program termination\n", stderr);
    writeDump();
    _exit(3);
}
