#pragma once

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCChannelIDList.h"
#include "kestrane/src/bbc/BBCLists.h"

#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/RfRange.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BBCChannelGroup;
class BBCChannelPlan;
class BBCSessionSource;
class BBCSettings;
class BLocalSettings;
class BXmlElement;
class Orvex;

// The console's band/channel catalogue: owns every definition read from "Definitions.bbc.all",
// turns the user's selection and the sensor's radio bands into the ranges the analysis library
// monitors, registers every channel with the library, maps what it monitors back onto the
// definitions (runtime ids, monitored ranges and names), and answers lookups. User-interface
// thread only.
class BBCManager {
public:
    // At most this many ranges are asked for in one monitoring set-up.
    static constexpr int kMaxMonitorRanges = 8;
    // The answer of GetRuntimeId when nothing is monitored.
    static constexpr std::int32_t kNoBandRuntimeId = -1000;
    static constexpr const wchar_t* kDefinitionsFileName = L"Definitions.bbc.all";

    // The program's catalogue, created on first use over the program's settings.
    static BBCManager& Instance();
    // Makes the program's catalogue over these settings and that definitions file (empty: the
    // application's definitions folder).
    static BBCManager& CreateInstance(BLocalSettings& settings, std::wstring definitionsPath = {});
    static void Release();

    explicit BBCManager(BLocalSettings& settings, std::wstring definitionsPath = {});
    virtual ~BBCManager();
    BBCManager(const BBCManager&) = delete;
    BBCManager& operator=(const BBCManager&) = delete;

    // --- lifetime ---
    bool Init();
    bool IsInitialised() const { return initialised_; }
    void Reset();
    bool LoadDefinitions();
    const std::wstring& GetDefinitionsPath() const { return definitionsPath_; }

    // --- session ---
    // The session the catalogue asks for the analysis instance and the slave flag (not owned;
    // null: none).
    void SetSessionSource(const BBCSessionSource* source) { session_ = source; }
    const BBCSessionSource* GetSessionSource() const { return session_; }
    std::shared_ptr<Orvex> CurrentOrvex() const;
    bool IsSlaveSession() const;
    // 0 Wi-Fi when an instance exists and is Wi-Fi capable, else 1 RFID.
    int GetBandType() const;

    bool SetupMonitoring(bool skipRegistration);
    bool HandleOrvexShutdown();

    // --- selections (of the current band type) ---
    BBCChannelIDList& GetSelectedPlans();
    BBCChannelIDList& GetSelectedBands();
    // The slave plans on a slave connection, else the selected plans.
    BBCChannelIDList& GetActivePlans();
    bool GetBandsFollowChannelPlan() const;
    void SetBandsFollowChannelPlan(bool follow);
    // Sets a custom plan's channels, keeps them for later loads and for the settings file.
    bool SetNewCustomChannelPlanChannels(const wchar_t* planIdText, const BBCChannelIDList& channels);
    bool CollectRequiredBandsOfSelectedPlans(BBCChannelIDList& list);

    // --- definitions ---
    void AddBandDefinition(BBCBand* band);
    void AddChannelDefinition(BBCChannel* channel);
    void AddChannelPlanDefinition(BBCChannelPlan* plan);
    void AddChannelGroupDefinition(BBCChannelGroup* group);
    bool AddChannelToPlan(const std::wstring& planIdText, const std::wstring& channelIdText);
    bool AddRequiredBandToPlan(const std::wstring& planIdText, const std::wstring& bandIdText);

    BBCBand* FindBand(const BBCChannelizationID& id) const;
    BBCChannel* FindChannel(const BBCChannelizationID& id) const;
    BBCChannelGroup* FindChannelGroup(const BBCChannelizationID& id) const;
    BBCBand* FindBandByIdText(const std::wstring& text) const;
    BBCChannelPlan* FindChannelPlanByIdText(const std::wstring& text) const;
    const BBCBandList& GetBandDefinitions() const { return bandDefinitions_; }
    const BBCChannelList& GetChannelDefinitions() const { return channelDefinitions_; }
    const BBCChannelPlanList& GetChannelPlanDefinitions() const { return planDefinitions_; }
    const BBCChannelGroupList& GetChannelGroupDefinitions() const { return groupDefinitions_; }
    bool PlanHasChannelWithSameRange(const BBCChannelizationID& channelId, const BBCChannelizationID& planId) const;
    // The sensor can sweep 902-928 MHz (as of the last monitoring set-up).
    bool IsRunningWithLBR() const;

