/*
 * Moves the console's session between idle, live, recording and playback, keeping the library
 * instance, settings, display zone and observers in step. A command picks a transition from the
 * current state; the transition opens or releases the instance, sets up the monitored bands and
 * then announces the new state and the running flag. An instant replay parks the live instance and
 * takes it back afterwards. Notifications from the library's thread are only posted to the main
 * frame. Mutexes guard the singleton pointer and the callback's dispatcher; the commands take no
 * lock around the other fields.
 */
#include "kestrane/src/session/BSensorStateMachine.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/session/BNoWindowsDispatcher.h"
#include "kestrane/src/session/BOrvexLibrary.h"
#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/session/SessionMessages.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <algorithm>
#include <filesystem>

namespace {

// Guards the pointer below while the session is made, replaced or deleted, not while a caller uses
// the reference it was given.
std::mutex gInstanceMutex;
BSensorStateMachine* gInstance = nullptr;

// Library notification codes the main frame tells apart.
constexpr int kStatusFailure = 1;
constexpr int kStatusError = 2;
constexpr int kStatusInformation = 3;
constexpr int kCodeSensorDisconnected = 0x60010000;
constexpr int kCodeAnalysisError = 0x01002000;
constexpr int kCodeSessionStatus1 = 0x50010000;
constexpr int kCodeSessionStatus2 = 0x50020000;
constexpr int kCodePlaybackPosition = 2;
// Comes with two statuses: as an error it is posted with 1, as information with 0, so the code
// alone does not tell what happened.
constexpr int kCodeRecordInfo = 3;

// Lets a null text be assigned to or compared with a std::wstring, and be printed with %ls.
const wchar_t* orEmpty(const wchar_t* text) { return text ? text : L""; }

// An empty text counts as none.
const wchar_t* nullIfEmpty(const wchar_t* text) { return text && *text ? text : nullptr; }

} // namespace

// ---- the library's notification sink ----

