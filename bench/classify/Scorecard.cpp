// The classifier scorecard. For each scene: starts the daemon on it, monitors 2.4 GHz with
// classification (and, for a scene with emitters at 5 GHz and no band line, the 5 GHz band with 20 MHz channels
// from 5180 MHz as the channel map) for a set time (real time) and prints, per emitter of a kind the daemon
// classifies, whether a device event of that kind came Up, after how long, with which centre
// and address, and how many devices came Up for it; then every Up that matches no emitter (a false
// alarm). A daemon that ends during a scene fails the run.
//
// Usage: classify_scorecard [--seconds N] [scene ...]   (default: the default scene and the
// scenes beside this program's sources)
//
// A scene may set its band and sample rate with a comment line
//   # scorecard band=<centre MHz>:<span MHz> rate=<kHz>
// (default 2441:84 at 20000 kHz).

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
#include <string>
#include <vector>

namespace {

struct Device {
    uint32_t tmpl = 0;
    double upAfterS = -1;
    uint32_t cfKhz = 0;
    Bytes addr;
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

Bytes lapBytes(uint32_t lap) { return {uint8_t(lap >> 16), uint8_t(lap >> 8), uint8_t(lap)}; }

// Does the device stand for the emitter?
bool matches(const Device& d, const platform::SceneEmitter& e)
{
    if (d.tmpl != templateOf(e))
        return false;
    if (d.tmpl == 1)
        return d.addr == lapBytes(e.lap);
    // A ZigBee source address as sent (low byte first, a long one cut to seven bytes); an
    // 802.11 station's MAC address as written.
    if (d.tmpl == 28 && !e.addr.empty()) {
        Bytes sent(e.addr.rbegin(), e.addr.rend());
        sent.resize(std::min<size_t>(sent.size(), 7));
        return d.addr == sent;
    }
    if (d.tmpl == 10 && !e.addr.empty())
        return d.addr == e.addr;
    if (d.tmpl >= 29 && d.tmpl <= 32)  // a network on the emitter's own channel
        return std::abs(double(d.cfKhz) * 1e3 - e.frequencyHz) < 500e3;
    if (d.tmpl == 33)  // the channels it names cover the radar
        return d.loKhz * 1e3 <= e.frequencyHz && e.frequencyHz <= d.hiKhz * 1e3;
    if (d.tmpl == 19)  // its centre lies in the sweep
        return std::abs(d.cfKhz * 1e3 - e.frequencyHz) <= e.sweepHz / 2 + 20e6;
    double lo = e.frequencyHz, hi = e.frequencyHz;
    for (double h : e.hopsHz) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    const double cf = d.cfKhz * 1e3;
    const double reach = std::max(e.bandwidthHz, 500e3);  // a tone is measured within a few bins
    return d.cfKhz == 0 || (cf >= lo - reach && cf <= hi + reach);
}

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
    uint32_t rateKhz = 20000;  // sample bandwidth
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
        if (std::sscanf(line.c_str(), "# scorecard band=%lf:%lf rate=%u", &c, &s, &r) == 3 && c > 0 && s > 0 && r > 0) {
            b.centreKhz = uint32_t(c * 1000);
            b.spanKhz = uint32_t(s * 1000);
            b.rateKhz = r;
            b.fromScene = true;
        }
    }
    return b;
}

Bytes classifyBand(uint32_t id, const BandPlan& plan, uint32_t dwellUs)
{
    Bytes b = L2MonitorClient::monitorBand(id, plan.centreKhz, plan.spanKhz, dwellUs, 100000, 2000000);
    b[29] = 0x80 | 0x10;  // classification on; demand-driven, so the classifiers' demanded dwells are served
    const uint32_t rate = plan.rateKhz;
    b[12] = uint8_t(rate >> 24);
    b[13] = uint8_t(rate >> 16);
    b[14] = uint8_t(rate >> 8);
    b[15] = uint8_t(rate);
    return b;
}

