// The classifier scorecard, a judge that cannot be fooled. For each scene and mode: starts the
// daemon on it and monitors with classification for a set time (real time). Modes "20" and "40"
// monitor 2.4 GHz demand-driven at that sample rate (and, for a scene with emitters at 5 GHz and no
// band line, the 5 GHz band with 20 MHz channels from 5180 MHz as the channel map); mode "console"
// monitors as the console's default settings do: 2400-2500 MHz in 25 ms dwells swept once a
// second and 5150-5850 MHz in 21 ms dwells swept every two seconds, at the daemon's own sample
// rate, with the console's channel plan (2.4 GHz channels 1-13, the 5 GHz channels). It prints, per
// emitter of a kind the daemon classifies, whether a device came Up for it, after how long, with
// which centre and address, and how many times. A device is a group of transmitters (the
// daemon's unit of an Up). Each Up device stands for one emitter at
// most (the one it matches closest), by its template, its centre and, where the card gives the
// emitter one, its address; a radar device stands for each radar whose channel it names;
// Canopy senders sharing a channel are one system, scored as its loudest.
// An emitter fails when it is loud enough (10 dB over the noise in its own band) and
// never comes Up, comes Up too late (an oven 5 s, anything else 10 s), or comes Up more than once
// (a second device, the same device Up again after Down, or a second transmitter in a hopper's
// group, which the console lists as a device of its own). Every Up that stands for no emitter
// is a false alarm. A daemon that ends during a scene fails the run. Exit status 1 when anything
// failed.
//
// Usage: classify_scorecard [--seconds N] [--mode 20|40|console|all] [--seeds N] [scene ...]
//   (default: 60 s, all modes, the default scene and the scenes beside this program's sources;
//   --rate 20|40|both is --mode without the console; --seeds N plays each scene N times, its seed
//   raised by one each time, into a temporary copy;
//   scenes/at-10db holds one emitter of each kind alone, 10 dB over the noise in its own band,
//   scored only when named; scenes/busy holds 40 and 80 mixed emitters for ten-minute load runs,
//   which pass when the daemon lasts; scenes/dfs-table holds fixed-interval radars alone, beside
//   and under access points, and swept carriers in both bands, scored only when named)
// With SCORECARD_KEEP_LOGS=<folder>, each run's daemon files are copied there; SCORECARD_DAEMON=<path>
// runs another daemon than this build's.
//
// A scene may set its band (and pin one sample rate) with a comment line
//   # scorecard band=<centre MHz>:<span MHz> [rate=<kHz>]
// (default 2441:84); it is then scored on that band alone in modes 20 and 40, and in the console's
// mode only when that band lies in the console's bands.

#include "sensor/src/smc/tests/L2MonitorClient.h"

#include "platform/card/Scene.h"
#include "platform/card/SceneParser.h"
#include "platform/card/WimaxWaveform.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A device as the console sees it: a group of transmitters (most groups hold one).
struct Device {
    uint32_t tmpl = 0;
    double upAfterS = -1;  // first Up
    int ups = 0;           // times it came Up (again after all its transmitters went Down counts)
    std::set<uint32_t> live;  // its transmitters now Up
    std::map<int, double> channels;  // a radar's: the channels of the 5 GHz map it named, since when
    uint32_t cfKhz = 0;             // its centre, or the middle of its range where it reports none
    Bytes addr;                     // its network address, else its device address
    uint32_t loKhz = 0, hiKhz = 0;  // the reported frequency range
};

