/*
 * Holds the console's settings in memory and moves them between the installed defaults file, the
 * user's local XML file and the section containers. Initialize makes or repairs the local file,
 * then Load reads the defaults and the local file after them, or the local file alone when it was
 * just copied. LoadFile hands the parsed root to the two read methods and to the containers, which
 * must be registered with SetSection beforehand to be loaded. Save writes the state back to the
 * path that Load remembered, while the capture path lives in the registry and not in the file.
 */
#include "kestrane/src/settings/BLocalSettings.h"

#include "common/AppFolders.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/settings/BKeyProtector.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <cstring>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Guards the pointer only, not the object behind it. A reference from Instance dangles once
// CreateInstance or Release has deleted the object, so neither may run while others still use it.
std::mutex gInstanceMutex;
BLocalSettings* gInstance = nullptr;

// Longest capture path kept in the registry value, in characters.
constexpr std::size_t kCapturePathChars = 4096;

fs::path toPath(const std::wstring& w) {
    return fs::path(common::TextCodec::toUtf8(w));
}

std::wstring fromPath(const fs::path& p) {
    return common::TextCodec::fromUtf8(p.string());
}

std::wstring appTitle() {
    return LoadResString(res::kIdsAppTitle);
}

// Copies through a temporary file beside the target, so that the target is never half written.
bool copyReplacing(const fs::path& from, const fs::path& to) {
    // Being in the target's folder keeps the rename within one file system, where it replaces the
    // target in one step.
    const fs::path temporary = to.string() + ".tmp";
    std::error_code ec;
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        // copy_file takes over the source's mode, so a read-only source would otherwise give a
        // read-only target.
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }
    if (!ec) {
        fs::rename(temporary, to, ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace

BLocalSettings& BLocalSettings::Instance() {
    std::lock_guard guard(gInstanceMutex);
    if (!gInstance) {
        gInstance = new BLocalSettings();
    }
    return *gInstance;
}

BLocalSettings& BLocalSettings::CreateInstance(Locations locations) {
    std::lock_guard guard(gInstanceMutex);
    delete gInstance;
    gInstance = new BLocalSettings(std::move(locations));
    return *gInstance;
}

void BLocalSettings::Release() {
    std::lock_guard guard(gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

BLocalSettings::BLocalSettings(Locations locations)
    : locations_(std::move(locations)), dateFormat_(LoadResString(res::kIdsDefaultDateFormat)) {}

BLocalSettings::~BLocalSettings() = default;

std::wstring BLocalSettings::GetDefaultSettingsPath() const {
    const std::wstring folder =
        locations_.defaultsFolder.empty() ? getAppFolder(3) : fromPath(locations_.defaultsFolder);
    return folder + L"/" + kDefaultsFileName;
}

// Creates the folder if locations_ names one. An empty result means a failure that the user has
// already been shown, and LoadFile turns an empty path down.
std::wstring BLocalSettings::GetLocalSettingsPath() {
    std::wstring folder;
    if (locations_.localFolder.empty()) {
        folder = getAppFolder(2);
    } else {
        std::error_code ec;
        fs::create_directories(locations_.localFolder, ec);
        folder = fromPath(locations_.localFolder);
    }
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(toPath(folder), ec)) {
        ShowMessageBox(LoadResString(res::kIdsSettingsFolderFailed), appTitle(), BUserMessages::kIconWarning);
        return {};
    }
    return folder + L"/" + kLocalFileName;
}

bool BLocalSettings::Initialize() {
    const std::wstring defaultsPath = GetDefaultSettingsPath();
    std::error_code ec;
    if (!fs::exists(toPath(defaultsPath), ec)) {
        ShowMessageBox(LoadResString(res::kIdsDefaultSettingsMissing), appTitle(), BUserMessages::kIconWarning);
        return false;
    }
    const std::wstring localPath = GetLocalSettingsPath();
    bool copied = false;
    if (!localPath.empty()) {
        // With copy_options::none an existing target is an error and the copy returns false, which
        // is how a first start is told from a later one. On a later start the existing file is
        // checked, and replaced if it cannot be read.
        copied = fs::copy_file(toPath(defaultsPath), toPath(localPath), fs::copy_options::none, ec);
        if (copied) {
            // The installed file may be read-only; the user's copy must not be.
            fs::permissions(toPath(localPath), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                            ec);
        } else if (!ReplaceUnreadableLocalFile(localPath, defaultsPath)) {
            return false;
        }
    }
    // A fresh copy already holds the default values, so the defaults file is read only when
    // nothing was copied. Without a local path the defaults still reach memory, but the result is
    // false.
    return Load(!copied, nullptr, true);
}

bool BLocalSettings::ReplaceUnreadableLocalFile(const std::wstring& localPath, const std::wstring& defaultsPath) {
    {
        // A file cut short reads as far as the cut: that is a bad file too, not a shorter one.
        BXmlDocument probe(nullptr);
        if (probe.Load(localPath).IsValid() && !probe.ParseFailed()) {
            return true;
        }
    }
    // Without this the console would refuse to start for good, with nothing said. The user's
    // file is kept aside, not lost.
    const fs::path local = toPath(localPath);
    // The rename replaces a ".bad" file left from an earlier time, so only the latest one is kept.
    const fs::path kept = local.string() + ".bad";
    std::error_code ec;
    fs::rename(local, kept, ec);
    if (ec || !copyReplacing(toPath(defaultsPath), local)) {
        return false;
    }
    ShowMessageBox(FormatResourceString(res::kIdsSettingsFileUnreadable, fromPath(kept).c_str()), appTitle(),
                   BUserMessages::kIconWarning);
    return true;
}

// The local file is read second so that its values win over the defaults. If the defaults cannot
// be read, the local file is not tried and settingsPath_ keeps its old value.
bool BLocalSettings::Load(bool withDefaults, const std::wstring* path, bool full) {
    if (withDefaults && !LoadFile(GetDefaultSettingsPath(), full)) {
        return false;
    }
    // Set before the read and kept even if that fails, because Save writes to it. A path passed in
    // by the caller thus becomes the target of later saves.
    settingsPath_ = path ? *path : GetLocalSettingsPath();
    return LoadFile(settingsPath_, full);
}

// With full false, only the values of ReadGlobalSensorSettings and the channel section are
// refreshed; the rest stays as it is in memory. A missing or unreadable file returns false before
// any member is touched.
bool BLocalSettings::LoadFile(const std::wstring& path, bool full) {
    std::error_code ec;
    if (path.empty() || !fs::exists(toPath(path), ec)) {
        return false;
    }
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(path);
    if (!root.IsValid()) {
        return false;
    }
    ReadGlobalSensorSettings(root);
    if (full) {
        ReadFull(root);
        for (Section s : {Section::DevicesView, Section::ChannelsView, Section::Alert, Section::NetworkFilter,
                          Section::Snmp, Section::Locp}) {
            if (BSettingsContainer* section = GetSection(s)) {
                section->Load(root);
            }
        }
    }
    if (BSettingsContainer* channels = GetSection(Section::Channel)) {
        channels->Load(root);
    }
    return true;
}

void BLocalSettings::ReadGlobalSensorSettings(const BXmlElement& root) {
    // Starting values come first, so that nothing from a file read earlier survives: without a
    // GlobalSensorSettings element the address and the key end up empty.
    sensorMode_ = 0;
    radioNumber_ = 0;
    remoteIP_.clear();
    remoteKey_.clear();
    useHdRtfft_ = false;
    countWifiCCI_ = 0;
    restartRequired_ = false;
    const BXmlElement global = root.GetChild("GlobalSensorSettings");
    if (global.IsValid()) {
        global.ReadInt(sensorMode_, "SensorMode");
        global.ReadText(remoteIP_, "RemoteIP");
        std::wstring key;
        if (global.ReadText(key, "RemoteKey")) {
            if (BKeyProtector::IsProtected(key)) {
                // Protected under another user's (or a lost) key file: read as no key.
                remoteKey_ = BKeyProtector(locations_.keyFile.empty() ? BKeyProtector::DefaultKeyFile()
                                                                     : locations_.keyFile)
                                 .Unprotect(key)
                                 .value_or(std::wstring());
            } else {
                // A value without the mark is taken as the key itself; the next Save passes it
                // through ProtectedKey.
                remoteKey_ = key;
            }
        }
        global.ReadInt(radioNumber_, "RadioNumber");
    }
    root.ReadBool(useHdRtfft_, "UseHdRtfft");
    root.ReadInt(countWifiCCI_, "CountWifiCCI");
}

void BLocalSettings::ReadFull(const BXmlElement& root) {
    defaultView_ = 0;
    keepCurrentView_ = 0;
    defaultToUnknownAP_ = 0;
    showWhitePlot_ = 0;
    stopCriteria_ = 0;
    stopParam_ = 1;
    promptAtStartup_ = true;
    dateFormat_ = LoadResString(res::kIdsDefaultDateFormat);
    controlPanelStatus_ = 0;
    fifoEnabled_ = true;
    fifoInterval_ = 1;

    root.GetChild("GlobalSensorSettings").ReadBool(promptAtStartup_, "PromptAtStartup");

    const BXmlElementList bandTypes = root.GetChildList("SensorSettings");
    for (std::int32_t i = 0; i < bandTypes.GetCount(); ++i) {
        const BXmlElement entry = bandTypes.GetAt(i);
        // Any entry not named RFID lands in wifi_, and a later entry of the same kind overwrites
        // an earlier one.
        CSensorSettings& target = entry.HasName("RFID") ? rfid_ : wifi_;
        target.viewPath[0].clear();
        target.viewPath[1].clear();
        entry.ReadText(target.viewPath[0], "DefaultViduvudaView");
        entry.ReadText(target.viewPath[1], "DefaultViduvudaView2");
        std::int32_t set = 0;
        entry.ReadInt(set, "IsDefaultViewSet");
        target.isDefaultViewSet = set != 0;
    }

    root.GetChild("DateFormats").ReadText(dateFormat_, "List");
    root.ReadInt(defaultView_, "DefaultView");
    root.ReadInt(keepCurrentView_, "KeepCurrentView");
    root.ReadInt(defaultToUnknownAP_, "DefaultToUnknownAP");
    root.ReadInt(showWhitePlot_, "ShowWhitePlot");
    root.ReadInt(controlPanelStatus_, "ControlPanelStatus");
    root.ReadInt(stopCriteria_, "StopCriteria");
    root.ReadInt(stopParam_, "StopParam");
    root.ReadText(snapshotBufferDir_, "SnapshotBufferDir");
    if (stopCriteria_ < 0 || stopCriteria_ > 2) {
        stopCriteria_ = 0;
    }
    if (stopParam_ < 1) {
        stopParam_ = 1;
    }
    root.ReadBool(fifoEnabled_, "FifoEnabled");
    root.ReadInt(fifoInterval_, "FifoInterval");
    // Held within 1 to 60: 90 becomes 60, and 0 or a negative value becomes 1.
    if (fifoInterval_ > 60) {
        fifoInterval_ = 60;
    } else if (fifoInterval_ < 1) {
        fifoInterval_ = 1;
    }
    // These three, like snapshotBufferDir_, get no starting value at the top of this method.
    root.ReadInt(selSec_, "SELSec");
    root.ReadInt(selLvl_, "SELLvl");
    root.ReadBool(selOn_, "SELOn");
}

std::wstring BLocalSettings::ProtectedKey() const {
    BKeyProtector protector(locations_.keyFile.empty() ? BKeyProtector::DefaultKeyFile() : locations_.keyFile);
    // An empty key comes back as an empty text, not as nullopt, so having no key does not log the
    // warning.
    if (auto text = protector.Protect(remoteKey_)) {
        return *text;
    }
    // Never in the clear: the key is left out, and the log says so (without the key).
    logWarn(LogHandle("bv.cons"), L"The sensor key could not be protected with the key file %ls; it was not saved.",
            fromPath(protector.KeyFile()).c_str());
    return {};
}

bool BLocalSettings::Save() {
    // Load is what sets the path; before that there is nowhere to save.
    if (settingsPath_.empty()) {
        return false;
    }
    BXmlDocument document("LocalSettings");
    document.OpenElement("GlobalSensorSettings");
    document.WriteInt(sensorMode_, "SensorMode");
    document.WriteBool(promptAtStartup_, "PromptAtStartup");
    document.WriteElement(remoteIP_, "RemoteIP");
    document.WriteElement(ProtectedKey(), "RemoteKey");
    document.WriteInt(radioNumber_, "RadioNumber");
    document.CloseElement();

    document.OpenElement("DateFormats");
    document.WriteElement(dateFormat_, "List");
    document.CloseElement();

    document.OpenElement("SensorSettings");
    for (const CSensorSettings* entry : {&rfid_, &wifi_}) {
        // The element is named after bandType, and ReadFull goes by that name to sort the entry
        // into rfid_ or wifi_.
        document.OpenElement(entry->bandType);
        document.WriteInt(entry->isDefaultViewSet ? 1 : 0, "IsDefaultViewSet");
        document.WriteElement(entry->viewPath[0], "DefaultViduvudaView");
        document.WriteElement(entry->viewPath[1], "DefaultViduvudaView2");
        document.CloseElement();
    }
    document.CloseElement();

    document.WriteInt(defaultView_, "DefaultView");
    document.WriteInt(keepCurrentView_, "KeepCurrentView");
    document.WriteInt(defaultToUnknownAP_, "DefaultToUnknownAP");
    document.WriteInt(showWhitePlot_, "ShowWhitePlot");
    document.WriteBool(useHdRtfft_, "UseHdRtfft");
    document.WriteInt(controlPanelStatus_, "ControlPanelStatus");
    document.WriteInt(stopCriteria_, "StopCriteria");
    document.WriteInt(stopParam_, "StopParam");
    document.WriteBool(fifoEnabled_, "FifoEnabled");
    document.WriteInt(fifoInterval_, "FifoInterval");
    document.WriteInt(countWifiCCI_, "CountWifiCCI");
    document.WriteElement(snapshotBufferDir_, "SnapshotBufferDir");

    // Slots that were never filled through SetSection are null. The elements opened above are all
    // closed by now, so the sections start writing directly under the root.
    for (const auto& section : sections_) {
        if (section) {
            section->Save(document);
        }
    }

    document.WriteInt(selSec_, "SELSec");
    document.WriteInt(selLvl_, "SELLvl");
    document.WriteBool(selOn_, "SELOn");
    return document.Save(settingsPath_);
}

// Puts one section back to the installed defaults in memory; the local file does not change here.
// The container need not be one held in sections_.
bool BLocalSettings::LoadDefaultSettings(BSettingsContainer& section) {
    const std::wstring path = GetDefaultSettingsPath();
    std::error_code ec;
    if (!fs::exists(toPath(path), ec)) {
        return false;
    }
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(path);
    if (!root.IsValid()) {
        return false;
    }
    section.Load(root);
    return true;
}

BLocalSettings::ImportResult BLocalSettings::ImportSettings(const std::wstring& path) {
    {
        BXmlDocument document(nullptr);
        // Checked before the local file is touched, so picking a wrong file leaves both the
        // settings on disk and those in memory as they were.
        if (!document.Load(path).HasName("LocalSettings")) {
            return ImportResult::NotASettingsFile;
        }
    }
    const std::wstring localPath = GetLocalSettingsPath();
    if (localPath.empty()) {
        return ImportResult::CopyFailed;
    }
    const fs::path local = toPath(localPath);
    std::error_code ec;
    // The backup must succeed before the local file is replaced. With no local file yet there is
    // nothing to keep, and the import goes on.
    if (fs::exists(local, ec) && !copyReplacing(local, local.string() + ".bak")) {
        return ImportResult::BackupFailed;
    }
    if (!copyReplacing(toPath(path), local)) {
        return ImportResult::CopyFailed;
    }
    // On LoadFailed the local file has already been replaced; the earlier one, if there was any,
    // lies beside it with ".bak" added.
    return Load(true, nullptr, true) ? ImportResult::Imported : ImportResult::LoadFailed;
}

BLocalSettings::CSensorSettings& BLocalSettings::SensorSettingsFor(const char* bandType) {
    // Null and any text other than exactly "WIFI" select rfid_. ReadFull falls the other way: what
    // is not RFID goes to wifi_.
    return bandType && std::strcmp(bandType, "WIFI") == 0 ? wifi_ : rfid_;
}

const BLocalSettings::CSensorSettings& BLocalSettings::SensorSettingsFor(const char* bandType) const {
    return bandType && std::strcmp(bandType, "WIFI") == 0 ? wifi_ : rfid_;
}

std::wstring BLocalSettings::GetDefaultViduvudaView(int index, const char* bandType) const {
    return index == 0 || index == 1 ? SensorSettingsFor(bandType).viewPath[index] : std::wstring();
}

void BLocalSettings::SetDefaultViduvudaView(const std::wstring& path, int index, const char* bandType) {
    if (index != 0 && index != 1) {
        return;
    }
    CSensorSettings& entry = SensorSettingsFor(bandType);
    entry.viewPath[index] = path;
    // One flag serves both paths: setting either, even to an empty text, marks the band type as
    // set.
    entry.isDefaultViewSet = true;
}

bool BLocalSettings::IsDefaultViewSet(const char* bandType) const {
    return SensorSettingsFor(bandType).isDefaultViewSet;
}

std::uint32_t BLocalSettings::AdjustPlotColor(std::uint32_t colour) const {
    if (showWhitePlot_ == 0) {
        return colour;
    }
    // Inverts the three low bytes and clears the top one: 0x00102030 becomes 0x00EFDFCF, and black
    // becomes white.
    return ~colour & 0x00FFFFFFu;
}

bool BLocalSettings::IsRemoteSensorAddress() const {
    // The address is compared as text, so in mode 2 only the exact spelling of the loopback
    // constant counts as not remote.
    return sensorMode_ == 2 && remoteIP_ != kRemoteLoopbackAddress;
}

std::wstring BLocalSettings::GetCaptureFilePath() const {
    std::wstring path;
    // The size passed is (4096 + 1) * 2 = 8194 and has to grow with the length that
    // SetCaptureFilePath accepts.
    BConsoleRegEntry_CU().ReadString("CaptureFilePath", path, (kCapturePathChars + 1) * 2);
    return path;
}

void BLocalSettings::SetCaptureFilePath(const std::wstring& path) {
    // A longer path is not written and the caller is not told; the value stored before stays.
    if (path.size() <= kCapturePathChars) {
        BConsoleRegEntry_CU().WriteString("CaptureFilePath", path);
    }
}

BSettingsContainer* BLocalSettings::GetSection(Section section) const {
    const auto i = static_cast<std::size_t>(section);
    // Null for an empty slot as well as for a section out of range, so callers have to test the
    // result. Ownership stays with sections_.
    return i < sections_.size() ? sections_[i].get() : nullptr;
}

void BLocalSettings::SetSection(Section section, std::unique_ptr<BSettingsContainer> container) {
    const auto i = static_cast<std::size_t>(section);
    if (i < sections_.size()) {
        // Destroys the container held before, so a pointer to it from an earlier GetSection no
        // longer holds.
        sections_[i] = std::move(container);
    }
}
