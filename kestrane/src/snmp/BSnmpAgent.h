#pragma once

#include "kestrane/src/snmp/SnmpAgentConfig.h"
#include "kestrane/src/snmp/SnmpMib.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

class BSnmpBuffer;
class SnmpConsole;
class SnmpPdu;

// Answers SNMPv2c requests for the console's MIB: one UDP session on the request port and a
// loop (run on a worker thread) that checks version and community, resolves the objects against
// a snapshot buffer cached per requesting manager and answers with a GetResponse. Read-only:
// SetRequest is refused.
class BSnmpAgent {
public:
    static constexpr int kWaitMs = 250;            // one wait for a request
    static constexpr int kPurgeEvery = 4;          // empty waits between cache purges
    static constexpr time_t kIdleSeconds = 15;     // a manager's buffer lives this long unused
    // A request that waited longer than a manager's usual time-out is dropped unanswered: the
    // manager has given up on it or sent it again.
    static constexpr int kStaleRequestMs = 1000;
    static constexpr int32_t kNoSuchName = 2;
    static constexpr int32_t kNotWritable = 17;

    // Opens the request port without searching; GetRequestPort is -1 when it could not be bound.
    BSnmpAgent(SnmpConsole& console, const SnmpAgentConfig& config);
    ~BSnmpAgent();
    BSnmpAgent(const BSnmpAgent&) = delete;
    BSnmpAgent& operator=(const BSnmpAgent&) = delete;

    int GetRequestPort() const { return requestPort_; }
    const SnmpUdpSession& Session() const { return session_; }
    const SnmpAgentConfig& GetConfig() const { return config_; }
    // Runs until RequestStop; returns within one wait of it.
    void ReceiveLoop();
    void RequestStop() { stop_ = true; }

    // One request from a requester, answered (or not) as the loop does; for the loop and tests.
    // Returns the answer, or false when the request is dropped.
    bool Answer(const SnmpPdu& request, uint32_t requester, SnmpPdu& answer);

private:
    bool Authenticate(const SnmpPdu& request);
    BSnmpBuffer* FindBuffer(uint32_t requester, const SnmpPdu& request, int32_t& errorStatus, int32_t& errorIndex);
    void PurgeIdleBuffers();
    // Traces what the receive queue dropped since the last time.
    void TraceDrops();

    SnmpConsole& console_;
    SnmpAgentConfig config_;
    SnmpMib mib_;
    std::unordered_map<uint32_t, std::unique_ptr<BSnmpBuffer>> cache_; // requester address -> buffer
    SnmpUdpSession session_;
    int requestPort_;               // the bound port, -1 when none
    std::atomic<bool> stop_{false}; // set by RequestStop
    uint64_t emptyWaits_ = 0;       // waits that brought nothing, over the agent's life
    uint64_t tracedFull_ = 0;       // queue drops already traced
    uint64_t tracedStale_ = 0;
};