// The device template a scene emitter's kind stands for; 0: none this daemon classifies.
uint32_t templateOf(const platform::SceneEmitter& e)
{
    switch (e.kind) {
    case platform::SceneEmitter::Kind::Bluetooth: return 1;
    case platform::SceneEmitter::Kind::Zigbee: return 28;
    case platform::SceneEmitter::Kind::Dect: return 26;
    case platform::SceneEmitter::Kind::FhStation: return 10;
    case platform::SceneEmitter::Kind::Controller: return 35;
    case platform::SceneEmitter::Kind::Wifi: return e.bandwidthHz >= 30e6 ? 32 : 29;
    case platform::SceneEmitter::Kind::Radar: return 33;
    case platform::SceneEmitter::Kind::Jammer: return 19;
    case platform::SceneEmitter::Kind::Microwave: return 8;
    case platform::SceneEmitter::Kind::Video: return e.modulation == platform::SceneEmitter::Modulation::Fm ? 27 : 25;
    case platform::SceneEmitter::Kind::Tone: return e.periodS <= 0 || e.duty >= 1 ? 25 : 18;
    case platform::SceneEmitter::Kind::Burst: return e.periodS > 0 && e.duty < 1 && e.hopsHz.empty() ? 18 : 25;
    case platform::SceneEmitter::Kind::Canopy: return 34;
    case platform::SceneEmitter::Kind::Wimax: return platform::WimaxWaveform(20e6, e.bandwidthHz, 0).fixedProfile() ? 37 : 36;
    default: return 0;
    }
}

const char* kindName(uint32_t t)
{
    switch (t) {
    case 1: return "BT";
    case 10: return "FH";
    case 17: return "BTi";
    case 26: return "DECT";
    case 28: return "ZB";
    case 35: return "Xbox";
    case 29: return "WiFi";
    case 30: return "WiFiIQ";
    case 31: return "WiFi?";
    case 32: return "WiFi40";
    case 33: return "DFS";
    case 19: return "JAM";
    case 8: return "MWO";
    case 18: return "GPFF";
    case 25: return "WFORM";
    case 27: return "VIDEO";
    case 34: return "CANOPY";
    case 36: return "WMXM";
    case 37: return "WMXF";
    default: return "?";
    }
}

// Kinds whose transmitters the console lists one by one under their group.
bool hopperKind(uint32_t t) { return t == 1 || t == 10 || t == 17 || t == 26 || t == 28 || t == 35; }

// The access code a Bluetooth device sends: its scene's, or the one the card gives a device
// without one (a hash of its name).
uint32_t lapOf(const platform::SceneEmitter& e)
{
    if (e.lap)
        return e.lap;
    uint32_t h = 2166136261u;
    for (unsigned char c : e.name)
        h = (h ^ c) * 16777619u;
    return h & 0xFFFFFF;
}

Bytes lapBytes(uint32_t lap) { return {uint8_t(lap >> 16), uint8_t(lap >> 8), uint8_t(lap)}; }

// How far (Hz) the device's centre lies from the emitter; negative when the device cannot stand
// for it. No field is a wildcard: a device without a centre matches nothing that needs one.
double distance(const Device& d, const platform::SceneEmitter& e)
{
    if (d.tmpl != templateOf(e))
        return -1;
    const double cf = d.cfKhz * 1e3;
    switch (d.tmpl) {
    case 1:
        return d.addr == lapBytes(lapOf(e)) ? 0 : -1;
    case 28:
    case 10:
        // A ZigBee source address as sent (low byte first, a long one cut to seven bytes); an FH
        // station's as written. A sender the scene gave no address is known by its channel.
        if (!e.addr.empty()) {
            Bytes sent = e.addr;
            if (d.tmpl == 28) {
                sent.assign(e.addr.rbegin(), e.addr.rend());
                sent.resize(std::min<size_t>(sent.size(), 7));
            }
            return d.addr == sent ? 0 : -1;
        }
        break;
    case 29:
    case 30:
    case 31:
    case 32:  // a network on the emitter's own channel
        return d.cfKhz && std::abs(cf - e.frequencyHz) < 500e3 ? std::abs(cf - e.frequencyHz) : -1;
    case 33:  // one device for every radar: scored by the channels it names
        return -1;
    case 19:  // its centre lies in the sweep
        return d.cfKhz && std::abs(cf - e.frequencyHz) <= e.sweepHz / 2 + 20e6 ? std::abs(cf - e.frequencyHz) : -1;
    default:
        break;
    }
    if (!d.cfKhz)
        return -1;
    double lo = e.frequencyHz, hi = e.frequencyHz;
    for (double h : e.hopsHz) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    const double reach = std::max(e.bandwidthHz, 500e3);  // a tone is measured within a few bins
    if (cf < lo - reach || cf > hi + reach)
        return -1;
    return cf < lo ? lo - cf : cf > hi ? cf - hi : 0;
}

