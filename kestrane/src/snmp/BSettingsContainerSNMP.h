#pragma once

#include "kestrane/src/settings/BSettingsContainer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class BLocalSettings;
class SnmpAgentControl;
class SnmpConsole;
class SnmpSettingsListener;

// The console's SNMP agent, trap and trap-filter settings: keys directly under the root of the
// local settings file. Read and written on the user-interface thread; the setters only store.
class BSettingsContainerSNMP : public BSettingsContainer {
public:
    static constexpr const char* kDefaultCommunity = "dadure";
    static constexpr int kDefaultEnterprise = 32473;

    // keyFile: the per-user key that protects the community in the file (empty: the default).
    explicit BSettingsContainerSNMP(std::filesystem::path keyFile = {}) : keyFile_(std::move(keyFile)) {}
    ~BSettingsContainerSNMP() override = default;

    // Makes the section in the local settings' SNMP slot unless one is there.
    static void Create(BLocalSettings& owner);

    // root: the settings file's root element, whose children are the keys. Keys the file lacks
    // keep their values; the allowed list is replaced by the file's (empty when it has none).
    // The listener is told once the whole file was read.
    bool Load(const BXmlElement& root) override;
    // Writes the keys under the cursor, then does what ApplySaved does.
    bool Save(BXmlDocument& document) override;

    bool GetAgentEnabled() const { return agentEnabled_; }
    void SetAgentEnabled(bool on) { agentEnabled_ = on; }
    int GetAgentPort() const { return agentPort_; }
    void SetAgentPort(int port) { agentPort_ = port; }
    bool GetSendTraps() const { return sendTraps_; }
    void SetSendTraps(bool on) { sendTraps_ = on; }
    const std::wstring& GetTrapTarget() const { return trapTarget_; }
    void SetTrapTarget(const std::wstring& target) { trapTarget_ = target; }
    bool GetApFilterOn() const { return apFilterOn_; }
    void SetApFilterOn(bool on) { apFilterOn_ = on; }
    bool GetChannelUtilFilterOn() const { return channelUtilFilterOn_; }
    void SetChannelUtilFilterOn(bool on) { channelUtilFilterOn_ = on; }
    int GetChannelUtilPct() const { return channelUtilPct_; }
    void SetChannelUtilPct(int percent) { channelUtilPct_ = percent; }
    bool GetPowerFilterOn() const { return powerFilterOn_; }
    void SetPowerFilterOn(bool on) { powerFilterOn_ = on; }
    int GetPowerAbsolute() const { return powerAbsolute_; }
    void SetPowerAbsolute(int dbm) { powerAbsolute_ = dbm; }
    int GetPowerDeltaDb() const { return powerDeltaDb_; }
    void SetPowerDeltaDb(int db) { powerDeltaDb_ = db; }
    bool GetDeviceFilterOn() const { return deviceFilterOn_; }
    void SetDeviceFilterOn(bool on) { deviceFilterOn_ = on; }
    const std::vector<int>& GetAllowedDevices() const { return allowedDevices_; }
    void ClearAllowedDevices() { allowedDevices_.clear(); }
    // Appends a device-category id; duplicates are kept.
    void AddAllowedDevice(int categoryId) { allowedDevices_.push_back(categoryId); }
    bool IsDeviceAllowed(int categoryId) const;

    // The community the agent accepts and the traps carry. The file holds it protected under the
    // per-user key; one that cannot be read back there loads as empty, which admits nobody.
    const std::string& GetCommunity() const { return community_; }
    void SetCommunity(const std::string& community)
    {
        community_ = community;
        communityUnreadable_ = false;
    }
    // The file held a community that could not be decrypted (another user's or a lost key file):
    // the community is empty until it is set again, so the agent answers nobody and no trap goes out.
    bool IsCommunityUnreadable() const { return communityUnreadable_; }
    // The local address the agent listens on; empty means every address of the host.
    const std::wstring& GetAgentAddress() const { return agentAddress_; }
    void SetAgentAddress(const std::wstring& address) { agentAddress_ = address; }
    // The private enterprise number under which the MIB and the traps lie.
    int GetEnterpriseNumber() const { return enterpriseNumber_; }
    void SetEnterpriseNumber(int number) { enterpriseNumber_ = number; }
    // The management station's trap port.
    int GetTrapPort() const { return trapPort_; }
    void SetTrapPort(int port) { trapPort_ = port; }

    // The manager told after each load and save; not owned.
    SnmpSettingsListener* GetListener() const { return listener_; }
    void SetListener(SnmpSettingsListener* listener) { listener_ = listener; }
    // The agent that a save while live brings in line with the settings; not owned.
    void SetAgentControl(SnmpAgentControl* control, SnmpConsole* console)
    {
        agentControl_ = control;
        console_ = console;
    }

    // Tells the listener, then, while the console is live, starts, restarts or stops the agent
    // to match the settings (what a save does after writing).
    void ApplySaved();

protected:
    void NotifyListener();
    std::filesystem::path KeyFile() const;

private:
    bool agentEnabled_ = false;          // SNMPAgentEnabled
    int agentPort_ = 161;                // SNMPAgentPort
    bool sendTraps_ = false;             // SendSNMPTraps
    std::wstring trapTarget_;            // SNMPTrapTargetIPAddr
    bool apFilterOn_ = false;            // SNMP_Filter_AP_Switch
    bool channelUtilFilterOn_ = true;    // SNMP_Channel_Util_Filter_Switch
    int channelUtilPct_ = 10;            // SNMP_ChannelUtilPct
    bool powerFilterOn_ = true;          // SNMP_Power_Filter_Switch
    int powerAbsolute_ = -70;            // SNMP_Power_Absolute
    int powerDeltaDb_ = 16;              // SNMP_Power_DeltaDB
    SnmpSettingsListener* listener_ = nullptr;
    std::vector<int> allowedDevices_;    // SNMP_Device_Filter_Allowed_List
    bool deviceFilterOn_ = false;        // SNMP_Device_Filter_Switch
    std::string community_ = kDefaultCommunity;      // SNMPCommunity
    bool communityUnreadable_ = false;               // the stored one could not be decrypted
    std::wstring agentAddress_;                      // SNMPAgentAddress
    int enterpriseNumber_ = kDefaultEnterprise;      // SNMPEnterpriseNumber
    int trapPort_ = 162;                             // SNMPTrapPort
    std::filesystem::path keyFile_;                  // protects the community in the file
    SnmpAgentControl* agentControl_ = nullptr;
    SnmpConsole* console_ = nullptr;
};

// The SNMP section of the local settings, or null before it was made.
BSettingsContainerSNMP* GetSnmpSettings(BLocalSettings& owner);
