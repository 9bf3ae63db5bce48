/*
 * Stands in for a live session so that a command can be run on its own. A test fills the input
 * members, runs the command against the interface, then reads the record members to see what it
 * did. Some setters write back into the inputs, so a later getter returns the new value, while
 * dispatched records, closed streams and raised events are appended in call order. Nothing is
 * cleared between commands, so a test that needs an empty record takes a new object.
 */
#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebSensorLog.h"

#include <cstdint>
#include <optional>
#include <vector>

// A command's session for tests: state set by the test, and a record of what the command
// handed back.
class FakeCommandContext : public qeb::CommandContext {
public:
    struct Dispatched {
        uint16_t type;
        std::vector<uint8_t> record;
    };
    struct Raised {
        QebCallback* target;
        int level;
        uint32_t code;
    };

    qeb::QebSensorLog& sensorLog() override { return log; }
    uint32_t nsiVersion() const override { return version; }
    const QebNSIConfigParams& nsiConfig() const override { return config; }
    void setDefaultDwellMs(uint32_t ms) override { config.defaultDwellMs = ms; }
    SensorStatus& status() override { return sensorStatus; }
    void logLinkStatistics(const SensorStatus&) override { ++linkStatistics; }
    // Null means the session has no channel map. The pointer leads into this object and holds only
    // while channels has a value.
    const ChannelMap* channelMap() const override { return channels ? &*channels : nullptr; }
    std::unique_ptr<ChannelMap> wifiChannels() override
    {
        // The caller owns this separate object, unlike the pointer from channelMap().
        return channels ? std::make_unique<ChannelMap>(*channels) : nullptr;
    }
    WifiNICs& wifiNicList() override { return nics; }
    uint16_t nicType() const override { return nic; }
    void setNicType(uint16_t type) override { nic = type; }
    void setWifiMonitorByte6(uint8_t value) override { wifiMonitorByte6 = value; }
    uint32_t masterIdAddress() const override { return masterAddress; }
    uint16_t masterIdPort() const override { return masterPort; }
    void setHardwareBands(std::span<const uint8_t> records, size_t recordSize, bool oldNsi) override
    {
        // The span only views the caller's memory, so the bytes are copied to outlast the call. A
        // second call replaces the first.
        bandRecords.assign(records.begin(), records.end());
        bandRecordSize = recordSize;
        bandsOldNsi = oldNsi;
    }
    // Only the network id is kept; the other two arguments are dropped.
    void closeStreams(uint32_t idNetwork, uint16_t, const uint8_t*) override { closed.push_back(idNetwork); }
    bool dispatchStreamData(uint16_t type, std::span<const uint8_t> record) override
    {
        dispatched.push_back({type, {record.begin(), record.end()}});
        // The size is compared after the push, so the record that ends the session is kept too:
        // with endAfter at 2, the first call returns true (1 < 2) and the second false.
        return dispatched.size() < endAfter;
    }
    QebCallback* sessionCallback() const override { return callback; }
    void raiseEvent(QebCallback* target, int level, uint32_t code) override { raised.push_back({target, level, code}); }

    // What the command reads.
    qeb::QebSensorLog log;
    uint32_t version = 0x01020000;
    QebNSIConfigParams config;
    SensorStatus sensorStatus;
    std::optional<ChannelMap> channels;
    WifiNICs nics;
    uint16_t nic = 0xFFFF;
    uint32_t masterAddress = 0; // network order
    uint16_t masterPort = 0;
    QebCallback* callback = nullptr;
    size_t endAfter = SIZE_MAX; // the dispatch that ends the session

    // What it handed back.
    unsigned linkStatistics = 0;
    // Empty until the command sets it, which tells "not called" from "called with 0".
    std::optional<uint8_t> wifiMonitorByte6;
    std::vector<uint8_t> bandRecords;
    size_t bandRecordSize = 0;
    bool bandsOldNsi = false;
    std::vector<uint32_t> closed;
    std::vector<Dispatched> dispatched;
    std::vector<Raised> raised;
};
