/*
 * Stands in for an analysis instance in tests: public fields hold the script, other public fields
 * collect what the console requested, and the overrides connect the two. A test normally fills the
 * script before the console uses the instance, then reads the records afterwards. State that
 * develops during use, such as the started flag and the monitored bands, is private and changes
 * through startSensor and monitorBands. Queries without a script give fixed neutral answers such
 * as null, zero or false.
 */
#pragma once

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A scripted analysis instance: answers what the test set, monitors whatever ranges it is asked
// for (ids 0, -1, -2, ...), keeps the channels whose centre lies inside a monitored band, and
// writes down what the console asked of it.
class FakeOrvex final : public Orvex {
public:
    explicit FakeOrvex(std::shared_ptr<NotificationCallback> callback, std::wstring captureFile = {});
    ~FakeOrvex();

    // --- script ---
    std::vector<orvex::RfRange> radioBands;  // the sensor's radio bands
    // A set value wins over both the monitored and the radio bands, so false can be forced even on
    // a 2.4 GHz sensor.
    std::optional<bool> wifiCapable;         // none: from the radio bands (2.4 and 5 GHz)
    // Zero means success. Any other value is returned as it is and leaves the instance unstarted.
    int startResult = 0;                     // startSensor's answer (the first time)
    bool alreadyStarted = false;             // startSensor finds the sensor started (32)
    bool master = true;                      // startSensor's master flag
    std::wstring startErrorText;             // written with a failed start
    bool monitorAccepts = true;              // false: monitorBands monitors nothing
    bool fifoResult = true;                  // startFifo's answer
    int recordResult = 0;                    // startRecording's answer
    bool saveReplayResult = true;            // saveReplayFileAs's answer
    bool hasCaptureInfo = false;             // getCaptureInfo's answer
    // Plain values pass through as set here, but settingsFile, configFiles, configFileCount and
    // tzname are replaced on each call from the fields below.
    CaptureInfo captureInfo;                 // filled out by getCaptureInfo (pointers set below)
    std::wstring captureSettingsFile;        // captureInfo.settingsFile points here (when not empty)
    // An empty list gives a null configFiles and a count of 0. The count marks the end, as no null
    // entry is appended.
    std::vector<std::wstring> captureViewFiles; // captureInfo.configFiles
    std::string captureZoneNames[2];         // captureInfo.tzname (when not empty)
    // Takes bare operation names without arguments. It works for startSensor, monitorBands,
    // resumePlayback, pausePlayback and getCaptureInfo.
    std::set<std::string> throwIn;           // operations that throw
    // The clock stands still until the test changes this value, and getInitTime returns it too, so
    // the elapsed time between the two is always zero.
    std::time_t now = 1'700'000'000;         // getCurrentTime
    // createDeviceFinderBuffer's answer (null: none).
    std::function<DeviceFinderBuffer*(DeviceFinderCallback*, int, uint64_t)> deviceFinder;
    // createInterfererBuffer's and createBssBuffer's answers (null: none).
    std::function<InterfererBuffer*(Callback)> interferers;
    std::function<BssBuffer*(Callback)> networks;

    // --- what the console asked ---
    std::vector<std::string> calls;          // operations in order (addChannel left out)
    std::vector<Channel> addedChannels;      // addChannel calls
    // Holds one entry per call that got past the scripted exception, refused requests included.
    std::vector<std::vector<orvex::RfRange>> monitorRequests; // monitorBands calls
    std::vector<int> antennaCalls;           // setAntenna arguments
    std::vector<int> seeks;                  // seekPlayback arguments
    // Keeps copies of one startRecording call's arguments, with null strings stored as empty ones.
    // An entry is added even when recordResult reports a failure.
    struct Recording {
        std::wstring file, settingsFile;
        int stopCriteria = 0, stopParam = 0;
        std::uint64_t version = 0;
        std::vector<std::wstring> views;
    };
    std::vector<Recording> recordings;       // startRecording calls
    // These hold the last value pushed by the console, not a history. countWifiCCI is also what
    // getCountWifiCCI reads back.
    bool useHdRtfft = false, defaultToUnknownAP = false, countWifiCCI = false;
    int networkCategoryPushes = 0;           // setNetworkCategories calls
    int startCalls = 0;                      // startSensor calls
    // Input rather than a record: the test fills it, and the category queries below answer from
    // it.
    std::vector<orvex::DeviceCategory> categories; // the sensor's device categories
    std::vector<SnapshotBufferParams> snapshotStarts; // startSnapshotCapture calls
    // Kept so that the test can invoke it later and play the part of the capture reporting its
    // status. A new capture replaces it.
    Callback snapshotCallback;                       // the last capture's status callback
    std::vector<bool> snapshotStops;                  // stopSnapshotCapture flags

