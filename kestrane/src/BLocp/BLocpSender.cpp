/*
 * Sends queued buffers from a short-lived thread. Enqueue stores a buffer and starts a thread
 * unless a recent one is still running; the thread takes the whole queue, connects, writes, closes
 * and ends, so buffers arriving meanwhile wait for a later Enqueue or for Shutdown. Each outcome
 * updates a failure count and the link observer. enqueueMutex_ covers starting and joining the
 * thread, queueMutex_ the queue, and doneMutex_ with done_ the announcement that the thread has
 * ended.
 */
#include "kestrane/src/BLocp/BLocpSender.h"

#include "common/TextCodec.h"
#include "kestrane/src/BLocp/BLocpConnection.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/LocpLinkObserver.h"
#include "kestrane/src/BLocp/LocpLog.h"
#include "kestrane/src/BLocp/LocpSocket.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "platform/sync/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

// How often a wait for the transmit thread looks at the link's clock, and how often a reset is
// repeated for a thread that has not ended.
constexpr int kWaitSliceMs = 20;
constexpr uint64_t kResetRepeatMs = 500;

} // namespace

BLocpSender::BLocpSender(BLocpConnection& connection, LocpLinkEnvironment& environment)
    : connection_(connection), env_(environment)
{
}

BLocpSender::~BLocpSender()
{
    if (!shuttingDown_)
        Shutdown();
    std::lock_guard<std::mutex> lock(enqueueMutex_);
    // The thread has to be joined before thread_ is destroyed, since destroying a joinable
    // std::thread terminates the process.
    WaitForTransmitThread(0);
}

std::size_t BLocpSender::QueueSize() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return queue_.size();
}

int BLocpSender::Enqueue(std::shared_ptr<BLocpMessageBufOutbound> buffer)
{
    // Held from the shutdown test until the thread is started, so Shutdown, which takes the same
    // lock, either finds this buffer in the queue or has it refused.
    std::lock_guard<std::mutex> lock(enqueueMutex_);
    if (shuttingDown_)
        return kQueuedOnly;
    AddToQueue(std::move(buffer), false);
    return StartTransmitThread();
}

// A full queue treats the two sides differently. A new buffer pushes out the oldest and goes to
// the back; one returned by the transmit thread is dropped, so a retry does not displace newer
// buffers. With room, the retry goes to the front.
void BLocpSender::AddToQueue(std::shared_ptr<BLocpMessageBufOutbound> buffer, bool fromTransmitThread)
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!fromTransmitThread) {
        if (queue_.size() >= kQueueCapacity) {
            queue_.pop_front();
            LOCP_LOG(&env_.trace, "Transmit Queue size is greater than the Capacity - dropping old message");
        }
        queue_.push_back(std::move(buffer));
        return;
    }
    if (queue_.size() >= kQueueCapacity) {
        LOCP_LOG(&env_.trace, "Trasmit Queue size has reached capacity - dropping message from transmit thread");
        return;
    }
    queue_.push_front(std::move(buffer));
}

BLocpSender::Batch BLocpSender::TakeQueue()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    Batch batch(queue_.begin(), queue_.end());
    queue_.clear();
    return batch;
}

// The caller must hold enqueueMutex_, because thread_ is tested, joined and replaced here. A
// kQueuedOnly result leaves the buffers in the queue.
int BLocpSender::StartTransmitThread()
{
    if (thread_.joinable()) {
        if (threadRunning_) {
            const uint64_t elapsed = (env_.clock.SteadyMs() - threadStart_) / 1000;
            if (elapsed < static_cast<uint64_t>(kBusySeconds)) {
                LOCP_LOG(&env_.trace, "Transmit thread is busy");
                return kQueuedOnly;
            }
            if (!WaitForTransmitThread(5000)) {
                LOCP_LOG(&env_.trace, "Failed to shutdown the Transmit Thread - Transmit thread is busy ");
                return kQueuedOnly;
            }
        } else {
            // A thread that has ended still needs its join; assigning to a joinable std::thread
            // terminates the process.
            thread_.join();
        }
    }
    // Both are set before the thread exists: it reads threadStart_ at once, and a very short run
    // could otherwise clear threadRunning_ before it was set, leaving it true.
    threadStart_ = env_.clock.SteadyMs();
    threadRunning_ = true;
    try {
        thread_ = std::thread(&BLocpSender::TransmitThread, this);
    } catch (const std::system_error&) {
        threadRunning_ = false;
        LOCP_LOG(&env_.trace, "Failed to Create Thread");
        return kQueuedOnly;
    }
    return kStarted;
}

bool BLocpSender::WaitForThreadEnd(uint64_t deadline)
{
    std::unique_lock<std::mutex> lock(doneMutex_);
    for (;;) {
        // Tested before the deadline, so a thread that has ended counts as ended even when time is
        // up.
        if (!threadRunning_)
            return true;
        if (env_.clock.SteadyMs() >= deadline)
            return false;
        done_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs));
    }
}

// Returns only after the join. The argument sets how long the thread is left undisturbed, with
// negative values taken as 0; after that the connection is reset every kResetRepeatMs until the
// thread ends.
bool BLocpSender::WaitForTransmitThread(int milliseconds)
{
    if (!thread_.joinable())
        return true;
    if (!WaitForThreadEnd(env_.clock.SteadyMs() + static_cast<uint64_t>(std::max(milliseconds, 0)))) {
        // Whatever it waits in fails once its connection is reset; every wait of the link is
        // bounded, so this ends.
        while (!WaitForThreadEnd(env_.clock.SteadyMs() + kResetRepeatMs))
            connection_.ResetClient();
    }
    thread_.join();
    return true;
}