BSensorStateMachine::Callback::Callback(std::shared_ptr<BUiDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

// Takes the mutex that notify reads the pointer under. A notification that has already copied the
// old dispatcher still posts to it.
void BSensorStateMachine::Callback::SetDispatcher(std::shared_ptr<BUiDispatcher> dispatcher) {
    std::lock_guard guard(mutex_);
    dispatcher_ = std::move(dispatcher);
}

// Notifications that look for a dispatcher from here on find null and are dropped, even while the
// library still shares the callback.
void BSensorStateMachine::Callback::Detach() { SetDispatcher(nullptr); }

void BSensorStateMachine::Callback::notify() {
    const int reportedStatus = status;
    const int reportedCode = code;
    std::shared_ptr<BUiDispatcher> dispatcher;
    {
        // The lock covers only the copy. The copied shared pointer keeps the dispatcher alive
        // during the post, and SetDispatcher need not wait for a post to end.
        std::lock_guard guard(mutex_);
        dispatcher = dispatcher_;
    }
    if (!dispatcher) return;
    // Everything is posted, the sensor failure too: its handler disconnects, which shuts the
    // library down, and that must never run on (or wait for) the library thread that is calling.
    if (reportedStatus == kStatusFailure) {
        // The one message that carries the library's code to the frame; the others are told apart
        // by the message and its first argument.
        dispatcher->PostToMainFrame(session_msg::WM_SENSOR_FAILURE, 1, reportedCode);
    } else if (reportedStatus == kStatusError) {
        if (reportedCode == kCodeSensorDisconnected) {
            dispatcher->PostToMainFrame(session_msg::WM_SENSOR_DISCONNECTED, 0, 0);
        } else if (reportedCode == kCodeAnalysisError) {
            dispatcher->PostToMainFrame(session_msg::WM_ANALYSIS_ERROR, 0, 0);
        } else if (reportedCode == kCodeRecordInfo) {
            // The recording could not be written: it ends at once, and the frame says why.
            dispatcher->PostToMainFrame(session_msg::WM_RECORD_INFO, 1, 0);
        } else if (reportedCode == kCodeSessionStatus1 || reportedCode == kCodeSessionStatus2) {
            dispatcher->PostToMainFrame(session_msg::WM_SESSION_STATUS, 0, 0);
        }
    } else if (reportedStatus == kStatusInformation) {
        if (reportedCode == kCodePlaybackPosition) {
            dispatcher->PostToMainFrame(session_msg::WM_PLAYBACK_POSITION, 0, 0);
        } else if (reportedCode == kCodeRecordInfo) {
            dispatcher->PostToMainFrame(session_msg::WM_RECORD_INFO, 0, 0);
        }
    }
}

// ---- wait cursor ----

class BSensorStateMachine::WaitCursor {
public:
    // Beginning and end are paired by scope, so the cursor is put back on an early return and also
    // when StartPlayback rethrows.
    explicit WaitCursor(BUiDispatcher& dispatcher) : dispatcher_(dispatcher) { dispatcher_.BeginWaitCursor(); }
    ~WaitCursor() { dispatcher_.EndWaitCursor(); }
    // A copy would end the wait cursor twice for one beginning.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    // A plain reference, so the session's dispatcher must not be replaced while a command holds
    // one of these.
    BUiDispatcher& dispatcher_;
};

// ---- singleton and lifetime ----

BSensorStateMachine& BSensorStateMachine::Instance() {
    // The first use makes a session with default options. Whoever needs another dispatcher or
    // library calls CreateInstance before references are handed out, because that deletes the
    // current session.
    std::lock_guard guard(gInstanceMutex);
    if (!gInstance) gInstance = new BSensorStateMachine();
    return *gInstance;
}

BSensorStateMachine& BSensorStateMachine::CreateInstance(Options options) {
    std::lock_guard guard(gInstanceMutex);
    // Deleted before the new session is built: the destructor sets the alert settings' band mode
    // source to null without asking whose it is, and would otherwise wipe the new session's.
    delete gInstance;
    gInstance = new BSensorStateMachine(std::move(options));
    return *gInstance;
}

void BSensorStateMachine::Release() {
    std::lock_guard guard(gInstanceMutex);
    // The destructor runs with the mutex held, and it still tells observers of state changes. An
    // observer must not call Instance from there, since the mutex is not recursive.
    delete gInstance;
    gInstance = nullptr;
}

BSensorStateMachine::BSensorStateMachine() : BSensorStateMachine(Options()) {}

// An option left empty falls back to the windowless dispatcher, the exported library or the shared
// settings and catalogue. Settings and catalogue are kept as raw pointers and not deleted here, so
// they must outlive the session.
BSensorStateMachine::BSensorStateMachine(Options options)
    : dispatcher_(options.dispatcher ? std::move(options.dispatcher) : std::make_shared<BNoWindowsDispatcher>()),
      library_(options.library ? std::move(options.library) : BOrvexLibrary::Exported()),
      settings_(options.settings ? options.settings : &BLocalSettings::Instance()),
      catalogue_(options.catalogue ? options.catalogue : &BBCManager::Instance()),
      consoleVersion_(options.consoleVersion) {
    callback_ = std::make_shared<Callback>(dispatcher_);
    catalogue_->SetSessionSource(this);
    if (CAlertSettings* alerts = CAlertSettings::GetAlertSettings(*settings_)) {
        // The lambda captures this, so the destructor has to take it out again.
        alerts->SetBandModeSource([this] { return bandMode_; });
    }
}

BSensorStateMachine::~BSensorStateMachine() {
    BTraceLog(1, trace::kSession).Printf(L"SSM destructor called\n");
    // Forced, so no observer can veto the end, though those still registered are told of the
    // changes while the session is being destroyed.
    Disconnect(true);
    // Letting go of our reference would not silence a callback that the library also holds, so it
    // is cut off first.
    callback_->Detach();
    callback_.reset();
    // An instance still held, current or parked, is shut down by its deleter once these references
    // were the last.
    instance_.reset();
    savedLive_.reset();
    // Another session may have registered since, so only our own entry is cleared.
    if (catalogue_->GetSessionSource() == this) catalogue_->SetSessionSource(nullptr);
    if (CAlertSettings* alerts = CAlertSettings::GetAlertSettings(*settings_)) alerts->SetBandModeSource(nullptr);
}

void BSensorStateMachine::SetDispatcher(std::shared_ptr<BUiDispatcher> dispatcher) {
    // Null brings the windowless dispatcher back, so dispatcher_ can be used everywhere without a
    // check.
    dispatcher_ = dispatcher ? std::move(dispatcher) : std::make_shared<BNoWindowsDispatcher>();
    callback_->SetDispatcher(dispatcher_);
}

// ---- observers ----

void BSensorStateMachine::AddCallback(SensorStateCallback* observer) { observers_.push_back(observer); }

// Takes out one entry, so an observer added twice stays registered once. An unknown observer is
// ignored.
void BSensorStateMachine::RemoveCallback(SensorStateCallback* observer) {
    const auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) observers_.erase(it);
}

