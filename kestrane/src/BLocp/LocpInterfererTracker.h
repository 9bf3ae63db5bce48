#pragma once

#include "kestrane/src/snmp/SnmpInterferer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Which interferers the management server has been told are present, and the latest reports
// since the last notification. Every operation is atomic; a null interferer does nothing.
class LocpInterfererTracker {
public:
    // pending[id] = a copy (the later report of an identity replaces the earlier).
    void AddPending(const SnmpInterferer* interferer);
    // Moves every pending report into the list (which is emptied first).
    void TakePending(std::vector<SnmpInterferer>& list);
    // Whether it was tracked; it is tracked and recorded as last sent afterwards.
    bool CheckAndTouch(const SnmpInterferer* interferer);
    bool IsTracked(const SnmpInterferer* interferer) const;
    // Tracked, recorded as last sent.
    void MarkUpdated(const SnmpInterferer* interferer);
    void Remove(const SnmpInterferer* interferer);
    // The last-sent copy of every tracked identity that has one (the list is emptied first).
    void TakeTracked(std::vector<SnmpInterferer>& list) const;
    void Clear();

    std::size_t PendingCount() const;
    std::size_t TrackedCount() const;

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, SnmpInterferer> pending_;  // latest report per identity
    std::set<uint64_t> tracked_;                  // identities the server knows as present
    std::map<uint64_t, SnmpInterferer> lastSent_; // record as last sent, per tracked identity
};
