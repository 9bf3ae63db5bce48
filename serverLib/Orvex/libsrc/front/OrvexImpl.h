#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/maps/LocationReadings.h"
#include "serverLib/Orvex/libsrc/streams/OpenStreamHost.h"
#include "serverLib/Qeb/QebFolders.h"

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <vector>

class AqStreamTable;
class BandList;
class ChannelDefinitionList;
class ChannelSummaryFeeds;
class Classifier;
class DeviceStreams;
class FastRssBufferImpl;
class FifoController;
class HwFftRequestTable;
class MaintenanceThread;
class OrvexClock;
class OrvexStream;
class OrvexTask;
class PlaybackController;
class PvStreams;
class SnapshotBufferReqHandler;
class Qeb;
class QebCallbackImpl;
class RecordController;
class ServerStream;
class SensorLink;

// The one implementation of Orvex, over a Qeb sensor: the live sensor link or a recording's
// player. Every Orvex operation runs on the console's thread and is gated by the library status.
class OrvexImpl : public Orvex, public OpenStreamHost, public LocationReadings {
public:
    // captureFile null: live over the sensor link; otherwise a playback of that file.
    OrvexImpl(Callback callback, const wchar_t* captureFile, bool deleteFileOnClose);
    virtual ~OrvexImpl();
    OrvexImpl(const OrvexImpl&) = delete;
    OrvexImpl& operator=(const OrvexImpl&) = delete;

