/*
 * Starts outside programs for the tests, collects their output through a pipe and makes sure they
 * are gone afterwards. RunTool waits for a program within a deadline, while BackgroundTool keeps
 * one running and reads its output on demand; both build on Spawn and ReadSome. FreeUdpPort
 * reserves ports across test programs with lock files, and StartTrapd combines it with
 * BackgroundTool to bring up a trap receiver.
 */
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace snmptest {

namespace {

// A private environment: no user or system net-snmp configuration, no MIB files.
std::vector<std::string> ToolEnvironment()
{
    // Inherited entries beginning with SNMP or MIB are left out first, so the values appended
    // below are the only ones a tool sees under those names.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("SNMP", 0) == 0 || entry.rfind("MIB", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("SNMPCONFPATH=/nonexistent");
    env.push_back("MIBS=");
    env.push_back("MIBDIRS=/nonexistent");
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path persist = std::filesystem::path(tmp ? tmp : "/tmp") / "kestrane-snmp-test-persist";
    // Made here, so no tool's output starts with the note that it made them.
    std::error_code ec;
    std::filesystem::create_directories(persist / "cert_indexes", ec);
    env.push_back("SNMP_PERSISTENT_DIR=" + persist.string());
    return env;
}

// Returns the process id, or -1 on failure, and sets *readFd only on success; the caller then owns
// that descriptor and must reap the process. Both pipe ends are close-on-exec, but the copies made
// on descriptors 1 and 2 are not, so the program keeps just its output and error streams.
int Spawn(const std::string& program, const std::vector<std::string>& args, int* readFd)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 gives the program a process group of its own, numbered like its pid. Killing -pid
    // then reaches its children too, and not the test program.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    // argv and envp point into these strings, so the stores must be complete before the pointers
    // are taken and must live until posix_spawnp returns.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = ToolEnvironment();
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While this copy of the write end is open, reading would never report end of output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return -1;
    }
    *readFd = pipeFds[0];
    return pid;
}

// Reads what is available within the wait; false at end of output.
bool ReadSome(int fd, std::string& out, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    // A time-out and a failed poll both count as "still open", so callers need a deadline or a
    // check that the output grew.
    if (poll(&p, 1, waitMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    out.append(buffer, static_cast<std::size_t>(got));
    return true;
}

} // namespace

bool HaveTool(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    all += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // Walks the colon-separated folders and skips empty ones. For "/usr/bin:/bin" the first colon
    // is at 8, so the next folder starts at 9.
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Reading and waiting share one deadline. Output is drained while the program runs, because a full
// pipe would block it. A program that outlasts the deadline is killed with its group and reaped,
// leaving finished false and exitCode -1.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline)
{
    ToolResult result;
    int fd = -1;
    const int pid = Spawn(program, args, &fd);
    if (pid <= 0)
        return result;
    result.started = true;
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < end)
        open = ReadSome(fd, result.output, 50);
    close(fd);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.finished = true;
            // A program ended by a signal counts as finished, but its exitCode stays -1.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
}

BackgroundTool::BackgroundTool(const std::string& program, const std::vector<std::string>& args)
{
    pid_ = Spawn(program, args, &fd_);
}

BackgroundTool::~BackgroundTool()
{
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

void BackgroundTool::Signal(int signal)
{
    // Unlike the destructor, this reaches only the program itself, not its group.
    if (pid_ > 0)
        kill(pid_, signal);
}

std::string BackgroundTool::Output()
{
    if (fd_ >= 0) {
        while (true) {
            const std::size_t before = output_.size();
            // ReadSome also returns true when nothing is waiting, so unchanged size is what ends
            // the loop while the program still runs.
            if (!ReadSome(fd_, output_, 0) || output_.size() == before)
                break;
        }
    }
    return output_;
}

bool BackgroundTool::WaitFor(const std::string& text, std::chrono::milliseconds deadline)
{
    return WaitForCount(text, 1, deadline);
}

bool BackgroundTool::WaitForCount(const std::string& text, int count, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        const std::string out = Output();
        int seen = 0;
        // The whole output is searched again each round, and matches may overlap because the
        // search resumes one character further on. The deadline is checked after the search, so
        // even a zero deadline looks once.
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++seen;
        if (seen >= count)
            return true;
        if (std::chrono::steady_clock::now() >= end || fd_ < 0)
            return false;
        ReadSome(fd_, output_, 20);
    }
}

namespace {

bool UdpPortFree(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Binding to every address makes a port used on any single local address count as taken.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        close(fd);
    return free;
}

// Whether this program now holds the port's lock, which every test program on the machine asks for.
bool LockPort(int port, std::vector<int>& locks)
{
    const std::string path = "/tmp/kestrane-test-udp-" + std::to_string(port) + ".lock";
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The lock belongs to this open descriptor, so a second open of the file conflicts even within
    // one program, and the kernel drops the lock when the program ends, however it ends. O_CLOEXEC
    // keeps started tools from inheriting it and holding it longer.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    locks.push_back(fd);
    return true;
}

} // namespace

int FreeUdpPort(int count)
{
    // Ports below the kernel's ephemeral range, which no bind(0) and no outgoing datagram is given,
    // so a port found free stays free for the server the test starts; the lock keeps the other test
    // programs off it. (A socket held on the port would do only for servers that share it.)
    int ephemeralLow = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &ephemeralLow) != 1)
            ephemeralLow = 32768;
        std::fclose(f);
    }
    const int high = ephemeralLow - count;
    const int low = std::max(high - 6000, 1024);
    static std::mutex m;
    static std::vector<int> kept;
    std::lock_guard<std::mutex> g(m);
    // Starting at a place derived from the pid spreads programs that run at once. With
    // ephemeralLow 32768 and count 1, the range is 26767 up to 32767; pid 1000 and nothing kept
    // give 7919000 % 6000 = 5000, so the search starts at 31767 and wraps round to low.
    const int start = low + static_cast<int>((getpid() * 7919u + kept.size() * 31u) % static_cast<unsigned>(high - low));
    for (int i = 0; i < high - low; ++i) {
        const int first = low + (start - low + i) % (high - low);
        std::vector<int> locks;
        bool ok = true;
        // The lock comes before the bind check, so two test programs never probe and choose the
        // same port together. One failure gives up the whole run of ports, and its locks are
        // released below.
        for (int k = 0; k < count && ok; ++k)
            ok = LockPort(first + k, locks) && UdpPortFree(first + k);
        if (ok) {
            // These descriptors stay open on purpose: closing one would end the reservation.
            kept.insert(kept.end(), locks.begin(), locks.end());
            return first;
        }
        for (int fd : locks)
            close(fd);
    }
    ADD_FAILURE() << "no free UDP port below " << ephemeralLow;
    return 0;
}

std::unique_ptr<BackgroundTool> StartTrapd(const std::filesystem::path& folder, int& port)
{
    const std::filesystem::path conf = folder / "trapd.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // snmptrapd reads it.
    std::ofstream(conf) << "authCommunity log dadure\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = FreeUdpPort();
        auto trapd = std::make_unique<BackgroundTool>(
            "snmptrapd", std::vector<std::string>{"-f", "-Lo", "-C", "-c", conf.string(), "-On", "-n",
                                                  "udp:127.0.0.1:" + std::to_string(port)});
        // The version banner is taken as the sign that it is up. Otherwise the tool is destroyed
        // at the end of the round, and the next round gets another port because the old one is
        // still locked.
        if (trapd->WaitFor("NET-SNMP version", std::chrono::seconds(10)))
            return trapd;
    }
    return nullptr;
}

} // namespace snmptest
