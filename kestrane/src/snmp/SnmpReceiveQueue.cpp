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
        // The sender holding the most makes room, the pushing one included: a flood drops its own
        // requests, and a manager's request that comes during or after it is neither lost nor kept
        // waiting behind it.
        while (bytes_ + cost > maxBytes_) {
            TakeOldest(senders_.find(std::get<2>(*ranks_.rbegin())));
            ++dropped_;
        }
        const SenderKey key = KeyOf(datagram);
        auto [at, added] = senders_.try_emplace(key);
        Sender& sender = at->second;
        if (added)
            sender.turn = turns_.insert(turns_.end(), key);
        else
            ranks_.erase(RankOf(key, sender));
        sender.datagrams.push_back({arrivals_++, std::move(datagram)});
        sender.bytes += cost;
        ranks_.insert(RankOf(key, sender));
        ++size_;
        bytes_ += cost;
        peakBytes_ = std::max(peakBytes_, bytes_);
    }
    arrived_.notify_one();
    return true;
}

SnmpReceiveQueue::Queued SnmpReceiveQueue::TakeOldest(std::map<SenderKey, Sender>::iterator at)
{
    Sender& sender = at->second;
    ranks_.erase(RankOf(at->first, sender));
    Queued oldest = std::move(sender.datagrams.front());
    sender.datagrams.pop_front();
    const std::size_t cost = Cost(oldest.datagram);
    sender.bytes -= cost;
    bytes_ -= cost;
    --size_;
    if (sender.datagrams.empty()) {
        turns_.erase(sender.turn);
        senders_.erase(at);
    } else {
        ranks_.insert(RankOf(at->first, sender));
    }
    return oldest;
}

std::optional<SnmpDatagram> SnmpReceiveQueue::Pop(std::chrono::milliseconds timeout, std::chrono::milliseconds maxAge)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!arrived_.wait_until(lock, deadline, [this] { return !turns_.empty(); }))
            return std::nullopt;
        // The sender whose turn it is goes to the back of the line if it has more waiting.
        const auto at = senders_.find(turns_.front());
        turns_.splice(turns_.end(), turns_, turns_.begin());
        Queued front = TakeOldest(at);
        // A manager has given up on (or already repeated) a request this old.
        if (maxAge.count() > 0 && std::chrono::steady_clock::now() - front.datagram.arrived > maxAge) {
            ++droppedStale_;
            continue;
        }
        return std::move(front.datagram);
    }
}

void SnmpReceiveQueue::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    senders_.clear();
    turns_.clear();
    ranks_.clear();
    size_ = 0;
    bytes_ = 0;
}

std::size_t SnmpReceiveQueue::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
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
