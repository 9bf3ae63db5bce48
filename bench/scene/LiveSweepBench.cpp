// Sweeps per second of a live daemon on the default scene against the nominal rate of the bands
// it monitors, and what the daemon costs: the analysis library starts the local simulated sensor
// as live_spectrum does and monitors 2.4 GHz and 5 GHz. The nominal rate is the schedule's: each
// band asks to be swept once per its update interval (its minimum and maximum sweep time), and
// both fit in the air time. The daemon's CPU is read from /proc, per thread; the card renders
// each dwell on the chip-interrupt thread. The run keeps to folders and ports of its own, so it
// leaves a daemon the user runs alone; KESTRANE_LIVE_SWEEP_SECONDS shortens it (CI).

#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/OrvexStream.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"
#include "serverLib/Qeb/session/SessionOptions.h"
#include "serverLib/testsupport/PortReservation.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class Counter : public NotificationCallback {
public:
    void notify() override {
        if (status == 1)
            failed = true;
        else if (status == 3 && code == 0 && data != nullptr)
            ++sweeps;
    }
    std::atomic<uint64_t> sweeps{0};
    std::atomic<bool> failed{false};
};

uint16_t freePort() { return PortReservation::forProgram(); }

// The run's own folders and daemon ports, undone at the end.
class OwnPlace {
public:
    OwnPlace() {
        char pattern[] = "/tmp/kestrane_live_sweeps_XXXXXX";
        if (::mkdtemp(pattern))
            root_ = pattern;
        ::setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
        ::setenv("KESTRANE_COMMON_DIR", (root_ / "common").c_str(), 1);
        const uint16_t port = freePort(), alias = freePort();
        ::setenv("nsiClient", ("127.0.0.1:0:" + std::to_string(port)).c_str(), 1);  // the daemon's port
        qeb::SessionOptions options;
        options.localPort = port;
        options.unsignedLocalPort = alias;
        SensorLink::install(std::make_shared<QebSensorLink>(std::move(options)));
    }
    ~OwnPlace() {
        SensorLink::install(nullptr);
        ::unsetenv("nsiClient");
        ::unsetenv("XDG_DOCUMENTS_DIR");
        ::unsetenv("KESTRANE_COMMON_DIR");
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

// The daemon the library started: our child named tarnwick2.
pid_t findDaemon() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos || line.find("(tarnwick2)") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid())
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// CPU seconds of each of the daemon's threads (user and system), by thread name.
std::map<std::string, double> threadSeconds(pid_t pid) {
    std::map<std::string, double> out;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(t.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        out[line.substr(open + 1, close - open - 1)] += (utime + stime) / hz;
    }
    return out;
}

double total(const std::map<std::string, double>& m) {
    double s = 0;
    for (const auto& [name, seconds] : m)
        s += seconds;
    return s;
}

void BM_LiveSweepsOnTheDefaultScene(benchmark::State& state) {
    const char* override = std::getenv("KESTRANE_LIVE_SWEEP_SECONDS");
    const auto seconds = std::chrono::seconds(override ? std::atol(override) : state.range(0));
    OwnPlace place;
    auto status = std::make_shared<Counter>();
    Orvex* orvex = initOrvex(status, nullptr);
    if (!orvex) {
        state.SkipWithError("the analysis library did not start");
        return;
    }
    bool master = false;
    if (orvex->startSensor(&master, nullptr, nullptr, 0, nullptr) != 0) {
        shutdownOrvex(orvex);
        state.SkipWithError("the local sensor did not start");
        return;
    }
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    orvex->monitorBands(ranges, 2);
    std::vector<orvex::MonitoredBand> bands(static_cast<size_t>(std::max(orvex->getMonitoredBandCount(), 0)));
    bands.resize(static_cast<size_t>(std::max(orvex->getMonitoredBands(bands.data(), static_cast<int>(bands.size())), 0)));
    std::vector<std::shared_ptr<Counter>> counters;
    std::vector<RtFftPlotBuffer*> buffers;
    for (const orvex::MonitoredBand& b : bands) {
        counters.push_back(std::make_shared<Counter>());
        buffers.push_back(orvex->createRtFftPlotBuffer(b.getId(), b.low, b.high, 0, counters.back()));
    }
    const pid_t daemon = findDaemon();
    auto ready = [&] {
        for (const auto& c : counters)
            if (c->sweeps == 0)
                return false;
        return !counters.empty();
    };
    // Measured from the first sweep of every band on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && !status->failed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ready() || daemon < 0) {
        state.SkipWithError(daemon < 0 ? "the daemon was not found" : "a band gave no sweep within 30 s");
    } else {
        for (auto _ : state) {
            std::vector<uint64_t> before;
            for (const auto& c : counters)
                before.push_back(c->sweeps);
            const auto cpuBefore = threadSeconds(daemon);
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(seconds);
            const double air = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const auto cpuAfter = threadSeconds(daemon);
            double worst = 1e9;
            for (size_t k = 0; k < bands.size(); ++k) {
                const double rate = double(counters[k]->sweeps - before[k]) / air;
                const double nominal = bands[k].updateMs ? 1000.0 / bands[k].updateMs : 0;
                char name[64];
                std::snprintf(name, sizeof name, "%.0fMHz_sweeps_per_s", bands[k].low / 1e6);
                state.counters[name] = rate;
                std::snprintf(name, sizeof name, "%.0fMHz_nominal_per_s", bands[k].low / 1e6);
                state.counters[name] = nominal;
                if (nominal > 0)
                    worst = std::min(worst, rate / nominal);
            }
            state.counters["of_nominal"] = worst;  // the band furthest behind its nominal rate
            state.counters["daemon_core"] = (total(cpuAfter) - total(cpuBefore)) / air;
            const std::string card = "SMC L0 Task";  // the chip-interrupt thread, which runs the card
            state.counters["card_thread_core"] = (cpuAfter.count(card) ? cpuAfter.at(card) : 0) - (cpuBefore.count(card) ? cpuBefore.at(card) : 0);
            state.counters["card_thread_core"] = state.counters["card_thread_core"] / air;
        }
    }
    for (RtFftPlotBuffer* b : buffers)
        if (b)
            b->close();
    orvex->stopSensor();
    shutdownOrvex(orvex);
}

}  // namespace

// Argument: seconds measured.
BENCHMARK(BM_LiveSweepsOnTheDefaultScene)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