// Runs one scene; returns the devices that came up, by instance id.
bool runScene(const std::string& path, const platform::Scene& scene, int seconds, std::map<uint32_t, Device>* devices)
{
    // The daemon runs in a directory of its own: it gets the scene's full path.
    setenv("KESTRANE_SCENE", std::filesystem::absolute(path).c_str(), 1);
    setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
    L2MonitorClient daemon;
    if (!daemon.start(TARNWICK2_PATH)) {
        std::fprintf(stderr, "%s: the daemon did not start: %s\n", path.c_str(), daemon.error().c_str());
        return false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (!daemon.send(0x2011, classifyBand(31, bandOf(path), 20000)) || daemon.next(0x2111).empty()) {
        std::fprintf(stderr, "%s: the monitor was refused\n", path.c_str());
        return false;
    }
    BandPlan dfs;
    dfs.centreKhz = 5490000;
    dfs.spanKhz = 660000;
    dfs.rateKhz = 40000;
    // A scene that sets its own band is scored on that band alone.
    const bool fiveGhz = !bandOf(path).fromScene && std::any_of(scene.emitters.begin(), scene.emitters.end(),
                                     [](const platform::SceneEmitter& e) { return e.frequencyHz > 3e9; });
    if (fiveGhz && (!daemon.send(0x2025, L2MonitorClient::setChannels(5180000, 20000, 32, 20000, -90, -60)) ||
                    daemon.next(0x2125).empty() || !daemon.send(0x2011, classifyBand(32, dfs, 25000)) ||
                    daemon.next(0x2111).empty())) {
        std::fprintf(stderr, "%s: the 5 GHz monitor was refused\n", path.c_str());
        return false;
    }
    const auto end = t0 + std::chrono::seconds(seconds);
    for (auto now = t0; now < end; now = std::chrono::steady_clock::now()) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        Bytes m = daemon.next(0x221E, std::max(1, std::min(left, 1000)));
        size_t off = 0;
        while (off + 22 <= m.size()) {
            const size_t len = size_t(m[off]) << 8 | m[off + 1];
            if (len < 22 || off + len > m.size())
                break;
            const Bytes rec(m.begin() + off, m.begin() + off + len);
            const uint32_t id = l2Get32(rec, 4);
            Device& d = (*devices)[id];
            d.tmpl = l2Get32(rec, 16);
            if (rec[20] == 0 && d.upAfterS < 0)
                d.upAfterS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            for (size_t t = 22; t + 2 <= len && t + 2 + rec[t + 1] <= len; t += 2 + rec[t + 1]) {
                const Bytes v(rec.begin() + t + 2, rec.begin() + t + 2 + rec[t + 1]);
                if (rec[t] == 0 && v.size() == 4)
                    d.cfKhz = l2Get32(v, 0);
                if (rec[t] == 8)
                    d.addr = v;
                if (rec[t] == 20 && v.size() == 8) {
                    d.loKhz = l2Get32(v, 0);
                    d.hiKhz = l2Get32(v, 4);
                }
            }
            off += (len + 3) & ~size_t(3);
        }
    }
    // A scene never ends the daemon.
    int status = 0;
    if (waitpid(daemon.pid(), &status, WNOHANG) == daemon.pid()) {
        std::fprintf(stderr, "%s: the daemon ended\n%s\n", path.c_str(), daemon.logs(2000).c_str());
        return false;
    }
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

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    std::vector<std::string> scenes;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else
            scenes.push_back(argv[i]);
    }
    if (scenes.empty())
        scenes = defaultScenes();
    int hits = 0, misses = 0, falseAlarms = 0;
    std::printf("%-14s %-12s %-5s %-5s %8s %9s %-16s %3s\n", "scene", "emitter", "kind", "hit", "up after", "CF kHz", "address", "ups");
    for (const std::string& path : scenes) {
        platform::Scene scene;
        try {
            scene = platform::SceneParser::load(path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            return 2;
        }
        std::map<uint32_t, Device> devices;
        if (!runScene(path, scene, seconds, &devices))
            return 2;
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.find('.'));
        std::map<uint32_t, bool> used;
        const BandPlan plan = bandOf(path);
        for (const platform::SceneEmitter& e : scene.emitters) {
            const uint32_t t = templateOf(e);
            const bool inDfsPlan = !plan.fromScene && std::abs(e.frequencyHz - 5490e6) <= 330e6;  // the 5 GHz monitor's span
            if (!t || (std::abs(e.frequencyHz - plan.centreKhz * 1e3) > plan.spanKhz * 1e3 / 2 && !inDfsPlan))
                continue;  // not classified, or outside the band scored
            const Device* best = nullptr;
            int ups = 0;  // devices that came up for it: one, when it keeps its identity
            for (auto& [id, d] : devices)
                if (d.upAfterS >= 0 && matches(d, e)) {
                    ++ups;
                    if (!best || d.upAfterS < best->upAfterS)
                        best = &d;
                    used[id] = true;
                }
            for (auto& [id, d] : devices)
                if (matches(d, e))
                    used[id] = true;
            (best ? hits : misses)++;
            std::printf("%-14s %-12s %-5s %-5s %8s %9s %-16s %3d\n", name.c_str(), e.name.c_str(), kindName(t), best ? "yes" : "MISS",
                        best ? (std::to_string(int(best->upAfterS * 10) / 10.0).substr(0, 5) + " s").c_str() : "-",
                        best && best->cfKhz ? std::to_string(best->cfKhz).c_str() : "-", best ? hex(best->addr).c_str() : "-", ups);
        }
        for (auto& [id, d] : devices)
            if (d.upAfterS >= 0 && !used[id]) {
                falseAlarms++;
                std::printf("%-14s %-12s %-5s %-5s %8s %9s %-8s\n", name.c_str(), "(none)", kindName(d.tmpl), "FALSE",
                            (std::to_string(int(d.upAfterS * 10) / 10.0).substr(0, 5) + " s").c_str(),
                            d.cfKhz ? std::to_string(d.cfKhz).c_str() : "-", hex(d.addr).c_str());
            }
    }
    std::printf("hits %d, misses %d, false alarms %d\n", hits, misses, falseAlarms);
    return 0;
}
