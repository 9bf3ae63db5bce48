#include "platform/crashdump/CoreDumpWriter.h"
#include "platform/crashdump/ProcFolder.h"

#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#else
constexpr int kMachine = EM_NONE;  // registers are left out
#endif

constexpr std::size_t kMapsTextMax = 1 << 19;
constexpr int kMapMax = 8192;
constexpr int kRangeMax = 4096;
constexpr std::uint64_t kStackMax = 1 << 20;  // above the stack pointer
constexpr std::uint64_t kBytesMax = 16 << 20;  // all memory in the dump
constexpr std::uint64_t kRedZone = 128;       // below the stack pointer, still the frame's
constexpr std::size_t kNotesMax = 1 << 20;
constexpr int kThreadMax = 256;
constexpr std::uint64_t kOtherStackMax = 256 << 10;  // of each other thread
constexpr std::uint64_t kGuardMax = 64 << 10;        // a stack's guard below it, at most
constexpr int kParkWaitMs = 300;

struct Map {
    std::uint64_t start, end, offset;
    std::uint32_t flags;  // PF_R, PF_W, PF_X
    const char* path;     // into gMapsText; "" for anonymous memory
};

struct Range {
    std::uint64_t start, end;
    std::uint32_t flags;
};

// All state is static: the handler may not allocate.
char gMapsText[kMapsTextMax];
Map gMaps[kMapMax];
int gMapCount = 0;
Range gRanges[kRangeMax];
int gRangeCount = 0;
std::uint64_t gRangeBytes = 0;
alignas(8) unsigned char gNotes[kNotesMax];
std::size_t gNotesUsed = 0;
alignas(8) unsigned char gAuxv[8192];
std::size_t gAuxvSize = 0;
char gZeros[1 << 16];
std::uint64_t gPage = 4096;

std::size_t ReadFile(const char* path, void* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t used = 0;
    while (used < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + used, size - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return used;
}

std::uint64_t ParseHex(const char*& p, const char* end) {
    std::uint64_t v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) break;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    return v;
}

void SkipField(const char*& p, const char* end) {
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
}

// "start-end perms offset dev inode   path" a line; only whole lines count.
void ReadMaps() {
    gMapCount = 0;
    const std::size_t size = ReadFile("/proc/self/maps", gMapsText, kMapsTextMax - 1);
    char* line = gMapsText;
    char* const text = gMapsText + size;
    while (line < text && gMapCount < kMapMax) {
        char* eol = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(text - line)));
        if (!eol) break;
        *eol = '\0';
        const char* p = line;
        Map m{};
        m.start = ParseHex(p, eol);
        if (p < eol && *p == '-') ++p;
        m.end = ParseHex(p, eol);
        if (p + 4 < eol && p[0] == ' ') {
            m.flags = (p[1] == 'r' ? PF_R : 0) | (p[2] == 'w' ? PF_W : 0) | (p[3] == 'x' ? PF_X : 0);
            SkipField(p, eol);  // to the perms
            SkipField(p, eol);  // to the offset
            m.offset = ParseHex(p, eol);
            SkipField(p, eol);  // to the device
            SkipField(p, eol);  // to the inode
            SkipField(p, eol);  // to the path
            m.path = p;
            if (m.end > m.start) gMaps[gMapCount++] = m;
        }
        line = eol + 1;
    }
}

// The first mapping that ends above the address: the one holding it, or the next one up.
const Map* MapFrom(std::uint64_t address) {
    int low = 0, high = gMapCount;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (gMaps[mid].end <= address)
            low = mid + 1;
        else
            high = mid;
    }
    return low < gMapCount ? &gMaps[low] : nullptr;
}

const Map* FindMap(std::uint64_t address) {
    const Map* m = MapFrom(address);
    return m && m->start <= address ? m : nullptr;
}

// Memory worth a page in the dump: readable data, not code (the files hold it) nor the kernel's pages.
bool Dumpable(const Map* m) {
    return m && (m->flags & PF_R) && !(m->flags & PF_X) && std::strncmp(m->path, "[vvar", 5) != 0 &&
           std::strncmp(m->path, "[vsyscall", 9) != 0;
}

