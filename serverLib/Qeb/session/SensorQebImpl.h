#pragma once

#include "common/NsiChannelList.h"
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/session/ChannelSet.h"
#include "serverLib/Qeb/classifiers/ClassifierSet.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebFolders.h"
#include "serverLib/Qeb/session/SensorQeb.h"
#include "serverLib/Qeb/session/SessionOptions.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/session/StreamRegistry.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class QebBaseRequest;

namespace platform {
class Event;
}

namespace qeb {

class CardAccess;
struct NsiProbeResult;
class SensorCommand;
class SensorQebStream;
class SensorMonitoredBand;
class SensorRadioBand;
class SensorStreamLink;
class TarnwickProcess;

// The live sensor session behind the Qeb interface: the open (local daemon or networked
// sensor), the start-up sequence, the commands and their responses, radio bands, the opening
// and routing of streams and bands (owned by its StreamRegistry), antennas and the channel map
// (kept by its ChannelSet). The connection, signing and threads are SensorQeb's. Its commands
// see it as their CommandContext, its streams and bands as their StreamContext.
class SensorQebImpl : public SensorQeb, public ::Qeb, public StreamContext {
public:
    using Options = SessionOptions;

    // Types of the start-up session records.
    static constexpr uint16_t typeTemplateList = 0x2224;
    static constexpr uint16_t typeChannelMap = NsiChannelList::type;

    // archive: an in-memory classifier archive read instead of the one in folders[3].
    SensorQebImpl(QebCallback* callback, const QebFolders& folders, Options options,
                  std::span<const uint8_t> archive = {});
    ~SensorQebImpl() override;

    // Qeb
    OpenStatus openSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                          const wchar_t* key, bool noDaemon) override;
    void setChannelMap(ChannelMap* map) override;
    QebStream* createEventStream(QebStreamRequest* request) override;
    RadioBand** getRadioBands(bool masterBands) override;
    ClassifierMap getClassifierMap() override;
    bool isTemplateLoaded(uint32_t templateId) override;
    std::vector<uint32_t> getLoadedTemplateIds() override;
    bool setAntenna(AntennaSelect antenna) override;
    std::shared_ptr<SensorStatus> getSensorStatus() override { return SensorQeb::getSensorStatus(); }
    std::shared_ptr<WifiNICs> getWifiNICs() override;
    std::shared_ptr<NsiClient[]> getClients(int* count) override;
    bool kickClient(const char* address, uint16_t port, uint8_t value) override;
    bool setDebug(uint32_t flags) override;
    bool refreshSensorStatus() override;
    bool restartSensor(uint32_t value) override;
    QebNSIConfigParams* getNSIConfigParams() override { return this; }
    uint32_t getNSIVersion() override { return nsiVersion(); }
    void limitWaits(std::chrono::steady_clock::time_point deadline) override;

    // Ends a daemon this session started (killTarnwick).
    void killDaemon();
    // Whether this session started the daemon that still runs; its process id.
    bool startedDaemon() const;
    int daemonPid() const;

    // A response record (class 1); with the critical section held.
    void dispatchResponse(uint16_t type, uint16_t length, const uint8_t* record);

    // CommandContext
    QebSensorLog& sensorLog() override { return SensorQeb::sensorLog(); }
    uint32_t nsiVersion() const override { return SensorQeb::nsiVersion(); }
    const QebNSIConfigParams& nsiConfig() const override { return *this; }
    void setDefaultDwellMs(uint32_t ms) override { defaultDwellMs = ms; }
    SensorStatus& status() override { return *status_; }
    void logLinkStatistics(const SensorStatus& status) override { SensorQeb::logLinkStatistics(status); }
    const ChannelMap* channelMap() const override { return channels_.map(); }
    std::unique_ptr<ChannelMap> wifiChannels() override { return filterChannelMap(nullptr, true); }
    WifiNICs& wifiNicList() override { return *wifiNics_; }
    uint16_t nicType() const override { return nicType_; }
    void setNicType(uint16_t type) override { nicType_ = type; }
    void setWifiMonitorByte6(uint8_t value) override;
    uint32_t masterIdAddress() const override { return masterIdAddress_; } // network order
    uint16_t masterIdPort() const override { return masterIdPort_; }
    void setHardwareBands(std::span<const uint8_t> records, size_t recordSize, bool oldNsi) override;
    // Also the sensor's notice that it closed streams.
    void closeStreams(uint32_t idNetwork, uint16_t length, const uint8_t* record) override;
    bool dispatchStreamData(uint16_t type, std::span<const uint8_t> record) override
    {
        return handleStream(type, record);
    }
    QebCallback* sessionCallback() const override { return SensorQeb::sessionCallback(); }
    void raiseEvent(QebCallback* target, int level, uint32_t code) override
    {
        postQebEvent(target, level, code, nullptr);
    }

