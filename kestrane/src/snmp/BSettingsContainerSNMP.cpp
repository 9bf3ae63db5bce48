/*
 * Carries the SNMP settings between the section's fields and the settings file, then tells the
 * parts that depend on them. Load fills the fields from the root element's keys and ends by
 * notifying the listener; Save writes the same keys and ends in ApplySaved, which can also bring
 * the agent in line. The community passes through BKeyProtector on the way out, and on the way in
 * when it is stored protected, with KeyFile choosing the key. Listener, agent control and console
 * are borrowed pointers that may be null.
 */
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "common/TextCodec.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/core/LeadingNumber.h"
#include "kestrane/src/settings/BKeyProtector.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/snmp/SnmpSettingsListener.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

#include <algorithm>

namespace {

// Keys of the settings file; the section has no element of its own.
const char* const kAgentEnabled = "SNMPAgentEnabled";
// Load and Save share these names. After a rename, the value in an existing file is no longer
// found and Load leaves the field as it was.
const char* const kAgentPort = "SNMPAgentPort";
const char* const kSendTraps = "SendSNMPTraps";
const char* const kTrapTarget = "SNMPTrapTargetIPAddr";
const char* const kApFilter = "SNMP_Filter_AP_Switch";
const char* const kUtilFilter = "SNMP_Channel_Util_Filter_Switch";
const char* const kUtilPct = "SNMP_ChannelUtilPct";
const char* const kPowerFilter = "SNMP_Power_Filter_Switch";
const char* const kPowerAbsolute = "SNMP_Power_Absolute";
const char* const kPowerDelta = "SNMP_Power_DeltaDB";
const char* const kDeviceFilter = "SNMP_Device_Filter_Switch";
const char* const kAllowedList = "SNMP_Device_Filter_Allowed_List";
const char* const kAllowedDevice = "SNMP_Device_Filter_Allowed_Device";
const char* const kCommunity = "SNMPCommunity";
const char* const kAgentAddress = "SNMPAgentAddress";
const char* const kEnterprise = "SNMPEnterpriseNumber";
const char* const kTrapPort = "SNMPTrapPort";

} // namespace

bool BSettingsContainerSNMP::Load(const BXmlElement& root)
{
    root.ReadBool(agentEnabled_, kAgentEnabled);
    root.ReadInt(agentPort_, kAgentPort);
    root.ReadBool(sendTraps_, kSendTraps);
    root.ReadText(trapTarget_, kTrapTarget);
    root.ReadBool(apFilterOn_, kApFilter);
    root.ReadBool(powerFilterOn_, kPowerFilter);
    root.ReadInt(powerAbsolute_, kPowerAbsolute);
    root.ReadInt(powerDeltaDb_, kPowerDelta);
    root.ReadBool(channelUtilFilterOn_, kUtilFilter);
    root.ReadInt(channelUtilPct_, kUtilPct);
    root.ReadBool(deviceFilterOn_, kDeviceFilter);
    // Read into a local first: a file without the key leaves both community_ and the unreadable
    // flag as they were.
    std::wstring community;
    if (root.ReadText(community, kCommunity)) {
        // A hand-written file may hold it in the clear.
        communityUnreadable_ = false;
        if (BKeyProtector::IsProtected(community)) {
            const auto clear = BKeyProtector(KeyFile()).Unprotect(community);
            communityUnreadable_ = !clear;
            // On failure an empty text replaces the protected one, so the encrypted form cannot
            // end up serving as the community.
            community = clear.value_or(std::wstring());
            if (communityUnreadable_)
                logWarn(LogHandle("bv.cons.snmp"),
                        L"The stored SNMP community could not be decrypted with the key file %ls; until it is set "
                        L"again the agent answers no request and no trap is sent.",
                        common::TextCodec::fromUtf8(KeyFile().string()).c_str());
        }
        community_ = common::TextCodec::toUtf8(community);
    }
    root.ReadText(agentAddress_, kAgentAddress);
    root.ReadInt(enterpriseNumber_, kEnterprise);
    root.ReadInt(trapPort_, kTrapPort);

    // The whole allowed list is in place before the manager hears of the change.
    allowedDevices_.clear();
    const BXmlElementList devices = root.GetChildList(kAllowedList);
    for (int32_t i = 0; i < devices.GetCount(); ++i)
        allowedDevices_.push_back(LeadingInt(devices.GetAt(i).GetText()));

    // Loading tells the listener but does not update the agent; that is left to ApplySaved.
    NotifyListener();
    return true;
}

