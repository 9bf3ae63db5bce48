/*
 * Builds the management services over one shared console object and ties them to the session's
 * running state. The section helpers turn a missing settings section into an exception, so
 * CreateSections has to come before the constructor. From then on the session's callbacks start or
 * stop the agent and are passed on to the LOCP manager. The destructor takes the same wiring apart
 * and lets the analysis source go last.
 */
#include "kestrane/src/management/ConsoleManagement.h"

#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpManager.h"

#include <stdexcept>

namespace {

BSettingsContainerSNMP& SnmpSection(BLocalSettings& settings) {
    BSettingsContainerSNMP* section = GetSnmpSettings(settings);
    if (!section) throw std::logic_error("the SNMP settings section was not created");
    return *section;
}

BLocpSettings& LocpSection(BLocalSettings& settings) {
    BLocpSettings* section = GetLocpSettings(settings);
    if (!section) throw std::logic_error("the LOCP settings section was not created");
    return *section;
}

} // namespace

void ConsoleManagement::CreateSections(BLocalSettings& settings) {
    BSettingsContainerSNMP::Create(settings);
    BLocpSettings::Create(settings);
}

// Members are initialised in declaration order, so console_ exists before agent_ takes it, and
// trace_ before certificates_.
ConsoleManagement::ConsoleManagement(BSensorStateMachine& session, BBCManager* catalogue, BLocalSettings& settings,
                                     Options options)
    : session_(session),
      snmpSettings_(SnmpSection(settings)),
      console_(session, catalogue),
      agent_(console_, snmpSettings_),
      certificates_(&trace_, options.certificateFolder) {
    snmpSettings_.SetAgentControl(&agent_, &console_);
    traps_ = std::make_unique<BSnmpManager>(console_, snmpSettings_);
    locp_ = std::make_unique<BLocpManager>(
        BLocpManager::Parts{console_, snmpSettings_, LocpSection(settings), certificates_, trace_, clock_, timers_, prompt_},
        options.limits);
    // Registered only once locp_ exists, because both callbacks dereference it.
    session_.AddCallback(this);
    // Brings the services up for a session that was already running at registration.
    if (session_.IsRunning()) OnRunningChanged(true);
}

ConsoleManagement::~ConsoleManagement() {
    // Unregistering comes first, so that no session callback finds locp_ already reset.
    session_.RemoveCallback(this);
    agent_.SetSnmpAgentRunning(false);
    snmpSettings_.SetAgentControl(nullptr, nullptr);
    locp_.reset();
    traps_.reset();
    console_.Refresh(false);
}

void ConsoleManagement::PostChangeState(int oldState, int newState) { locp_->OnStateChanged(oldState, newState); }

void ConsoleManagement::OnRunningChanged(bool running) {
    // The agent's worker reads the analysis source: it is taken before the agent starts and let
    // go after the agent stopped.
    if (running) {
        console_.Refresh(true);
        agent_.SetSnmpAgentRunning(true);
    } else {
        agent_.SetSnmpAgentRunning(false);
        console_.Refresh(false);
    }
    locp_->OnRunningChanged(running);
}