// Returns a copy, because observers may register or unregister while they are being told, which
// would invalidate iterators into observers_.
std::vector<SensorStateCallback*> BSensorStateMachine::ObserversNow() const { return observers_; }

bool BSensorStateMachine::IsObserver(SensorStateCallback* observer) const {
    // Compares addresses without following them, so the snapshot may still list an observer that
    // has unregistered and been destroyed in the meantime.
    return std::find(observers_.begin(), observers_.end(), observer) != observers_.end();
}

// An observer may unregister (itself or another) while being told: each is told only while it
// is still registered.
bool BSensorStateMachine::QueryCanChangeState(int requested) {
    // The first refusal ends the round. An observer that agreed may therefore see no change
    // follow, and should not act on the question alone.
    for (SensorStateCallback* observer : ObserversNow()) {
        if (IsObserver(observer) && !observer->CanChangeState(state_, requested)) return false;
    }
    return true;
}

void BSensorStateMachine::SetState(int newState) {
    const int old = state_;
    // Stored before the round, so an observer that asks the session for its state already gets the
    // new one; the old one comes as an argument.
    state_ = newState;
    for (SensorStateCallback* observer : ObserversNow()) {
        if (IsObserver(observer)) observer->PostChangeState(old, newState);
    }
}

void BSensorStateMachine::SetRunning(bool running) {
    // There is no check for a change: observers are told at each call, even when the flag keeps
    // its value.
    running_ = running;
    for (SensorStateCallback* observer : ObserversNow()) {
        if (IsObserver(observer)) observer->OnRunningChanged(running);
    }
}

void BSensorStateMachine::UpdateBandMode() {
    // Without an instance the last known mode stays.
    if (!instance_) return;
    const int mode = instance_->isWifiCapable() ? kBandModeWifi : kBandModeOther;
    if (mode == bandMode_) return;
    // The old mode can be read only while observers are being told; after the round
    // previousBandMode_ is 0 again.
    previousBandMode_ = bandMode_;
    bandMode_ = mode;
    for (SensorStateCallback* observer : ObserversNow()) {
        if (IsObserver(observer)) observer->OnBandModeChanged(mode);
    }
    previousBandMode_ = 0;
}

// ---- queries ----

std::time_t BSensorStateMachine::GetPlaybackTime() const {
    // An instant replay counts as playback here too. In other states, or when the capture's
    // details cannot be had, this computer's clock answers.
    if (state_ == kPlayback && instance_) {
        CaptureInfo info;
        if (instance_->getCaptureInfo(&info)) return static_cast<std::time_t>(info.currentTime);
    }
    return std::time(nullptr);
}

std::time_t BSensorStateMachine::GetCurrentTime() const {
    return instance_ ? instance_->getCurrentTime() : std::time(nullptr);
}

// ---- instance handling ----

std::shared_ptr<Orvex> BSensorStateMachine::Wrap(Orvex* raw) const {
    // Ties the instance to the library that made it: whoever lets go last causes the Shutdown. The
    // lambda holds the library and not this, so a shared instance may outlive the session. The
    // deleter also runs for a null pointer, hence the check.
    return std::shared_ptr<Orvex>(raw, [library = library_](Orvex* instance) {
        if (instance) library->Shutdown(instance);
    });
}

// Gives 1 when an instance is already open, 0 when one was opened or taken back and -1 when there
// is none, so failure is tested as below zero.
int BSensorStateMachine::OpenOrvex(const wchar_t* file) {
    if (instance_) return 1;
    if (savedLive_) {
        // An instant replay has just ended: the live instance only takes the callback back.
        library_->Init(callback_, file);
        // What Init returned is not wrapped, because savedLive_ already owns the live instance and
        // must remain the only one to shut it down.
        instance_ = std::move(savedLive_);
        savedLive_.reset();
    } else {
        instance_ = Wrap(library_->Init(callback_, file));
        if (!instance_.get()) instance_.reset();
    }
    return instance_ ? 0 : -1;
}

// Gives up only the session's share; the shutdown follows when no other holder is left.
void BSensorStateMachine::ReleaseOrvex() { instance_.reset(); }

// On success the live instance waits in savedLive_ until OpenOrvex takes it back; on failure it
// returns at once and -1 is given, so the live session can go on.
int BSensorStateMachine::EnterReplay(const std::wstring& settingsFile, const std::vector<std::wstring>& viewFiles) {
    // The library wants writable pointers, so the paths are copied. The copies must not be resized
    // or moved once their pointers are in the list, which ends with a null.
    std::vector<std::wstring> storage = viewFiles;
    std::vector<wchar_t*> list;
    for (std::wstring& path : storage) list.push_back(path.data());
    list.push_back(nullptr);
    savedLive_ = std::move(instance_);
    instance_.reset();
    Orvex* replay = library_->EnterReplay(callback_, settingsFile.c_str(), consoleVersion_, list.data());
    if (!replay) {
        instance_ = std::move(savedLive_);
        savedLive_.reset();
        return -1;
    }
    instance_ = Wrap(replay);
    return 0;
}