bool BSettingsContainerSNMP::Save(BXmlDocument& document)
{
    document.WriteBool(agentEnabled_, kAgentEnabled);
    document.WriteInt(agentPort_, kAgentPort);
    document.WriteBool(sendTraps_, kSendTraps);
    document.WriteElement(trapTarget_, kTrapTarget);
    document.WriteBool(apFilterOn_, kApFilter);
    document.WriteBool(channelUtilFilterOn_, kUtilFilter);
    document.WriteInt(channelUtilPct_, kUtilPct);
    document.WriteBool(powerFilterOn_, kPowerFilter);
    document.WriteInt(powerAbsolute_, kPowerAbsolute);
    document.WriteInt(powerDeltaDb_, kPowerDelta);
    document.WriteBool(deviceFilterOn_, kDeviceFilter);
    document.OpenElement(kAllowedList);
    for (int id : allowedDevices_)
        document.WriteInt(id, kAllowedDevice);
    // Closing the list moves the cursor back, so the keys below land beside it. Left open, they
    // would be nested where Load does not look for them.
    document.CloseElement();
    // Never in the clear: without a usable key file the community is left out of the file.
    BKeyProtector protector(KeyFile());
    if (auto text = protector.Protect(common::TextCodec::fromUtf8(community_)))
        document.WriteElement(*text, kCommunity);
    else
        logWarn(LogHandle("bv.cons.snmp"), L"The SNMP community could not be protected with the key file %ls; it was not saved.",
                common::TextCodec::fromUtf8(protector.KeyFile().string()).c_str());
    document.WriteElement(agentAddress_, kAgentAddress);
    document.WriteInt(enterpriseNumber_, kEnterprise);
    document.WriteInt(trapPort_, kTrapPort);
    // Runs even when the community was left out of the file: the value in memory still stands.
    ApplySaved();
    return true;
}

// A section already in the slot is kept with its values and pointers, so a repeated call changes
// nothing.
void BSettingsContainerSNMP::Create(BLocalSettings& owner)
{
    if (!owner.GetSection(BLocalSettings::Section::Snmp))
        owner.SetSection(BLocalSettings::Section::Snmp, std::make_unique<BSettingsContainerSNMP>());
}

BSettingsContainerSNMP* GetSnmpSettings(BLocalSettings& owner)
{
    return owner.GetSectionAs<BSettingsContainerSNMP>(BLocalSettings::Section::Snmp);
}

std::filesystem::path BSettingsContainerSNMP::KeyFile() const
{
    return keyFile_.empty() ? BKeyProtector::DefaultKeyFile() : keyFile_;
}

// Looks at the list alone: an empty list allows no category, and deviceFilterOn_ is not consulted
// here.
bool BSettingsContainerSNMP::IsDeviceAllowed(int categoryId) const
{
    return std::find(allowedDevices_.begin(), allowedDevices_.end(), categoryId) != allowedDevices_.end();
}

void BSettingsContainerSNMP::NotifyListener()
{
    if (listener_)
        listener_->OnSettingsChanged();
}

// The listener is told whatever state the console is in. The agent is updated only when
// SetAgentControl supplied both pointers and the console is Live; otherwise the new values just
// stay in the fields.
void BSettingsContainerSNMP::ApplySaved()
{
    NotifyListener();
    if (agentControl_ && console_ && console_->GetState() == SnmpConsole::Live)
        agentControl_->UpdateSnmpAgent();
}
