/*
 * Reads a scripted scene, one statement a line, into the public lists of SnmpdScript. Parse strips
 * comments, splits the line into words and turns those after the verb and its number into a map of
 * options. The builder for the verb takes the options it knows out of that map and returns a
 * record, which Parse appends. Whatever stays in the map is then reported as unknown, so a builder
 * accepts an option simply by reading it. The clock set by 'at' carries over from line to line and
 * stamps the interferer events.
 */
#include "kestrane/src/snmp/snmpd/SnmpdScript.h"

#include "common/TextCodec.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Splits a line into words; a double-quoted part keeps its blanks (without the quotes).
bool Words(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    // any tells a started word from none at all, so a bare "" still gives an empty word. Quotes
    // may open inside a word: type="a b" becomes the single word type=a b.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return !quoted;
}

// The whole text must be one number that fits: 12x stops before its end and an overflow sets
// errno, and both give false. A leading zero does not mean octal, so 010 is ten.
bool Integer(const std::string& text, int64_t& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    // Read unsigned so that ids using all 64 bits fit: 0xFFFFFFFFFFFFFFFF comes out as -1 and
    // casts back to the same uint64_t.
    if (hex)
        out = static_cast<int64_t>(std::strtoull(text.c_str(), &end, 16));
    else
        out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool Real(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    std::istringstream in(text);
    // The classic locale keeps the decimal point a dot whatever the global locale is.
    in.imbue(std::locale::classic());
    in >> out;
    // Reaching the end of the text is required, so "-45 dBm" is refused instead of being read as
    // -45.
    return !in.fail() && in.eof();
}

// key=value words after the first two; bare words are flags with an empty value.
std::map<std::string, std::string> Options(const std::vector<std::string>& words, std::size_t from)
{
    std::map<std::string, std::string> options;
    for (std::size_t i = from; i < words.size(); ++i) {
        // Splitting at the first '=' lets a value contain further ones. A repeated key keeps its
        // last value.
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            options[words[i]] = "";
        else
            options[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return options;
}

// The options of one statement, taken as they are read: what is left over is unknown, and bad
// names the last option whose value could not be read.
struct OptionReader {
    std::map<std::string, std::string> options;
    std::string bad;

    // True means the option was given, not that it was readable: a bad value leaves out as it was
    // and sets bad, on which Parse fails. The entry is erased either way, so it is not taken for
    // an unknown option.
    template <class T>
    bool integer(const char* key, T& out)
    {
        const auto found = options.find(key);
        if (found == options.end())
            return false;
        int64_t value = 0;
        if (!Integer(found->second, value))
            bad = key;
        else
            out = static_cast<T>(value);
        options.erase(found);
        return true;
    }
    template <class T>
    bool real(const char* key, T& out)
    {
        const auto found = options.find(key);
        if (found == options.end())
            return false;
        double value = 0;
        if (!Real(found->second, value))
            bad = key;
        else
            out = static_cast<T>(value);
        options.erase(found);
        return true;
    }
    bool flag(const char* key) { return options.erase(key) > 0; }
    void text(const char* key, std::wstring& out)
    {
        const auto found = options.find(key);
        if (found == options.end())
            return;
        out = common::TextCodec::fromUtf8(found->second);
        options.erase(found);
    }
};

SnmpdScript::Channel ChannelStatement(int64_t id, OptionReader& o)
{
    SnmpdScript::Channel c;
    c.runtimeId = static_cast<int>(id);
    c.channel.id = L"ch" + std::to_wstring(id);
    // The number serves as short name unless name= replaces it; text leaves its target alone when
    // the option is missing.
    c.channel.leastName = std::to_wstring(id);
    o.text("name", c.channel.leastName);
    int follows = 0;
    // follows=1 gives previousId ch1, built the same way as the id above, so the two match as
    // text.
    if (o.integer("follows", follows))
        c.channel.previousId = L"ch" + std::to_wstring(follows);
    c.monitored = !o.flag("unmonitored");
    return c;
}

SnmpChannelSummary SummaryStatement(int64_t id, OptionReader& o)
{
    SnmpChannelSummary s;
    s.runtimeChannelId = static_cast<int>(id);
    int active = 0;
    o.integer("center", s.centerHz);
    if (o.integer("active", active))
        s.active = active != 0;
    o.integer("maxPower", s.maxPower);
    o.integer("interferers", s.interfererCount);
    o.integer("inNetwork", s.inNetworkCount);
    o.integer("outOfNetwork", s.outOfNetworkCount);
    o.integer("other", s.otherNetworkCount);
    o.integer("adHoc", s.adHocCount);
    o.integer("overlapping", s.overlappingCount);
    o.real("interference", s.maxInterfererPower);
    o.integer("interfererDuty", s.interfererDutyCycle);
    o.real("inNetworkPower", s.maxInNetworkPower);
    // Without sir= the ratio is the difference of the two powers: inNetworkPower=-50 and
    // interference=-80 give 30. This has to come after the count and both powers are read.
    if (!o.real("sir", s.signalToInterference) && s.inNetworkCount > 0)
        s.signalToInterference = s.maxInNetworkPower - s.maxInterfererPower;
    o.integer("duty", s.totalDutyCycle);
    return s;
}

SnmpBss BssStatement(int64_t id, OptionReader& o)
{
    SnmpBss b;
    b.uniqueId = static_cast<uint64_t>(id);
    b.status = o.flag("down") ? 0 : 1;
    o.real("power", b.avgPower);
    // 02:00:00:00:00:07 gives the bytes 2, 0, 0, 0, 0 and 7. The entry is erased here because it
    // does not go through integer, real or text.
    const auto mac = o.options.find("bssid");
    if (mac != o.options.end()) {
        unsigned v[6];
        if (std::sscanf(mac->second.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
            o.bad = "bssid";
        for (int k = 0; k < 6; ++k)
            b.bssid[static_cast<std::size_t>(k)] = static_cast<uint8_t>(v[k]);
        o.options.erase(mac);
    }
    return b;
}

// An "up" or "down" at the script's time.
SnmpdScript::Event InterfererStatement(const std::string& verb, int64_t id, double at, OptionReader& o)
{
    SnmpdScript::Event e;
    e.atSeconds = at;
    SnmpInterferer& i = e.interferer;
    i.uniqueId = static_cast<uint64_t>(id);
    i.instanceId = static_cast<uint32_t>(id);
    // The classifier defaults to bits 32 to 47 of the unique id and the instance to its low 32
    // bits: 0x300000021 gives classifier 3 and instance 0x21. A class= option read below replaces
    // the former.
    i.classifierId = static_cast<int>((static_cast<uint64_t>(id) >> 32) & 0xFFFF);
    i.status = verb == "up" ? 1 : 0;
    o.integer("class", i.classifierId);
    o.integer("category", i.categoryId);
    o.real("power", i.avgPower);
    const auto list = o.options.find("channels");
    if (list != o.options.end()) {
        std::istringstream ids(list->second);
        // An empty list gives no channels, while an empty item, as in 1,,6, is a bad value.
        for (std::string one; std::getline(ids, one, ',');) {
            int64_t channel = 0;
            if (!Integer(one, channel))
                o.bad = "channels";
            i.channels.push_back(static_cast<int>(channel));
        }
        o.options.erase(list);
    }
    i.channelCount = static_cast<int>(i.channels.size());
    // Has to follow the count taken from the list, which it replaces with -1.
    if (o.flag("unknownChannels"))
        i.channelCount = -1;
    // Read into locals first, so that a field is assigned only when its option was given.
    float duty = 0, pll = 0, papr = 0;
    if (o.real("duty", duty))
        i.dutyCycle = duty;
    if (o.real("pll", pll))
        i.pllError = pll;
    if (o.real("papr", papr))
        i.papr = papr;
    int64_t v = 0;
    // Pairs each option with the optional field it fills. A field whose option is missing is not
    // touched, which keeps "not given" apart from a given 0.
    const std::pair<const char*, std::optional<int64_t>*> optionals[] = {
        {"center", &i.centerFrequencyKhz}, {"bandwidth", &i.bandwidthKhz}, {"pps", &i.pulsesPerSecond},
        {"period", &i.periodUs},           {"deviation", &i.freqDeviation}, {"symbolRate", &i.symbolRate},
        {"bits", &i.bitsPerSymbol},        {"guard", &i.guard}};
    for (const auto& [key, field] : optionals)
        if (o.integer(key, v))
            *field = v;
    o.integer("modulation", i.modulation);
    o.integer("duration", i.pulseDurationUs);
    o.integer("phase", i.phaseUs);
    o.text("type", i.deviceTypeText);
    o.text("network", i.networkText);
    return e;
}

} // namespace

// The lists are appended to, not cleared, and the clock starts at 0, so the order of event times
// holds for one parse into a fresh object.
bool SnmpdScript::Parse(std::istream& in, std::string& error)
{
    double at = 0;
    int lineNumber = 0;
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        // A '#' with a quote before it does not start a comment, so type="a#b" stays whole.
        // Without any quote find gives npos, which is greater than every position.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos && line.find('"') > hash)
            line.resize(hash);
        if (!Words(line, words))
            return fail("unterminated quote");
        if (words.empty())
            continue;
        const std::string& verb = words[0];
        int64_t id = 0;
        // Every verb takes a number as its second word, so this is checked before the verb itself
        // is known.
        if (words.size() < 2 || !Integer(words[1], id))
            return fail("'" + verb + "' needs a number");
        OptionReader o{Options(words, 2), {}};
        if (verb == "init") {
            initTime = static_cast<time_t>(id);
        } else if (verb == "at") {
            // Equal times are allowed. Refusing smaller ones keeps events sorted without a sort.
            if (static_cast<double>(id) < at)
                return fail("times must not go back");
            at = static_cast<double>(id);
        } else if (verb == "channel") {
            channels.push_back(ChannelStatement(id, o));
        } else if (verb == "summary") {
            summaries.push_back(SummaryStatement(id, o));
        } else if (verb == "bss") {
            networks.push_back(BssStatement(id, o));
        } else if (verb == "up" || verb == "down") {
            events.push_back(InterfererStatement(verb, id, at, o));
        } else {
            return fail("unknown statement '" + verb + "'");
        }
        // Checked after the record was appended, so on false the lists can already hold the
        // refused statement's record.
        if (!o.bad.empty())
            return fail("bad value for " + o.bad);
        if (!o.options.empty())
            return fail("unknown option '" + o.options.begin()->first + "'");
    }
    return true;
}
