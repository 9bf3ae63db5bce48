// The crash report: a fatal signal in a child process leaves its dump, its report and its message.

#include "kestrane/src/frame/CrashDumpFilter.h"
#include "kestrane/src/testing/TempFolder.h"
#include "platform/crashdump/tests/CoreFile.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/procfs.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <atomic>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace coredump;

std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string gOpenedFile;

struct Crash {
    int signal = 0;      // what ended the child
    std::string stderrText;
};

// Runs body in a child with the filter installed; the child's standard error comes back. The
// child may dump a core of at most coreLimit bytes (none by default).
Crash RunCrashing(const std::filesystem::path& folder, void (*body)(), rlim_t coreLimit = 0, pid_t* pid = nullptr) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // No core by default, as installation finds it: the filter lets the process dump up to the hard limit.
        rlimit core{0, coreLimit};
        ::setrlimit(RLIMIT_CORE, &core);
        CrashDumpFilter::Install("Kestrane", folder.string());
        CrashDumpFilter::SetCaption("Kestrane Error");
        body();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    if (pid) *pid = child;
    Crash crash;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) crash.stderrText.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    crash.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return crash;
}

TEST(CrashDumpFilterTest, AFatalSignalWritesANumberedReportAndStillEndsTheProcess) {
    TempFolder folder("kestrane-crash");
    const Crash crash = RunCrashing(folder.path(), [] { std::raise(SIGSEGV); });
    EXPECT_EQ(crash.signal, SIGSEGV) << "the signal keeps its default course";
    const std::filesystem::path report = folder.path() / "Kestrane1.txt";
    ASSERT_TRUE(std::filesystem::exists(report));
    const std::string text = Read(report);
    EXPECT_EQ(text.rfind("signal 11 ", 0), 0u) << text;
    EXPECT_NE(text.find("stack:"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(report).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_NE(crash.stderrText.find("Kestrane Error: An unhandled exception occurred in the application."),
              std::string::npos);
    EXPECT_NE(crash.stderrText.find("A diagnostic dump file was saved to '" + folder.path().string() + "'"),
              std::string::npos);

    // The threads and the open files are listed; the file opened just before the crash among them.
    gOpenedFile = (folder.path() / "opened-before-the-crash").string();
    pid_t child = 0;
    RunCrashing(folder.path(), [] {
        [[maybe_unused]] const int fd = ::open(gOpenedFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        std::raise(SIGSEGV);
    }, 0, &child);
    const std::string listed = Read(report);
    const std::size_t threads = listed.find("\nthreads:\n"), files = listed.find("\nfiles:\n");
    ASSERT_LT(threads, files) << listed;
    EXPECT_EQ(listed.find("\n" + std::to_string(child) + " ", threads), threads + 9) << listed;
    EXPECT_NE(listed.find(" " + gOpenedFile + "\n", files), std::string::npos) << listed;

    const Crash abort = RunCrashing(folder.path(), [] { std::abort(); });
    EXPECT_EQ(abort.signal, SIGABRT);
    // A new process counts from 1 again.
    EXPECT_EQ(Read(folder.path() / "Kestrane1.txt").rfind("signal 6 ", 0), 0u);
}

// With a core pattern that names a file, the kernel writes the process's core beside the report.
TEST(CrashDumpFilterTest, TheCoreDumpLandsInTheReportsFolder) {
    std::string pattern;
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    rlimit core {};
    ::getrlimit(RLIMIT_CORE, &core);
    if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/' || core.rlim_max < (1 << 20))
        GTEST_SKIP() << "core pattern '" << pattern << "' or the hard core limit sends no core here";
    TempFolder folder("kestrane-crash");
    // A small hard limit: the start of the core, its ELF header, is what is checked.
    const Crash crash = RunCrashing(folder.path(), [] { std::raise(SIGSEGV); }, 1 << 20);
    EXPECT_EQ(crash.signal, SIGSEGV);
    std::filesystem::path dump;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        if (e.path().filename().string().rfind("core", 0) == 0)  // the kernel's, not ours
            dump = e.path();
    ASSERT_FALSE(dump.empty()) << "no core beside the report";
    std::ifstream in(dump, std::ios::binary);
    unsigned char head[18] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "ELF");
    EXPECT_EQ(head[16], 4) << "an ELF core file";  // e_type ET_CORE
    // The limit caps what the kernel writes; the regions it skips stay holes that a newer kernel
    // still counts in the file's length, so the blocks the file takes are what the limit bounds.
    struct stat written {};
    ASSERT_EQ(::stat(dump.c_str(), &written), 0);
    EXPECT_LE(static_cast<std::uintmax_t>(written.st_blocks) * 512, (1u << 20) + std::uintmax_t(written.st_blksize))
        << "length " << written.st_size;
    EXPECT_NE(Read(folder.path() / "Kestrane1.txt").find("core:"), std::string::npos);
}

TEST(CrashDumpFilterTest, AFolderThatCannotTakeTheReportIsSaid) {
    TempFolder folder("kestrane-crash");
    const Crash crash = RunCrashing(folder.path() / "missing", [] { std::raise(SIGFPE); });
    EXPECT_EQ(crash.signal, SIGFPE);
    EXPECT_NE(crash.stderrText.find("Failed to create dump file"), std::string::npos) << crash.stderrText;
    EXPECT_NE(crash.stderrText.find("(error 2)"), std::string::npos) << crash.stderrText;  // no such folder
}

constexpr std::uint64_t kStackMark = 0x4B53544B4D41524BULL;
constexpr std::uint64_t kHeapMark = 0x48454150484541ULL;
// Below the lowest address the kernel maps for a process.
constexpr std::uintptr_t kBadAddress = 0x4D20;
std::uint64_t* gHeapBlock = nullptr;  // made before the child forks: the test knows where it is

__attribute__((noinline)) void CrashWithMarks() {
    // The stack holds a mark and the heap block's address; the store through the bad address faults.
    volatile std::uint64_t marks[3] = {kStackMark, reinterpret_cast<std::uintptr_t>(gHeapBlock), ~kStackMark};
    *reinterpret_cast<volatile std::uint64_t*>(kBadAddress) = marks[0];
}

void CrashInAThread() {
    std::thread t(CrashWithMarks);
    t.join();
}

std::atomic<bool> gWaiting{false};

__attribute__((noinline)) void WaitInAKnownFunction() {
    gWaiting = true;
    for (;;) ::pause();
}

void CrashBesideAWaitingThread() {
    std::thread(WaitInAKnownFunction).detach();
    for (int i = 0; i < 10000 && !gWaiting; ++i) ::usleep(1000);
    CrashWithMarks();
}

TEST(CrashDumpFilterTest, TheDumpIsACoreOfTheThreadsWithTheirStacksAndWhatTheyPointTo) {
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "registers are dumped on x86-64 and AArch64 only";
#endif
    std::vector<std::uint64_t> heap(512, kHeapMark);
    gHeapBlock = heap.data();
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct {
        const char* name;
        void (*body)();
        bool mainThread;
        std::size_t threads;
    } cases[] = {{"main thread", CrashWithMarks, true, 1},
                 {"second thread", CrashInAThread, false, 2},
                 {"beside a waiting thread", CrashBesideAWaitingThread, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("kestrane-crash");
        pid_t child = 0;
        const Crash crash = RunCrashing(folder.path(), c.body, 0, &child);
        EXPECT_EQ(crash.signal, SIGSEGV);
        const Core core = ReadCore(folder.path() / "Kestrane1.dmp");
        ASSERT_EQ(core.bytes.compare(0, SELFMAG, ELFMAG), 0);
        EXPECT_EQ(core.header.e_type, ET_CORE);
#if defined(__x86_64__)
        EXPECT_EQ(core.header.e_machine, EM_X86_64);
#else
        EXPECT_EQ(core.header.e_machine, EM_AARCH64);
#endif
        // The crashing thread first, with its signal; every other thread after it, with its stack.
        const auto threads = core.All<elf_prstatus>(NT_PRSTATUS);
        ASSERT_EQ(threads.size(), c.threads);
        const auto status = core.Note<elf_prstatus>(NT_PRSTATUS);
        EXPECT_EQ(status->pr_cursig, SIGSEGV);
        EXPECT_EQ(status->pr_pid == child, c.mainThread) << "the crashing thread's id";
        for (std::size_t t = 1; t < threads.size(); ++t) {
            EXPECT_EQ(threads[t].pr_cursig, 0);
            EXPECT_NE(threads[t].pr_pid, status->pr_pid);
            EXPECT_TRUE(core.Memory(RegistersOf(threads[t]).sp, 64)) << "thread " << threads[t].pr_pid;
        }
        const auto info = core.Note<siginfo_t>(NT_SIGINFO);
        ASSERT_TRUE(info);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info->si_addr), kBadAddress);
        EXPECT_FALSE(core.Raw(NT_AUXV).empty()) << "a debugger places the program by it";

        // The faulting instruction lies in this program, as the mapped files say.
        const Registers regs = RegistersOf(*status);
        bool inProgram = false;
        for (const auto& [path, range] : FilesOf(core.Raw(NT_FILE)))
            inProgram = inProgram || (path == program && regs.pc >= range.first && regs.pc < range.second);
        EXPECT_TRUE(inProgram) << std::hex << regs.pc;

        // The stack holds the crashing frame's marks, and the block they point to is there too. An
        // optimised leaf function keeps its locals below the stack pointer, in the 128 bytes the x86-64
        // calling convention leaves it there (the dump holds them).
        const std::uint64_t below = 128;
        std::optional<std::string> stack;
        for (std::size_t size = 64 * 1024; size >= 512 && !stack; size /= 2) stack = core.Memory(regs.sp - below, size);
        ASSERT_TRUE(stack) << "no stack at " << std::hex << regs.sp;
        // Each on its own: an optimiser lays a small array's elements out as it likes.
        const std::uint64_t heap = reinterpret_cast<std::uintptr_t>(gHeapBlock);
        EXPECT_NE(stack->find(std::string(reinterpret_cast<const char*>(&kStackMark), 8)), std::string::npos);
        EXPECT_NE(stack->find(std::string(reinterpret_cast<const char*>(&heap), 8)), std::string::npos);
        const auto block = core.Memory(reinterpret_cast<std::uintptr_t>(gHeapBlock), 8);
        ASSERT_TRUE(block) << "the memory the stack points to";
        EXPECT_EQ(*block, std::string(reinterpret_cast<const char*>(&kHeapMark), 8));
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "Kestrane1.txt"));
    }
}

