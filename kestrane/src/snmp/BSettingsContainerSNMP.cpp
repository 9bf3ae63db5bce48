#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpSettingsListener.h"

#include <algorithm>

bool BSettingsContainerSNMP::IsDeviceAllowed(int categoryId) const
{
    return std::find(allowedDevices_.begin(), allowedDevices_.end(), categoryId) != allowedDevices_.end();
}

void BSettingsContainerSNMP::NotifyListener()
{
    if (listener_)
        listener_->OnSettingsChanged();
}

void BSettingsContainerSNMP::ApplySaved()
{
    NotifyListener();
    if (agentControl_ && console_ && console_->GetState() == SnmpConsole::Live)
        agentControl_->UpdateSnmpAgent();
}
