/*
 * Turns the text of a scene file into a Scene, statement by statement, and gives up at the first
 * fault with a SceneError that carries the file and line. load() reads the file and hands its text
 * to parse(), which cuts comments, looks at the first word and passes the rest of an emitter line
 * to emitter(). There each key=value word is tried on shapeKey() and then on identityKey(), and
 * completeEmitter() checks the keys against each other once the line is used up. Frequencies,
 * times and percentages are stored as Hz, seconds and fractions. Values that depend on the whole
 * file are filled in after the last line.
 */
#include "platform/card/SceneParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

// Holds the file name by reference, so it must not outlive the string given to parse(), which
// makes a new one for each line.
struct LineContext {
    const std::string& file;
    int line;
    [[noreturn]] void fail(const std::string& what) const { throw SceneError(file, line, what); }
};

// The whole text must be one finite number: "5MHz" leaves end short of the end, and "inf" and
// "nan", which strtod reads, are stopped by isfinite. errno is cleared first because strtod sets
// it on a range error such as 1e999 but does not reset it on success.
double number(const LineContext& at, const std::string& key, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v))
        at.fail("'" + key + "' needs a number, got '" + text + "'");
    return v;
}

// Both bounds are allowed values. A NaN would pass both comparisons, so values have to come
// through number() first, which refuses it.
double inRange(const LineContext& at, const std::string& key, double v, double lo, double hi) {
    if (v < lo || v > hi) {
        std::ostringstream s;
        s << "'" << key << "' = " << v << " is outside " << lo << " .. " << hi;
        at.fail(s.str());
    }
    return v;
}

// Built on the first call and kept, so the iterator that emitter() gets from find() stays valid.
const std::map<std::string, SceneEmitter::Kind>& kinds() {
    static const std::map<std::string, SceneEmitter::Kind> m{
        {"tone", SceneEmitter::Kind::Tone},           {"burst", SceneEmitter::Kind::Burst},
        {"wifi", SceneEmitter::Kind::Wifi},           {"bluetooth", SceneEmitter::Kind::Bluetooth},
        {"microwave", SceneEmitter::Kind::Microwave}, {"zigbee", SceneEmitter::Kind::Zigbee},
        {"video", SceneEmitter::Kind::Video},         {"radar", SceneEmitter::Kind::Radar},
        {"dect", SceneEmitter::Kind::Dect},           {"fh", SceneEmitter::Kind::FhStation},
        {"controller", SceneEmitter::Kind::Controller},
        {"jammer", SceneEmitter::Kind::Jammer},
        {"canopy", SceneEmitter::Kind::Canopy},     {"wimax", SceneEmitter::Kind::Wimax}};
    return m;
}

// The modulation an emitter has unless its line says mod=. Burst and microwave have no case of
// their own and fall to noise.
SceneEmitter::Modulation defaultModulation(SceneEmitter::Kind k) {
    using K = SceneEmitter::Kind;
    using M = SceneEmitter::Modulation;
    switch (k) {
    case K::Tone: return M::Cw;
    case K::Wifi: return M::Ofdm;
    case K::Bluetooth: return M::Fsk;
    case K::Dect: return M::Fsk;
    case K::FhStation: return M::Fsk;
    case K::Controller: return M::Fsk;
    case K::Video: return M::Fm;
    case K::Radar: return M::Pulse;
    case K::Zigbee: return M::Oqpsk;
    case K::Jammer: return M::Cw;
    case K::Canopy: return M::Fsk;
    case K::Wimax: return M::Ofdm;
    default: return M::Noise;
    }
}

