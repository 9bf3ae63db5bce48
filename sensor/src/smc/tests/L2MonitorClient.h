#pragma once
// A client of a daemon it starts itself: the master session over loopback, the module-2
// requests that monitor a band, and the records that come back. Used by the engine's
// end-to-end test and its benchmark.

#include "sensor/src/nsi/tests/NsiTestClient.h"
#include "sensor/src/nsi/tests/TestDaemon.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class L2MonitorClient {
public:
    ~L2MonitorClient();
    // Starts the daemon program with a free port and a keyless loopback session; false on failure
    // (the reason in error()).
    bool start(const std::string& program);
    void stop();
    // Sends the daemon `sig` and waits for it to end (TestDaemon::terminate).
    std::optional<platform::ProcessExit> terminate(int sig, std::chrono::milliseconds limit)
    {
        return daemon_.terminate(sig, limit);
    }
    // Daemon logs of the run, tail of each file (for failure reports).
    std::string logs(size_t tailBytes = 6000) const;

    bool send(uint16_t type, const Bytes& body);
    // The next record of `type` (records of other types are kept for later); empty on time-out.
    Bytes next(uint16_t type, int timeoutMs = 30000);

    // Takes the records of `type` kept while waiting for others, oldest first.
    std::vector<Bytes> kept(uint16_t type);

    // Reads and drops whatever arrives for `ms` milliseconds; returns the records read, and
    // counts them by type when asked.
    size_t drain(int ms, std::map<uint16_t, size_t>* byType = nullptr);

    // Requests: the body of each record (after its 4-byte header).
    static Bytes setChannels(uint32_t firstCentreKhz, uint32_t stepKhz, int count, uint32_t widthKhz, int loDb, int hiDb);
    static Bytes monitorBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t dwellUs, uint32_t minSweepUs,
                             uint32_t maxSweepUs);
    // A band monitored with classification, demand-driven (the classifiers' demanded dwells are
    // served), at a sample rate: as the scorecard and the daemon's benchmarks monitor.
    static Bytes classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t rateKhz, uint32_t dwellUs);
    static Bytes hwFft(uint32_t monId, uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint8_t type, uint8_t averages);
    static Bytes airQuality(uint32_t monId, uint32_t id, uint32_t mask, uint8_t a, uint8_t b);

    pid_t pid() const { return daemon_.pid(); }
    // The system information the daemon answered the first Poll with (48 bytes).
    const Bytes& systemInfo() const { return systemInfo_; }
    const std::string& folder() const { return daemon_.folder(); }
    const std::string& error() const { return error_; }

private:
    bool handshake();

    TestDaemon daemon_;
    NsiTestClient client_;
    Bytes systemInfo_;
    std::map<uint16_t, std::vector<Bytes>> kept_;
    std::string error_;
};

uint32_t l2Get32(const Bytes& r, size_t at);
uint64_t l2Get64(const Bytes& r, size_t at);