// ---- helpers ----

void BSensorStateMachine::RememberSensorFromSettings() {
    // StartPlayback calls this before it loads a capture's settings file, so what is kept is the
    // user's own sensor and not the capture's. Restart connects with the address, radio and key
    // stored here.
    promptAtStartup_ = settings_->GetPromptAtStartup();
    sensorMode_ = settings_->GetSensorMode();
    address_ = settings_->GetRemoteIP();
    radio_ = settings_->GetRadioNumber();
    key_ = settings_->GetRemoteKey();
}

std::vector<std::wstring> BSensorStateMachine::SaveSpectrumViews() {
    std::vector<std::wstring> files;
    for (int view : {BUiDispatcher::kSpectrumView1, BUiDispatcher::kSpectrumView2}) {
        // A view that gives no path is left out, so with the windowless dispatcher the list is
        // empty.
        std::wstring path = dispatcher_->SaveViewToTempFile(view);
        if (!path.empty()) files.push_back(std::move(path));
    }
    return files;
}

void BSensorStateMachine::ApplyCaptureTimeZone(const BDisplayTimeZone& zone) {
    // Only the first call saves the zone. A second one before a restore would otherwise store a
    // capture's zone as the one to go back to.
    if (!zoneSaved_) {
        savedZone_ = displayZone_;
        zoneSaved_ = true;
    }
    displayZone_ = zone;
}

void BSensorStateMachine::RestoreTimeZone() {
    // Does nothing when no zone was saved, so the stop and undo paths can call it whether or not
    // the capture had a zone.
    if (!zoneSaved_) return;
    displayZone_ = savedZone_;
    savedZone_ = BDisplayTimeZone();
    zoneSaved_ = false;
}

void BSensorStateMachine::ResetAlertCategories() {
    if (CAlertSettings* alerts = CAlertSettings::GetAlertSettings(*settings_)) alerts->ResetSelectedCategories(instance_.get());
}

void BSensorStateMachine::ReadBackLiveMonitoring() {
    // Passes true, as ConnectLive does for a sensor that was already started: the live instance
    // was only parked and its monitoring is already set up.
    if (instance_) catalogue_->SetupMonitoring(true);
}

// ---- live ----

int BSensorStateMachine::ConnectLive(const wchar_t* address, bool externalAntenna, int radio, const wchar_t* key,
                                     bool afterPlayback) {
    // Asked before anything is opened, so a refusal leaves the session as this method found it.
    if (!QueryCanChangeState(kLive)) return kRefused;
    // Restart passes the remembered address as a text, empty when there was none; the library gets
    // null for it.
    address = nullIfEmpty(address);
    try {
        dispatcher_->PumpMessages();
        if (OpenOrvex(nullptr) < 0) {
            ReleaseOrvex();
            return kNoInstance;
        }
        bool master = false;
        std::wstring text;
        const int started = instance_->startSensor(&master, address, &text, radio, key);
        // A sensor that is already running counts as success. Its monitoring is then set up with
        // true, and its antenna and FIFO are left alone.
        if (started != kOk && started != kSensorAlreadyStarted) {
            errorText_ = text;
            ReleaseOrvex();
            return started;
        }
        slave_ = !master;
        instance_->setUseHdRtfft(settings_->GetUseHdRtfft());
        instance_->setDefaultToUnknownAP(settings_->GetDefaultToUnknownAP() != 0);
        instance_->setCountWifiCCI(settings_->GetCountWifiCCI() != 0);
        if (const CNetworkFilterSettings* filter = settings_->GetNetworkFilterSettings()) {
            filter->PushNetworkCategories(instance_.get());
        }
        // The catalogue can succeed and still end up without a band. Both cases give up the
        // connection, since a session is not entered with nothing monitored.
        if (!catalogue_->SetupMonitoring(started == kSensorAlreadyStarted) || catalogue_->GetMonitoredBandCount() == 0) {
            ReleaseOrvex();
            return kNoBandMonitoredLive;
        }
        if (started != kSensorAlreadyStarted) {
            if (externalAntenna) instance_->setAntenna(1);
            // The stored interval is multiplied by 60, so 5 is passed as 300. A FIFO that does not
            // start only switches its setting off; the connection goes on.
            if (settings_->GetFifoEnabled() && !instance_->startFifo(settings_->GetFifoInterval() * 60)) {
                settings_->SetFifoEnabled(false);
            }
        }
    } catch (const std::exception& e) {
        logWarn(LogHandle("bv.cons"), L"Connecting to the sensor failed: %s", e.what());
        ReleaseOrvex();
        // Here an exception becomes a result, whereas StartPlayback undoes its work and rethrows.
        return kException;
    } catch (...) {
        logWarn(LogHandle("bv.cons"), L"Connecting to the sensor failed.");
        ReleaseOrvex();
        return kException;
    }
    // Remembered only once the connection stands: GoLive compares these to tell whether the same
    // sensor is asked for, and Restart connects with them again.
    address_ = orEmpty(address);
    radio_ = radio;
    key_ = orEmpty(key);
    externalAntenna_ = externalAntenna;
    ResetAlertCategories();
    // Comes before SetState, so an observer told of the live state already finds the right band
    // mode.
    UpdateBandMode();
    SetState(kLive);
    // The playback may have put the capture's views on screen, so the defaults are loaded unless
    // the user keeps the current view.
    if (afterPlayback && settings_->GetKeepCurrentView() == 0) {
        dispatcher_->LoadDefaultView(BUiDispatcher::kSpectrumView1);
        dispatcher_->LoadDefaultView(BUiDispatcher::kSpectrumView2);
    }
    SetRunning(true);
    return kOk;
}