// How a run monitors: demand-driven at a sample rate of the scorecard's choosing, or as the console does.
struct Mode {
    std::string name;      // as printed
    uint32_t rateKhz = 0;  // 0: the console's way, at the daemon's own rate
    bool console() const { return rateKhz == 0; }
};

// A channel of the map a run sets, in the map's order (a radar names channels by that order).
struct Channel {
    uint32_t centreKhz = 0, widthKhz = 0;
};

// Modes 20 and 40: 20 MHz channels from 5180 MHz. The console's plan: 2.4 GHz channels 1-13
// (22 MHz wide), then the 5 GHz channels 36-64, 100-144 and 149-165.
std::vector<Channel> channelMap(const Mode& m)
{
    std::vector<Channel> map;
    if (!m.console()) {
        for (uint32_t k = 0; k < 32; k++)
            map.push_back({5180000 + 20000 * k, 20000});
        return map;
    }
    for (uint32_t k = 0; k < 13; k++)
        map.push_back({2412000 + 5000 * k, 22000});
    for (const auto& [first, last] : {std::pair{5180000u, 5320000u}, {5500000u, 5720000u}, {5745000u, 5825000u}})
        for (uint32_t f = first; f <= last; f += 20000)
            map.push_back({f, 20000});
    return map;
}

// SetChannels' body for a map: one group per run of channels of one width.
Bytes setChannels(const std::vector<Channel>& map)
{
    Bytes b{10, 0, 8, 0};
    for (size_t i = 0; i < map.size();) {
        size_t j = i;
        while (j < map.size() && map[j].widthKhz == map[i].widthKhz && j - i < 255)
            j++;
        b[1]++;
        b.push_back(uint8_t(j - i));
        b.push_back(uint8_t(-75 + 48));
        for (int sh = 24; sh >= 0; sh -= 8)
            b.push_back(uint8_t(map[i].widthKhz >> sh));
        b.push_back(0);
        b.push_back(0);
        b.push_back(uint8_t(-90 + 48));
        b.push_back(uint8_t(-60 + 48));
        for (; i < j; i++)
            for (int sh = 24; sh >= 0; sh -= 8)
                b.push_back(uint8_t(map[i].centreKhz >> sh));
    }
    return b;
}

// The channel of the map a frequency lies in (the nearest centre of those whose width holds it); -1: none.
int channelOf(const std::vector<Channel>& map, double hz)
{
    int best = -1;
    for (size_t k = 0; k < map.size(); k++) {
        const double off = std::abs(hz - map[k].centreKhz * 1e3);
        if (off <= map[k].widthKhz * 500.0 && (best < 0 || off < std::abs(hz - map[size_t(best)].centreKhz * 1e3)))
            best = int(k);
    }
    return best;
}

// The console's bands, kHz.
constexpr std::pair<uint32_t, uint32_t> kConsoleBands[] = {{2400000, 2500000}, {5150000, 5850000}};

bool inConsoleBands(double hz)
{
    for (const auto& [lo, hi] : kConsoleBands)
        if (hz >= lo * 1e3 && hz <= hi * 1e3)
            return true;
    return false;
}

// How far the emitter stands over the noise in its own band, dB.
double marginDb(const platform::Scene& scene, const platform::SceneEmitter& e)
{
    // A swept carrier occupies at any moment about the square root of its rate: it crosses
    // that width in the time that width takes to resolve.
    const bool swept = e.kind == platform::SceneEmitter::Kind::Jammer && e.sweepHz > 0 && e.onTimeS() > 0;
    const double bw = swept ? std::sqrt(e.sweepHz / e.onTimeS()) : std::max(e.bandwidthHz, 100e3);  // a tone: about a detector bin
    return e.powerDbm - (scene.noiseDbmPerHz + 10 * std::log10(bw));
}

