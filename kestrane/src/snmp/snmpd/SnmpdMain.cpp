// kestrane-snmpd: the console's SNMP agent and trap manager without the console. It serves the
// MIB and sends the interferer traps from the local analysis library, or from a script that
// stands in for the library's device streams, with the SNMP settings of a settings file. It also
// runs the LOCP link to the management server when the file's LOCP settings enable it.

#include "common/TextCodec.h"
#include "kestrane/src/BLocp/service/LocpService.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/SnmpMemorySource.h"
#include "kestrane/src/snmp/snmpd/SnmpdConsole.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "kestrane/src/snmp/snmpd/SnmpdScript.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"
#include "serverLib/Qeb/session/SessionOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int)
{
    stopRequested = true;
}

const char* const kUsage =
    "usage: kestrane-snmpd --settings FILE [--script FILE] [--seconds N]\n"
    "  --settings FILE  settings file whose SNMP keys the agent and the traps follow\n"
    "                   (the console's LocalSettings.xml has them)\n"
    "  --script FILE    serve channels, networks and interferers from a script instead of the\n"
    "                   local analysis library\n"
    "  --seconds N      stop after N seconds (default: at SIGINT or SIGTERM)\n"
    "  --locp-answers FILE|-  answer the LOCP certificate questions with the lines of FILE (or of the\n"
    "                   standard input): yes or no each (default: every question is answered no)\n"
    "  --locp-certs DIR folder of the LOCP certificate and the trusted CA certificates (default: the\n"
    "                   per-user folder)\n"
    "  --sensor-ports PORT,ALIAS  NSI port of the local sensor daemon the library starts, and its\n"
    "                   unsigned loopback alias (default 37540,37541)\n";

// The library's notifications are not used here; failures show in its own log.
class QuietCallback : public NotificationCallback {
public:
    void notify() override {}
};

struct Options {
    std::string settings;
    std::string script;
    long seconds = 0;
    std::string locpAnswers;
    std::string locpCerts;
    int sensorPort = 0; // 0: the library's default ports
    int sensorAlias = 0;
};

// "PORT,ALIAS", both 1 to 65535.
bool ParsePorts(const std::string& text, int& port, int& alias)
{
    char* end = nullptr;
    const long first = std::strtol(text.c_str(), &end, 10);
    if (!end || *end != ',')
        return false;
    const char* rest = end + 1;
    const long second = std::strtol(rest, &end, 10);
    if (!end || *end || end == rest || first < 1 || first > 65535 || second < 1 || second > 65535)
        return false;
    port = static_cast<int>(first);
    alias = static_cast<int>(second);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--settings") {
            options.settings = value;
        } else if (arg == "--script") {
            options.script = value;
        } else if (arg == "--locp-answers") {
            options.locpAnswers = value;
        } else if (arg == "--locp-certs") {
            options.locpCerts = value;
        } else if (arg == "--sensor-ports") {
            if (!ParsePorts(value, options.sensorPort, options.sensorAlias))
                return false;
        } else if (arg == "--seconds") {
            char* end = nullptr;
            options.seconds = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || options.seconds < 0)
                return false;
        } else {
            return false;
        }
    }
    return !options.settings.empty();
}

// The Wi-Fi channels the console defines by default, for the library and for the channel table:
// 2.4 GHz 1-13 and 5 GHz 36-64 and 149-165, runtime id = channel number.
void AddWifiChannels(Orvex& orvex, SnmpdConsole* console)
{
    std::vector<std::pair<int, int64_t>> channels;
    for (int n = 1; n <= 13; ++n)
        channels.emplace_back(n, (2407LL + 5 * n) * 1'000'000);
    for (int n : {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161, 165})
        channels.emplace_back(n, (5000LL + 5 * n) * 1'000'000);
    for (const auto& [n, centre] : channels) {
        if (!console) {
            const std::wstring name = (n <= 13 ? L"2.4 GHz " : L"5 GHz ") + std::to_wstring(n);
            orvex.addChannel(n, centre - 10'000'000, centre + 10'000'000, name.c_str());
            continue;
        }
        SnmpChannel channel;
        channel.id = L"ch" + std::to_wstring(n);
        channel.leastName = std::to_wstring(n);
        channel.startHz = centre - 10'000'000;
        channel.endHz = centre + 10'000'000;
        console->AddChannel(n, channel, true);
    }
}