int BSensorStateMachine::StopLive(bool forced) {
    if (!forced && !QueryCanChangeState(kIdle)) return kRefused;
    // Keeps what changed during the session, such as a FIFO setting that ConnectLive switched off.
    settings_->Save();
    SetRunning(false);
    RestoreTimeZone();
    // Told while the instance still exists, so the catalogue can let go of it before the release.
    catalogue_->HandleOrvexShutdown();
    ReleaseOrvex();
    SetState(kIdle);
    slave_ = false;
    return kOk;
}

// ---- playback ----

int BSensorStateMachine::StartPlayback(const wchar_t* file) {
    if (!QueryCanChangeState(kPlayback)) return kRefused;
    RememberSensorFromSettings();
    captureFile_ = orEmpty(file);
    dispatcher_->PumpMessages();
    if (OpenOrvex(file) < 0) {
        ReleaseOrvex();
        return kNoInstance;
    }
    bool master = false;
    std::wstring text;
    const int started = instance_->startSensor(&master, nullptr, &text, 0, nullptr);
    // Unlike in ConnectLive, a sensor that is already started is a failure here.
    if (started != kOk) {
        ReleaseOrvex();
        return started;
    }
    slave_ = !master;

    // From here on a failure puts back the zone and the settings file before the instance goes:
    // nothing may keep pointing into what the instance owned.
    bool settingsReplaced = false;
    // Captures by reference, so it sees whether the settings have been replaced by the time it
    // runs. Without a replacement the user's settings are still in memory and nothing is reloaded.
    const auto undo = [&](bool reloadFull) {
        if (settingsReplaced) settings_->Load(false, nullptr, reloadFull);
        RestoreTimeZone();
        ReleaseOrvex();
    };
    try {
        CaptureInfo info;
        instance_->getCaptureInfo(&info);
        // A timezone of -1 is taken as none recorded, and times stay in the zone shown so far.
        if (info.timezone != -1) {
            ApplyCaptureTimeZone(BDisplayTimeZone::FromCapture(info.timezone, info.daylight, info.dstbias,
                                                               info.tzname[0], info.tzname[1]));
        }
        if (info.settingsFile && *info.settingsFile) {
            const std::wstring capturedSettings = info.settingsFile;
            settings_->Load(true, &capturedSettings, false);
            settingsReplaced = true;
        }
        std::vector<std::wstring> viewFiles;
        // Takes at most two files, one for each spectrum view. A null entry stays as an empty
        // text, so that the second view's file does not move up to the first: null and "b" become
        // "" and "b".
        for (std::uint32_t i = 0; info.configFiles && i < info.configFileCount && viewFiles.size() < 2; ++i) {
            viewFiles.push_back(info.configFiles[i] ? info.configFiles[i] : L"");
        }
        instance_->setUseHdRtfft(settings_->GetUseHdRtfft());
        instance_->setCountWifiCCI(settings_->GetCountWifiCCI() != 0);
        if (!catalogue_->SetupMonitoring(false) || catalogue_->GetMonitoredBandCount() == 0) {
            settingsReplaced = true; // the Part reloads the whole file here, whatever was loaded
            undo(true);
            return kNoBandMonitoredCapture;
        }
        if (!viewFiles.empty()) {
            // Compared before UpdateBandMode runs, which would leave no difference to see. A
            // changed mode brings in the capture's views even when the user keeps the current
            // ones.
            const int mode = instance_->isWifiCapable() ? kBandModeWifi : kBandModeOther;
            const bool changed = mode != bandMode_;
            if (changed || settings_->GetKeepCurrentView() == 0) {
                if (!viewFiles[0].empty()) dispatcher_->RestoreViewFromFile(BUiDispatcher::kSpectrumView1, viewFiles[0], changed);
                if (viewFiles.size() > 1 && !viewFiles[1].empty()) {
                    dispatcher_->RestoreViewFromFile(BUiDispatcher::kSpectrumView2, viewFiles[1], changed);
                }
            }
        }
        instance_->seekPlayback(0);
    } catch (...) {
        // The exception goes on to the caller. SetState has not run yet, so observers have heard
        // nothing of a playback.
        undo(true);
        throw;
    }
    ResetAlertCategories();
    UpdateBandMode();
    SetState(kPlayback);
    SetRunning(true);
    return kOk;
}