// How soon it must come Up, seconds.
double deadlineS(uint32_t tmpl) { return tmpl == 8 ? 5 : 10; }

std::string hex(const Bytes& b)
{
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X", x);
        s += t;
    }
    return s.empty() ? "-" : s;
}

// The band a scene is scored on.
struct BandPlan {
    uint32_t centreKhz = 2441000;
    uint32_t spanKhz = 84000;
    uint32_t rateKhz = 0;      // the scene pins one sample rate; 0: every rate asked
    bool fromScene = false;    // the scene set it
};

BandPlan bandOf(const std::string& path)
{
    BandPlan b;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        double c = 0, s = 0;
        unsigned r = 0;
        const int n = std::sscanf(line.c_str(), "# scorecard band=%lf:%lf rate=%u", &c, &s, &r);
        if (n >= 2 && c > 0 && s > 0) {
            b.centreKhz = uint32_t(c * 1000);
            b.spanKhz = uint32_t(s * 1000);
            b.rateKhz = n == 3 ? r : 0;
            b.fromScene = true;
        }
    }
    return b;
}

// The console's band request: its dwell, a sweep of at least and at most `sweepUs`, the daemon's
// sample rate, 1 MHz resolution, reference level -47 dBm, classification on, not demand-driven.
Bytes consoleBand(uint32_t id, uint32_t loKhz, uint32_t hiKhz, uint32_t dwellUs, uint32_t sweepUs)
{
    Bytes b = L2MonitorClient::monitorBand(id, (loKhz + hiKhz) / 2, hiKhz - loKhz, dwellUs, sweepUs, sweepUs);
    constexpr uint32_t resolutionKhz = 1000;
    b[18] = uint8_t(resolutionKhz >> 8);
    b[19] = uint8_t(resolutionKhz);
    b[28] = uint8_t(int8_t(-47));
    b[29] = 0;
    return b;
}

// Copies a run's daemon files into a folder of their own under keep.
void keepLogs(const std::string& from, const char* keep, const std::string& path, const Mode& mode)
{
    const std::filesystem::path to = std::filesystem::path(keep) /
        (std::filesystem::path(path).stem().string() + "-" + mode.name);
    std::error_code ec;
    std::filesystem::create_directories(to, ec);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive |
                          std::filesystem::copy_options::overwrite_existing, ec);
}

// Takes one message of device events into devices (times from t0).
void takeEvents(const Bytes& m, std::chrono::steady_clock::time_point t0, size_t channels, std::map<uint64_t, Device>* devices)
{
    size_t off = 0;
    while (off + 22 <= m.size()) {
        const size_t len = size_t(m[off]) << 8 | m[off + 1];
        if (len < 22 || off + len > m.size())
            break;
        const Bytes rec(m.begin() + off, m.begin() + off + len);
        const uint32_t id = l2Get32(rec, 4);
        uint32_t cf = 0, lo = 0, hi = 0;
        uint64_t key = id;  // the device: the transmitter's group where the event names it
        Bytes netAddr, devAddr, chanBits;
        for (size_t t = 22; t + 2 <= len && t + 2 + rec[t + 1] <= len; t += 2 + rec[t + 1]) {
            const Bytes v(rec.begin() + t + 2, rec.begin() + t + 2 + rec[t + 1]);
            if (rec[t] == 0 && v.size() == 4)
                cf = l2Get32(v, 0);
            if (rec[t] == 8)
                netAddr = v;
            if (rec[t] == 18)
                devAddr = v;
            if (rec[t] == 7)
                chanBits = v;
            if (rec[t] == 19 && v.size() == 4)
                key = uint64_t(1) << 32 | l2Get32(v, 0);
            if (rec[t] == 20 && v.size() == 8) {
                lo = l2Get32(v, 0);
                hi = l2Get32(v, 4);
            }
        }
        Device& d = (*devices)[key];
        d.tmpl = l2Get32(rec, 16);
        if (rec[20] == 0) {
            // A device comes Up when its first transmitter does; again only after all went Down. A
            // hopper's group that gains a second transmitter shows as two devices (one headset
            // listed as "Device 1, Device 2"): that counts as another Up.
            if (d.live.empty() || (hopperKind(d.tmpl) && !d.live.count(id))) {
                if (d.upAfterS < 0)
                    d.upAfterS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                d.ups++;
            }
            d.live.insert(id);
        } else if (rec[20] == 2) {
            d.live.erase(id);
        }
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (int k = 0; d.tmpl == 33 && size_t(k) < channels && size_t(k / 8) < chanBits.size(); k++)
            if (chanBits[size_t(k / 8)] >> (k % 8) & 1)
                d.channels.emplace(k, now);
        if (!netAddr.empty() || !devAddr.empty())
            d.addr = netAddr.empty() ? devAddr : netAddr;
        if (hi) {
            d.loKhz = lo;
            d.hiKhz = hi;
        }
        if (cf || hi)
            d.cfKhz = cf ? cf : lo / 2 + hi / 2;
        off += (len + 3) & ~size_t(3);
    }
}