    // Orvex
    std::shared_ptr<SensorStatus> getSensorStatus() override;
    int getLibStatus() override;
    int getNetworkCategory(uint64_t networkId) override;
    int startRecording(const wchar_t* file, const wchar_t* settingsFile, int stopMode, int stopLimit,
                       uint64_t consoleVersion, wchar_t** spectrumConfigFiles) override;
    void resumePlayback() override;
    void pausePlayback() override;
    void stopRecordOrPlayback() override;
    void seekPlayback(int seconds) override;
    bool getCaptureInfo(CaptureInfo* info) override;
    time_t getCurrentTime() override;
    time_t getNextInterfererEventTime() override;
    time_t getPrevInterfererEventTime() override;
    time_t getInitTime() override;
    bool saveReplayFileAs(const wchar_t* path) override;
    bool hasNextInterfererEvent() override;
    bool hasPrevInterfererEvent() override;
    void setPlaybackRate(int msPerCaptureSecond) override;
    int getRadioBandCount() override;
    int getRadioBands(orvex::RfRange* out, int max) override;
    bool monitorBands(orvex::RfRange* ranges, int count) override;
    int getMonitoredBandCount() override;
    int getMonitoredBands(orvex::MonitoredBand* out, int max) override;
    void ceaseMonitoring(int bandId) override;
    orvex::MonitoredBand* getMonitoredBand(int bandId) override;
    bool getBandResBWHz(int bandId, int64_t* out) override;
    bool getBandMaxResolutionHz(int bandId, int64_t* out) override;
    int getRadioResolutionUnit() override;
    bool isWifiCapable() override;
    bool hasWifiNic() override;
    int getChannels(Channel* out, int max) override;
    int getChannelCount() override;
    void addChannel(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name) override;
    int startSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                    const wchar_t* key) override;
    void stopSensor() override;
    void killTarnwick() override;
    bool startFifo(int intervalSeconds) override;
    void setUseHdRtfft(bool use) override;
    time_t getOldestFifoTime() override;
    SmcPlotBuffer* createSmcPlotBuffer(int id, int64_t spanSeconds, int kind, Callback callback) override;
    RtFftPlotBuffer* createRtFftPlotBuffer(int bandId, int64_t startHz, int64_t stopHz, int fftType,
                                           Callback callback) override;
    SwPlotBuffer* createPvfPlotBuffer(SwPvfStreamParams* params, Callback callback) override;
    SwPvtPlotBuffer* createPvtPlotBuffer(SwPvtStreamParams* params, Callback callback) override;
    InterfererBuffer* createInterfererBuffer(Callback callback) override;
    int getClassifiers(ClassifierMap& out, int max) override;
    std::shared_ptr<Classifier> getClassifier(int templateId) override;
    int getClassifierCount() override;
    int getDeviceCategoryCount() override;
    int getDeviceCategories(orvex::DeviceCategory* out, int max) override;
    wchar_t* getDeviceCategoryName(int categoryId) override;
    orvex::DeviceCategory* findFixedDeviceCategory(int key) override;
    ChannelSummaryBuffer* createChannelSummaryBuffer(Callback callback) override;
    DeviceFinderBuffer* createDeviceFinderBuffer(DeviceFinderCallback* callback, int targetKind,
                                                 uint64_t deviceId) override;
    BssBuffer* createBssBuffer(Callback callback) override;
    DeviceStatsBuffer* createDeviceStatsBuffer(int channel, int category, int period, int span, int aggregation,
                                               Callback callback) override;
    bool setAntenna(int antenna) override;
    AboutSensorInfo* getSensorInfo() override;
    int getClassifierStrings(int classifierId, wchar_t* out, int max) override;
    void startSnapshotCapture(SnapshotBufferParams* params, Callback callback) override;
    void stopSnapshotCapture(bool flag) override;
    MapManagerObject* createMapManager(MapManagerParams* params, MapManagerCallback* callback) override;
    void setNetworkCategories(NetworkCategory* items, int count) override;
    void addNetworkCategories(NetworkCategory* items, int count) override;
    void setDefaultToUnknownAP(bool value) override;
    void setCountWifiCCI(bool value) override;
    bool getCountWifiCCI() override;
    bool findInterferer(Interferer* out, uint64_t id) override;
    bool findBss(Bss* out, uint64_t id) override;
    ClassifierHelpMap getClassifierDescriptions() override;
    // LocationReadings: below NSI 1.2 the network callback is not attached, and without the
    // interferer stream connecting fails.
    bool connectIntfWifiFastUpdates(Callback rss, Callback interferer, Callback network) override;
    bool disconnectIntfWifiFastUpdates(Callback rss, Callback interferer, Callback network) override;
    // The sensor's NSI version, 0 without a sensor.
    virtual unsigned getSensorVersion();

    // Entry points, before they destroy the instance: the sink is emptied so that nothing
    // reaches the console during the teardown.
    void detachSink();
    // The relay and then the event sink take the new callback; buffers keep theirs.
    void rebindCallback(Callback callback);

    // Background streams of the monitored bands; the tasks run only when they opened.
    bool openBackgroundStreams();
    void closeBackgroundStreams();
    // Ceases every band, lowest id first; status 3.
    void stopAllBands();
    // One hardware FFT request per band and type; status 5 when all opened.
    bool openHwFftStreams();
    // One air-quality request and its aggregates per band; true when one band got them.
    bool openSmcAqStreams();
    AqStreamTable* aqStreams() const { return aq_.get(); }
    // Per channel of the monitored bands an air-quality buffer feeding the channel summaries.
    void openChannelSummaries();
    ChannelSummaryFeeds* channelSummaryFeeds() const { return summaryFeeds_.get(); }

    // The stream objects a recording adds, in the order their blocks go into the capture.
    std::vector<ServerStream*> recordedStreams() const;
    // The caches no sensor stream feeds; a playback restores them from their init blocks.
    std::vector<ServerStream*> stateStreams() const;
    // The instant-replay ring's capture of the recent past; empty without a ring or a snapshot.
    std::wstring writeReplayFile(const wchar_t* settingsFile, uint64_t consoleVersion, wchar_t** configFiles);

    // Maintenance: builds the task list and starts it (live: the maintenance thread).
    void startTasks();
    // Stops the maintenance thread and deletes the tasks; never called on that thread.
    void stopTasks();

    // OpenStreamHost (getCurrentTime is Orvex's too)
    void addOpenStream(OrvexStream* stream) override;
    void removeOpenStream(OrvexStream* stream) override;
    int countSoftwareStreams() override;
    void setPvtOpen(bool open) override { pvtOpen_ = open; }

    // Read by the event sink on the sensor link's threads.
    LibStatus& libStatus() { return status_; }
    NotificationRelay& relay() { return relay_; }
    Qeb* sensor() const { return sensor_; }
    BandList* bandList() const { return bands_.get(); }
    ChannelDefinitionList* channelDefinitions() const { return channelDefinitions_.get(); }
    QebCallbackImpl* eventSink() const { return eventSink_.get(); }
    const QebFolders& folders() const { return folders_; }
    bool isPlayback() const { return playbackFile_; }
    DeviceStreams& deviceStreams() const { return *devices_; }