// A colon anywhere selects the range form: 2402:1:79 gives 79 hops, from 2402 MHz to 2402 + 78 =
// 2480 MHz. Otherwise the text is a comma list. Either way the result is in Hz, in the order
// written, with duplicates kept.
std::vector<double> hops(const LineContext& at, const std::string& text) {
    std::vector<double> out;
    if (text.find(':') != std::string::npos) {
        std::istringstream s(text);
        std::string a, b, c;
        // The third getline has no delimiter and takes all that is left, so a fourth part as in
        // 1:2:3:4 ends up in c as "3:4" and is refused by the search for a colon.
        if (!std::getline(s, a, ':') || !std::getline(s, b, ':') || !std::getline(s, c) || c.find(':') != std::string::npos)
            at.fail("'hops' range needs <first MHz>:<step MHz>:<count>");
        double first = number(at, "hops", a), step = number(at, "hops", b);
        double n = inRange(at, "hops count", number(at, "hops", c), 1, 1000);
        // Each hop within the bounds a listed hop or a freq= has, so no step can carry one out of them.
        for (int i = 0; i < static_cast<int>(n); ++i)
            out.push_back(inRange(at, "hops", first + step * i, 1, 100000) * 1e6);
    } else {
        std::istringstream s(text);
        std::string item;
        // An empty item between two commas reaches number() and is refused there, while a single
        // comma at the end adds no item.
        while (std::getline(s, item, ','))
            out.push_back(inRange(at, "hops", number(at, "hops", item), 1, 100000) * 1e6);
        // Reached for a bare "hops=", where the first getline already finds nothing to read.
        if (out.empty())
            at.fail("'hops' is empty");
    }
    for (double f : out)
        if (f <= 0)
            at.fail("'hops' frequencies must be positive");
    return out;
}

// An SSID: bytes, with %XX for any byte (a space, '#', '%', or one not printable).
std::string ssidValue(const LineContext& at, const std::string& text) {
    // The escapes are needed because a raw space would end the word and a raw '#' would start a
    // comment before the value ever gets here. "a%20b" decodes to three bytes.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist and be hex before stoi sees them, since stoi would throw an
        // exception of its own without file or line. The cast to unsigned char keeps bytes above
        // 0x7F from reaching isxdigit as negative values.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            at.fail("'ssid' escapes a byte as %XX");
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    // The limit applies to the decoded bytes, so 32 escapes, 96 characters in the file, still fit.
    if (out.size() > 32)
        at.fail("'ssid' is longer than 32 bytes");
    return out;
}

std::array<uint8_t, 6> bssidValue(const LineContext& at, const std::string& text) {
    std::array<uint8_t, 6> b{};
    unsigned v[6];
    char tail = 0;
    // The length test refuses one-digit bytes such as a:b:c:d:e:f, which %2x alone would take. The
    // trailing %c converts only if something follows the sixth byte, which would make the count 7.
    if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        at.fail("'bssid' needs six hex bytes aa:bb:cc:dd:ee:ff, got '" + text + "'");
    for (int i = 0; i < 6; ++i)
        b[i] = static_cast<uint8_t>(v[i]);
    return b;
}

