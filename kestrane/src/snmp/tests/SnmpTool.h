#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace snmptest {

// How an outside program ended and what it printed (standard output and error together).
struct ToolResult {
    bool started = false;  // the program could be started
    bool finished = false; // it ended before the deadline (else it was killed)
    int exitCode = -1;     // its exit code when it exited
    std::string output;    // what it printed
};

// Runs a program found on PATH with arguments, bounded by a deadline. The net-snmp tools are
// kept away from user and system configuration and MIB files. Only a hung program reaches the
// default deadline, so it is long: on a starved machine a sanitized program took 20 s to print its usage.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds deadline = std::chrono::seconds(60));

// True when the program is on PATH.
bool HaveTool(const std::string& program);

// A program left running in the background (snmptrapd); killed and reaped on destruction.
class BackgroundTool {
public:
    BackgroundTool(const std::string& program, const std::vector<std::string>& args);
    ~BackgroundTool();
    BackgroundTool(const BackgroundTool&) = delete;
    BackgroundTool& operator=(const BackgroundTool&) = delete;

    bool Started() const { return pid_ > 0; }
    // Sends the program a signal (SIGTERM: let it stop in order; the destructor kills its group).
    void Signal(int signal);
    // Everything printed so far.
    std::string Output();
    // Waits until the output holds the text; false at the deadline.
    bool WaitFor(const std::string& text, std::chrono::milliseconds deadline);
    // Waits until the output holds the text count times.
    bool WaitForCount(const std::string& text, int count, std::chrono::milliseconds deadline);

private:
    int pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

// The first of count consecutive UDP ports that stay free for a server the test starts, reserved
// until the test program ends.
int FreeUdpPort(int count = 1);

// snmptrapd on a free port of 127.0.0.1, logging every trap of the community "dadure" with
// numeric OIDs; its configuration file goes into folder. Tries a few ports; port tells the one
// it listens on. Null when it never started.
std::unique_ptr<BackgroundTool> StartTrapd(const std::filesystem::path& folder, int& port);

} // namespace snmptest
