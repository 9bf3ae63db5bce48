#pragma once

#include "kestrane/src/settings/BSettingsContainer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class BXmlElement;
class CAlertSettings;
class CNetworkFilterSettings;

// The console's own options and the owner of the sections of the local settings file
// ("LocalSettings.xml" in the per-user settings folder; the installation's "DefaultSettings.xml"
// has the same layout). Setters only store: nothing is written until Save.
class BLocalSettings {
public:
    // The sections, in the order in which they are saved.
    enum class Section : int { Channel, DevicesView, ChannelsView, Alert, NetworkFilter, Snmp, Locp };
    static constexpr int kSectionCount = 7;

    // Default spectrum views of one band type ("RFID" or "WIFI").
    class CSensorSettings {
    public:
        explicit CSensorSettings(const char* bandType) : bandType(bandType) {}
        virtual ~CSensorSettings() = default;

        const char* bandType;     // "RFID" or "WIFI"
        std::wstring viewPath[2]; // default view files, index 0 and 1
        bool isDefaultViewSet = false;
    };

    // Where the files live; empty members take the application folders ("Predefined" beside the
    // program for the defaults, "LocalSettings" in the data folder) and the default key file.
    struct Locations {
        std::filesystem::path defaultsFolder;
        std::filesystem::path localFolder;
        std::filesystem::path keyFile;
    };

    enum class ImportResult { Imported, NotASettingsFile, BackupFailed, CopyFailed, LoadFailed };

    static constexpr const wchar_t* kLocalFileName = L"LocalSettings.xml";
    static constexpr const wchar_t* kDefaultsFileName = L"DefaultSettings.xml";
    static constexpr const wchar_t* kRemoteLoopbackAddress = L"127.0.0.255";

    // The program's settings, created on first use; Release deletes them with every section.
    static BLocalSettings& Instance();
    // Makes the program's settings with their files elsewhere (before anything asked for them).
    static BLocalSettings& CreateInstance(Locations locations);
    static void Release();

    explicit BLocalSettings(Locations locations = {});
    virtual ~BLocalSettings();
    BLocalSettings(const BLocalSettings&) = delete;
    BLocalSettings& operator=(const BLocalSettings&) = delete;

    // Start-up, once every section exists: checks the defaults, copies them to the local file on
    // the first start, then loads. False stops the start-up.
    bool Initialize();
    // Optionally the defaults first, then path (or the local file), which Save writes from then on.
    bool Load(bool withDefaults, const std::wstring* path, bool full);
    bool LoadFile(const std::wstring& path, bool full);
    bool Save();
    // Lets one section read the installation's defaults (a page's or view's restore-defaults).
    bool LoadDefaultSettings(BSettingsContainer& section);
    // Replaces the local file by a settings file the user chose: only a file whose root is
    // "LocalSettings", and only after the current file was kept as "LocalSettings.xml.bak".
    ImportResult ImportSettings(const std::wstring& path);

    // Empty, after a warning box, when the folder cannot be made.
    std::wstring GetLocalSettingsPath();
    std::wstring GetDefaultSettingsPath() const;
    const std::wstring& GetSettingsPath() const { return settingsPath_; }

    std::wstring GetDefaultViduvudaView(int index, const char* bandType) const;
    void SetDefaultViduvudaView(const std::wstring& path, int index, const char* bandType);
    bool IsDefaultViewSet(const char* bandType) const;

    // With the white-plot option on, each colour byte becomes 255 minus itself (0x00BBGGRR).
    std::uint32_t AdjustPlotColor(std::uint32_t colour) const;
    // A networked sensor: mode 2 at an address other than the local daemon's.
    bool IsRemoteSensorAddress() const;

    // The last capture file, kept among the user's registry values.
    std::wstring GetCaptureFilePath() const;
    void SetCaptureFilePath(const std::wstring& path);