// Runs one scene in one mode; returns the devices that came up, by group (or instance) id.
bool runScene(const std::string& path, const platform::Scene& scene, const BandPlan& plan, const Mode& mode,
              int seconds, std::map<uint64_t, Device>* devices)
{
    const uint32_t rateKhz = mode.rateKhz;
    const std::vector<Channel> map = channelMap(mode);
    // The daemon runs in a directory of its own: it gets the scene's full path.
    setenv("KESTRANE_SCENE", std::filesystem::absolute(path).c_str(), 1);
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    // The daemon binds itself to one processor, the last it may use: scorecards run side by side
    // (or beside test daemons) would all share that one and score the load, not the classifiers.
    setenv("TARNWICK_NO_CPU_BINDING", "1", 1);
    L2MonitorClient daemon;
    const char* program = std::getenv("SCORECARD_DAEMON");  // another build's daemon, to compare
    if (!daemon.start(program ? program : TARNWICK2_PATH)) {
        std::fprintf(stderr, "%s: the daemon did not start: %s\n", path.c_str(), daemon.error().c_str());
        return false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (mode.console()) {
        // As the console sets up: its channel plan, then one band after the other.
        if (!daemon.send(0x2025, setChannels(map)) || daemon.next(0x2125).empty() ||
            !daemon.send(0x2011, consoleBand(31, 2400000, 2500000, 25000, 1000000)) || daemon.next(0x2111).empty() ||
            !daemon.send(0x2011, consoleBand(32, 5150000, 5850000, 21000, 2000000)) || daemon.next(0x2111).empty()) {
            std::fprintf(stderr, "%s: the console's monitor was refused\n", path.c_str());
            return false;
        }
    } else if (!daemon.send(0x2011, L2MonitorClient::classifyBand(31, plan.centreKhz, plan.spanKhz, rateKhz, 20000)) ||
        daemon.next(0x2111).empty()) {
        std::fprintf(stderr, "%s: the monitor was refused\n", path.c_str());
        return false;
    }
    // A scene that sets its own band is scored on that band alone.
    const bool fiveGhz = !mode.console() && !plan.fromScene && std::any_of(scene.emitters.begin(), scene.emitters.end(),
                                     [](const platform::SceneEmitter& e) { return e.frequencyHz > 3e9; });
    if (fiveGhz && (!daemon.send(0x2025, setChannels(map)) ||
                    daemon.next(0x2125).empty() ||
                    !daemon.send(0x2011, L2MonitorClient::classifyBand(32, 5490000, 660000, rateKhz, 25000)) ||
                    daemon.next(0x2111).empty())) {
        std::fprintf(stderr, "%s: the 5 GHz monitor was refused\n", path.c_str());
        return false;
    }
    const auto end = t0 + std::chrono::seconds(seconds);
    for (auto now = t0; now < end; now = std::chrono::steady_clock::now()) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        takeEvents(daemon.next(0x221E, std::max(1, std::min(left, 1000))), t0, map.size(), devices);
    }
    // A scene never ends the daemon.
    int status = 0;
    if (waitpid(daemon.pid(), &status, WNOHANG) == daemon.pid()) {
        std::fprintf(stderr, "%s: the daemon ended\n%s\n", path.c_str(), daemon.logs(2000).c_str());
        return false;
    }
    if (const char* keep = std::getenv("SCORECARD_KEEP_LOGS"))
        keepLogs(daemon.folder(), keep, path, mode);
    daemon.stop();
    return true;
}

