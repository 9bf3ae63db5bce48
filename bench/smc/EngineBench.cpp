// Engine CPU time per second of monitored air: a client monitors the 2.4 GHz band of the default
// scene (hardware-FFT spectra and air quality) while the daemon's engine threads are timed.
// The daemon keeps itself on one core. The chip-interrupt thread also runs the simulated card,
// which renders each dwell's data: it is reported apart from the engine's post-processing.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Run time in nanoseconds of the daemon's threads, by thread name.
std::map<std::string, uint64_t> threadTimes(pid_t pid)
{
    std::map<std::string, uint64_t> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(base, ec)) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream sched(t.path() / "schedstat");
        uint64_t ns = 0;
        sched >> ns;
        out[name] += ns;
    }
    return out;
}

uint64_t sum(const std::map<std::string, uint64_t>& m, std::initializer_list<const char*> names)
{
    uint64_t s = 0;
    for (const char* n : names) {
        auto it = m.find(n);
        if (it != m.end())
            s += it->second;
    }
    return s;
}

uint64_t total(const std::map<std::string, uint64_t>& m)
{
    uint64_t s = 0;
    for (const auto& [name, ns] : m)
        s += ns;
    return s;
}

void BM_EngineOnTheDefaultScene(benchmark::State& state)
{
    L2MonitorClient daemon;
    if (!daemon.start(TARNWICK2_PATH)) {
        state.SkipWithError(daemon.error().c_str());
        return;
    }
    const uint32_t dwellUs = static_cast<uint32_t>(state.range(0));
    daemon.send(0x2025, L2MonitorClient::setChannels(2412000, 5000, 13, 20000, -90, -60));
    daemon.send(0x2011, L2MonitorClient::monitorBand(1, 2442000, 84000, dwellUs, 100000, 1000000));
    daemon.send(0x2013, L2MonitorClient::hwFft(1, 2, 2442000, 84000, 2, 1));
    daemon.send(0x2015, L2MonitorClient::airQuality(1, 3, 0x1FF, 1, 1));
    Bytes mon = daemon.next(0x2111, 10000);
    if (mon.empty() || recStatus(mon) != 0 || daemon.next(0x2213, 20000).empty()) {
        state.SkipWithError("the daemon does not monitor");
        return;
    }
    double air = 0, engine = 0, l0 = 0, process = 0;
    std::map<uint16_t, size_t> records;
    for (auto _ : state) {
        const auto before = threadTimes(daemon.pid());
        const auto t0 = std::chrono::steady_clock::now();
        daemon.drain(1000, &records);
        const auto after = threadTimes(daemon.pid());
        air += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        engine += (sum(after, {"SMC L2 Task", "DSPM Task"}) - sum(before, {"SMC L2 Task", "DSPM Task"})) / 1e9;
        l0 += (sum(after, {"SMC L0 Task"}) - sum(before, {"SMC L0 Task"})) / 1e9;
        process += (total(after) - total(before)) / 1e9;
    }
    state.counters["realtime"] = engine > 0 ? air / engine : 0;
    state.counters["engine_ms_per_air_s"] = air > 0 ? 1000 * engine / air : 0;
    state.counters["l0_and_card_ms_per_air_s"] = air > 0 ? 1000 * l0 / air : 0;
    state.counters["daemon_ms_per_air_s"] = air > 0 ? 1000 * process / air : 0;
    state.counters["sweeps_per_s"] = air > 0 ? records[0x2213] / air : 0;
}

}  // namespace

BENCHMARK(BM_EngineOnTheDefaultScene)->Arg(10000)->Arg(40000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