    // Delivers a notification to the instance's callback, on the calling thread.
    void Notify(int status, int code);
    // Swaps the receiver without sending anything. Passing null silences Notify until another
    // callback is set.
    void SetCallback(std::shared_ptr<NotificationCallback> callback) { callback_ = std::move(callback); }
    const std::shared_ptr<NotificationCallback>& GetCallback() const { return callback_; }
    const std::wstring& GetCaptureFile() const { return captureFile_; }
    // Gives the test write access to the live list, so it can alter a band after monitorBands
    // built it. Growing or clearing the list invalidates pointers obtained from getMonitoredBand.
    std::vector<orvex::MonitoredBand>& MonitoredBands() { return monitored_; }

    // Orvex
    std::shared_ptr<SensorStatus> getSensorStatus() override { return nullptr; }
    // Depends on started_ alone: 2 before the first successful startSensor, 3 after it. Setting
    // alreadyStarted does not move it.
    int getLibStatus() override { return started_ ? 3 : 2; }
    int getNetworkCategory(uint64_t) override { return 0; }
    int startRecording(const wchar_t* file, const wchar_t* settingsFile, int stopMode, int stopLimit,
                       uint64_t consoleVersion, wchar_t** spectrumConfigFiles) override;
    void resumePlayback() override;
    void pausePlayback() override;
    void stopRecordOrPlayback() override;
    void seekPlayback(int seconds) override;
    bool getCaptureInfo(CaptureInfo* info) override;
    time_t getCurrentTime() override { return now; }
    time_t getNextInterfererEventTime() override { return 0; }
    time_t getPrevInterfererEventTime() override { return 0; }
    time_t getInitTime() override { return now; }
    bool saveReplayFileAs(const wchar_t* path) override;
    bool hasNextInterfererEvent() override { return false; }
    bool hasPrevInterfererEvent() override { return false; }
    void setPlaybackRate(int) override {}
    int getRadioBandCount() override;
    int getRadioBands(orvex::RfRange* out, int max) override;
    bool monitorBands(orvex::RfRange* ranges, int count) override;
    int getMonitoredBandCount() override { return static_cast<int>(monitored_.size()); }
    int getMonitoredBands(orvex::MonitoredBand* out, int max) override;
    // Leaves monitored_ as it is, so the bands stay visible to the queries until the next
    // monitorBands call.
    void ceaseMonitoring(int) override {}
    orvex::MonitoredBand* getMonitoredBand(int bandId) override;
    bool getBandResBWHz(int bandId, int64_t* out) override;
    bool getBandMaxResolutionHz(int bandId, int64_t* out) override;
    int getRadioResolutionUnit() override { return 1; }
    bool isWifiCapable() override;
    bool hasWifiNic() override { return false; }
    int getChannels(Channel* out, int max) override;
    int getChannelCount() override;
    void addChannel(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name) override;
    int startSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                    const wchar_t* key) override;
    // Adds a log entry only. started_ keeps its value, so a later startSensor on the same instance
    // still returns 32.
    void stopSensor() override { calls.push_back("stopSensor"); }
    void killTarnwick() override { calls.push_back("killTarnwick"); }
    bool startFifo(int intervalSeconds) override;
    void setUseHdRtfft(bool use) override { useHdRtfft = use; }
    time_t getOldestFifoTime() override { return 0; }
    SmcPlotBuffer* createSmcPlotBuffer(int, int64_t, int, Callback) override { return nullptr; }
    RtFftPlotBuffer* createRtFftPlotBuffer(int, int64_t, int64_t, int, Callback) override { return nullptr; }
    SwPlotBuffer* createPvfPlotBuffer(SwPvfStreamParams*, Callback) override { return nullptr; }
    SwPvtPlotBuffer* createPvtPlotBuffer(SwPvtStreamParams*, Callback) override { return nullptr; }
    InterfererBuffer* createInterfererBuffer(Callback callback) override {
        // The callback goes to the test's factory, which may keep it to signal new data. Without a
        // factory it is dropped and the caller gets null.
        return interferers ? interferers(std::move(callback)) : nullptr;
    }
    int getClassifiers(ClassifierMap&, int) override { return 0; }
    std::shared_ptr<Classifier> getClassifier(int) override { return nullptr; }
    int getClassifierCount() override { return 0; }
    int getDeviceCategoryCount() override { return static_cast<int>(categories.size()); }
    int getDeviceCategories(orvex::DeviceCategory* out, int max) override {
        // Copies at most max entries and returns how many were written. With three categories and
        // max 2 the result is 2; a max of zero or less writes nothing.
        int n = 0;
        for (; n < max && n < static_cast<int>(categories.size()); ++n) out[n] = categories[static_cast<std::size_t>(n)];
        return n;
    }
    wchar_t* getDeviceCategoryName(int) override { return nullptr; }
    orvex::DeviceCategory* findFixedDeviceCategory(int) override { return nullptr; }
    ChannelSummaryBuffer* createChannelSummaryBuffer(Callback) override { return nullptr; }
    DeviceFinderBuffer* createDeviceFinderBuffer(DeviceFinderCallback* callback, int kind, uint64_t id) override {
        // The raw callback pointer is passed on untouched, so its lifetime remains a matter
        // between the caller and the test's factory.
        return deviceFinder ? deviceFinder(callback, kind, id) : nullptr;
    }
    BssBuffer* createBssBuffer(Callback callback) override {
        return networks ? networks(std::move(callback)) : nullptr;
    }
    DeviceStatsBuffer* createDeviceStatsBuffer(int, int, int, int, int, Callback) override { return nullptr; }
    bool setAntenna(int antenna) override;
    AboutSensorInfo* getSensorInfo() override { return nullptr; }
    int getClassifierStrings(int, wchar_t*, int) override { return 0; }
    void startSnapshotCapture(SnapshotBufferParams* params, Callback callback) override {
        // Copies the struct, so later changes to the caller's own params do not alter the record.
        // A null params adds no entry, though the callback is still replaced.
        if (params) snapshotStarts.push_back(*params);
        snapshotCallback = std::move(callback);
    }
    void stopSnapshotCapture(bool flag) override { snapshotStops.push_back(flag); }
    MapManagerObject* createMapManager(MapManagerParams*, MapManagerCallback*) override { return nullptr; }
    // Counts the pushes and ignores their content; addNetworkCategories is not counted.
    void setNetworkCategories(NetworkCategory*, int) override { ++networkCategoryPushes; }
    void addNetworkCategories(NetworkCategory*, int) override {}
    void setDefaultToUnknownAP(bool value) override { defaultToUnknownAP = value; }
    void setCountWifiCCI(bool value) override { countWifiCCI = value; }
    bool getCountWifiCCI() override { return countWifiCCI; }
    bool findInterferer(Interferer*, uint64_t) override { return false; }
    bool findBss(Bss*, uint64_t) override { return false; }
    ClassifierHelpMap getClassifierDescriptions() override { return {}; }

private:
    void MaybeThrow(const char* operation) const;
    // Shared by getChannels and getChannelCount so that the count and the list agree. The result
    // is rebuilt on each call from the current bands and channels.
    std::vector<Channel> ChannelsInBands() const;

    std::shared_ptr<NotificationCallback> callback_; // the console's sink
    std::wstring captureFile_;                       // empty: live
    bool started_ = false;                           // startSensor succeeded once
    std::vector<orvex::MonitoredBand> monitored_;    // what monitorBands set up
    // A member rather than a local because the caller reads the array after getCaptureInfo
    // returns. The next successful call rebuilds it, ending the validity of the earlier
    // configFiles pointer.
    std::vector<wchar_t*> configFilePointers_;       // captureInfo.configFiles
};
