#include "kestrane/src/snmp/SnmpReceiveQueue.h"

#include <algorithm>

bool SnmpReceiveQueue::Push(SnmpDatagram datagram)
{
    if (datagram.arrived == std::chrono::steady_clock::time_point{})
        datagram.arrived = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t cost = Cost(datagram);
        if (cost > maxBytes_) {
            ++dropped_;
            return false;
        }
        // The oldest make room: they are the likeliest to have been given up on, and a manager's
        // request that comes after a flood must not find the queue shut.
        while (bytes_ + cost > maxBytes_) {
            bytes_ -= Cost(datagrams_.front());
            datagrams_.pop_front();
            ++dropped_;
        }
        bytes_ += cost;
        peakBytes_ = std::max(peakBytes_, bytes_);
        datagrams_.push_back(std::move(datagram));
    }
    arrived_.notify_one();
    return true;
}

std::optional<SnmpDatagram> SnmpReceiveQueue::Pop(std::chrono::milliseconds timeout, std::chrono::milliseconds maxAge)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!arrived_.wait_until(lock, deadline, [this] { return !datagrams_.empty(); }))
            return std::nullopt;
        SnmpDatagram front = std::move(datagrams_.front());
        datagrams_.pop_front();
        bytes_ -= Cost(front);
        // A manager has given up on (or already repeated) a request this old.
        if (maxAge.count() > 0 && std::chrono::steady_clock::now() - front.arrived > maxAge) {
            ++droppedStale_;
            continue;
        }
        return front;
    }
}

void SnmpReceiveQueue::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
    bytes_ = 0;
}

std::size_t SnmpReceiveQueue::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_.size();
}

std::size_t SnmpReceiveQueue::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::size_t SnmpReceiveQueue::PeakBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peakBytes_;
}

uint64_t SnmpReceiveQueue::Dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

uint64_t SnmpReceiveQueue::DroppedStale() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return droppedStale_;
}
