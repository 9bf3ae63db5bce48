#pragma once

#include "kestrane/src/snmp/SnmpDatagram.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

// Datagrams between a session's receive thread and its reader, handed out one sender at a time:
// each sender (address and port) with datagrams waiting has its turn, oldest datagram first, so
// a request waits for at most one datagram of each other sender, however many one of them sent.
// What it holds is bounded in bytes; room is made by dropping the oldest datagram of the sender
// that holds the most, so a flooding peer loses its own requests, not another manager's. The
// reader may also have datagrams older than an age dropped unread. Both kinds of drop are counted.
class SnmpReceiveQueue {
public:
    static constexpr std::size_t kMaxBytes = 1 << 20;
    // Counted for every datagram on top of its bytes, so many small ones are bounded too.
    static constexpr std::size_t kOverheadBytes = sizeof(SnmpDatagram) + 32;

    explicit SnmpReceiveQueue(std::size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

    // Stamps the arrival time unless the datagram has one and queues it, dropping to make room
    // until it fits. False when it alone passes the bound and was dropped.
    bool Push(SnmpDatagram datagram);
    // The oldest datagram of the sender whose turn it is, waiting at most the timeout for one;
    // none on time-out. With maxAge above zero, datagrams that arrived longer ago than that are
    // dropped on the way.
    std::optional<SnmpDatagram> Pop(std::chrono::milliseconds timeout,
                                    std::chrono::milliseconds maxAge = std::chrono::milliseconds(0));
    void Clear();
    std::size_t Size() const;
    std::size_t Bytes() const;
    std::size_t PeakBytes() const;
    uint64_t Dropped() const;      // dropped for want of room
    uint64_t DroppedStale() const; // dropped for their age

private:
    using SenderKey = uint64_t; // address in the high bits, port in the low 16
    struct Queued {
        uint64_t order = 0;     // arrival number, for the oldest among equals
        SnmpDatagram datagram;  // as received
    };
    struct Sender {
        std::deque<Queued> datagrams;          // oldest first
        std::size_t bytes = 0;                 // cost of what it holds
        std::list<SenderKey>::iterator turn;   // its place in turns_
    };
    // Senders by what they hold: most bytes first, then the oldest datagram first.
    using Rank = std::tuple<std::size_t, uint64_t, SenderKey>;

    static std::size_t Cost(const SnmpDatagram& datagram) { return datagram.bytes.size() + kOverheadBytes; }
    static SenderKey KeyOf(const SnmpDatagram& datagram)
    {
        return (uint64_t(datagram.sourceAddress) << 16) | datagram.sourcePort;
    }
    static Rank RankOf(SenderKey key, const Sender& sender)
    {
        return {sender.bytes, ~sender.datagrams.front().order, key};
    }
    // Takes the sender's oldest datagram out; forgets the sender once it holds none.
    Queued TakeOldest(std::map<SenderKey, Sender>::iterator sender);

    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<SenderKey, Sender> senders_;  // every sender with datagrams waiting
    std::list<SenderKey> turns_;           // those senders in the order they are served
    std::set<Rank> ranks_;                 // those senders, the one to drop from last
    uint64_t arrivals_ = 0;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;
    std::size_t peakBytes_ = 0;
    uint64_t dropped_ = 0;
    uint64_t droppedStale_ = 0;
};
