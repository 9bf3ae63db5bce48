/*
 * Runs a test daemon and talks to it as one NSI client. start() launches the daemon, reads its
 * system information over a probe connection and then shakes hands on the connection used from
 * then on. send() and next() exchange records by type, and next() sets aside records of other
 * types so that a test can ask for them later in any order. The static functions build request
 * bodies with big-endian fields.
 */
#include "sensor/src/smc/tests/L2MonitorClient.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

void be16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void be32(Bytes& b, uint32_t v)
{
    be16(b, static_cast<uint16_t>(v >> 16));
    be16(b, static_cast<uint16_t>(v));
}

}  // namespace

uint32_t l2Get32(const Bytes& r, size_t at) { return nsi_Get32(r.data() + at); }
// The high word comes first, at the lower offset.
uint64_t l2Get64(const Bytes& r, size_t at) { return static_cast<uint64_t>(l2Get32(r, at)) << 32 | l2Get32(r, at + 4); }

L2MonitorClient::~L2MonitorClient() { stop(); }

bool L2MonitorClient::start(const std::string& program)
{
    // Test daemons run side by side: bound to the last processor they may use, they would all share
    // one core with any real-time daemon another test started there, which leaves them about 5 % of
    // it (late timers then keep monitoring paused, and nothing is classified).
    setenv("TARNWICK_NO_CPU_BINDING", "1", 1);
    TestDaemon::Options options;
    options.args = {"-r", "-l"};
    options.folderName = "smc_l2";
    if (!daemon_.start(program, options)) {
        error_ = daemon_.error();
        return false;
    }
    return handshake();
}

bool L2MonitorClient::handshake()
{
    // The sensor MAC from a Poll before the handshake: the session key mixes it in.
    NsiTestClient probe;
    // The probe has its own connection, as the main one must know the MAC before its handshake
    // begins.
    if (!probe.connect(daemon_.port())) {
        error_ = "no connection";
        return false;
    }
    Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
    Bytes poll = record(0x0000);
    out.insert(out.end(), poll.begin(), poll.end());
    if (probe.sendRaw(out))
        systemInfo_ = probe.read();
    // A failed or short Poll answer is caught by the size check, which also guards the read at
    // offset 6 below. The main connection is tried only after that, and its failure reports the
    // same text.
    if (systemInfo_.size() != 48 || !client_.connect(daemon_.port())) {
        error_ = "no system information";
        return false;
    }
    NsiTestClient::Conn conn;
    conn.role = 0xC0;
    if (client_.handshake(conn, systemInfo_.data() + 6) != 0) {
        error_ = "handshake refused";
        return false;
    }
    return true;
}

// The client closes before the daemon stops. The destructor calls this too, so it may run again
// after an explicit stop.
void L2MonitorClient::stop()
{
    client_.close();
    daemon_.stop();
}

std::string L2MonitorClient::logs(size_t tailBytes) const { return daemon_.logs(tailBytes); }

bool L2MonitorClient::send(uint16_t type, const Bytes& body) { return client_.sendRecords({record(type, body)}); }

// Takes the oldest kept record of the type first and reads the connection only if there is none.
// An empty result means the time ran out.
Bytes L2MonitorClient::next(uint16_t type, int timeoutMs)
{
    auto& k = kept_[type];
    if (!k.empty()) {
        Bytes r = k.front();
        k.erase(k.begin());
        return r;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Reads wait in slices of a second, so one begun just before the deadline can end after
        // it.
        Bytes r = client_.readSkippingSign(1000);
        if (r.empty())
            continue;
        if (recType(r) == type)
            return r;
        // Kept in order of arrival, so nothing is lost while a test waits for another type.
        kept_[recType(r)].push_back(r);
    }
    return {};
}

// Hands over the records set aside so far and leaves the list empty; it does not read the
// connection.
std::vector<Bytes> L2MonitorClient::kept(uint16_t type)
{
    std::vector<Bytes> out;
    out.swap(kept_[type]);
    return out;
}

