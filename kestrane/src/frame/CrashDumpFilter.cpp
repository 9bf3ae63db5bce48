#include "kestrane/src/frame/CrashDumpFilter.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "platform/crashdump/CoreDumpWriter.h"
#include "platform/crashdump/ProcFolder.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kTextMax = 1024;
// A core dump beside the report is cut off here: enough for the stacks, not a full disk.
constexpr rlim_t kCoreMax = rlim_t(256) << 20;

// Prepared at installation, read by the handler only.
char gFolder[kTextMax];
char gName[128];
char gCaption[256];
std::atomic<int> gCounter{0};
alignas(16) char gAltStack[64 * 1024];

// Appends text to a buffer of kTextMax bytes, always leaving it terminated.
void Append(char* buffer, const char* text) {
    std::size_t used = std::strlen(buffer);
    while (*text && used + 1 < kTextMax) buffer[used++] = *text++;
    buffer[used] = '\0';
}

void AppendNumber(char* buffer, std::uint64_t value, int base) {
    char digits[24];
    int n = 0;
    do {
        const int d = static_cast<int>(value % static_cast<std::uint64_t>(base));
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= static_cast<std::uint64_t>(base);
    } while (value != 0 && n < 23);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Append(buffer, text);
}

void WriteAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// The thread that writes the files; 0 while none does.
std::atomic<long> gWriter{0};

void AppendError(char* buffer, int error) {
    Append(buffer, " (error ");
    AppendNumber(buffer, static_cast<std::uint64_t>(error), 10);
    Append(buffer, ")");
}

// The report: what the signal was, the stack as symbols, the threads and the open files.
void WriteReport(const char* path, int signal, const siginfo_t* info) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char head[kTextMax] = "signal ";
    AppendNumber(head, static_cast<std::uint64_t>(signal), 10);
    Append(head, " code ");
    AppendNumber(head, static_cast<std::uint64_t>(static_cast<std::uint32_t>(info ? info->si_code : 0)), 10);
    Append(head, " address 0x");
    AppendNumber(head, reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), 16);
    Append(head, " process ");
    AppendNumber(head, static_cast<std::uint64_t>(::getpid()), 10);
    Append(head, " thread ");
    AppendNumber(head, static_cast<std::uint64_t>(::syscall(SYS_gettid)), 10);
    Append(head, "\ncore: the .dmp file beside this one is the process's core (its threads' registers and stacks,\n"
                 "the memory they point to; gdb PROGRAM DUMP); the system writes a whole core into this folder\n"
                 "when its core pattern names a file (/proc/sys/kernel/core_pattern)\nstack:\n");
    WriteAll(fd, head);
    // The unwinder was loaded at installation, so this allocates nothing.
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    WriteAll(fd, "threads:\n");
    ProcFolder::ForEachNumber("/proc/self/task", [fd](std::uint64_t tid) {
        char line[kTextMax] = "";
        char comm[kTextMax] = "/proc/self/task/";
        AppendNumber(comm, tid, 10);
        Append(comm, "/comm");
        AppendNumber(line, tid, 10);
        Append(line, " ");
        char name[64] = {};
        const int in = ::open(comm, O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            const ssize_t n = ::read(in, name, sizeof name - 1);
            name[n > 0 ? n : 0] = '\0';
            ::close(in);
        }
        Append(line, name[0] ? name : "?\n");
        WriteAll(fd, line);
    });
    WriteAll(fd, "files:\n");
    ProcFolder::ForEachNumber("/proc/self/fd", [fd](std::uint64_t number) {
        char link[kTextMax] = "/proc/self/fd/";
        AppendNumber(link, number, 10);
        char target[kTextMax] = {};
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        char line[kTextMax] = "";
        AppendNumber(line, number, 10);
        Append(line, " ");
        Append(line, n > 0 ? target : "?");
        Append(line, "\n");
        WriteAll(fd, line);
    });
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    // One thread writes. A fault of another thread waits for the process to end; a fault of the
    // writer's own while writing ends it at once.
    const long self = ::syscall(SYS_gettid);
    long idle = 0;
    if (!gWriter.compare_exchange_strong(idle, self)) {
        if (idle != self)
            for (;;) ::pause();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    const int number = gCounter.fetch_add(1) + 1;
    char path[kTextMax] = "";
    Append(path, gFolder);
    Append(path, "/");
    Append(path, gName);
    AppendNumber(path, static_cast<std::uint64_t>(number), 10);
    const std::size_t stem = std::strlen(path);
    Append(path, ".dmp");

    char message[kTextMax] = "";
    Append(message, gCaption[0] ? gCaption : gName);
    Append(message, ": An unhandled exception occurred in the application.  ");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        Append(message, "Failed to create dump file '");
        Append(message, gFolder);
        Append(message, "'");
        AppendError(message, error);
        Append(message, "\n");
    } else {
        const bool written = CoreDumpWriter::Write(fd, signal, info, context);
        const int error = errno;
        ::close(fd);
        Append(message, written ? "A diagnostic dump file was saved to '" : "Failed to save dump file to '");
        Append(message, gFolder);
        Append(message, "'");
        if (!written) AppendError(message, error);
        Append(message, written ? ".\n" : "\n");
        path[stem] = '\0';
        Append(path, ".txt");
        WriteReport(path, signal, info);
    }
    WriteAll(STDERR_FILENO, message);
    // The kernel writes a core named by a plain core pattern into the working folder: the report's.
    if (::chdir(gFolder) != 0) {
        // The core then goes where the process was working, if anywhere.
    }
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(signal);
}

void CopyText(char* target, std::size_t size, const std::string& text) {
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

std::string DefaultFolder() {
    const std::string logs = common::TextCodec::toUtf8(getAppFolder(1));
    struct stat st {};
    if (!logs.empty() && ::stat(logs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return logs;
    const char* temp = std::getenv("TMPDIR");
    return temp && *temp ? temp : "/tmp";
}

} // namespace

void CrashDumpFilter::Install(const std::string& name, const std::string& folder) {
    CopyText(gName, sizeof gName, name.empty() ? "Application" : name);
    std::string where = folder.empty() ? DefaultFolder() : folder;
    while (where.size() > 1 && where.back() == '/') where.pop_back();
    CopyText(gFolder, sizeof gFolder, where);
    CoreDumpWriter::Prepare();
    // Loads the unwinder now, outside any handler.
    void* frames[2];
    ::backtrace(frames, 2);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);

    // The process may leave a core dump, as far as its hard limit allows and at most kCoreMax.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    rlimit core {};
    if (::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur < kCoreMax) {
        core.rlim_cur = core.rlim_max == RLIM_INFINITY || core.rlim_max > kCoreMax ? kCoreMax : core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
    }
}

void CrashDumpFilter::SetCaption(const std::string& caption) { CopyText(gCaption, sizeof gCaption, caption); }

std::string CrashDumpFilter::Folder() { return gFolder; }
