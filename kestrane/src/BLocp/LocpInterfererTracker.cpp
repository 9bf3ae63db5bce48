/*
 * Remembers which interferers wait to be reported and which have been reported, both keyed by
 * unique id. Pending records are collected and taken as a batch; tracked ids are kept with their
 * latest record until removed. One mutex covers all of it.
 */
#include "kestrane/src/BLocp/LocpInterfererTracker.h"

void LocpInterfererTracker::AddPending(const SnmpInterferer* interferer)
{
    if (!interferer)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A later record with the same id replaces the waiting one, so a batch holds each interferer
    // once.
    pending_[interferer->uniqueId] = *interferer;
}

void LocpInterfererTracker::TakePending(std::vector<SnmpInterferer>& list)
{
    list.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, record] : pending_)
        list.push_back(std::move(record));
    // Emptied under the same lock as the reading, so a record added meanwhile lands in the next
    // batch instead of being lost.
    pending_.clear();
}

bool LocpInterfererTracker::CheckAndTouch(const SnmpInterferer* interferer)
{
    if (!interferer)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and insertion share one lock, so of two threads bringing a new id only one gets false.
    // A first call for id 7 returns false, the next one true.
    const bool known = tracked_.count(interferer->uniqueId) != 0;
    tracked_.insert(interferer->uniqueId);
    lastSent_[interferer->uniqueId] = *interferer;
    return known;
}

bool LocpInterfererTracker::IsTracked(const SnmpInterferer* interferer) const
{
    if (!interferer)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return tracked_.count(interferer->uniqueId) != 0;
}

void LocpInterfererTracker::MarkUpdated(const SnmpInterferer* interferer)
{
    if (!interferer)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    tracked_.insert(interferer->uniqueId);
    lastSent_[interferer->uniqueId] = *interferer;
}

void LocpInterfererTracker::Remove(const SnmpInterferer* interferer)
{
    if (!interferer)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A pending record with this id stays and is still handed out by TakePending.
    tracked_.erase(interferer->uniqueId);
    lastSent_.erase(interferer->uniqueId);
}

void LocpInterfererTracker::TakeTracked(std::vector<SnmpInterferer>& list) const
{
    list.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint64_t id : tracked_) {
        // Copies the records and leaves the tracking as it is, unlike TakePending; an id without a
        // record is skipped.
        const auto found = lastSent_.find(id);
        if (found != lastSent_.end())
            list.push_back(found->second);
    }
}

void LocpInterfererTracker::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    tracked_.clear();
    lastSent_.clear();
}

std::size_t LocpInterfererTracker::PendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

std::size_t LocpInterfererTracker::TrackedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tracked_.size();
}