// Ranges stay sorted and disjoint: of a new range only the pages no earlier one holds are added.
void AddRange(std::uint64_t start, std::uint64_t end, std::uint32_t flags) {
    int i = 0, high = gRangeCount;
    while (i < high) {
        const int mid = (i + high) / 2;
        if (gRanges[mid].end <= start)
            i = mid + 1;
        else
            high = mid;
    }
    std::uint64_t at = start;
    while (at < end) {
        if (i < gRangeCount && gRanges[i].start <= at) {
            at = gRanges[i].end > at ? gRanges[i].end : at;
            ++i;
            continue;
        }
        const std::uint64_t stop = i < gRangeCount && gRanges[i].start < end ? gRanges[i].start : end;
        if (gRangeCount == kRangeMax || gRangeBytes + (stop - at) > kBytesMax) return;
        std::memmove(&gRanges[i + 1], &gRanges[i], sizeof(Range) * static_cast<std::size_t>(gRangeCount - i));
        gRanges[i] = Range{at, stop, flags};
        ++gRangeCount;
        gRangeBytes += stop - at;
        ++i;
        at = stop;
    }
}

void AddPageOf(std::uint64_t value) {
    const Map* m = FindMap(value);
    if (!Dumpable(m)) return;
    const std::uint64_t page = value & ~(gPage - 1);
    AddRange(page, page + gPage, m->flags);
}

void AddNote(std::uint32_t type, const void* desc, std::size_t size) {
    const std::size_t need = sizeof(Elf64_Nhdr) + 8 + ((size + 3) & ~std::size_t(3));
    if (gNotesUsed + need > kNotesMax) return;
    Elf64_Nhdr header{};
    header.n_namesz = 5;  // "CORE" and its terminator
    header.n_descsz = static_cast<Elf64_Word>(size);
    header.n_type = type;
    unsigned char* p = gNotes + gNotesUsed;
    std::memset(p, 0, need);
    std::memcpy(p, &header, sizeof header);
    std::memcpy(p + sizeof header, "CORE", 5);
    std::memcpy(p + sizeof header + 8, desc, size);
    gNotesUsed += need;
}

// The thread's general registers in the layout the kernel's own cores use.
void FillRegisters(elf_prstatus* status, const ucontext_t* uc, std::uint64_t fsBase) {
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    user_regs_struct r{};
    r.r15 = static_cast<unsigned long long>(g[REG_R15]);
    r.r14 = static_cast<unsigned long long>(g[REG_R14]);
    r.r13 = static_cast<unsigned long long>(g[REG_R13]);
    r.r12 = static_cast<unsigned long long>(g[REG_R12]);
    r.rbp = static_cast<unsigned long long>(g[REG_RBP]);
    r.rbx = static_cast<unsigned long long>(g[REG_RBX]);
    r.r11 = static_cast<unsigned long long>(g[REG_R11]);
    r.r10 = static_cast<unsigned long long>(g[REG_R10]);
    r.r9 = static_cast<unsigned long long>(g[REG_R9]);
    r.r8 = static_cast<unsigned long long>(g[REG_R8]);
    r.rax = static_cast<unsigned long long>(g[REG_RAX]);
    r.rcx = static_cast<unsigned long long>(g[REG_RCX]);
    r.rdx = static_cast<unsigned long long>(g[REG_RDX]);
    r.rsi = static_cast<unsigned long long>(g[REG_RSI]);
    r.rdi = static_cast<unsigned long long>(g[REG_RDI]);
    r.orig_rax = ~0ull;  // not in a system call
    r.rip = static_cast<unsigned long long>(g[REG_RIP]);
    r.cs = static_cast<unsigned long long>(g[REG_CSGSFS]) & 0xFFFF;
    r.eflags = static_cast<unsigned long long>(g[REG_EFL]);
    r.rsp = static_cast<unsigned long long>(g[REG_RSP]);
    r.ss = 0x2B;  // the user data segment
    r.fs_base = fsBase;
    static_assert(sizeof r == sizeof status->pr_reg);
    std::memcpy(&status->pr_reg, &r, sizeof r);
#elif defined(__aarch64__)
    user_regs_struct r{};
    std::memcpy(r.regs, uc->uc_mcontext.regs, sizeof r.regs);
    r.sp = uc->uc_mcontext.sp;
    r.pc = uc->uc_mcontext.pc;
    r.pstate = uc->uc_mcontext.pstate;
    static_assert(sizeof r == sizeof status->pr_reg);
    std::memcpy(&status->pr_reg, &r, sizeof r);
#else
    (void)status;
    (void)uc;
#endif
    (void)fsBase;
}

