#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/QebTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FakeMonitoredBand;
class FakeQebStream;
class FakeRadioBand;
class QebCallback;
class SensorStatus;
class StreamMsg;

// A scriptable, in-process sensor: what the sensor link offers the analysis library, with no
// network. Tests set the answers before the library asks, then look at what it asked for and
// push events and records into it.
class FakeQeb : public Qeb {
public:
    explicit FakeQeb(QebCallback* callback);
    ~FakeQeb() override;

    // --- script ---
    FakeRadioBand* addRadioBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit = 1,
                                int8_t minRefAmplitude = -100, int8_t maxRefAmplitude = -10);
    void setOpenResult(qeb::OpenStatus result, bool master = true, const std::wstring& masterAddress = L"");
    void setNsiVersion(uint32_t version) { nsiVersion_ = version; }
    void setWifiNicCount(unsigned count) { wifiNicCount_ = count; }
    void setAntennaResult(bool result) { antennaResult_ = result; }
    void setClassifiers(ClassifierMap map) { classifiers_ = std::move(map); }
    // The sensor answers refreshSensorStatus with this count of lost dwells (unset: it has no
    // answer, as a replay).
    void setLostDwells(std::optional<uint32_t> count) { lostDwells_ = count; }
    // Streams of these kinds fail to open (createStream / createEventStream return null).
    void refuseStreams(qeb::RequestType type) { refusedStreams_.push_back(type); }

    // --- what the library did ---
    struct OpenCall {
        std::optional<std::wstring> address; // none: the local sensor
        int mode = 0;                        // mode argument
        std::optional<std::wstring> key;     // key text
        bool noDaemon = false;               // noDaemon argument
    };
    std::vector<OpenCall> openCalls() const;
    std::vector<ChannelMap> channelMaps() const;           // every map set, in order
    // The request's fields at each beginMonitoring.
    struct MonitorCall {
        qeb::AntennaSelect antenna = qeb::ANTENNA_DEFAULT; // antenna asked for
        uint32_t leftKHz = 0;                              // left edge asked for
        uint32_t rightKHz = 0;                             // right edge asked for
        uint32_t updateMs = 0;                             // bandTiming
        uint32_t dwellMs = 0;                              // msecsDwell
    };
    std::vector<MonitorCall> monitorRequests() const;
    std::vector<qeb::AntennaSelect> antennaCalls() const;
    int stoppedBands() const;
    int closedStreams() const;
    // Open streams of a kind (any kind with 0), oldest first.
    std::vector<FakeQebStream*> openStreams(qeb::RequestType type = static_cast<qeb::RequestType>(0)) const;
    std::vector<FakeMonitoredBand*> liveBands() const;

    // --- delivering ---
    // An event to the session's callback, on the calling thread.
    void fireEvent(qeb::NotificationType level, uint32_t code);
    // The same on a thread of the fake's own, as the link's receive thread would; returns once
    // the thread has started. The thread is joined by shutdown or the destructor.
    void fireEventOnThread(qeb::NotificationType level, uint32_t code);
    // True once the last fireEventOnThread call has returned from the callback.
    bool eventThreadDone() const;
    std::thread::id eventThreadId() const;
    // A record to every open stream of the request's kind whose request is that request
    // (all open streams of the kind when request is null).
    int deliver(qeb::RequestType type, const std::shared_ptr<StreamMsg>& msg);

    // Qeb
    qeb::OpenStatus openSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                               const wchar_t* key, bool noDaemon) override;
    void setChannelMap(ChannelMap* map) override;
    QebStream* createEventStream(QebStreamRequest* request) override;
    RadioBand** getRadioBands(bool masterBands) override;
    ClassifierMap getClassifierMap() override { return classifiers_; }
    bool isTemplateLoaded(uint32_t templateId) override { return classifiers_.count(templateId) != 0; }
    std::vector<uint32_t> getLoadedTemplateIds() override;
    bool setAntenna(qeb::AntennaSelect antenna) override;
    std::shared_ptr<SensorStatus> getSensorStatus() override;
    bool refreshSensorStatus() override { return opened_ && lostDwells_.has_value(); }
    std::shared_ptr<WifiNICs> getWifiNICs() override;
    std::shared_ptr<NsiClient[]> getClients(int* count) override;
    bool kickClient(const char* address, uint16_t port, uint8_t value) override { return true; }
    bool setDebug(uint32_t flags) override { return true; }
    bool restartSensor(uint32_t value) override { return true; }
    QebNSIConfigParams* getNSIConfigParams() override { return nullptr; }
    uint32_t getNSIVersion() override { return opened_ ? nsiVersion_ : 0; }

    // Used by the fake's bands and streams, which the fake owns from their start to their
    // close (or its own end).
    FakeQebStream* openStream(QebStreamRequest* request, FakeMonitoredBand* band);
    void closeStream(const FakeQebStream* stream);
    void stopBand(const FakeMonitoredBand* band);
    FakeMonitoredBand* startBand(std::unique_ptr<FakeMonitoredBand> band, const QebMonBandRequest& request);
    bool isOpen() const { return opened_; }
    // Joins the event thread; called by the fake link's shutdown.
    void joinEventThread();

private:
    QebCallback* callback_;                              // the session's event sink
    mutable std::recursive_mutex mutex_;                 // guards the lists below
    std::vector<std::unique_ptr<FakeRadioBand>> radioBands_; // sensor order
    std::vector<RadioBand*> radioBandTable_;             // null-terminated view
    qeb::OpenStatus openResult_ = qeb::OPEN_OK;          // scripted open result
    bool master_ = true;                                 // scripted role
    std::wstring masterAddress_;                         // scripted master address
    bool opened_ = false;                                // openSensor succeeded
    uint32_t nsiVersion_ = 0x01020001;                   // scripted version
    unsigned wifiNicCount_ = 0;                          // scripted NICs
    bool antennaResult_ = true;                          // scripted setAntenna answer
    ClassifierMap classifiers_;                          // scripted templates
    std::optional<uint32_t> lostDwells_;                 // scripted platform count
    std::vector<qeb::RequestType> refusedStreams_;       // kinds that fail to open
    std::vector<OpenCall> openCalls_;                    // openSensor calls
    std::vector<ChannelMap> channelMaps_;                // setChannelMap calls
    std::vector<MonitorCall> monitorRequests_;           // beginMonitoring calls
    std::vector<qeb::AntennaSelect> antennaCalls_;       // setAntenna calls
    std::vector<std::unique_ptr<FakeMonitoredBand>> bands_; // live bands
    std::vector<std::unique_ptr<FakeQebStream>> streams_;   // open streams
    int stoppedBands_ = 0;                               // stopMonitoring calls
    int closedStreams_ = 0;                              // closeStream calls
    std::thread eventThread_;                            // fireEventOnThread's thread
    std::atomic<bool> eventDone_{true};                  // that thread left the callback
    std::thread::id eventThreadId_;                      // its id
};
