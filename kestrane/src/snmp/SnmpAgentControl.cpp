/*
 * Runs at most one agent and its worker thread, and replaces both when the settings change. An
 * agent keeps the configuration it was made with, so a change takes effect by comparing the two,
 * stopping and starting again. agent_ is set only once the worker runs, so a non-null agent_ means
 * there is a thread to join.
 */
#include "kestrane/src/snmp/SnmpAgentControl.h"

#include "common/TextCodec.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpAgent.h"
#include "kestrane/src/snmp/SnmpAddress.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "platform/sync/ThreadName.h"

#include <system_error>

SnmpAgentControl::SnmpAgentControl(SnmpConsole& console, BSettingsContainerSNMP& settings)
    : console_(console), settings_(settings)
{
}

SnmpAgentControl::~SnmpAgentControl()
{
    StopSnmpAgent();
}

std::optional<SnmpAgentConfig> SnmpAgentControl::ConfigFromSettings()
{
    SnmpAgentConfig config;
    config.port = settings_.GetAgentPort();
    config.community = settings_.GetCommunity();
    const int enterprise = settings_.GetEnterpriseNumber();
    // A negative number selects the default; 0 is kept as given.
    config.enterprise =
        static_cast<uint32_t>(enterprise >= 0 ? enterprise : BSettingsContainerSNMP::kDefaultEnterprise);
    // Every interface, so managers on other hosts reach the agent; the operator may name one
    // address to keep it to that interface.
    const std::wstring& address = settings_.GetAgentAddress();
    const std::string text = address.empty() ? std::string("0.0.0.0") : common::TextCodec::toUtf8(address);
    try {
        config.bindAddress = SnmpAddress::ToNetworkWord(SnmpAddress::ParseDottedIPv4(text));
    } catch (SnmpExceptions) {
        console_.Tracef("Agent address %.15s is not a dotted IPv4 address.\n", text.c_str());
        return std::nullopt;
    }
    return config;
}

bool SnmpAgentControl::StartSnmpAgent()
{
    if (agent_)
        return true;
    const auto config = ConfigFromSettings();
    if (!config)
        return false;
    auto agent = std::make_unique<BSnmpAgent>(console_, *config);
    // -1 means the port was not bound; the agent is dropped before a thread exists.
    if (agent->GetRequestPort() == -1)
        return false;
    try {
        // The thread holds a bare pointer, which stays valid when the unique_ptr is moved into
        // agent_ below.
        worker_ = std::thread([a = agent.get()] {
            platform::setCurrentThreadName("SnmpAgent");
            a->ReceiveLoop();
        });
    } catch (const std::system_error&) {
        return false;
    }
    agent_ = std::move(agent);
    return true;
}

void SnmpAgentControl::StopSnmpAgent()
{
    if (!agent_)
        return;
    // The order matters: the loop uses the agent until the join returns, so it is destroyed last.
    agent_->RequestStop();
    if (worker_.joinable())
        worker_.join();
    agent_.reset();
}

void SnmpAgentControl::UpdateSnmpAgent()
{
    if (!settings_.GetAgentEnabled()) {
        StopSnmpAgent();
        return;
    }
    if (agent_) {
        const auto wanted = ConfigFromSettings();
        // Equal settings keep the agent and its port undisturbed. An unusable address stops it,
        // and the start below then fails as well.
        if (wanted && *wanted == agent_->GetConfig())
            return;
        StopSnmpAgent();
    }
    StartSnmpAgent();
}

void SnmpAgentControl::SetSnmpAgentRunning(bool running)
{
    if (!running)
        StopSnmpAgent();
    else if (console_.GetState() == SnmpConsole::Live)
        UpdateSnmpAgent();
}

int SnmpAgentControl::GetRunningPort() const
{
    return agent_ ? agent_->GetRequestPort() : -1;
}