std::vector<std::string> defaultScenes()
{
    std::vector<std::string> out{platform::SceneParser::defaultScenePath()};
    std::vector<std::string> more;
    if (DIR* d = opendir(SCORECARD_SCENES)) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 6 && n.compare(n.size() - 6, 6, ".scene") == 0)
                more.push_back(std::string(SCORECARD_SCENES) + "/" + n);
        }
        closedir(d);
    }
    std::sort(more.begin(), more.end());
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::string seconds1(double s)
{
    char t[16];
    std::snprintf(t, sizeof t, "%.1f s", s);
    return t;
}

struct Totals {
    int hits = 0, misses = 0, slow = 0, duplicates = 0, falseAlarms = 0, weakMisses = 0;
};

// The scene's emitters of a kind the daemon classifies, inside the monitored bands; a Canopy sender
// with a louder one on its channel is printed as going with it and not scored.
std::vector<const platform::SceneEmitter*> scoredEmitters(const std::string& name, const Mode& mode,
                                                          const platform::Scene& scene, const BandPlan& plan)
{
    std::vector<const platform::SceneEmitter*> scored;
    for (const platform::SceneEmitter& e : scene.emitters) {
        const bool inDfsPlan = !plan.fromScene && std::abs(e.frequencyHz - 5490e6) <= 330e6;  // the 5 GHz monitor's span
        const bool inBand = mode.console() ? inConsoleBands(e.frequencyHz)
                                           : std::abs(e.frequencyHz - plan.centreKhz * 1e3) <= plan.spanKhz * 1e3 / 2 || inDfsPlan;
        if (templateOf(e) && inBand)
            scored.push_back(&e);
    }
    // Canopy senders on one channel (an access point and its subscribers) are one system, and the
    // classifier keeps one transmitter per channel: the loudest stands for the others.
    const auto louderOnItsChannel = [&](const platform::SceneEmitter* e) -> const platform::SceneEmitter* {
        for (const platform::SceneEmitter* o : scored)
            if (o != e && templateOf(*o) == 34 && templateOf(*e) == 34 && std::abs(o->frequencyHz - e->frequencyHz) < 1e6 &&
                (o->powerDbm > e->powerDbm || (o->powerDbm == e->powerDbm && o < e)))
                return o;
        return nullptr;
    };
    const std::string& rateName = mode.name;
    for (auto it = scored.begin(); it != scored.end();) {
        if (const platform::SceneEmitter* o = louderOnItsChannel(*it)) {
            std::printf("%-20s %3s %-12s %-6s %5.0f with  %s\n", name.c_str(), rateName.c_str(), (*it)->name.c_str(),
                        kindName(34), marginDb(scene, **it), o->name.c_str());
            it = scored.erase(it);
        } else {
            ++it;
        }
    }
    return scored;
}

// Which Up devices stand for which emitters, and which stand for none.
struct Matches {
    // Per emitter: the devices that stand for it, each with the time it did.
    std::map<const platform::SceneEmitter*, std::vector<std::pair<const Device*, double>>> standsFor;
    std::vector<std::pair<const Device*, std::string>> falseAlarms;  // with where they were
};

