#pragma once

#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/service/LocpForwardingConsole.h"
#include "kestrane/src/BLocp/service/LocpLinePrompt.h"
#include "kestrane/src/BLocp/service/LocpLoopTimers.h"
#include "kestrane/src/BLocp/service/LocpStreamTrace.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

class BLocpManager;
class BSettingsContainerSNMP;
class BXmlElement;
struct SnmpInterferer;

// The LOCP link as a program without windows runs it (the management program beside the SNMP
// agent): the manager with its settings, certificates, a timer run from the program's loop,
// trace lines on a stream and the certificate questions answered from a descriptor.
class LocpService {
public:
    struct Options {
        std::filesystem::path certificateFolder; // empty: the per-user folder
        int answers = -1;                        // certificate answers are read here; -1 refuses
        std::FILE* questions = stdout;
        std::FILE* trace = stderr;
        bool traceDumps = false;                 // hex dumps of every message too
        LocpLinkLimits limits;
    };

    // console and snmp outlive the service; the session is taken to be live.
    LocpService(SnmpConsole& console, const BSettingsContainerSNMP& snmp, Options options);
    ~LocpService();
    LocpService(const LocpService&) = delete;
    LocpService& operator=(const LocpService&) = delete;

    BLocpSettings& Settings() { return settings_; }
    // Reads the LOCP section of a settings file (its root element).
    void Load(const BXmlElement& root);
    // The session has begun: the link starts when LOCP is enabled.
    void Start();
    // An interferer record as the devices view would pass it.
    void OnInterferer(const SnmpInterferer* interferer);
    // Runs the link's timer when it is due; the program's loop calls it often.
    void Poll();
    // The session ends: every tracked interferer is reported gone and the link stops.
    void Stop();

    bool IsRunning() const;
    int LinkStatus();
    // The port the listener listens on (waits up to timeoutMs); 0 when it does not.
    int ListenPort(int timeoutMs);
    std::string Describe();

private:
    LocpForwardingConsole console_;
    const BSettingsContainerSNMP& snmp_;
    BLocpSettings settings_;
    LocpStreamTrace trace_;
    LocpSystemClock clock_;
    LocpLoopTimers timers_;
    LocpLinePrompt prompt_;
    BCertificateMgr certificates_;
    std::unique_ptr<BLocpManager> manager_;
};