    // --- monitoring state ---
    const BBCChannelList& GetMonitoredChannels() const { return monitoredChannels_; }
    const BBCBandList& GetMonitoredBands() const { return monitoredBands_; }
    const BBCChannelGroupList& GetMonitoredChannelGroups() const { return monitoredGroups_; }
    int GetMonitoredChannelCount() const { return static_cast<int>(monitoredChannels_.size()); }
    int GetMonitoredBandCount() const { return static_cast<int>(monitoredBands_.size()); }
    bool IsMonitored(const BBCChannelizationID& id) const;
    BBCChannel* FindMonitoredChannelByRuntimeId(std::int32_t runtimeId) const;
    bool GetMonitoredChannelId(std::int32_t runtimeId, BBCChannelizationID& id) const;
    BBCBand* FindMonitoredBandByRuntimeId(std::int32_t runtimeId) const;
    bool GetBandRuntimeId(const BBCChannelizationID& bandId, std::int32_t& runtimeId) const;
    bool GetRuntimeId(const BBCChannelizationID& id, std::int32_t& runtimeId) const;
    BBCChannel* FindNearestChannel(std::int64_t frequencyHz, bool monitoredOnly) const;
    BBCChannel* FindNearestMonitoredChannel(std::int64_t frequencyHz) const { return FindNearestChannel(frequencyHz, true); }
    BBCChannel* FindMonitoredChannelByName(const std::wstring& name) const;
    BBCBand* FindMonitoredBandByName(const std::wstring& name) const;
    BBCBand* FindMonitoredBandByFrequency(std::int64_t frequencyHz) const;
    const BBCChannel& GetEmptyChannel() const { return defaultChannel_; }
    const BBCBand& GetEmptyBand() const { return defaultBand_; }
    // What the library reported at the last set-up.
    const std::vector<orvex::RfRange>& GetRadioBands() const { return radioBands_; }
    const std::vector<orvex::MonitoredBand>& GetLibraryMonitoredBands() const { return libraryBands_; }
    const std::vector<Channel>& GetLibraryChannels() const { return libraryChannels_; }

    // --- property-grid lists ---
    void FillChannelConstraints(std::vector<std::wstring>& constraints, bool channelsOnly) const;
    void FillBandConstraints(std::vector<std::wstring>& constraints) const;

    void DumpContents() const;

private:
    BBCSettings& Settings() const;
    // LoadDefinitions' parts, in the order they need each other.
    void LoadBands(const BXmlElement& root);
    void LoadChannels(const BXmlElement& root);
    void LoadPlans(const BXmlElement& root);
    void ApplyCustomPlans(BBCSettings& settings);
    void LoadGroups(const BXmlElement& root);
    void AddRequiredBandsOfPlan(const BBCChannelizationID& planId, BBCChannelIDList& list);
    bool FilterBandsByRadioCoverage(BBCChannelIDList& list);
    bool UseDefaultPlans(BBCChannelIDList& list);
    void BuildMonitorRanges(const BBCChannelIDList& list, std::vector<orvex::RfRange>& ranges);
    void AddMonitorRange(std::int64_t startHz, std::int64_t endHz, std::vector<orvex::RfRange>& ranges);
    void AssignMonitoredBands(const BBCChannelIDList& list);
    void AssignMonitoredChannels();
    void CollectMonitoredGroups();
    void CollectSlavePlans();

    BLocalSettings* settings_;                         // holds the channel settings section; not owned
    std::unique_ptr<BBCSettings> fallbackSettings_;    // used when the settings have no channel section
    std::wstring definitionsPath_;                     // the definitions file
    const BBCSessionSource* session_ = nullptr;        // not owned
    bool initialised_ = false;                         // definitions loaded
    BBCBandList bandDefinitions_;                      // owned, file order
    BBCChannelList channelDefinitions_;                // owned, file order
    BBCChannelPlanList planDefinitions_;               // owned, file order
    BBCChannelGroupList groupDefinitions_;             // owned, file order
    std::map<std::wstring, BBCBand*> bandMap_;         // by canonical id text
    std::map<std::wstring, BBCChannel*> channelMap_;   // by canonical id text
    std::map<std::wstring, BBCChannelPlan*> planMap_;  // by canonical id text
    std::map<std::wstring, BBCChannelGroup*> groupMap_; // by canonical id text
    std::map<std::int32_t, BBCChannel*> channelRuntimeMap_; // every registered channel
    std::map<std::int32_t, BBCBand*> bandRuntimeMap_;       // monitored bands
    std::vector<orvex::RfRange> radioBands_;           // the sensor's radio bands
    std::vector<orvex::MonitoredBand> libraryBands_;   // what the library monitors, by low edge
    std::vector<Channel> libraryChannels_;             // the library's channel records
    BBCChannelList monitoredChannels_;                 // into the definitions
    BBCBandList monitoredBands_;                       // into the definitions
    BBCChannelGroupList monitoredGroups_;              // into the definitions
    BBCChannel defaultChannel_;                        // where no specific channel applies
    BBCBand defaultBand_;                              // where no specific band applies
    BBCChannelIDList slavePlans_;                      // the fixed plans of a slave connection
};
