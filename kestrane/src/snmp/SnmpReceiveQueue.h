#pragma once

#include "kestrane/src/snmp/SnmpDatagram.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// Datagrams in arrival order between a session's receive thread and its reader. What it holds is
// bounded in bytes, so a peer that sends large datagrams faster than the reader takes them cannot
// grow it: the oldest are dropped to make room. The reader may also have datagrams older than an
// age dropped unread. Both kinds of drop are counted.
class SnmpReceiveQueue {
public:
    static constexpr std::size_t kMaxBytes = 1 << 20;
    // Counted for every datagram on top of its bytes, so many small ones are bounded too.
    static constexpr std::size_t kOverheadBytes = sizeof(SnmpDatagram) + 32;

    explicit SnmpReceiveQueue(std::size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

    // Stamps the arrival time unless the datagram has one and queues it, dropping the oldest
    // until it fits. False when it alone passes the bound and was dropped.
    bool Push(SnmpDatagram datagram);
    // The oldest datagram, waiting at most the timeout for one; none on time-out. With maxAge
    // above zero, datagrams that arrived longer ago than that are dropped on the way.
    std::optional<SnmpDatagram> Pop(std::chrono::milliseconds timeout,
                                    std::chrono::milliseconds maxAge = std::chrono::milliseconds(0));
    void Clear();
    std::size_t Size() const;
    std::size_t Bytes() const;
    std::size_t PeakBytes() const;
    uint64_t Dropped() const;      // dropped for want of room
    uint64_t DroppedStale() const; // dropped for their age

private:
    static std::size_t Cost(const SnmpDatagram& datagram) { return datagram.bytes.size() + kOverheadBytes; }

    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<SnmpDatagram> datagrams_;
    std::size_t bytes_ = 0;
    std::size_t peakBytes_ = 0;
    uint64_t dropped_ = 0;
    uint64_t droppedStale_ = 0;
};