void BLocpSender::TransmitThread()
{
    const uint64_t start = threadStart_;
    platform::setCurrentThreadName("LocpTx");
    locp::BlockSigpipe();

    const int port = env_.settings.GetServerPort();
    if (port <= 0) {
        LOCP_LOG(&env_.trace, "Invalid Server PORT (from LocalSettings.xml) " + std::to_string(port));
        // The queue is not taken, so its buffers stay for a later thread, and the failure count
        // does not move.
        status_ = kInvalidPort;
    } else {
        const Batch batch = TakeQueue();
        if (batch.size() == 1) {
            TransmitBatch(common::TextCodec::toUtf8(batch[0]->destination), port, batch);
            CompleteTransmission(start);
        } else if (batch.size() >= 2) {
            if (batch[0]->destination == batch[1]->destination) {
                TransmitBatch(common::TextCodec::toUtf8(batch[0]->destination), port, batch);
            } else {
                TransmitBatch(common::TextCodec::toUtf8(batch[0]->destination), port, {batch[0]});
                // Settles the first result before the next transmission overwrites status_.
                CompleteTransmission(start);
                TransmitBatch(common::TextCodec::toUtf8(batch[1]->destination), port, {batch[1]});
            }
            CompleteTransmission(start);
        }
    }
    // Changing the flag under the lock keeps a waiter from missing the notification between its
    // test and its wait.
    std::lock_guard<std::mutex> lock(doneMutex_);
    threadRunning_ = false;
    done_.notify_all();
}

void BLocpSender::TransmitBatch(const std::string& host, int port, const Batch& buffers)
{
    const bool renew = renewContext_.exchange(false);
    if (!connection_.Connect(host, port, renew)) {
        status_ = kNoConnection;
        connection_.Close();
        return;
    }
    if (!connection_.IsConnected()) {
        status_ = kNoConnection;
        connection_.Close();
        return;
    }
    status_ = kSent;
    for (const auto& buffer : buffers) {
        // A message cut short is as lost as one never written.
        if (connection_.Write(buffer) < buffer->bytes.Size()) {
            status_ = kWriteFailed;
            break;
        }
    }
    if (status_ == kWriteFailed) {
        LOCP_LOG(&env_.trace, "[TrasmitThread] Failed to Trasmit Data - Throwing all but the latest Message");
        LOCP_LOG(&env_.trace, "[TrasmitThread] Sending Message to Tranmit Queue");
        // Only the last buffer of the batch returns to the queue, whichever write failed. A failed
        // connection has returned earlier and requeues nothing.
        AddToQueue(buffers.back(), true);
    }
    connection_.Close();
}

// With a limit of 3, the first two failures in a row only count, while the third and later ones
// mark the server down. One success marks the link up and resets the count.
void BLocpSender::CompleteTransmission(uint64_t threadStart)
{
    if (status_ != kSent) {
        const int count = ++failureCount_;
        LOCP_LOG(&env_.trace, "Retry Transmit Count is " + std::to_string(count));
        if (count >= env_.settings.GetDownFailCount()) {
            LOCP_LOG(&env_.trace, "Sending KPZ Down Message");
            if (env_.observer)
                env_.observer->MarkServerDown();
        }
        return;
    }
    if (env_.observer)
        env_.observer->MarkLinkUp();
    failureCount_ = 0;
    LOCP_LOG(&env_.trace, "Sent Async Message in " + std::to_string(env_.clock.SteadyMs() - threadStart) + " ms");
}

void BLocpSender::Shutdown()
{
    std::lock_guard<std::mutex> lock(enqueueMutex_);
    LOCP_LOG(&env_.trace, "Shutdown of Sender Requested");
    shuttingDown_ = true;
    // A running transmission may finish within half the budget (and its own 30 s); what is still
    // queued then gets the rest. Both waits end with a reset, so the whole stays bounded.
    const int budget = std::max(env_.limits.shutdownBudgetMs, 0);
    const uint64_t start = env_.clock.SteadyMs();
    if (threadRunning_) {
        const int64_t elapsed = static_cast<int64_t>((start - threadStart_) / 1000);
        // If kBusySeconds is 30, a thread 28 s into its run is allowed 2000 ms more; a budget of
        // 10000 would permit up to 5000, so 2000 applies.
        const int64_t allowed = std::max<int64_t>(0, kBusySeconds - elapsed) * 1000;
        WaitForTransmitThread(static_cast<int>(std::min<int64_t>(allowed, budget / 2)));
    }
    if (QueueSize() > 0) {
        const int64_t spent = static_cast<int64_t>(env_.clock.SteadyMs() - start);
        // The queue gets at least half the budget: with 10000 in all and 7000 spent, it gets 5000
        // rather than 3000.
        const int64_t left = std::max<int64_t>(budget - spent, budget / 2);
        if (StartTransmitThread() == kStarted)
            WaitForTransmitThread(static_cast<int>(std::min<int64_t>(left, kBusySeconds * 1000)));
    }
}
