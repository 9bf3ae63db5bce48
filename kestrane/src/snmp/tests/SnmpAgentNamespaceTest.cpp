// The agent as a manager on another host meets it: net-snmp's snmpget and snmpwalk from a second
// network namespace, joined to the agent's by a veth pair. The program moves into a network
// namespace of its own before any thread starts, so every address it sets up lives in namespaces
// it made and goes with them.
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

using snmptest::RunTool;
using snmptest::ToolResult;

// Why the program could not have a network namespace of its own; empty when it has one.
std::string g_noNamespace;

bool WriteFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// Runs while the program has one thread: unshare needs that for a user namespace.
std::string EnterOwnNetworkNamespace()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return {};
    const int direct = errno;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Without the privilege, a user namespace of our own grants it there.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("no network namespace: ") + std::strerror(direct) + ", with a user namespace: " +
               std::strerror(errno);
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return "the user namespace's identity maps could not be written";
    return {};
}

const bool g_entered = [] {
    g_noNamespace = EnterOwnNetworkNamespace();
    return g_noNamespace.empty();
}();

// The program's full path, looked for where HaveTool looks (the system folders too); empty when
// absent. Programs run through nsenter are named by it, which does not look in those folders.
std::string Which(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string all = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

std::string NetNamespaceOf(pid_t pid)
{
    char target[128] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// A process holding a second network namespace; killed and reaped on destruction.
class PeerNamespace {
public:
    PeerNamespace()
    {
        const std::string program = Which("unshare");
        const char* const args[] = {"unshare", "--net", "--", "sleep", "600", nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) {
            pid_ = -1;
            return;
        }
        const std::string own = NetNamespaceOf(::getpid());
        for (int i = 0; i < 1000 && !ready_; ++i) {
            const std::string theirs = NetNamespaceOf(pid_);
            ready_ = !theirs.empty() && theirs != own;
            if (!ready_)
                ::usleep(10000);
        }
    }
    ~PeerNamespace()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    // A program run inside the namespace.
    ToolResult Run(const std::string& program, std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--target", std::to_string(pid_), "--net", "--", Which(program)});
        return RunTool("nsenter", args);
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

const std::string kAgentAddress = "10.213.77.1";
const std::string kManagerAddress = "10.213.77.2";
const std::string kSysObject = "1.3.6.1.4.1.32473.1.2.1";

class AgentFromAnotherHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_entered)
            GTEST_SKIP() << "network namespaces are not allowed here (" << g_noNamespace << ")";
        if (Which("snmpget").empty() || Which("snmpwalk").empty() || Which("ip").empty() || Which("nsenter").empty() ||
            Which("unshare").empty())
            GTEST_SKIP() << "snmpget, ip, nsenter or unshare is not installed";
        peer = std::make_unique<PeerNamespace>();
        ASSERT_TRUE(peer->Ready()) << "the second namespace came up";
        const std::string pid = std::to_string(peer->Pid());
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"link", "set", "lo", "up"},
                 {"link", "add", "kagent0", "type", "veth", "peer", "name", "kmanager0", "netns", pid},
                 {"address", "add", kAgentAddress + "/24", "dev", "kagent0"},
                 {"link", "set", "kagent0", "up"}}) {
            const ToolResult r = RunTool(Which("ip"), args);
            ASSERT_EQ(r.exitCode, 0) << "ip " << args[0] << " " << args[1] << ": " << r.output;
        }
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"link", "set", "lo", "up"},
                 {"address", "add", kManagerAddress + "/24", "dev", "kmanager0"},
                 {"link", "set", "kmanager0", "up"}}) {
            const ToolResult r = peer->Run("ip", args);
            ASSERT_EQ(r.exitCode, 0) << "ip " << args[0] << " " << args[1] << " in the second namespace: " << r.output;
        }
        settings.SetAgentEnabled(true);
        settings.SetAgentPort(snmptest::FreeUdpPort());
    }

    // snmpget from the second namespace; a silent agent costs the tool's two tries of a second.
    ToolResult Get(const std::string& community, int timeoutSeconds = 1, int retries = 1)
    {
        return peer->Run("snmpget", {"-v2c", "-c", community, "-On", "-t", std::to_string(timeoutSeconds), "-r",
                                     std::to_string(retries), kAgentAddress + ":" + std::to_string(control.GetRunningPort()),
                                     kSysObject});
    }

    // The link may take a moment to carry: the tool's retries cover it, a few rounds bound it.
    ToolResult GetWhenCarried()
    {
        ToolResult get;
        for (int attempt = 0; attempt < 5 && get.exitCode != 0; ++attempt)
            get = Get("dadure", 2, 2);
        return get;
    }

    std::unique_ptr<PeerNamespace> peer;
    snmptest::FakeSnmpConsole console;
    BSettingsContainerSNMP settings;
    SnmpAgentControl control{console, settings};
};

} // namespace

TEST_F(AgentFromAnotherHost, TheRightCommunityIsAnsweredAndAWrongOneMeetsSilence)
{
    console.source->SetInterferers({snmptest::MakeInterferer(0x100000007ull, {6}), snmptest::MakeInterferer(0x100000008ull, {11})});
    control.UpdateSnmpAgent();
    ASSERT_TRUE(control.IsSnmpAgentRunning()) << ::testing::PrintToString(console.TraceLines());
    const ToolResult get = GetWhenCarried();
    EXPECT_EQ(get.exitCode, 0) << get.output;
    EXPECT_NE(get.output.find("." + kSysObject + " = "), std::string::npos) << get.output;

    // The interferer table's first column, one row per interferer.
    const std::string column = "1.3.6.1.4.1.32473.1.4.1.1.1";
    const ToolResult walk = peer->Run("snmpwalk", {"-v2c", "-c", "dadure", "-On", "-t", "2", "-r", "2",
                                                   kAgentAddress + ":" + std::to_string(control.GetRunningPort()),
                                                   column});
    EXPECT_EQ(walk.exitCode, 0) << walk.output;
    EXPECT_NE(walk.output.find("." + column + ".0 = "), std::string::npos) << walk.output;
    EXPECT_NE(walk.output.find("." + column + ".1 = "), std::string::npos) << walk.output;

    const ToolResult wrong = Get("not-dadure");
    EXPECT_NE(wrong.exitCode, 0) << wrong.output;
    EXPECT_NE(wrong.output.find("Timeout"), std::string::npos) << wrong.output;
    EXPECT_GE(console.TraceCount("Authentication failure.\n"), 1);
}

TEST_F(AgentFromAnotherHost, AnAgentKeptToLoopbackIsNotReachedFromThere)
{
    control.UpdateSnmpAgent();
    ASSERT_TRUE(control.IsSnmpAgentRunning());
    ASSERT_EQ(GetWhenCarried().exitCode, 0) << "the link carries";

    settings.SetAgentAddress(L"127.0.0.1");
    control.UpdateSnmpAgent();
    ASSERT_TRUE(control.IsSnmpAgentRunning());
    const ToolResult get = Get("dadure");
    EXPECT_NE(get.exitCode, 0) << get.output;
    EXPECT_NE(get.output.find("Timeout"), std::string::npos) << get.output;
}