int BSensorStateMachine::StopPlayback(bool forced) {
    if (!forced && !QueryCanChangeState(kIdle)) return kRefused;
    SetRunning(false);
    RestoreTimeZone();
    catalogue_->HandleOrvexShutdown();
    // There is no Save here, unlike in StopLive: the settings in memory may be the capture's. The
    // user's own are loaded again in their place.
    settings_->Load(false, nullptr, false);
    ReleaseOrvex();
    paused_ = false;
    slave_ = false;
    SetState(kIdle);
    return kOk;
}

int BSensorStateMachine::SeekPlayback(int offsetSeconds) {
    // Observers hear a stop and a start around the jump while the state stays as it is. Without an
    // instance only these two calls happen.
    SetRunning(false);
    if (instance_) instance_->seekPlayback(offsetSeconds);
    SetRunning(true);
    return kOk;
}

// ---- recording ----

int BSensorStateMachine::BeginRecording(const wchar_t* file, int stopCriteria, int stopParam) {
    // StartRecording comes here only in the live state, where an instance is open, so it is used
    // below without a check.
    if (!QueryCanChangeState(kRecording)) return kRefused;
    std::vector<std::wstring> views = SaveSpectrumViews();
    std::vector<wchar_t*> list;
    for (std::wstring& path : views) list.push_back(path.data());
    list.push_back(nullptr);
    const std::wstring settingsFile = settings_->GetLocalSettingsPath();
    const int result =
        instance_->startRecording(file, settingsFile.c_str(), stopCriteria, stopParam, consoleVersion_, list.data());
    if (result != kOk) {
        // The library is told to stop even after a failed start, and the session simply stays
        // live.
        instance_->stopRecordOrPlayback();
        return result;
    }
    captureFile_ = orEmpty(file);
    stopCriteria_ = stopCriteria;
    stopParam_ = stopParam;
    SetState(kRecording);
    return kOk;
}

int BSensorStateMachine::StopRecording(bool forced) {
    // Asks about live, not idle: a recording runs on top of the live session, which goes on after
    // it.
    if (!forced && !QueryCanChangeState(kLive)) return kRefused;
    if (instance_) instance_->stopRecordOrPlayback();
    SetState(kLive);
    return kOk;
}

// ---- instant replay ----