// The thread's base of thread-local storage, which the signal's context does not hold.
std::uint64_t ThreadBase() {
#if defined(__x86_64__)
    unsigned long base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0) return base;
#endif
    return 0;
}

// Every general register's value, to take the pages they point into.
void AddRegisterPages(const ucontext_t* uc) {
#if defined(__x86_64__)
    for (int i = 0; i < NGREG; ++i) AddPageOf(static_cast<std::uint64_t>(uc->uc_mcontext.gregs[i]));
#elif defined(__aarch64__)
    for (unsigned long long v : uc->uc_mcontext.regs) AddPageOf(v);
#else
    (void)uc;
#endif
}

std::uint64_t StackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return uc->uc_mcontext.sp;
#else
    (void)uc;
    return 0;
#endif
}

// The threads' stacks, each from just below its pointer up; their words are read by ScanStacks.
struct Stack {
    std::uint64_t low, high;
};
Stack gStacks[kThreadMax + 1];
int gStackCount = 0;

void AddStack(std::uint64_t sp, std::uint64_t most) {
    std::uint64_t low = (sp > kRedZone ? sp - kRedZone : 0) & ~(gPage - 1);
    const Map* m = FindMap(low);
    if (!Dumpable(m)) {
        // An overflow leaves the pointer in the guard below the stack, or below the guard when the
        // last frame was larger than it (optimised code moves the pointer by a whole frame at once):
        // then from the stack's bottom, the first memory above the guard.
        m = MapFrom(sp);
        while (m && !Dumpable(m) && m + 1 < gMaps + gMapCount && m->end - sp <= kGuardMax) ++m;
        if (!Dumpable(m) || m->start > sp + kGuardMax + most) return;
        low = m->start > sp ? m->start : sp & ~(gPage - 1);
    }
    const std::uint64_t high = m->end - low > most ? low + most : m->end;
    AddRange(low, high, m->flags);
    if (gStackCount <= kThreadMax) gStacks[gStackCount++] = Stack{low > sp ? low : (sp + 7) & ~std::uint64_t(7), high};
}

// The pages the stacks' words point into. The words are read as they are: a checked build's guard
// bytes around locals would stop a checked read.
__attribute__((no_sanitize_address, noinline)) void ScanStacks() {
    for (int i = 0; i < gStackCount; ++i)
        for (std::uint64_t a = gStacks[i].low; a + 8 <= gStacks[i].high; a += 8)
            AddPageOf(*reinterpret_cast<const volatile std::uint64_t*>(a));
}

// The other threads, each stopped in a handler of the parking signal that keeps its context here
// and waits for the process to end.
struct Parked {
    std::atomic<long> tid;
    std::atomic<int> ready;
    ucontext_t context;
#if defined(__x86_64__)
    _libc_fpstate fp;
#endif
    std::uint64_t base;
};
Parked gParked[kThreadMax];
std::atomic<int> gParkedCount{0};
int gParkSignal = 0;

void OnPark(int, siginfo_t*, void* context) {
    const long self = ::syscall(SYS_gettid);
    const int count = gParkedCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        Parked& p = gParked[i];
        if (p.tid.load(std::memory_order_relaxed) != self) continue;
        const auto* uc = static_cast<const ucontext_t*>(context);
        std::memcpy(&p.context, uc, sizeof p.context);
#if defined(__x86_64__)
        if (uc->uc_mcontext.fpregs) {
            std::memcpy(&p.fp, uc->uc_mcontext.fpregs, sizeof p.fp);
            p.context.uc_mcontext.fpregs = &p.fp;
        }
#endif
        p.base = ThreadBase();
        p.ready.store(1, std::memory_order_release);
        for (;;) ::pause();  // the crashing thread ends the process
    }
    // Not asked for (no crash under way): carry on.
}