    // StreamContext
    QebAccess::Busy busy() override { return SensorQeb::busy(); }
    bool isOpen() const override { return SensorQeb::isOpen(); }
    bool isMaster() const override { return (masterFlags_ & 1) != 0; }
    int defaultAntenna() const override { return defaultAntenna_; }
    // Waiting releases the critical section (the busy flag stays) until the answer, the
    // session's close or the command time-out; a caller that gives up leaves the command
    // pending, and its answer completes it into the shared condition and answer that nobody
    // reads any more.
    bool sendCommand(std::unique_ptr<SensorCommand> command, bool wait) override;
    uint32_t nextStreamId() override { return ++streamIdCounter_; }
    std::chrono::steady_clock::time_point lastAntennaTest() const override { return lastAntennaTest_; }
    void setLastAntennaTest(std::chrono::steady_clock::time_point t) override { lastAntennaTest_ = t; }
    const ChannelMap* sensorChannelList() const override { return channels_.sensorChannels(); }
    std::unique_ptr<ChannelMap> filterChannelMap(const SensorMonitoredBand* band, bool wifiOnly) override;
    // The templates; under the session lock.
    ClassifierSet& templates() override { return templates_; }
    // Sends one ClassLoad record for a template and waits; the template id the sensor answered.
    ClassifierSet::SendClassLoad classLoadSender(QebBaseRequest* owner) override;
    void wifiGeigerSignal(const uint8_t* mac, int level, bool lost) override;
    void dropQueuedRecords(const QebStream* stream) override { SensorQeb::dropQueuedRecords(stream); }
    void waitForDelivery(const QebStream* stream) override { SensorQeb::waitForDelivery(stream); }
    SensorMonitoredBand* adoptBand(std::unique_ptr<SensorMonitoredBand> band) override;
    void destroyLink(const SensorStreamLink* link) override { streams_.destroy(link); }
    void markBandClosing(const SensorMonitoredBand* band) override { streams_.markBandClosing(band); }
    SensorQebStream* findStream(RequestType kind) const override { return streams_.findStream(kind); }
    SensorQebStream* findWifiGeiger() const override { return streams_.findWifiGeiger(); }
    QebStream* createBandStream(SensorMonitoredBand* band, QebStreamRequest* request) override;

    // Channel map helpers.
    bool isChannelInBand(const ChannelMapEntry& entry, const SensorMonitoredBand* band);
    static int compareChannelEntries(const ChannelMapEntry& a, const ChannelMapEntry& b);
    uint32_t radioBandRightEdge(uint32_t frequencyKHz);

    const std::vector<std::unique_ptr<SensorRadioBand>>& hardwareBands() const { return hardwareBands_; }
    const std::vector<std::unique_ptr<SensorRadioBand>>& clonedBands() const { return clonedBands_; }
    uint8_t masterFlags() const { return masterFlags_; }
    uint32_t streamIdCounter() const { return streamIdCounter_; }
    const Options& options() const { return options_; }

    // The session's streams and bands, which it owns; under the session lock.
    StreamRegistry& streams() { return streams_; }

protected:
    void handleResponse(uint16_t type, std::span<const uint8_t> record) override;
    bool handleStream(uint16_t type, std::span<const uint8_t> record) override;
    OpenStatus runStartupSequence() override;
    bool sendKeepAlive(const uint8_t* record, size_t length) override;
    // Also a CloseStream answer that no close waits for: the sensor's notice that it closed streams.
    bool isSessionChanging(uint16_t type) const override;
    void onConnectionClosed() override;
    bool cardReportsEsd() override;

