#include "kestrane/src/BLocp/BLocpNotification.h"

#include <atomic>

namespace {

// Notifications are built on more than one thread (timer, shut-down, benchmarks).
std::atomic<uint8_t> notificationCounter{0};

} // namespace

BLocpNotification::BLocpNotification()
{
    SetSequence(TakeSequence());
}

uint8_t BLocpNotification::TakeSequence()
{
    return notificationCounter.fetch_add(1, std::memory_order_relaxed);
}