// Stops every other thread in the parking handler, waiting a bounded time for them; a thread that
// blocks the signal or does not answer in time is left out.
void ParkOtherThreads() {
    gParkedCount.store(0, std::memory_order_release);
    if (gParkSignal == 0) return;
    const long self = ::syscall(SYS_gettid);
    int count = 0;
    ProcFolder::ForEachNumber("/proc/self/task", [&count, self](std::uint64_t tid) {
        if (tid == 0 || static_cast<long>(tid) == self || count == kThreadMax) return;
        gParked[count].tid.store(static_cast<long>(tid), std::memory_order_relaxed);
        gParked[count].ready.store(0, std::memory_order_relaxed);
        ++count;
    });
    gParkedCount.store(count, std::memory_order_release);
    const pid_t pid = ::getpid();
    for (int i = 0; i < count; ++i)
        if (::syscall(SYS_tgkill, pid, gParked[i].tid.load(std::memory_order_relaxed), gParkSignal) != 0)
            gParked[i].tid.store(0, std::memory_order_relaxed);  // gone meanwhile
    for (int waited = 0; waited < kParkWaitMs; ++waited) {
        bool all = true;
        for (int i = 0; i < count && all; ++i) {
            const bool gone = gParked[i].tid.load(std::memory_order_relaxed) == 0;
            all = gone || gParked[i].ready.load(std::memory_order_acquire);
        }
        if (all) break;
        const timespec step{0, 1000000};
        ::nanosleep(&step, nullptr);
    }
}

bool IsParked(int i) {
    return gParked[i].tid.load(std::memory_order_relaxed) != 0 && gParked[i].ready.load(std::memory_order_acquire);
}

// The pages of [address, address + size) when one dumpable mapping holds them all.
bool AddSpan(const void* address, std::size_t size) {
    const auto a = reinterpret_cast<std::uint64_t>(address);
    const Map* m = FindMap(a);
    if (!Dumpable(m) || size == 0 || a + size > m->end) return false;
    for (std::uint64_t page = a & ~(gPage - 1); page < a + size; page += gPage) AddRange(page, page + gPage, m->flags);
    return true;
}

// What a debugger reads to find the shared libraries: the dynamic linker's list of loaded objects,
// their names and dynamic sections. Each pointer is checked against the mappings before it is read.
__attribute__((no_sanitize_address, noinline)) void AddLoadedObjects() {
    if (!AddSpan(&_r_debug, sizeof _r_debug)) return;
    const link_map* l = _r_debug.r_map;
    for (int n = 0; l && n < 1024 && AddSpan(l, sizeof *l); ++n, l = l->l_next) {
        if (const Map* m = FindMap(reinterpret_cast<std::uint64_t>(l->l_name)); Dumpable(m)) {
            std::size_t length = 0;
            const auto name = reinterpret_cast<std::uint64_t>(l->l_name);
            while (length < 4096 && name + length < m->end && l->l_name[length] != '\0') ++length;
            AddSpan(l->l_name, length + 1);
        }
        if (const Map* m = FindMap(reinterpret_cast<std::uint64_t>(l->l_ld)); Dumpable(m)) {
            std::size_t entries = 0;
            const auto dynamic = reinterpret_cast<std::uint64_t>(l->l_ld);
            while (entries < 512 && dynamic + (entries + 1) * sizeof(ElfW(Dyn)) <= m->end &&
                   l->l_ld[entries].d_tag != DT_NULL)
                ++entries;
            AddSpan(l->l_ld, (entries + 1) * sizeof(ElfW(Dyn)));
        }
    }
}

void AddProcessInfo() {
    elf_prpsinfo ps{};
    ps.pr_sname = 'R';
    ps.pr_pid = ::getpid();
    ps.pr_ppid = ::getppid();
    ps.pr_pgrp = ::getpgrp();
    ps.pr_sid = ::getsid(0);
    ps.pr_uid = ::getuid();
    ps.pr_gid = ::getgid();
    char text[sizeof ps.pr_psargs + 1] = {};
    const std::size_t n = ReadFile("/proc/self/comm", text, sizeof ps.pr_fname);
    for (std::size_t i = 0; i < n && text[i] != '\n'; ++i) ps.pr_fname[i] = text[i];
    const std::size_t args = ReadFile("/proc/self/cmdline", text, sizeof ps.pr_psargs - 1);
    for (std::size_t i = 0; i < args; ++i) ps.pr_psargs[i] = text[i] ? text[i] : ' ';
    AddNote(NT_PRPSINFO, &ps, sizeof ps);
}