protected:
    // What a recorder reads of this instance.
    RecordController::Library recordingLibrary();
    // Fills the classifier table from the archive; false when it stays empty.
    bool loadClassifiers();
    // The device-category table and the template-to-category map, from the classifier table.
    void buildDeviceCategories();
    // Classifier id -> device category id, for the interferer stream.
    std::map<int, int> classifierCategoryIds() const;

    LogHandle log_;                                   // bv.orvex
    LibStatus status_;                                // library status
    std::list<OrvexStream*> openSoftwareBuffers_;     // PVF/PVT buffers handed out (not owned)
    Qeb* sensor_ = nullptr;                           // the sensor; null after stopSensor
    std::unique_ptr<QebCallbackImpl> eventSink_;      // given to the sensor link
    NotificationRelay relay_;                         // holds the console's callback
    int isMaster_ = 0;                                // 1 when this client is the sensor's master
    time_t initTime_ = 0;                             // background streams opened; 0 while closed
    std::unique_ptr<BandList> bands_;                 // made by startSensor
    bool useHdRtfft_ = false;                         // console setting UseHdRtfft
    std::unique_ptr<HwFftRequestTable> hwFft_;        // HW FFT requests, key (band id << 16) | FFT type
    std::unique_ptr<AqStreamTable> aq_;               // air-quality requests and aggregates per band
    std::unique_ptr<PvStreams> pv_;                   // software sweep streams
    std::unique_ptr<SnapshotBufferReqHandler> snapshot_; // the last snapshot capture
    std::map<uint64_t, int> networkCategories_;       // network id -> category id
    bool defaultToUnknownAP_ = false;                 // console setting DefaultToUnknownAP
    bool countWifiCCI_ = false;                       // console setting CountWifiCCI
    std::unique_ptr<ChannelSummaryFeeds> summaryFeeds_; // air quality into the channel summaries
    bool pvtOpen_ = false;                            // a power-vs-time stream exists
    ClassifierMap classifiers_;                       // template id -> template
    int classifierCount_ = 0;                         // table size at the last load
    std::vector<orvex::DeviceCategory> deviceCategories_; // device-category table
    int fixedCategoryCount_ = 0;                      // fixed entries at its end
    std::map<uint32_t, int> classifierCategories_;    // template id -> index into deviceCategories_
    std::shared_ptr<SensorStatus> sensorStatus_;      // last fetched by getSensorStatus
    int antenna_ = 0;                                 // qeb::AntennaSelect passed to monitorBands
    std::unique_ptr<ChannelDefinitionList> channelDefinitions_; // channels added by addChannel
    ClassifierHelpMap classifierDescriptions_;        // help table
    std::vector<std::unique_ptr<OrvexTask>> tasks_;   // run by the maintenance thread or the player
    std::unique_ptr<MaintenanceThread> maintenance_;  // live only
    QebFolders folders_;                              // app folders of kinds 1, 11, 5 and 4
    bool playbackFile_ = false;                       // made for a capture file
    std::shared_ptr<OrvexClock> clock_;               // time of the tasks and of getCurrentTime
    std::shared_ptr<SensorLink> link_;                // the sensor link's entry points
    std::unique_ptr<RecordController> recorder_;      // the running (or failed) recording
    std::unique_ptr<PlaybackController> player_;      // the sensor of a playback instance
    std::unique_ptr<DeviceStreams> devices_;          // interferers, networks, device counts, summaries
    FastRssBufferImpl* fastRss_ = nullptr;            // while location readings are wanted; closed by stopSensor
    bool rssFromInterferers_ = false;                 // location readings come from interferer fast updates
    std::unique_ptr<FifoController> fifo_;            // instant-replay ring; wraps the streams above
};
