#include "sensor/src/smc/tests/L2MonitorClient.h"

#include "platform/process/DaemonTrail.h"
#include "platform/process/Process.h"
#include "platform/sync/NamedEvent.h"
#include "sensor/src/kernel/pe_fatal.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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
uint64_t l2Get64(const Bytes& r, size_t at) { return static_cast<uint64_t>(l2Get32(r, at)) << 32 | l2Get32(r, at + 4); }

L2MonitorClient::~L2MonitorClient() { stop(); }

bool L2MonitorClient::start(const std::string& program)
{
    char tmpl[] = "/tmp/smc_l2_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) {
        error_ = "no temporary folder";
        return false;
    }
    dir_ = std::string(made) + "/";
    // A free port can be taken by another program before the daemon binds it: the daemon then
    // ends with its "cannot serve" status and the start is tried again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        switch (launch(program)) {
        case Launch::Up:
            return handshake();
        case Launch::PortTaken:
            continue;
        case Launch::Failed:
            return false;
        }
    }
    error_ = "no free port after five attempts";
    return false;
}

L2MonitorClient::Launch L2MonitorClient::launch(const std::string& program)
{
    port_ = NsiTestClient::freePort();
    nsiConfig_t c;
    nsi_ConfigDefaults(&c);
    c.port = port_;
    if (port_ == 0 || !nsi_WriteConfig(dir_, &c)) {
        error_ = "no port or configuration";
        return Launch::Failed;
    }
    static int starts = 0;
    const std::string event = "Tellum_smc_l2_" + std::to_string(::getpid()) + "_" + std::to_string(++starts);
    auto ev = platform::NamedEvent::create(event);
    if (!ev) {
        error_ = "no start-up event";
        return Launch::Failed;
    }
    std::vector<std::string> args = {"-r", "-l"};
    for (const char* o : {"-c", "-w", "-d"}) {
        args.push_back(o);
        args.push_back(dir_);
    }
    args.push_back("-e");
    args.push_back(event);
    // Test daemons run side by side: bound to the last processor they may use, they would all share
    // one core with any real-time daemon another test started there, which leaves them about 5 % of
    // it (late timers then keep monitoring paused, and nothing is classified).
    setenv("TARNWICK_NO_CPU_BINDING", "1", 1);
    auto pid = platform::Process::startDetached(program, args, dir_, false, &error_);
    if (!pid) {
        platform::NamedEvent::unlink(event);
        return Launch::Failed;
    }
    pid_ = *pid;
    // Bounded: the event, or the daemon's end, within 60 s.
    bool up = false;
    std::optional<platform::ProcessExit> ended;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !up && !ended && std::chrono::steady_clock::now() < end;) {
        up = ev->wait(std::chrono::milliseconds(200));
        if (!up)
            ended = platform::Process::waitFor(pid_, std::chrono::milliseconds(0));
    }
    platform::NamedEvent::unlink(event);
    if (up)
        return Launch::Up;
    if (ended) {
        pid_ = -1;
        if (ended->exited && ended->code == MAIN_EXIT_CANNOT_SERVE)
            return Launch::PortTaken;
        error_ = "the daemon ended at start-up (" + std::string(ended->exited ? "status " : "signal ") +
                 std::to_string(ended->code) + ")";
        return Launch::Failed;
    }
    error_ = "the daemon did not signal its start-up";
    return Launch::Failed;
}

bool L2MonitorClient::handshake()
{
    // The sensor MAC from a Poll before the handshake: the session key mixes it in.
    NsiTestClient probe;
    if (!probe.connect(port_)) {
        error_ = "no connection";
        return false;
    }
    Bytes out{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
    Bytes poll = record(0x0000);
    out.insert(out.end(), poll.begin(), poll.end());
    if (probe.sendRaw(out))
        systemInfo_ = probe.read();
    if (systemInfo_.size() != 48 || !client_.connect(port_)) {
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

void L2MonitorClient::stop()
{
    client_.close();
    if (pid_ > 0) {
        platform::Process::kill(pid_);
        platform::Process::waitFor(pid_, std::chrono::seconds(10));
        pid_ = -1;
    }
    if (!dir_.empty()) {
        platform::DaemonTrail::keep(dir_);
        std::filesystem::remove_all(dir_);
    }
    dir_.clear();
}

std::string L2MonitorClient::logs(size_t tailBytes) const
{
    std::string out;
    if (dir_.empty())
        return out;
    for (const auto& f : std::filesystem::directory_iterator(dir_)) {
        if (f.path().filename().string().rfind("deLog", 0) != 0)
            continue;
        std::ifstream in(f.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.size() > tailBytes)
            text = text.substr(text.size() - tailBytes);
        out += "---- " + f.path().filename().string() + "\n" + text + "\n";
    }
    return out;
}

bool L2MonitorClient::send(uint16_t type, const Bytes& body) { return client_.sendRecords({record(type, body)}); }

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
        Bytes r = client_.readSkippingSign(1000);
        if (r.empty())
            continue;
        if (recType(r) == type)
            return r;
        kept_[recType(r)].push_back(r);
    }
    return {};
}

std::vector<Bytes> L2MonitorClient::kept(uint16_t type)
{
    std::vector<Bytes> out;
    out.swap(kept_[type]);
    return out;
}

size_t L2MonitorClient::drain(int ms, std::map<uint16_t, size_t>* byType)
{
    size_t n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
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
    Bytes b{10, 1, 8, 0, static_cast<uint8_t>(count), static_cast<uint8_t>((loDb + hiDb) / 2 + 48)};
    be32(b, widthKhz);
    be16(b, 0);
    b.push_back(static_cast<uint8_t>(loDb + 48));
    b.push_back(static_cast<uint8_t>(hiDb + 48));
    for (int i = 0; i < count; ++i)
        be32(b, firstCentreKhz + stepKhz * i);
    return b;
}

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
    r.resize(24);
    return r;
}