// The mapped files: count, page size, (start, end, offset in pages) each, then their names.
void AddFileNote() {
    std::uint64_t count = 0;
    std::size_t names = 0;
    const std::size_t room = kNotesMax - gNotesUsed - sizeof(Elf64_Nhdr) - 8 - 16;
    for (int i = 0; i < gMapCount; ++i) {
        if (gMaps[i].path[0] != '/') continue;
        const std::size_t name = std::strlen(gMaps[i].path) + 1;
        if ((count + 1) * 24 + names + name > room) break;
        ++count;
        names += name;
    }
    const std::size_t size = 16 + count * 24 + names;
    const std::size_t need = sizeof(Elf64_Nhdr) + 8 + ((size + 3) & ~std::size_t(3));
    if (gNotesUsed + need > kNotesMax) return;
    unsigned char* p = gNotes + gNotesUsed;
    std::memset(p, 0, need);
    Elf64_Nhdr header{5, static_cast<Elf64_Word>(size), NT_FILE};
    std::memcpy(p, &header, sizeof header);
    std::memcpy(p + sizeof header, "CORE", 5);
    unsigned char* desc = p + sizeof header + 8;
    std::memcpy(desc, &count, 8);
    std::memcpy(desc + 8, &gPage, 8);
    unsigned char* entry = desc + 16;
    char* name = reinterpret_cast<char*>(desc + 16 + count * 24);
    std::uint64_t left = count;
    for (int i = 0; i < gMapCount && left > 0; ++i) {
        if (gMaps[i].path[0] != '/') continue;
        const std::uint64_t triple[3] = {gMaps[i].start, gMaps[i].end, gMaps[i].offset / gPage};
        std::memcpy(entry, triple, sizeof triple);
        entry += sizeof triple;
        const std::size_t n = std::strlen(gMaps[i].path) + 1;
        std::memcpy(name, gMaps[i].path, n);
        name += n;
        --left;
    }
    gNotesUsed += need;
}

bool WriteBytes(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::syscall(SYS_write, fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteZeros(int fd, std::uint64_t size) {
    while (size > 0) {
        const std::size_t n = size < sizeof gZeros ? static_cast<std::size_t>(size) : sizeof gZeros;
        if (!WriteBytes(fd, gZeros, n)) return false;
        size -= n;
    }
    return true;
}

// A page the kernel will not copy (gone, or a file's page past its end) is written as zeros, so
// every segment keeps its place in the file; the kernel reports such a copy, it raises no signal.
bool WriteMemory(int fd, std::uint64_t start, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        // Straight to the kernel: a checked build's write wrapper would inspect the memory first.
        const ssize_t n = ::syscall(SYS_write, fd, start + done, static_cast<std::size_t>(size - done));
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0 || errno != EFAULT) return false;
        const std::uint64_t next = ((start + done) & ~(gPage - 1)) + gPage;
        const std::uint64_t skip = (next < start + size ? next : start + size) - (start + done);
        if (!WriteZeros(fd, skip)) return false;
        done += skip;
    }
    return true;
}

} // namespace