// A device address: 1 to 8 bytes as hex digits, most significant first (":" between bytes allowed).
std::vector<uint8_t> addrValue(const LineContext& at, const std::string& text) {
    // Colons are dropped wherever they stand, so 1a:2b and 1a2b give the same two bytes.
    std::string hex;
    for (char c : text)
        if (c != ':')
            hex += c;
    // An odd number of digits would leave half a byte, and 16 digits make the 8 byte limit.
    // Checking all digits here means the stoi below cannot throw.
    if (hex.empty() || hex.size() % 2 || hex.size() > 16 ||
        !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        at.fail("'addr' needs 1 to 8 bytes as hex digits, got '" + text + "'");
    std::vector<uint8_t> out;
    for (size_t k = 0; k < hex.size(); k += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return out;
}

// pri=a,b,c (us): successive pulse intervals, repeated; the pulses' starts within the pattern and
// the pattern's length as the period.
std::vector<double> pulseStarts(const LineContext& at, const std::string& text, double* periodS) {
    // For pri=1000,1200 the starts are 0 and 1000 us and the period is 2200 us: a start is stored
    // before its interval is added, so the last interval only lengthens the period.
    std::vector<double> starts;
    double t = 0;
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (starts.size() >= 64)
            at.fail("'pri' takes at most 64 intervals");
        starts.push_back(t);
        t += inRange(at, "pri", number(at, "pri", item), 1, 1e7) * 1e-6;
    }
    if (starts.empty())
        at.fail("'pri' needs one or more intervals in us");
    *periodS = t;
    return starts;
}

// The centre of an 802.11 channel: 1..14 at 2.4 GHz, 32..177 at 5 GHz.
double channelHz(const LineContext& at, int ch) {
    // Channels lie 5 MHz apart: 6 gives 2407 + 30 = 2437 MHz and 36 gives 5000 + 180 = 5180 MHz.
    // Channel 14 is off that grid and has its own line.
    if (ch >= 1 && ch <= 13)
        return (2407.0 + 5 * ch) * 1e6;
    if (ch == 14)
        return 2484e6;
    if (ch >= 32 && ch <= 177)
        return (5000.0 + 5 * ch) * 1e6;
    // The channel key accepts 1 to 177 as a whole, so the gap from 15 to 31 is caught here, and
    // only when no freq= made this lookup needless. fail() does not return, so no value is needed
    // after it.
    at.fail("'channel' " + std::to_string(ch) + " is not an 802.11 channel");
}

// An emitter key of the signal's shape in frequency, power and time; false when `key` is not one.
bool shapeKey(const LineContext& at, const std::string& key, const std::string& value, SceneEmitter& e, bool* haveFreq,
              bool* havePower) {
    // A bad value throws; false means only that the key is not known here, which lets emitter() go
    // on to identityKey().
    if (key == "freq") {
        e.frequencyHz = inRange(at, key, number(at, key, value), 1, 100000) * 1e6;
        *haveFreq = true;
    } else if (key == "power") {
        e.powerDbm = inRange(at, key, number(at, key, value), -200, 30);
        *havePower = true;
    } else if (key == "bw") {
        // 0 is a carrier; below a hertz nothing a receiver resolves is left of a width.
        const double kHz = number(at, key, value);
        // Zero skips the range check because it lies under the lower bound yet is a valid width.
        // 20000 kHz is stored as 20 MHz.
        e.bandwidthHz = (kHz == 0 ? 0 : inRange(at, key, kHz, 0.001, 1e6)) * 1e3;
    } else if (key == "duty") {
        // Percent to fraction: duty=50 is stored as 0.5, and 100 as 1, which completeEmitter()
        // takes as needing no period.
        e.duty = inRange(at, key, number(at, key, value), 0.0001, 100) / 100.0;
    } else if (key == "period") {
        // At least two samples of the radio's 40 MHz: the card steps through an emitter's periods.
        e.periodS = inRange(at, key, number(at, key, value), 0.05, 1e9) * 1e-6;
    } else if (key == "offset") {
        e.offsetS = inRange(at, key, number(at, key, value), 0, 1e9) * 1e-6;
    } else if (key == "hops") {
        e.hopsHz = hops(at, value);
    } else if (key == "sweep") {
        e.sweepHz = inRange(at, key, number(at, key, value), 0, 1000) * 1e6;
    } else if (key == "pw") {
        e.pulseWidthS = inRange(at, key, number(at, key, value), 0.01, 1e6) * 1e-6;
    } else if (key == "pri") {
        // Sets the period as well as the starts, so when a line has both pri= and period=, the
        // later word decides the period.
        e.pulseStartsS = pulseStarts(at, value, &e.periodS);
    } else if (key == "stop") {
        // Given in seconds, unlike the other times here, which are in microseconds, so it is not
        // scaled.
        e.stopS = inRange(at, key, number(at, key, value), 0.000001, 1e9);
    } else if (key == "line") {
        e.linePeriodS = inRange(at, key, number(at, key, value), 10, 1000) * 1e-6;
    } else if (key == "mod") {
        static const std::map<std::string, SceneEmitter::Modulation> mods{
            {"cw", SceneEmitter::Modulation::Cw},     {"noise", SceneEmitter::Modulation::Noise},
            {"ofdm", SceneEmitter::Modulation::Ofdm}, {"fsk", SceneEmitter::Modulation::Fsk},
            {"fm", SceneEmitter::Modulation::Fm},     {"pulse", SceneEmitter::Modulation::Pulse},
            {"oqpsk", SceneEmitter::Modulation::Oqpsk}, {"dsss", SceneEmitter::Modulation::Dsss}};
        auto m = mods.find(value);
        if (m == mods.end())
            at.fail("unknown modulation '" + value + "'");
        e.modulation = m->second;
    } else {
        return false;
    }
    return true;
}

// An emitter key of what it is and what it carries (name, addresses, 802.11 channel and
// security, link direction, rate, contention window, a Canopy sender's share of one-peak bursts);
// false when `key` is not one.
bool identityKey(const LineContext& at, const std::string& key, const std::string& value, SceneEmitter& e) {
    if (key == "name") {
        e.name = value;
        // emitter() puts the kind in the name beforehand, so this flag is what tells a given name
        // from that default.
        e.named = true;
    } else if (key == "lap") {
        char* endp = nullptr;
        // The limit keeps the value to 24 bits, and text too large for strtoul comes back as the
        // largest unsigned long, which the same test refuses. The empty check is needed because
        // strtoul reads nothing there and *endp is already the terminator.
        const unsigned long v = std::strtoul(value.c_str(), &endp, 16);
        if (value.empty() || *endp || v > 0xFFFFFF)
            at.fail("'lap' needs at most six hex digits, got '" + value + "'");
        e.lap = static_cast<uint32_t>(v);
    } else if (key == "ssid") {
        e.ssid = ssidValue(at, value);
    } else if (key == "bssid") {
        e.bssid = bssidValue(at, value);
        e.hasBssid = true;
    } else if (key == "channel") {
        // Starting at 1 means that a channel given in the file is nonzero, which completeEmitter()
        // relies on.
        e.channel = static_cast<int>(inRange(at, key, number(at, key, value), 1, 177));
    } else if (key == "security") {
        static const std::map<std::string, SceneEmitter::Security> sec{
            {"open", SceneEmitter::Security::Open}, {"wep", SceneEmitter::Security::Wep},
            {"wpa", SceneEmitter::Security::Wpa},   {"wpa2", SceneEmitter::Security::Wpa2}};
        auto it = sec.find(value);
        if (it == sec.end())
            at.fail("unknown security '" + value + "' (open, wep, wpa, wpa2)");
        e.security = it->second;
    } else if (key == "addr") {
        e.addr = addrValue(at, value);
    } else if (key == "link") {
        if (value != "up" && value != "down")
            at.fail("'link' is up or down, got '" + value + "'");
        e.uplink = value == "up";
    } else if (key == "rate") {
        // Compared as text, so "2.0" is refused although it is the same number.
        if (value != "1" && value != "2")
            at.fail("'rate' is 1 or 2 (Mbit/s), got '" + value + "'");
        e.fhRateMbps = value == "2" ? 2 : 1;
    } else if (key == "onepeak") {
        e.onePeakShare = inRange(at, key, number(at, key, value), 0, 100) / 100.0;
    } else if (key == "cw") {
        // The floor comparison refuses a fraction such as 15.5, so the cast to int below loses
        // nothing.
        const double cw = inRange(at, key, number(at, key, value), 0, 1023);
        if (cw != std::floor(cw))
            at.fail("'cw' needs a whole number of slots, got '" + value + "'");
        e.contentionWindow = static_cast<int>(cw);
    } else {
        return false;
    }
    return true;
}

// Once its keys are read: the centre from the channel when no freq was given, then the checks
// that need several keys together; a pulsed emitter without intervals gets one pulse a period.
void completeEmitter(const LineContext& at, SceneEmitter& e, bool haveFreq, bool havePower) {
    // A given freq= wins over the channel's centre, and the channel number is kept either way.
    if (e.channel && !haveFreq) {
        e.frequencyHz = channelHz(at, e.channel);
        haveFreq = true;
    }
    // Hops do not count as a frequency: a hopping emitter also needs freq= or channel=, even
    // though its first hop replaces that value at the end.
    if (!haveFreq)
        at.fail("emitter '" + e.name + "' needs freq=<MHz>");
    if (!havePower)
        at.fail("emitter '" + e.name + "' needs power=<dBm>");
    // A duty under 1 is a share of a period, so it has no meaning without one. The hop and sweep
    // checks below need the period likewise, and a sweep cannot be combined with hops.
    if (e.duty < 1 && e.periodS <= 0)
        at.fail("emitter '" + e.name + "' has a duty cycle but no period=<us>");
    if (!e.hopsHz.empty() && e.periodS <= 0)
        at.fail("emitter '" + e.name + "' hops but has no period=<us>");
    if (e.sweepHz > 0 && (e.periodS <= 0 || !e.hopsHz.empty()))
        at.fail("emitter '" + e.name + "' sweeps but has no period=<us> or hops");
    // A pulse width alone means one pulse at the start of each period. This must come before the
    // next block, which then checks that pulse against the period too.
    if (e.pulseWidthS > 0 && e.pulseStartsS.empty()) {
        if (e.periodS <= 0)
            at.fail("emitter '" + e.name + "' has a pulse width but no period=<us> or pri=<us,...>");
        e.pulseStartsS = {0.0};
    }
    if (!e.pulseStartsS.empty()) {
        if (e.pulseWidthS <= 0)
            at.fail("emitter '" + e.name + "' has pulse intervals but no pw=<us>");
        double prev = 0;
        // k runs one past the last start so that the last pulse is measured against the end of the
        // period. With pri=1000,1200 the gaps are 1000 and 1200 us, so pw=1100 fails on the first.
        for (size_t k = 1; k <= e.pulseStartsS.size(); ++k) {
            const double next = k < e.pulseStartsS.size() ? e.pulseStartsS[k] : e.periodS;
            if (next - prev < e.pulseWidthS)
                at.fail("emitter '" + e.name + "' has a pulse interval shorter than its pulse width");
            prev = next;
        }
    }
    if (!e.hopsHz.empty())
        e.frequencyHz = e.hopsHz.front();
}

// Expects the stream just after the word "emitter", where parse() leaves it. A key given twice
// keeps its later value.
SceneEmitter emitter(const LineContext& at, std::istringstream& words) {
    SceneEmitter e;
    e.line = at.line;
    std::string kind;
    if (!(words >> kind))
        at.fail("'emitter' needs a kind (tone, burst, wifi, bluetooth, microwave, zigbee, video, radar, dect, fh, controller, jammer, canopy, wimax)");
    auto k = kinds().find(kind);
    if (k == kinds().end())
        at.fail("unknown emitter kind '" + kind + "'");
    e.kind = k->second;
    // Set before the keys are read, as is the name below, so that mod= and name= can overwrite
    // them.
    e.modulation = defaultModulation(e.kind);
    e.name = kind;
    bool haveFreq = false, havePower = false;
    std::string word;
    while (words >> word) {
        // Splits at the first '=', so a value may contain more of them, while "=5" has no key and
        // is refused.
        auto eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            at.fail("expected key=value, got '" + word + "'");
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (!shapeKey(at, key, value, e, &haveFreq, &havePower) && !identityKey(at, key, value, e))
            at.fail("unknown emitter key '" + key + "'");
    }
    completeEmitter(at, e, haveFreq, havePower);
    return e;
}

}  // namespace