    std::int32_t GetDefaultView() const { return defaultView_; }
    void SetDefaultView(std::int32_t v) { defaultView_ = v; }
    std::int32_t GetKeepCurrentView() const { return keepCurrentView_; }
    void SetKeepCurrentView(std::int32_t v) { keepCurrentView_ = v; }
    std::int32_t GetDefaultToUnknownAP() const { return defaultToUnknownAP_; }
    void SetDefaultToUnknownAP(std::int32_t v) { defaultToUnknownAP_ = v; }
    std::int32_t GetShowWhitePlot() const { return showWhitePlot_; }
    void SetShowWhitePlot(std::int32_t v) { showWhitePlot_ = v; }
    std::int32_t GetSensorMode() const { return sensorMode_; }
    void SetSensorMode(std::int32_t v) { sensorMode_ = v; }
    std::int32_t GetRadioNumber() const { return radioNumber_; }
    void SetRadioNumber(std::int32_t v) { radioNumber_ = v; }
    std::int32_t GetStopCriteria() const { return stopCriteria_; }
    void SetStopCriteria(std::int32_t v) { stopCriteria_ = v; }
    std::int32_t GetStopParam() const { return stopParam_; }
    void SetStopParam(std::int32_t v) { stopParam_ = v; }
    std::int32_t GetFifoInterval() const { return fifoInterval_; }
    void SetFifoInterval(std::int32_t v) { fifoInterval_ = v; }
    std::int32_t GetCountWifiCCI() const { return countWifiCCI_; }
    void SetCountWifiCCI(std::int32_t v) { countWifiCCI_ = v; }
    bool GetPromptAtStartup() const { return promptAtStartup_; }
    void SetPromptAtStartup(bool v) { promptAtStartup_ = v; }
    bool GetRestartRequired() const { return restartRequired_; }
    void SetRestartRequired(bool v) { restartRequired_ = v; }
    bool GetFifoEnabled() const { return fifoEnabled_; }
    void SetFifoEnabled(bool v) { fifoEnabled_ = v; }
    const std::wstring& GetRemoteIP() const { return remoteIP_; }
    void SetRemoteIP(const std::wstring& v) { remoteIP_ = v; }
    // Held in the clear in memory only; the file holds it protected.
    const std::wstring& GetRemoteKey() const { return remoteKey_; }
    void SetRemoteKey(const std::wstring& v) { remoteKey_ = v; }
    const std::wstring& GetDateFormat() const { return dateFormat_; }
    void SetDateFormat(const std::wstring& v) { dateFormat_ = v; }
    const std::wstring& GetSnapshotBufferDir() const { return snapshotBufferDir_; }
    void SetSnapshotBufferDir(const std::wstring& v) { snapshotBufferDir_ = v; }
    std::int32_t GetControlPanelStatus() const { return controlPanelStatus_; }
    void SetControlPanelStatus(std::int32_t v) { controlPanelStatus_ = v; }
    bool GetUseHdRtfft() const { return useHdRtfft_; }
    std::int32_t GetSELSec() const { return selSec_; }
    std::int32_t GetSELLvl() const { return selLvl_; }
    bool GetSELOn() const { return selOn_; }

    // The section in a slot (null until its Create ran); a slot already filled is replaced.
    BSettingsContainer* GetSection(Section section) const;
    void SetSection(Section section, std::unique_ptr<BSettingsContainer> container);
    template <typename T> T* GetSectionAs(Section section) const { return dynamic_cast<T*>(GetSection(section)); }
    CAlertSettings* GetAlertSettings() const;
    CNetworkFilterSettings* GetNetworkFilterSettings() const;

private:
    CSensorSettings& SensorSettingsFor(const char* bandType);
    const CSensorSettings& SensorSettingsFor(const char* bandType) const;
    void ReadGlobalSensorSettings(const BXmlElement& root);
    void ReadFull(const BXmlElement& root);
    std::wstring ProtectedKey() const;
    // An unreadable local file is kept aside and replaced by the defaults; true when that worked.
    bool ReplaceUnreadableLocalFile(const std::wstring& localPath, const std::wstring& defaultsPath);

    Locations locations_;
    CSensorSettings rfid_{"RFID"};
    CSensorSettings wifi_{"WIFI"};
    std::int32_t defaultView_ = 0;
    std::int32_t keepCurrentView_ = 0;
    std::int32_t defaultToUnknownAP_ = 0;
    std::int32_t showWhitePlot_ = 0;
    std::int32_t sensorMode_ = 0;
    std::int32_t radioNumber_ = 0;
    std::int32_t stopCriteria_ = 0;
    std::int32_t stopParam_ = 1;
    std::int32_t fifoInterval_ = 1;
    std::int32_t countWifiCCI_ = 0;
    bool promptAtStartup_ = true;
    bool restartRequired_ = false;
    bool fifoEnabled_ = true;
    bool useHdRtfft_ = false;
    std::wstring remoteIP_;
    std::wstring remoteKey_;
    std::wstring dateFormat_;
    std::wstring snapshotBufferDir_;
    std::wstring settingsPath_;
    std::array<std::unique_ptr<BSettingsContainer>, kSectionCount> sections_;
    std::int32_t controlPanelStatus_ = 0;
    std::int32_t selSec_ = -1;
    std::int32_t selLvl_ = 1;
    bool selOn_ = true;
};