// Interferer events of the script, handed to the manager as the devices view would.
void Play(const SnmpdScript::Event& event, SnmpMemorySource& source, BSnmpManager& manager, LocpService& locp)
{
    std::vector<SnmpInterferer> list = source.Interferers();
    auto same = [&](const SnmpInterferer& i) { return i.uniqueId == event.interferer.uniqueId; };
    const auto found = std::find_if(list.begin(), list.end(), same);
    if (event.interferer.status != 0) {
        if (found == list.end())
            list.push_back(event.interferer);
        else
            *found = event.interferer;
        source.SetInterferers(list);
        manager.OnInterferer(&event.interferer);
        locp.OnInterferer(&event.interferer);
        return;
    }
    manager.OnInterferer(&event.interferer);
    locp.OnInterferer(&event.interferer);
    if (found != list.end())
        list.erase(found);
    source.SetInterferers(list);
}

std::string Describe(const BSettingsContainerSNMP& settings, const SnmpAgentControl& control)
{
    std::string text = "kestrane-snmpd: agent ";
    if (control.IsSnmpAgentRunning())
        text += "on " +
                (settings.GetAgentAddress().empty() ? std::string("127.0.0.1")
                                                    : common::TextCodec::toUtf8(settings.GetAgentAddress())) +
                ":" + std::to_string(control.GetRunningPort());
    else
        text += settings.GetAgentEnabled() ? "did not start (see the trace)" : "off";
    text += ", traps ";
    if (settings.GetSendTraps())
        text += "to " + common::TextCodec::toUtf8(settings.GetTrapTarget()) + ":" +
                std::to_string(settings.GetTrapPort());
    else
        text += "off";
    return text;
}

// The agent's settings from the settings file; false, told, when it cannot be read.
bool LoadSettings(const std::string& path, BSettingsContainerSNMP& settings)
{
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(common::TextCodec::fromUtf8(path));
    // A file cut short reads as far as the cut: it is refused as the console refuses it, not
    // taken with the agent's keys missing.
    if (!root.IsValid() || document.ParseFailed()) {
        std::fprintf(stderr, "kestrane-snmpd: the settings file %s could not be read%s\n", path.c_str(),
                     root.IsValid() ? " (it is cut short or not well-formed)" : "");
        return false;
    }
    settings.Load(root);
    return true;
}

// The scripted device streams; null, told, when the script cannot be read.
std::shared_ptr<SnmpMemorySource> ScriptedSource(const std::string& path, SnmpdScript& script)
{
    std::ifstream in(path);
    std::string error;
    if (!in || !script.Parse(in, error)) {
        std::fprintf(stderr, "kestrane-snmpd: the script %s %s\n", path.c_str(),
                     in ? ("is wrong at " + error).c_str() : "could not be read");
        return nullptr;
    }
    auto scripted = std::make_shared<SnmpMemorySource>();
    scripted->SetInitTime(script.initTime ? script.initTime : std::time(nullptr));
    scripted->SetChannelSummaries(script.summaries);
    scripted->SetBssList(script.networks);
    return scripted;
}

// The library over the local sensor, monitoring the Wi-Fi bands; null, told, when it does not start.
Orvex* StartLocalSensor(const Options& options, const std::shared_ptr<QuietCallback>& callback)
{
    if (options.sensorPort != 0) {
        // The daemon the library starts listens where nsiClient says; the link connects there.
        ::setenv("nsiClient", ("127.0.0.1:0:" + std::to_string(options.sensorPort)).c_str(), 1);
        qeb::SessionOptions session;
        session.localPort = static_cast<uint16_t>(options.sensorPort);
        session.unsignedLocalPort = static_cast<uint16_t>(options.sensorAlias);
        SensorLink::install(std::make_shared<QebSensorLink>(std::move(session)));
    }
    Orvex* orvex = initOrvex(callback, nullptr);
    bool master = false;
    const int opened = orvex ? orvex->startSensor(&master, nullptr, nullptr, 0, nullptr) : -1;
    if (opened != 0) {
        std::fprintf(stderr, "kestrane-snmpd: the local sensor did not start (status %d)\n", opened);
        if (orvex)
            shutdownOrvex(orvex);
        return nullptr;
    }
    // The sensor scans the channels the library knows of.
    AddWifiChannels(*orvex, nullptr);
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"},
                                {5150000000LL, 5850000000LL, L"5 GHz"}};
    orvex->monitorBands(ranges, 2);
    return orvex;
}