// A thread that ran out of stack is dumped from the alternate stack, with the stack it had.
TEST(CrashDumpFilterTest, AStackOverflowStillLeavesTheDump) {
    TempFolder folder("kestrane-crash");
    const Crash crash = RunCrashing(folder.path(), [] {
        struct Deep {
            static std::uint64_t Down(std::uint64_t n) {
                static volatile bool deeper = true;  // always: hides the endless recursion from the compiler
                volatile char frame[1024];
                frame[0] = static_cast<char>(n);
                return deeper ? Down(n + 1) + frame[0] : 0;
            }
        };
        Deep::Down(0);
    });
    EXPECT_EQ(crash.signal, SIGSEGV);
    const Core core = ReadCore(folder.path() / "Kestrane1.dmp");
    const auto status = core.Note<elf_prstatus>(NT_PRSTATUS);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->pr_cursig, SIGSEGV);
    const Registers regs = RegistersOf(*status);
    // The stack just above the pointer, whole (not only pages a register points into): nothing below was mapped.
    EXPECT_TRUE(core.Memory(regs.sp + 4096, 64 * 1024)) << std::hex << regs.sp;
}

__attribute__((noinline)) void RaiseInTheCLibrary() {
    std::raise(SIGBUS);
    std::printf("not reached\n");  // keeps the call from becoming a jump
}

