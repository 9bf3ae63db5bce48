#pragma once

#include "kestrane/src/snmp/SnmpAgentConfig.h"

#include <memory>
#include <optional>
#include <thread>

class BSettingsContainerSNMP;
class BSnmpAgent;
class SnmpConsole;

// Starts, restarts and stops the one SNMP agent of the console to match its settings and the
// session state. Used on the user-interface thread; the agent's loop runs on a worker thread,
// which every stop joins.
class SnmpAgentControl {
public:
    SnmpAgentControl(SnmpConsole& console, BSettingsContainerSNMP& settings);
    ~SnmpAgentControl();
    SnmpAgentControl(const SnmpAgentControl&) = delete;
    SnmpAgentControl& operator=(const SnmpAgentControl&) = delete;

    // True when an agent runs afterwards; false when its port could not be bound or the
    // settings name no usable address.
    bool StartSnmpAgent();
    void StopSnmpAgent();
    // Enabled: a running agent with other settings is stopped, then one is started. Disabled:
    // a running agent is stopped.
    void UpdateSnmpAgent();
    // False stops the agent; true updates it while the session is live.
    void SetSnmpAgentRunning(bool running);
    bool IsSnmpAgentRunning() const { return agent_ != nullptr; }
    // The running agent's request port, or -1.
    int GetRunningPort() const;

    // The agent configuration the settings describe, or none when the address is unusable.
    std::optional<SnmpAgentConfig> ConfigFromSettings();

private:
    SnmpConsole& console_;
    BSettingsContainerSNMP& settings_;
    std::unique_ptr<BSnmpAgent> agent_;
    std::thread worker_; // runs the agent's receive loop
};