Matches match(const std::map<uint64_t, Device>& devices, const std::vector<const platform::SceneEmitter*>& scored,
              const Mode& mode)
{
    Matches out;
    const std::vector<Channel> map = channelMap(mode);
    const double rateHz = (mode.console() ? 40000 : mode.rateKhz) * 1e3;  // the console's: the wider
    for (const auto& [id, d] : devices) {
        if (d.ups == 0)
            continue;
        if (d.tmpl == 33) {
            // One radar device names the channels with radar: each a radar of the scene. A short
            // pulse is placed only as within 0.4 of its dwell's span from the dwell's centre, and the
            // radar may lie anywhere in that, so channels up to 0.8 of the span away are no false
            // alarm; one further off is.
            for (const auto& [k, since] : d.channels) {
                const Channel& ch = map[size_t(k)];
                const double centreHz = ch.centreKhz * 1e3;
                bool near = false;
                for (const platform::SceneEmitter* e : scored) {
                    if (templateOf(*e) != 33)
                        continue;
                    if (channelOf(map, e->frequencyHz) == k)
                        out.standsFor[e].emplace_back(&d, since);
                    near = near || std::abs(e->frequencyHz - centreHz) <= 0.8 * rateHz + ch.widthKhz * 500.0;
                }
                if (!near)
                    out.falseAlarms.emplace_back(&d, std::to_string(ch.centreKhz));
            }
            continue;
        }
        const platform::SceneEmitter* best = nullptr;
        double bestD = 0;
        for (const platform::SceneEmitter* e : scored) {
            const double dist = distance(d, *e);
            if (dist >= 0 && (!best || dist < bestD)) {
                best = e;
                bestD = dist;
            }
        }
        if (best)
            out.standsFor[best].emplace_back(&d, d.upAfterS);
        else
            out.falseAlarms.emplace_back(&d, d.cfKhz ? std::to_string(d.cfKhz) : "-");
    }
    return out;
}

// Scores one run: each Up device stands for the emitter it matches closest, if any.
void score(const std::string& name, const Mode& mode, const platform::Scene& scene, const BandPlan& plan,
           const std::map<uint64_t, Device>& devices, Totals* totals)
{
    const std::vector<const platform::SceneEmitter*> scored = scoredEmitters(name, mode, scene, plan);
    auto [standsFor, falseAlarms] = match(devices, scored, mode);
    const std::string& rate = mode.name;
    for (const platform::SceneEmitter* e : scored) {
        const Device* first = nullptr;
        double upAfterS = 0;
        int ups = 0;
        for (const auto& [d, at] : standsFor[e]) {
            ups += d->ups;
            if (!first || at < upAfterS) {
                first = d;
                upAfterS = at;
            }
        }
        const uint32_t t = templateOf(*e);
        const double margin = marginDb(scene, *e);
        const char* verdict = "ok";
        if (!first && margin < 10) {
            verdict = "weak";
            totals->weakMisses++;
        } else if (!first) {
            verdict = "MISS";
            totals->misses++;
        } else {
            totals->hits++;
            if (ups > 1) {
                verdict = "DUP";
                totals->duplicates++;
            } else if (upAfterS > deadlineS(t)) {
                verdict = "SLOW";
                totals->slow++;
            }
        }
        std::printf("%-20s %3s %-12s %-6s %5.0f %-5s %8s %9s %-16s %3d\n", name.c_str(), rate.c_str(), e->name.c_str(),
                    kindName(t), margin, verdict, first ? seconds1(upAfterS).c_str() : "-",
                    first && first->cfKhz ? std::to_string(first->cfKhz).c_str() : "-",
                    first ? hex(first->addr).c_str() : "-", ups);
    }
    for (const auto& [d, where] : falseAlarms) {
        totals->falseAlarms++;
        std::printf("%-20s %3s %-12s %-6s %5s %-5s %8s %9s %-16s %3d\n", name.c_str(), rate.c_str(), "(none)",
                    kindName(d->tmpl), "", "FALSE", seconds1(d->upAfterS).c_str(), where.c_str(), hex(d->addr).c_str(), d->ups);
    }
    std::fflush(stdout);
}

// The runs of a scene: a scene's own band at its pinned rate (once for modes 20 and 40), and in the
// console's mode only when the console monitors that band.
std::vector<Mode> runsOf(const std::vector<Mode>& modes, const BandPlan& plan)
{
    std::vector<Mode> runs;
    for (const Mode& m : modes) {
        if (m.console()) {
            const double lo = (plan.centreKhz - plan.spanKhz / 2) * 1e3, hi = (plan.centreKhz + plan.spanKhz / 2) * 1e3;
            if (!plan.fromScene || (inConsoleBands(lo) && inConsoleBands(hi)))
                runs.push_back(m);
        } else if (!plan.rateKhz) {
            runs.push_back(m);
        } else if (std::none_of(runs.begin(), runs.end(), [&](const Mode& r) { return r.rateKhz == plan.rateKhz; })) {
            runs.push_back({std::to_string(plan.rateKhz / 1000), plan.rateKhz});
        }
    }
    return runs;
}

