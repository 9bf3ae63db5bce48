/*
 * Assembles the link's parts around a BLocpManager and passes the program's calls on to it. Load
 * fills the settings before Start reports the session's state to the manager; Poll must then be
 * called regularly, since timers fire only there. Stop ends the link, and the destructor releases
 * the manager.
 */
#include "kestrane/src/BLocp/service/LocpService.h"

#include "common/TextCodec.h"
#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

LocpService::LocpService(SnmpConsole& console, const BSettingsContainerSNMP& snmp, Options options)
    : console_(console),
      snmp_(snmp),
      trace_(options.trace, "locp: ", options.traceDumps),
      timers_(clock_),
      prompt_(options.answers, options.questions),
      certificates_(&trace_, options.certificateFolder)
{
    // Built last, because it is handed the members set up above and uses them for its whole life.
    manager_ = std::make_unique<BLocpManager>(
        BLocpManager::Parts{console_, snmp_, settings_, certificates_, trace_, clock_, timers_, prompt_},
        options.limits);
}

LocpService::~LocpService()
{
    // The manager goes first, while the trace, timers and settings it refers to still exist.
    manager_.reset();
}

void LocpService::Load(const BXmlElement& root)
{
    settings_.Load(root);
}

void LocpService::Start()
{
    // The start is presented as a change from Disconnected to whatever state the console reports
    // now.
    manager_->OnStateChanged(SnmpConsole::Disconnected, console_.GetState());
}

void LocpService::OnInterferer(const SnmpInterferer* interferer)
{
    manager_->OnInterferingDevice(interferer);
}

void LocpService::Poll()
{
    timers_.RunDue();
}

void LocpService::Stop()
{
    manager_->StopLocp(true);
}

bool LocpService::IsRunning() const
{
    return manager_->IsRunning();
}

int LocpService::LinkStatus()
{
    return manager_->GetLinkStatus();
}

int LocpService::ListenPort(int timeoutMs)
{
    // Returns 0 at once when the manager is not running, instead of waiting out the time allowed.
    return manager_->IsRunning() ? manager_->WaitListening(timeoutMs) : 0;
}

std::string LocpService::Describe()
{
    if (!settings_.GetEnabled())
        return "LOCP off";
    if (!manager_->IsRunning())
        return "LOCP did not start (see the trace)";
    // This may block for up to five seconds while the listener comes up.
    const int port = ListenPort(5000);
    std::string text = port > 0 ? "LOCP listening on " + std::to_string(port) : "LOCP not listening (see the trace)";
    return text + ", notifying " + common::TextCodec::toUtf8(snmp_.GetTrapTarget()) + ":" +
           std::to_string(settings_.GetServerPort());
}