int BSensorStateMachine::StartInstantReplay(int offsetSeconds) {
    // No observer is asked, unlike in StartPlayback. The state stays live until the replay is
    // ready, so an early return only has to bring the live instance back and set running again.
    SetRunning(false);
    dispatcher_->PumpMessages();
    const std::vector<std::wstring> views = SaveSpectrumViews();
    RememberSensorFromSettings();
    if (EnterReplay(settings_->GetLocalSettingsPath(), views) != 0) {
        SetRunning(true);
        return kNoInstance;
    }
    bool master = false;
    std::wstring text;
    const int started = instance_->startSensor(&master, nullptr, &text, 0, nullptr);
    if (started != kOk) {
        // The replay instance has to go first: with instance_ still set, OpenOrvex would return at
        // once and leave the live one parked.
        ReleaseOrvex();
        OpenOrvex(nullptr);
        ReadBackLiveMonitoring();
        SetRunning(true);
        return started;
    }
    instance_->setUseHdRtfft(settings_->GetUseHdRtfft());
    instance_->setCountWifiCCI(settings_->GetCountWifiCCI() != 0);
    if (!catalogue_->SetupMonitoring(false) || catalogue_->GetMonitoredBandCount() == 0) {
        ReleaseOrvex();
        OpenOrvex(nullptr);
        // The catalogue was last set up on the replay instance, so it is set up again from the
        // live one.
        ReadBackLiveMonitoring();
        SetRunning(true);
        return kNoBandMonitoredCapture;
    }
    paused_ = false;
    // Set before the state is announced. Both kinds of playback share kPlayback, and this flag
    // decides whether leaving leads back to the live session.
    instantReplay_ = true;
    instance_->seekPlayback(0);
    // An offset of 0 needs no second seek; -30 gives seekPlayback(0) and then seekPlayback(-30).
    if (offsetSeconds != 0) instance_->seekPlayback(offsetSeconds);
    SetState(kPlayback);
    SetRunning(true);
    return kOk;
}

int BSensorStateMachine::LeaveInstantReplay() {
    SetRunning(false);
    ReleaseOrvex();
    paused_ = false;
    instantReplay_ = false;
    // With a parked live instance this takes it back. If there is no instance to be had, the
    // session ends up idle instead of live.
    if (OpenOrvex(nullptr) < 0) {
        SetState(kIdle);
        return kException;
    }
    ReadBackLiveMonitoring();
    SetState(kLive);
    SetRunning(true);
    return kOk;
}

// ---- commands ----

int BSensorStateMachine::GoLive(const wchar_t* address, bool externalAntenna, int radio, const wchar_t* key) {
    BTraceLog(1, trace::kSession).Printf(L"SSM GoLive %ls (extant=%d)\n", orEmpty(address), externalAntenna ? 1 : 0);
    WaitCursor wait(*dispatcher_);
    address = nullIfEmpty(address);
    int result = kRefused;
    switch (state_) {
    case kIdle:
        result = ConnectLive(address, externalAntenna, radio, key, false);
        break;
    case kLive:
        // Null and empty compare as equal, so both name the same sensor.
        if (address_ == orEmpty(address) && radio_ == radio && key_ == orEmpty(key)) {
            // The same sensor: only the antenna may change.
            if (externalAntenna != externalAntenna_) {
                instance_->setAntenna(externalAntenna ? 1 : 0);
                externalAntenna_ = externalAntenna;
            }
            result = kOk;
        } else {
            // A refusal keeps the old connection. Once it has been stopped, a failed connect
            // leaves the session idle.
            result = StopLive(false);
            if (result == kOk) result = ConnectLive(address, externalAntenna, radio, key, false);
        }
        break;
    case kRecording:
        // Only ends the recording: the live connection stays, and the address, antenna, radio and
        // key passed in are not looked at.
        result = StopRecording(false);
        break;
    case kPlayback:
        if (instantReplay_) {
            result = LeaveInstantReplay();
        } else {
            result = StopPlayback(false);
            if (result == kOk) result = ConnectLive(address, externalAntenna, radio, key, true);
        }
        break;
    default:
        break;
    }
    BTraceLog(1, trace::kSession).Printf(L"SSM GoLive: %d)\n", result);
    return result;
}

int BSensorStateMachine::Restart(const wchar_t* settingsFile) {
    BTraceLog(1, trace::kSession).Printf(L"SSM Restart\n");
    WaitCursor wait(*dispatcher_);
    StopLive(false);
    if (settingsFile && *settingsFile) {
        const std::wstring local = settings_->GetLocalSettingsPath();
        // With an error code the copy reports failure instead of throwing; it is logged, and the
        // local file is loaded as it stands.
        std::error_code ec;
        std::filesystem::copy_file(common::TextCodec::toUtf8(settingsFile), common::TextCodec::toUtf8(local),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            logWarn(LogHandle("bv.cons"), L"The settings file %ls could not be copied over %ls.", settingsFile,
                    local.c_str());
        }
        settings_->Load(true, nullptr, true);
    }
    // Copied, because ConnectLive assigns to address_ and key_ while it still holds pointers to
    // the texts it was given.
    const std::wstring address = address_;
    const std::wstring key = key_;
    const int result = ConnectLive(address.c_str(), externalAntenna_, radio_, key.c_str(), false);
    BTraceLog(1, trace::kSession).Printf(L"SSM Restart: %d)\n", result);
    return result;
}

