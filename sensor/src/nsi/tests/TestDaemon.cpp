/*
 * Starts the daemon program for a test in a fresh folder under /tmp and tears it down again.
 * start() makes the folder and calls launch() up to five times; each launch reserves a port,
 * writes the configuration, starts the process and waits for its start-up event or its end. pid_
 * is positive only while a started daemon has not been reaped, and end() and terminate() go by
 * that. After a failed launch the folder stays until stop(), so logs() can still read it.
 */
#include "sensor/src/nsi/tests/TestDaemon.h"

#include "platform/process/DaemonTrail.h"
#include "platform/process/Process.h"
#include "platform/sync/NamedEvent.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "serverLib/testsupport/PortReservation.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

TestDaemon::TestDaemon() = default;

TestDaemon::~TestDaemon() { stop(); }

bool TestDaemon::start(const std::string& program, const Options& options)
{
    stop();
    error_.clear();
    std::string pattern = "/tmp/" + options.folderName + "_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name from here on.
    if (!::mkdtemp(pattern.data())) {
        error_ = "no temporary folder";
        return false;
    }
    dir_ = pattern + "/";
    // The port is held until the daemon listens over it; should another program still take it,
    // the daemon ends with its "cannot serve" status and starts again on another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        switch (launch(program, options)) {
        case Launch::Up:
            return true;
        case Launch::PortTaken:
            continue;
        case Launch::Failed:
            return false;
        }
    }
    error_ = "no free port after five attempts";
    return false;
}

TestDaemon::Launch TestDaemon::launch(const std::string& program, const Options& options)
{
    // The new reservation is built before the assignment destroys the old one, so a retry picks
    // its port while the previous one is still reserved.
    reservation_ = std::make_unique<PortReservation>();
    port_ = reservation_->port();
    nsiConfig_t c;
    nsi_ConfigDefaults(&c);
    c.port = port_;
    if (options.configure)
        options.configure(c);
    // port_ is not read back from c: a configure callback that changed c.port would leave port()
    // reporting the wrong one.
    if (port_ == 0 || !nsi_WriteConfig(dir_, &c)) {
        error_ = "no port or configuration";
        return Launch::Failed;
    }
    static std::atomic<int> starts{0};
    // Process id plus counter keeps names apart between test programs and between retries: the
    // third launch in process 4321 waits on Tellum_test_daemon_4321_3.
    const std::string event = "Tellum_test_daemon_" + std::to_string(::getpid()) + "_" + std::to_string(++starts);
    auto ev = platform::NamedEvent::create(event);
    if (!ev) {
        error_ = "no start-up event";
        return Launch::Failed;
    }
    std::vector<std::string> args = options.args;
    for (const char* o : {"-c", "-w", "-d"}) {
        args.push_back(o);
        args.push_back(dir_);
    }
    args.push_back("-e");
    args.push_back(event);
    auto pid = platform::Process::startDetached(program, args, dir_, false, &error_);
    if (!pid) {
        platform::NamedEvent::unlink(event);
        return Launch::Failed;
    }
    pid_ = *pid;
    // Bounded: the event, or the daemon's end, within the limit.
    bool up = false;
    std::optional<platform::ProcessExit> ended;
    // Waits in slices of 200 ms and polls for the daemon's end after each, so a daemon that dies
    // early is noticed at once instead of after the full limit.
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(options.startLimitSeconds);
         !up && !ended && std::chrono::steady_clock::now() < limit;) {
        up = ev->wait(std::chrono::milliseconds(200));
        if (!up)
            ended = platform::Process::waitFor(pid_, std::chrono::milliseconds(0));
    }
    platform::NamedEvent::unlink(event);
    if (up)
        return Launch::Up;
    // waitFor has already reaped the process, so pid_ is cleared before end() could kill a reused
    // number.
    if (ended) {
        pid_ = -1;
        if (ended->exited && ended->code == MAIN_EXIT_CANNOT_SERVE)
            return Launch::PortTaken;
        error_ = "the daemon ended at start-up (" + std::string(ended->exited ? "status " : "signal ") +
                 std::to_string(ended->code) + ")";
        return Launch::Failed;
    }
    end();
    error_ = "the daemon did not signal its start-up";
    return Launch::Failed;
}

void TestDaemon::end()
{
    if (pid_ > 0) {
        platform::Process::kill(pid_);
        platform::Process::waitFor(pid_, std::chrono::seconds(10));
        pid_ = -1;
    }
    reservation_.reset();
}

std::optional<platform::ProcessExit> TestDaemon::terminate(int sig, std::chrono::milliseconds limit)
{
    // kill() with 0 or -1 would signal a whole process group or every process it may reach, so an
    // unset pid_ must stop here.
    if (pid_ <= 0 || ::kill(pid_, sig) != 0)
        return std::nullopt;
    auto ended = platform::Process::waitFor(pid_, limit);
    if (ended)
        pid_ = -1;  // reaped: its number may be another process's from now on
    return ended;
}

void TestDaemon::stop()
{
    end();
    if (!dir_.empty()) {
        // The trail comes from the folder, so this runs before remove_all, and end() before both
        // so that the daemon no longer writes there.
        platform::DaemonTrail::keep(dir_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    dir_.clear();
    port_ = 0;
}

std::string TestDaemon::logs(size_t tailBytes) const
{
    std::string out;
    if (dir_.empty())
        return out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir_, ec)) {
        if (f.path().filename().string().rfind("deLog", 0) != 0)
            continue;
        std::ifstream in(f.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With 10000 bytes of text and a tail of 6000, the first 4000 are dropped.
        if (text.size() > tailBytes)
            text = text.substr(text.size() - tailBytes);
        out += "---- " + f.path().filename().string() + "\n" + text + "\n";
    }
    return out;
}