// Later seed and noise statements replace earlier ones, and emitters keep their order in the file,
// which their numbering below depends on.
Scene SceneParser::parse(const std::string& text, const std::string& fileName) {
    Scene scene;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, so the number in a message matches the line in
        // an editor.
        ++lineNo;
        LineContext at{fileName, lineNo};
        if (raw.size() > 4096)
            at.fail("line too long");
        // With no '#', find gives npos and substr takes the whole line. A carriage return before
        // the newline is whitespace to >>, so files with CRLF endings read the same.
        auto hash = raw.find('#');
        std::istringstream words(raw.substr(0, hash));
        std::string keyword;
        if (!(words >> keyword))
            continue;
        std::string extra;
        if (keyword == "seed") {
            std::string v;
            if (!(words >> v) || (words >> extra))
                at.fail("'seed' needs one unsigned number");
            char* end = nullptr;
            errno = 0;
            unsigned long long s = std::strtoull(v.c_str(), &end, 10);
            // The minus sign needs its own test because strtoull accepts it and wraps, turning -1
            // into the largest value. errno catches numbers beyond 64 bits.
            if (v.empty() || v[0] == '-' || *end != '\0' || errno != 0)
                at.fail("'seed' needs one unsigned number, got '" + v + "'");
            scene.seed = s;
        } else if (keyword == "noise") {
            std::string v;
            if (!(words >> v) || (words >> extra))
                at.fail("'noise' needs one value in dBm/Hz");
            scene.noiseDbmPerHz = inRange(at, "noise", number(at, "noise", v), -200, -100);
        } else if (keyword == "emitter") {
            scene.emitters.push_back(emitter(at, words));
        } else {
            at.fail("unknown statement '" + keyword + "' (expected seed, noise or emitter)");
        }
    }
    // Done after the last line because a seed statement may follow the emitters it affects.
    int hoppers = 0;
    for (size_t i = 0; i < scene.emitters.size(); ++i) {
        // The arithmetic wraps modulo 2^64, and the odd factor on i + 1 gives each emitter a
        // different sum. Putting an emitter in front of others changes the seeds of those after
        // it.
        scene.emitters[i].backoffSeed = scene.seed * 0x9E3779B97F4A7C15ull + (i + 1) * 0xC2B2AE3D27D4EB4Full;
        // Counts hopping emitters alone, in file order: with hops on the second and fourth
        // emitter, they get places 0 and 1.
        if (!scene.emitters[i].hopsHz.empty())
            scene.emitters[i].hopPlace = hoppers++;
    }
    return scene;
}

