#include "kestrane/src/snmp/SnmpReceiveQueue.h"

bool SnmpReceiveQueue::Push(SnmpDatagram datagram)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (datagrams_.size() >= kMaxDepth) {
            ++dropped_;
            return false;
        }
        datagrams_.push_back(std::move(datagram));
    }
    arrived_.notify_one();
    return true;
}

std::optional<SnmpDatagram> SnmpReceiveQueue::Pop(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !datagrams_.empty(); }))
        return std::nullopt;
    SnmpDatagram front = std::move(datagrams_.front());
    datagrams_.pop_front();
    return front;
}

void SnmpReceiveQueue::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
}

std::size_t SnmpReceiveQueue::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_.size();
}

uint64_t SnmpReceiveQueue::Dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}
