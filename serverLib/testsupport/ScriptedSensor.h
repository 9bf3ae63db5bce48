#pragma once

#include "serverLib/testsupport/NsiTestPeer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// A test sensor on top of NsiTestPeer that answers each command as a sensor would: start-up
// answers with radio bands, the master announcement after the Poll, MonitorBand and
// CloseStream answers. Single answers can be replaced or held back per command type.
class ScriptedSensor {
public:
    using Bytes = NsiTestPeer::Bytes;
    // Records to send for one command (answers and stream records); empty sends nothing.
    using Script = std::function<std::vector<Bytes>(const Bytes& command)>;

    struct Band {
        uint32_t leftKHz;
        uint32_t rightKHz;
        uint32_t resolutionUnit = 312;
        uint8_t antennaMask = 0x0F;
    };

    struct Setup {
        NsiTestPeer::Options peer;             // autoAnswer is turned off
        std::vector<Band> bands{{2400000, 2483500}};
        uint8_t masterFlags = 1;               // bit 0: the client is master
        std::vector<Bytes> afterMasterId;      // a slave's start-up records
        uint16_t monitorPoints = 0;            // 0: derive from the span (156.25 kHz)
    };

    explicit ScriptedSensor(Setup setup);
    ~ScriptedSensor();

    NsiTestPeer& peer() { return peer_; }
    uint16_t port() const { return peer_.port(); }

    // Replaces the answer to one command type.
    void script(uint16_t type, Script s);
    // Commands of this type go unanswered.
    void silence(uint16_t type) { script(type, [](const Bytes&) { return std::vector<Bytes>{}; }); }
    // Commands received since the handshake, SYSSIGN records left out.
    std::vector<Bytes> commands();
    std::vector<Bytes> commandsOf(uint16_t type);

    // Building blocks.
    static Bytes answer(uint16_t commandType, uint16_t status, const Bytes& bodyAfterStatus = {});
    static Bytes radioInfo(const std::vector<Band>& bands, uint32_t chipVersion = 0x00030102);
    static Bytes masterId(uint32_t addressNetworkOrder, uint16_t port, uint8_t flags);
    static Bytes pollAnswer(const std::array<uint8_t, 6>& mac, uint32_t version);
    static Bytes bandList(const std::vector<std::array<uint32_t, 4>>& entries, uint16_t points, uint8_t antenna,
                          uint8_t stride = 20);
    static void putU16(Bytes& b, size_t at, uint16_t v);
    static void putU32(Bytes& b, size_t at, uint32_t v);
    // What the sensor answers to a command unless scripted otherwise (on the sensor's thread:
    // the start-up answers also track the announcement).
    std::vector<Bytes> defaultAnswer(const Bytes& command);

private:
    void run();

    Setup setup_;
    NsiTestPeer peer_;
    std::mutex mutex_;
    std::map<uint16_t, Script> scripts_;
    std::atomic<bool> stop_{false};
    bool announced_ = false; // on the sensor's thread only
    std::thread thread_;
};
