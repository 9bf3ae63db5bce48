#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class QebCallback;
class SensorStatus;
class WifiNICs;
class ChannelMap;
struct QebNSIConfigParams;

namespace qeb {

class QebSensorLog;

// What a command reads from and hands to its session while it builds its record or reads the
// sensor's answer: the session's state the records depend on and the places answers go. The
// session implements it; a command sees nothing else of it. Answers are handled under the
// session's critical section.
class CommandContext {
public:
    virtual ~CommandContext() = default;

    virtual QebSensorLog& sensorLog() = 0;
    virtual uint32_t nsiVersion() const = 0;
    // The session's tuning values (record words the sensor expects).
    virtual const QebNSIConfigParams& nsiConfig() const = 0;
    virtual void setDefaultDwellMs(uint32_t ms) = 0;

    // The sensor's identity and health, filled by the start-up answers and the polls.
    virtual SensorStatus& status() = 0;
    virtual void logLinkStatistics(const SensorStatus& status) = 0;

    // The session's channel map (null before one is set) and its Wi-Fi channels.
    virtual const ChannelMap* channelMap() const = 0;
    virtual std::unique_ptr<ChannelMap> wifiChannels() = 0;

    // The sensor's 802.11 cards and how their records read.
    virtual WifiNICs& wifiNicList() = 0;
    virtual uint16_t nicType() const = 0;
    virtual void setNicType(uint16_t type) = 0;
    // Byte 6 of the 802.11 monitor answer, for the open 802.11 stream's parser.
    virtual void setWifiMonitorByte6(uint8_t value) = 0;

    // The master's identity (address in network order).
    virtual uint32_t masterIdAddress() const = 0;
    virtual uint16_t masterIdPort() const = 0;

    // RadioInfo: `records` holds one record of recordSize bytes per radio band, in order, which
    // replace the session's hardware bands. oldNsi: the sensor predates the antenna mask.
    virtual void setHardwareBands(std::span<const uint8_t> records, size_t recordSize, bool oldNsi) = 0;
    // The sensor closed streams; idNetwork is the stream being closed, 0 for none.
    virtual void closeStreams(uint32_t idNetwork, uint16_t length, const uint8_t* record) = 0;
    // A stream-class record carried inside an answer; false when handling it ended the session.
    virtual bool dispatchStreamData(uint16_t type, std::span<const uint8_t> record) = 0;

    // Raises an event (not info) to target through the session's callback thread; the text
    // goes to the log beforehand.
    virtual QebCallback* sessionCallback() const = 0;
    virtual void raiseEvent(QebCallback* target, int level, uint32_t code) = 0;
};

} // namespace qeb