// A debugger reads the dump beside the program and walks each thread's stack to the function it
// was in, also from inside a shared library (it finds the libraries through the dynamic linker's
// memory in the dump).
// Where a stack frame names the function: gcc's line tables give "CrashWithMarks ()", clang's
// "(anonymous namespace)::CrashWithMarks() ()".
std::size_t FrameNamed(const std::string& text, const std::string& function, std::size_t from = 0) {
    return std::min(text.find(" in " + function + " (", from), text.find("::" + function + "(", from));
}

TEST(CrashDumpFilterTest, ADebuggerNamesTheCrashingFunctionFromTheDump) {
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gdb here";
    std::vector<std::uint64_t> heap(512, kHeapMark);
    gHeapBlock = heap.data();
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct {
        const char* function;
        void (*body)();
        int signal;
        const char* otherThread;  // where the other thread waits, if there is one
    } cases[] = {{"CrashWithMarks", CrashWithMarks, SIGSEGV, nullptr},
                 {"RaiseInTheCLibrary", RaiseInTheCLibrary, SIGBUS, nullptr},
                 {"CrashWithMarks", CrashBesideAWaitingThread, SIGSEGV, "WaitInAKnownFunction"}};
    // One debugger run reads every dump: loading the program's symbols is most of its time.
    TempFolder folder("kestrane-crash");
    std::string command = "gdb -batch -nx -iex 'set debuginfod enabled off' '" + program + "'";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::filesystem::path dir = folder.path() / std::to_string(i);
        std::filesystem::create_directory(dir);
        ASSERT_EQ(RunCrashing(dir, cases[i].body).signal, cases[i].signal) << i;
        command += " -ex 'core-file " + (dir / "Kestrane1.dmp").string() + "' -ex 'echo @@" + std::to_string(i) +
                   "\\n' -ex bt -ex 'thread apply all bt'";
    }
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.function);
        const std::size_t from = out.find("@@" + std::to_string(i) + "\n");
        ASSERT_NE(from, std::string::npos) << out;
        const std::string part = out.substr(from, out.find("@@" + std::to_string(i + 1) + "\n") - from);
        EXPECT_NE(part.find("#0 "), std::string::npos) << part;
        // The current thread's stack ("bt") comes before all threads' stacks.
        const std::size_t all = part.find("\nThread ");
        EXPECT_LT(FrameNamed(part, c.function), all) << part;
        if (c.otherThread) {
            EXPECT_NE(FrameNamed(part, c.otherThread, all), std::string::npos) << part;
        }
    }
}

} // namespace