void CoreDumpWriter::Prepare() {
    if (gParkSignal != 0) return;
    // A real-time signal nobody else handles.
    for (int candidate = SIGRTMIN + 4; candidate <= SIGRTMAX; ++candidate) {
        struct sigaction old {};
        if (::sigaction(candidate, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction park {};
        park.sa_sigaction = OnPark;
        park.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&park.sa_mask);
        if (::sigaction(candidate, &park, nullptr) == 0) {
            gParkSignal = candidate;
            return;
        }
    }
}

namespace {

// Reads the auxiliary vector and the page size it gives.
void ReadAuxv() {
    gAuxvSize = ReadFile("/proc/self/auxv", gAuxv, sizeof gAuxv);
    for (std::size_t i = 0; i + 16 <= gAuxvSize; i += 16) {
        std::uint64_t entry[2];
        std::memcpy(entry, gAuxv + i, sizeof entry);
        if (entry[0] == AT_PAGESZ && entry[1] >= 4096 && (entry[1] & (entry[1] - 1)) == 0) gPage = entry[1];
    }
}

// The notes: every thread's status and registers, the crashing thread first (a debugger shows it as
// the current one), then the process, signal, auxiliary vector and mapped files.
void AddThreadNotes(int signal, const siginfo_t* info, const ucontext_t* uc, int parked) {
    elf_prstatus status{};
    status.pr_info.si_signo = signal;
    status.pr_info.si_code = info ? info->si_code : 0;
    status.pr_cursig = static_cast<short>(signal);
    status.pr_pid = static_cast<pid_t>(::syscall(SYS_gettid));
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    status.pr_sid = ::getsid(0);
    if (uc) FillRegisters(&status, uc, ThreadBase());
#if defined(__x86_64__)
    status.pr_fpvalid = uc && uc->uc_mcontext.fpregs ? 1 : 0;
#endif
    AddNote(NT_PRSTATUS, &status, sizeof status);
    AddProcessInfo();
    if (info) AddNote(NT_SIGINFO, info, sizeof *info);
    if (gAuxvSize > 0) AddNote(NT_AUXV, gAuxv, gAuxvSize);
    AddFileNote();
#if defined(__x86_64__)
    if (uc && uc->uc_mcontext.fpregs) AddNote(NT_FPREGSET, uc->uc_mcontext.fpregs, sizeof(user_fpregs_struct));
#endif
    for (int i = 0; i < parked; ++i) {
        if (!IsParked(i)) continue;
        elf_prstatus other{};
        other.pr_pid = static_cast<pid_t>(gParked[i].tid.load(std::memory_order_relaxed));
        other.pr_ppid = status.pr_ppid;
        other.pr_pgrp = status.pr_pgrp;
        other.pr_sid = status.pr_sid;
        FillRegisters(&other, &gParked[i].context, gParked[i].base);
#if defined(__x86_64__)
        other.pr_fpvalid = gParked[i].context.uc_mcontext.fpregs ? 1 : 0;
#endif
        AddNote(NT_PRSTATUS, &other, sizeof other);
#if defined(__x86_64__)
        if (other.pr_fpvalid) AddNote(NT_FPREGSET, &gParked[i].fp, sizeof(user_fpregs_struct));
#endif
    }
}

// The memory to dump, the most telling first while the limits leave room; neighbouring pages of one
// kind become one segment.
void CollectRanges(const ucontext_t* uc, int parked) {
    if (uc) {
        AddStack(StackPointer(uc), kStackMax);
        AddRegisterPages(uc);
    }
    AddLoadedObjects();
    for (int i = 0; i < parked; ++i) {
        if (!IsParked(i)) continue;
        AddStack(StackPointer(&gParked[i].context), kOtherStackMax);
        AddRegisterPages(&gParked[i].context);
    }
    ScanStacks();
    int merged = 0;
    for (int i = 0; i < gRangeCount; ++i) {
        if (merged > 0 && gRanges[merged - 1].end == gRanges[i].start && gRanges[merged - 1].flags == gRanges[i].flags)
            gRanges[merged - 1].end = gRanges[i].end;
        else
            gRanges[merged++] = gRanges[i];
    }
    gRangeCount = merged;
}

// The file: ELF header, the notes' and the segments' program headers, the notes, then the memory.
bool WriteCoreFile(int fd) {
    const std::uint64_t headers = static_cast<std::uint64_t>(1 + gRangeCount);
    const std::uint64_t notesOffset = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr) * headers;
    const std::uint64_t dataOffset = (notesOffset + gNotesUsed + gPage - 1) & ~(gPage - 1);

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
    header.e_machine = kMachine;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<Elf64_Half>(1 + gRangeCount);
    if (!WriteBytes(fd, &header, sizeof header)) return false;

    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    note.p_offset = notesOffset;
    note.p_filesz = gNotesUsed;
    note.p_align = 4;
    if (!WriteBytes(fd, &note, sizeof note)) return false;
    std::uint64_t offset = dataOffset;
    for (int i = 0; i < gRangeCount; ++i) {
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_flags = gRanges[i].flags;
        load.p_offset = offset;
        load.p_vaddr = gRanges[i].start;
        load.p_filesz = load.p_memsz = gRanges[i].end - gRanges[i].start;
        load.p_align = gPage;
        if (!WriteBytes(fd, &load, sizeof load)) return false;
        offset += load.p_filesz;
    }
    if (!WriteBytes(fd, gNotes, gNotesUsed) || !WriteZeros(fd, dataOffset - notesOffset - gNotesUsed)) return false;
    for (int i = 0; i < gRangeCount; ++i)
        if (!WriteMemory(fd, gRanges[i].start, gRanges[i].end - gRanges[i].start)) return false;
    return true;
}

} // namespace

bool CoreDumpWriter::Write(int fd, int signal, const siginfo_t* info, const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    ParkOtherThreads();
    gNotesUsed = 0;
    gRangeCount = 0;
    gRangeBytes = 0;
    gStackCount = 0;
    ReadAuxv();
    ReadMaps();
    const int parked = gParkedCount.load(std::memory_order_acquire);
    AddThreadNotes(signal, info, uc, parked);
    CollectRanges(uc, parked);
    return WriteCoreFile(fd);
}