Scene SceneParser::load(const std::string& path) {
    std::error_code ec;
    // Opening a folder for reading can succeed on Linux, so it is tested first. The error_code
    // form does not throw on a missing path, which then fails at the open below.
    if (std::filesystem::is_directory(path, ec))
        throw SceneError(path, 0, "is a folder, not a scene file");
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw SceneError(path, 0, std::string("cannot open the scene file: ") + std::strerror(errno));
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad())
        throw SceneError(path, 0, "cannot read the scene file");
    return parse(s.str(), path);
}

// /proc/self/exe links to the running program, so /opt/app/prog gives
// /opt/app/scenes/default.scene whatever the working directory. If the link cannot be read, the
// path is relative to the working directory.
std::string SceneParser::defaultScenePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string dir = ".";
    if (n > 0) {
        // readlink writes no terminator, so the string is built from the length it returned.
        std::string exe(buf, static_cast<size_t>(n));
        auto slash = exe.rfind('/');
        if (slash != std::string::npos)
            dir = exe.substr(0, slash);
    }
    return dir + "/scenes/default.scene";
}

// A variable that is set but empty counts as unset.
Scene SceneParser::fromEnvironment() {
    const char* named = std::getenv("KESTRANE_SCENE");
    return load(named && *named ? std::string(named) : defaultScenePath());
}

}  // namespace platform
