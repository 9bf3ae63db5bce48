#pragma once

#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/LocpPrompt.h"
#include "kestrane/src/management/ConsoleLocpTimers.h"
#include "kestrane/src/management/ConsoleLocpTrace.h"
#include "kestrane/src/management/ConsoleSnmpConsole.h"
#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/snmp/SnmpAgentControl.h"

#include <filesystem>
#include <memory>

class BBCManager;
class BLocalSettings;
class BLocpManager;
class BSensorStateMachine;
class BSettingsContainerSNMP;
class BSnmpManager;

// The management services as the console runs them: the SNMP agent while the session is live,
// the trap manager and the LOCP link, all on the settings sections of the local settings. The
// devices view feeds the trap manager and the LOCP manager its interferers and the trap manager
// its running flag; the session tells them of its states. Made after the settings are read and the session exists,
// gone before the session is released; everything runs on the user-interface thread.
class ConsoleManagement : public SensorStateCallback {
public:
    struct Options {
        std::filesystem::path certificateFolder; // empty: the per-user folder
        LocpLinkLimits limits;
    };

    // The SNMP and LOCP sections must exist in the settings (CreateSections before they are read).
    ConsoleManagement(BSensorStateMachine& session, BBCManager* catalogue, BLocalSettings& settings,
                      Options options = {});
    ~ConsoleManagement() override;
    ConsoleManagement(const ConsoleManagement&) = delete;
    ConsoleManagement& operator=(const ConsoleManagement&) = delete;

    // Registers the SNMP and LOCP sections with the local settings.
    static void CreateSections(BLocalSettings& settings);

    // --- SensorStateCallback ---
    void PostChangeState(int oldState, int newState) override;
    void OnRunningChanged(bool running) override;

    SnmpAgentControl& Agent() { return agent_; }
    BSnmpManager& Traps() { return *traps_; }
    BLocpManager& Locp() { return *locp_; }

private:
    BSensorStateMachine& session_;
    BSettingsContainerSNMP& snmpSettings_;
    ConsoleSnmpConsole console_;
    SnmpAgentControl agent_;
    std::unique_ptr<BSnmpManager> traps_;
    ConsoleLocpTrace trace_;
    LocpSystemClock clock_;
    ConsoleLocpTimers timers_;
    // Certificates are trusted as the settings say; nothing is asked at a handshake.
    LocpRefusingPrompt prompt_;
    BCertificateMgr certificates_;
    std::unique_ptr<BLocpManager> locp_;
};