// A copy of the scene at `path` with its seed raised by `add`, in `folder`; the scene's path when add is 0.
std::string reseeded(const std::string& path, const platform::Scene& scene, uint64_t add, const std::string& folder)
{
    if (add == 0)
        return path;
    std::ifstream in(path);
    const std::filesystem::path to = std::filesystem::path(folder) /
        (std::filesystem::path(path).stem().string() + "@" + std::to_string(scene.seed + add) + ".scene");
    std::ofstream out(to);
    out << "seed " << scene.seed + add << "\n";
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 5, "seed ") != 0)
            out << line << "\n";
    }
    return to.string();
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    int seeds = 1;
    const Mode console{"con", 0};
    std::vector<Mode> modes{{"20", 20000}, {"40", 40000}, console};
    std::vector<std::string> scenes;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            seeds = std::clamp(std::atoi(argv[++i]), 1, 100);
        } else if ((std::strcmp(argv[i], "--rate") == 0 || std::strcmp(argv[i], "--mode") == 0) && i + 1 < argc) {
            const std::string r = argv[++i];
            if (r == "20" || r == "40")
                modes = {{r, uint32_t(std::stoi(r) * 1000)}};
            else if (r == "both")
                modes = {{"20", 20000}, {"40", 40000}};
            else if (r == "console")
                modes = {console};
            else if (r != "all") {
                std::fprintf(stderr, "--mode takes 20, 40, console or all (--rate: 20, 40 or both)\n");
                return 2;
            }
        } else {
            scenes.push_back(argv[i]);
        }
    }
    if (scenes.empty())
        scenes = defaultScenes();
    // Reseeded copies of the scenes live as long as the run.
    std::string copies;
    if (seeds > 1) {
        char folder[] = "/tmp/scorecard-XXXXXX";
        if (!mkdtemp(folder)) {
            std::fprintf(stderr, "no folder for the reseeded scenes\n");
            return 2;
        }
        copies = folder;
    }
    Totals totals;
    std::printf("%-20s %3s %-12s %-6s %5s %-5s %8s %9s %-16s %3s\n", "scene", "MS", "emitter", "kind", "dB", "", "up after",
                "CF kHz", "address", "ups");
    int status = 0;
    for (const std::string& original : scenes) {
        platform::Scene base;
        try {
            base = platform::SceneParser::load(original);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", original.c_str(), e.what());
            status = 2;
            break;
        }
        const BandPlan plan = bandOf(original);
        for (int s = 0; s < seeds && status == 0; s++) {
            const std::string path = reseeded(original, base, uint64_t(s), copies);
            const platform::Scene scene = s == 0 ? base : platform::SceneParser::load(path);
            std::string name = original.substr(original.find_last_of('/') + 1);
            name = name.substr(0, name.find('.'));
            if (seeds > 1)
                name += "@" + std::to_string(scene.seed);
            for (const Mode& run : runsOf(modes, plan)) {
                std::map<uint64_t, Device> devices;
                if (!runScene(path, scene, plan, run, seconds, &devices)) {
                    status = 2;
                    break;
                }
                score(name, run, scene, plan, devices, &totals);
            }
        }
        if (status)
            break;
    }
    if (!copies.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(copies, ec);
    }
    if (status)
        return status;
    std::printf("hits %d, misses %d (and %d under 10 dB), slow %d, duplicates %d, false alarms %d\n", totals.hits,
                totals.misses, totals.weakMisses, totals.slow, totals.duplicates, totals.falseAlarms);
    return totals.misses || totals.slow || totals.duplicates || totals.falseAlarms ? 1 : 0;
}