int BSensorStateMachine::StartRecording(const wchar_t* file, int stopCriteria, int stopParam) {
    BTraceLog(1, trace::kSession)
        .Printf(L"SSM Start Recording %ls (stop=%d param=%d)\n", orEmpty(file), stopCriteria, stopParam);
    WaitCursor wait(*dispatcher_);
    const int result = state_ == kLive ? BeginRecording(file, stopCriteria, stopParam) : kRefused;
    BTraceLog(1, trace::kSession).Printf(L"SSM Start Recording: %d)\n", result);
    return result;
}

int BSensorStateMachine::BeginPlayback(const wchar_t* file) {
    BTraceLog(1, trace::kSession).Printf(L"SSM BeginPlayback (jrf=%ls)\n", orEmpty(file));
    WaitCursor wait(*dispatcher_);
    int result = kRefused;
    switch (state_) {
    case kIdle:
        result = StartPlayback(file);
        break;
    case kLive:
        result = StopLive(false);
        if (result == kOk) result = StartPlayback(file);
        break;
    case kPlayback:
        if (instantReplay_) {
            // Back to live first, then the live session ends too: a playback never starts on top
            // of a running live instance.
            LeaveInstantReplay();
            result = StopLive(false);
            if (result == kOk) result = StartPlayback(file);
        } else if (captureFile_ == orEmpty(file)) {
            // The file is already open, so it is only rewound; the instance, settings and zone
            // stay.
            result = SeekPlayback(0);
        } else {
            result = StopPlayback(false);
            if (result == kOk) result = StartPlayback(file);
        }
        break;
    // A recording is not interrupted for a playback, so the request is refused.
    default:
        break;
    }
    BTraceLog(1, trace::kSession).Printf(L"SSM BeginPlayback: %d)\n", result);
    return result;
}

int BSensorStateMachine::Pause(bool paused) {
    BTraceLog(1, trace::kSession).Printf(L"SSM Pause (paused=%d)\n", paused ? 1 : 0);
    int result = kRefused;
    if (state_ == kPlayback && instance_) {
        try {
            // Asking for what is already so, such as pausing twice, gives kRefused and does not
            // reach the library.
            if (paused && !paused_) {
                paused_ = true;
                instance_->pausePlayback();
                result = kOk;
            } else if (!paused && paused_) {
                paused_ = false;
                instance_->resumePlayback();
                result = kOk;
            }
        } catch (...) {
            result = kException;
        }
    }
    BTraceLog(1, trace::kSession).Printf(L"SSM Pause: %d)\n", result);
    return result;
}

int BSensorStateMachine::Jump(int offsetSeconds) {
    BTraceLog(1, trace::kSession).Printf(L"SSM Jump (offset=%d)\n", offsetSeconds);
    WaitCursor wait(*dispatcher_);
    SeekPlayback(offsetSeconds);
    return kOk;
}

int BSensorStateMachine::InstantReplay(int offsetSeconds) {
    BTraceLog(1, trace::kSession).Printf(L"SSM Instant Replay (offset=%d)\n", offsetSeconds);
    WaitCursor wait(*dispatcher_);
    const int result = state_ == kLive ? StartInstantReplay(offsetSeconds) : kRefused;
    BTraceLog(1, trace::kSession).Printf(L"SSM Instant Replay: %d)\n", result);
    return result;
}

int BSensorStateMachine::SaveInstantReplay(const wchar_t* path) {
    if (!instance_ || !path || !instance_->saveReplayFileAs(path)) return kException;
    // The session now counts as an ordinary playback of the saved file, so BeginPlayback with the
    // same path only rewinds it.
    instantReplay_ = false;
    captureFile_ = path;
    SetState(kPlayback);
    return kOk;
}

int BSensorStateMachine::Disconnect(bool forced) {
    BTraceLog(1, trace::kSession).Printf(L"SSM Disconnect (forced=%d)\n", forced ? 1 : 0);
    WaitCursor wait(*dispatcher_);
    int result = kOk;
    switch (state_) {
    case kLive:
        result = StopLive(forced);
        break;
    case kRecording:
        // The recording ends before the live session under it. If an observer refuses the first
        // step, the second is not tried.
        result = StopRecording(forced);
        if (result == kOk) result = StopLive(forced);
        break;
    case kPlayback:
        if (instantReplay_) {
            LeaveInstantReplay();
            result = StopLive(forced);
        } else {
            result = StopPlayback(forced);
        }
        break;
    // When idle there is nothing to end, and a repeated disconnect gives kOk.
    default:
        break;
    }
    BTraceLog(1, trace::kSession).Printf(L"SSM Disconnect: %d)\n", result);
    return result;
}
