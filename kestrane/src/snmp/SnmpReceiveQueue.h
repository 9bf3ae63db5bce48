#pragma once

#include "kestrane/src/snmp/SnmpDatagram.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// Datagrams in arrival order between a session's receive thread and its reader. A peer that
// sends faster than the reader takes is cut off at a fixed depth; what is dropped is counted.
class SnmpReceiveQueue {
public:
    static constexpr std::size_t kMaxDepth = 4096;

    // False when the queue was full and the datagram dropped.
    bool Push(SnmpDatagram datagram);
    // The oldest datagram, waiting at most the timeout for one; none on time-out.
    std::optional<SnmpDatagram> Pop(std::chrono::milliseconds timeout);
    void Clear();
    std::size_t Size() const;
    uint64_t Dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<SnmpDatagram> datagrams_;
    uint64_t dropped_ = 0;
};