// Counts and discards what arrives during the given time. These records do not go to the kept
// lists, and those already kept are not counted.
size_t L2MonitorClient::drain(int ms, std::map<uint16_t, size_t>* byType)
{
    size_t n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        // The wait is held between 1 and 200 ms: with 950 ms left it is 200, and with less than a
        // millisecond left, which truncates to 0, it is 1.
        Bytes r = client_.readSkippingSign(std::max(1, std::min(left, 200)));
        if (r.empty())
            continue;
        ++n;
        if (byType)
            ++(*byType)[recType(r)];
    }
    return n;
}

Bytes L2MonitorClient::setChannels(uint32_t firstCentreKhz, uint32_t stepKhz, int count, uint32_t widthKhz, int loDb,
                                   int hiDb)
{
    // Levels travel as one byte offset by 48 and wrap when negative: for -90 and -60 the middle is
    // -75, sent as -27 or 229, and the limits become 214 and 244. The body is 14 bytes plus 4 for
    // each channel, so 13 channels take 66.
    Bytes b{10, 1, 8, 0, static_cast<uint8_t>(count), static_cast<uint8_t>((loDb + hiDb) / 2 + 48)};
    be32(b, widthKhz);
    be16(b, 0);
    b.push_back(static_cast<uint8_t>(loDb + 48));
    b.push_back(static_cast<uint8_t>(hiDb + 48));
    for (int i = 0; i < count; ++i)
        be32(b, firstCentreKhz + stepKhz * i);
    return b;
}

Bytes L2MonitorClient::classifyBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t rateKhz, uint32_t dwellUs)
{
    // Patches the body of monitorBand by fixed offsets, so a change to the layout there must be
    // matched here. Bytes 12 to 15 are the sample bandwidth, and byte 29 changes from 0xA0 to
    // 0x90.
    Bytes b = monitorBand(id, centreKhz, spanKhz, dwellUs, 100000, 2000000);
    b[29] = 0x80 | 0x10;  // classification on, demand-driven
    b[12] = uint8_t(rateKhz >> 24);
    b[13] = uint8_t(rateKhz >> 16);
    b[14] = uint8_t(rateKhz >> 8);
    b[15] = uint8_t(rateKhz);
    return b;
}

// The body is 40 bytes. The maximum sweep time comes before the minimum, the reverse of the
// parameter order, and the dwell time is written twice.
Bytes L2MonitorClient::monitorBand(uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint32_t dwellUs,
                                   uint32_t minSweepUs, uint32_t maxSweepUs)
{
    Bytes b;
    be32(b, id);
    be32(b, centreKhz);
    be32(b, spanKhz);
    be32(b, 0);  // default sample bandwidth
    be32(b, 0);  // no fine offsets
    be32(b, maxSweepUs);
    be32(b, dwellUs);
    b.push_back(0);
    b.push_back(0x80 | 0x20);  // no reference level, no classification
    b.push_back(0);
    b.push_back(0);
    be32(b, minSweepUs);
    be32(b, dwellUs);  // no short dwells
    return b;
}

Bytes L2MonitorClient::hwFft(uint32_t monId, uint32_t id, uint32_t centreKhz, uint32_t spanKhz, uint8_t type,
                             uint8_t averages)
{
    Bytes b;
    be32(b, monId);
    be32(b, id);
    be32(b, centreKhz);
    be32(b, spanKhz);
    b.push_back(type);
    b.push_back(averages);
    // Pads the 18 bytes written so far with zeros to the full body length.
    b.resize(20);
    return b;
}

Bytes L2MonitorClient::airQuality(uint32_t monId, uint32_t id, uint32_t mask, uint8_t a, uint8_t b)
{
    Bytes r;
    be32(r, monId);
    be32(r, id);
    be32(r, mask);
    r.push_back(a);
    r.push_back(b);
    // Fourteen bytes are filled; the other ten are sent as zeros.
    r.resize(24);
    return r;
}
