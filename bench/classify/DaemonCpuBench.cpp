// What the daemon costs on the default scene as users run it: monitoring 2.4 GHz with
// classification at 40 Msample/s (and 5 GHz, where the scene has a radar), as the scorecard does.
// Each run starts a daemon, lets it settle, then reads its CPU time from /proc over a window. A
// thread spinning beside it over the same window shows how much of a core the machine gave
// (calibration_core, 1 on an idle machine): a daemon figure read where that is well under 1 was
// taken on a crowded machine. The daemon's resident memory is read at the window's start and end,
// and once a minute for a long window (rss_growth_after_5min_mib: from minute 5 to the end).
// KESTRANE_DAEMON_CPU_SECONDS sets the window (default 60; CI shortens it), KESTRANE_DAEMON_CPU_RUNS
// the number of runs (default 6); SCORECARD_DAEMON runs another daemon program (a profiler's
// wrapper, another build's daemon), as the scorecard does.

#include "sensor/src/smc/tests/L2MonitorClient.h"
#include "common/NsiPing.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// User and system time of a process, seconds.
double processSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double rssMib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

void BM_DaemonOnDefaultScene(benchmark::State& state)
{
    const char* override = std::getenv("KESTRANE_DAEMON_CPU_SECONDS");
    const int seconds = override ? std::max(1, std::atoi(override)) : static_cast<int>(state.range(0));
    // The default scene beside the daemon; its processor binding off, so that the daemon and the
    // calibration compete for the machine on equal terms.
    unsetenv("KESTRANE_SCENE");
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    setenv("TARNWICK_NO_CPU_BINDING", "1", 1);
    for (auto _ : state) {
        L2MonitorClient daemon;
        const char* program = std::getenv("SCORECARD_DAEMON");
        if (!daemon.start(program ? program : TARNWICK2_PATH)) {
            state.SkipWithError(("the daemon did not start: " + daemon.error()).c_str());
            return;
        }
        if (!daemon.send(0x2011, L2MonitorClient::classifyBand(31, 2441000, 84000, 40000, 20000)) || daemon.next(0x2111).empty() ||
            !daemon.send(0x2025, L2MonitorClient::setChannels(5180000, 20000, 32, 20000, -90, -60)) || daemon.next(0x2125).empty() ||
            !daemon.send(0x2011, L2MonitorClient::classifyBand(32, 5490000, 660000, 40000, 25000)) || daemon.next(0x2111).empty()) {
            state.SkipWithError("the monitor was refused");
            return;
        }
        daemon.drain(5000);  // start-up and the classifiers' first dwells are not measured
        std::atomic<bool> stop{false};
        double spun = 0;
        std::thread calibration([&] {
            const double c0 = threadCpuSeconds();
            volatile uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed))
                for (int i = 0; i < 100000; ++i)
                    n = n + 1;
            spun = threadCpuSeconds() - c0;
        });
        const double cpu0 = processSeconds(daemon.pid()), rss0 = rssMib(daemon.pid());
        const auto t0 = std::chrono::steady_clock::now();
        double rssAt5 = -1;
        for (int s = 0; s < seconds; s += 60) {
            daemon.drain(std::min(60, seconds - s) * 1000);
            if (s + 60 == 300)
                rssAt5 = rssMib(daemon.pid());
            // A client that only listens is closed after twice its keep-alive (20 minutes), and
            // the monitor with it: a ping a minute keeps a long window monitored to its end.
            daemon.send(NsiPing::type, Bytes(NsiPing::length - 4, 0));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu1 = processSeconds(daemon.pid()), rss1 = rssMib(daemon.pid());
        stop = true;
        calibration.join();
        state.SetIterationTime(wall);
        state.counters["daemon_core"] = (cpu1 - cpu0) / wall;
        state.counters["calibration_core"] = spun / wall;
        state.counters["load_1min"] = loadAverage();
        state.counters["rss_start_mib"] = rss0;
        state.counters["rss_end_mib"] = rss1;
        if (rssAt5 >= 0)
            state.counters["rss_growth_after_5min_mib"] = rss1 - rssAt5;
        daemon.stop();
    }
}

int runs()
{
    const char* n = std::getenv("KESTRANE_DAEMON_CPU_RUNS");
    return n ? std::max(1, std::atoi(n)) : 6;
}

}  // namespace

// Argument: seconds measured. Six runs, their median the figure.
BENCHMARK(BM_DaemonOnDefaultScene)->Arg(60)->Iterations(1)->Repetitions(runs())->UseManualTime()->Unit(benchmark::kSecond);