    // Stream records other than the session records: routed to their stream, parsed and
    // queued for its request.
    virtual bool handleDataStream(uint16_t type, std::span<const uint8_t> record);
    int streamState(QebStream* stream) override;
    // An 802.11 record said the sensor's Wi-Fi cards changed: ask again and follow the count.
    void wifiCardCheck() override;
    void attachEventToStream(SensorQebEvent& event) override;

public:
    bool registrationClosed(const void* registration) override;

protected:

private:
    QebStream* openWifiGeiger(QebStreamRequest* request);
    // Logs the outcome of an open and destroys a stream the sensor did not open.
    QebStream* finishOpen(SensorQebStream* stream);

    enum StartupWait { WAIT_MASTER, WAIT_BAND_LIST, WAIT_TEMPLATES, WAIT_COUNT };

    // A remote sensor's probe answer; OPEN_OK when the session may go on (as master or slave).
    OpenStatus probeRemote(uint32_t connectAddr, uint16_t port, const std::wstring& name, NsiProbeResult& probe,
                           std::wstring* masterAddress);
    OpenStatus attemptOpen(bool local, bool noDaemon, bool& startedDaemonNow, bool& esdRead);
    void logConnected(const std::wstring& addressText);
    // Completes every pending command with the close status (waking their waiters) and drops
    // them.
    void failPendingCommands();
    // Waits for the event, the end of the link or the time-out; true when the event came.
    bool waitLinked(platform::Event& event, std::chrono::milliseconds timeout);
    bool sendCommandFor(std::unique_ptr<SensorCommand> command, bool wait, std::chrono::milliseconds timeout);
    void cloneMasterBands();
    void rebuildBandArrays();
    bool handleMasterId(std::span<const uint8_t> record);
    bool handleBandList(std::span<const uint8_t> record);
    bool handleTemplateList(std::span<const uint8_t> record);
    bool handleChannelMapRecord(std::span<const uint8_t> record);
    // Sends the channel groups of the session's map (master, NSI 1.2 on).
    void sendChannelGroups();
    void syncSlaveChannels();
    // Where channels may lie: this session's radio bands (a slave's: the master's) and bands.
    ChannelSet::Scope channelScope() const;
    std::unique_ptr<CardAccess> makeCardAccess();

    Options options_;
    QebFolders folders_;
    uint32_t addressNet_ = 0;
    uint16_t port_ = 37540;
    std::wstring sensorName_;
    bool localTarget_ = false;

    std::shared_ptr<SensorStatus> status_; // the one SensorQeb keeps
    std::shared_ptr<WifiNICs> wifiNics_;
    uint16_t nicType_ = 0xFFFF;

    uint8_t masterFlags_ = 0;
    uint32_t masterIdAddress_ = 0;
    uint16_t masterIdPort_ = 0;
    std::vector<uint8_t> masterBandList_;
    std::unique_ptr<platform::Event> startupWaits_[WAIT_COUNT];
    bool startingUp_ = false;
    std::unique_ptr<platform::Event> linkDown_; // set when the connection closes
    // No wait for the sensor lasts past this (steady-clock ticks); set when the caller closes.
    std::atomic<std::chrono::steady_clock::rep> waitLimit_{std::chrono::steady_clock::time_point::max().time_since_epoch().count()};

    std::vector<std::unique_ptr<SensorRadioBand>> hardwareBands_;
    std::vector<std::unique_ptr<SensorRadioBand>> clonedBands_;
    std::vector<RadioBand*> hardwareArray_{nullptr};
    std::vector<RadioBand*> clonedArray_{nullptr};
    std::unique_ptr<SensorRadioBand> defaultBand_;
    uint32_t streamIdCounter_ = 0;

    // Commands sent and not yet answered, oldest first; under the critical section.
    std::list<std::unique_ptr<SensorCommand>> pending_;
    StreamRegistry streams_;

    ChannelSet channels_;
    ClassifierSet templates_;

    std::unique_ptr<TarnwickProcess> daemon_;
    std::chrono::steady_clock::time_point lastAntennaTest_;
    int defaultAntenna_ = 0;
};

} // namespace qeb
