#pragma once

#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/classifiers/ClassifierSet.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebAccess.h"

#include <chrono>
#include <cstdint>
#include <memory>

class QebBaseRequest;
class QebStream;
class QebStreamRequest;

namespace qeb {

class SensorCommand;
class SensorMonitoredBand;
class SensorQebStream;
class SensorStreamLink;

// What a stream, a monitored band or a radio band sees of its session: what its commands see,
// plus sending them, the session lock, the session's links and the state their opens read. The
// session implements it; the links see nothing else of it.
class StreamContext : public CommandContext {
public:
    // Holds the session for one public operation (see QebAccess).
    virtual QebAccess::Busy busy() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isMaster() const = 0;
    virtual int defaultAntenna() const = 0;

    // Sends a command, which the session owns from here; with the critical section held once.
    // True when sent and, when waiting, answered with status 0.
    virtual bool sendCommand(std::unique_ptr<SensorCommand> command, bool wait) = 0;

    // The next id of a stream or band of this session.
    virtual uint32_t nextStreamId() = 0;
    // When the external antenna was last tested.
    virtual std::chrono::steady_clock::time_point lastAntennaTest() const = 0;
    virtual void setLastAntennaTest(std::chrono::steady_clock::time_point t) = 0;

    // The sensor's own channel list (a slave's), or null; the caller's map narrowed to a band
    // (or to Wi-Fi channels).
    virtual const ChannelMap* sensorChannelList() const = 0;
    virtual std::unique_ptr<ChannelMap> filterChannelMap(const SensorMonitoredBand* band, bool wifiOnly) = 0;

    // The templates, and the sender of their ClassLoad records; under the session lock.
    virtual ClassifierSet& templates() = 0;
    virtual ClassifierSet::SendClassLoad classLoadSender(QebBaseRequest* owner) = 0;

    // An 802.11 record named the followed Wi-Fi device: its level, or that it was lost.
    virtual void wifiGeigerSignal(const uint8_t* mac, int level, bool lost) = 0;
    // The stream's records still waiting for the callback thread are dropped; and the wait
    // until none is being handed to its request (not under the critical section).
    virtual void dropQueuedRecords(const QebStream* stream) = 0;
    virtual void waitForDelivery(const QebStream* stream) = 0;

    // The session's links (its registry), under the session lock: a new band taken over, a
    // link destroyed, a band and its streams marked closing, the first stream of a kind, the
    // Wi-Fi geiger.
    virtual SensorMonitoredBand* adoptBand(std::unique_ptr<SensorMonitoredBand> band) = 0;
    virtual void destroyLink(const SensorStreamLink* link) = 0;
    virtual void markBandClosing(const SensorMonitoredBand* band) = 0;
    virtual SensorQebStream* findStream(RequestType kind) const = 0;
    virtual SensorQebStream* findWifiGeiger() const = 0;

    // Opens a data stream of kind 2 to 5 on a band.
    virtual QebStream* createBandStream(SensorMonitoredBand* band, QebStreamRequest* request) = 0;
};

} // namespace qeb