// Plays the script's events as their times come and hands the library's interferer updates on,
// until a signal or the given seconds (0: no limit).
void Serve(long seconds, const std::vector<SnmpdScript::Event>& events, SnmpMemorySource* scripted,
           SnmpdOrvexSource* librarySource, BSnmpManager& manager, LocpService& locp)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t next = 0;
    while (!stopRequested) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 0 && elapsed >= static_cast<double>(seconds))
            break;
        while (next < events.size() && events[next].atSeconds <= elapsed)
            Play(events[next++], *scripted, manager, locp);
        if (librarySource)
            for (const SnmpInterferer& update : librarySource->TakeUpdates()) {
                manager.OnInterferer(&update);
                locp.OnInterferer(&update);
            }
        locp.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The LOCP answers: none, standard input ("-") or a file; false, told, when the file cannot be read.
bool OpenAnswers(const std::string& path, int& fd)
{
    if (path == "-") {
        fd = STDIN_FILENO;
    } else if (!path.empty()) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "kestrane-snmpd: the answers file %s could not be read\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    BSettingsContainerSNMP settings;
    if (!LoadSettings(options.settings, settings))
        return 1;

    SnmpdScript script;
    std::shared_ptr<SnmpMemorySource> scripted;
    std::shared_ptr<QuietCallback> callback;
    Orvex* orvex = nullptr;
    std::shared_ptr<SnmpAnalysisSource> source;
    std::shared_ptr<SnmpdOrvexSource> librarySource;
    if (!options.script.empty()) {
        scripted = ScriptedSource(options.script, script);
        if (!scripted)
            return 1;
        source = scripted;
    } else {
        callback = std::make_shared<QuietCallback>();
        orvex = StartLocalSensor(options, callback);
        if (!orvex)
            return 1;
        librarySource = std::make_shared<SnmpdOrvexSource>(orvex);
        source = librarySource;
    }

    int answers = -1;
    if (!OpenAnswers(options.locpAnswers, answers))
        return 1;

    int result = 0;
    {
        SnmpdConsole console(source);
        for (const SnmpdScript::Channel& c : script.channels)
            console.AddChannel(c.runtimeId, c.channel, c.monitored);
        if (librarySource)
            AddWifiChannels(*orvex, &console);
        SnmpAgentControl control(console, settings);
        settings.SetAgentControl(&control, &console);
        BSnmpManager manager(console, settings);
        manager.OnRunningChanged(true);
        control.SetSnmpAgentRunning(true);
        std::printf("%s\n", Describe(settings, control).c_str());
        if (settings.GetAgentEnabled() && !control.IsSnmpAgentRunning())
            result = 1;

        LocpService::Options locpOptions;
        locpOptions.certificateFolder = options.locpCerts;
        locpOptions.answers = answers;
        LocpService locp(console, settings, locpOptions);
        {
            BXmlDocument document(nullptr);
            locp.Load(document.Load(common::TextCodec::fromUtf8(options.settings)));
        }
        locp.Start();
        std::printf("kestrane-snmpd: %s\n", locp.Describe().c_str());
        // The devices view's part: every interferer update goes to the traps and the LOCP link.
        if (librarySource && !librarySource->Watch())
            std::fprintf(stderr, "kestrane-snmpd: the library has no interferer stream; no traps are sent\n");

        if (result == 0)
            Serve(options.seconds, script.events, scripted.get(), librarySource.get(), manager, locp);
        if (librarySource)
            librarySource->Unwatch();
        locp.Stop();
        control.SetSnmpAgentRunning(false);
        manager.OnRunningChanged(false);
        settings.SetAgentControl(nullptr, nullptr);
    }
    if (orvex) {
        orvex->stopSensor();
        shutdownOrvex(orvex);
    }
    if (answers > STDIN_FILENO)
        ::close(answers);
    std::printf("kestrane-snmpd: stopped\n");
    return result;
}
