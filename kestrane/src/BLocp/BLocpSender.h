#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BLocpConnection;
class BLocpMessageBufOutbound;
class LocpLinkEnvironment;

// Delivers the console's notifications to the management server. Keeps at most the two newest
// queued messages and hands them to a short-lived transmit thread "LocpTx", which opens one TLS
// connection per destination, writes them and closes it. Counts consecutive failed transmissions
// and declares the server down at the configured limit; one success declares it up again.
class BLocpSender {
public:
    static constexpr std::size_t kQueueCapacity = 2;
    static constexpr int kBusySeconds = 30; // a transmit thread older than this is ended

    // Transmission results.
    enum Status { kSent = 0, kNoConnection = 1, kWriteFailed = 2, kInvalidPort = 4 };
    // Enqueue results.
    enum EnqueueResult { kStarted = 0, kQueuedOnly = 3 };

    BLocpSender(BLocpConnection& connection, LocpLinkEnvironment& environment);
    virtual ~BLocpSender();
    BLocpSender(const BLocpSender&) = delete;
    BLocpSender& operator=(const BLocpSender&) = delete;

    // kStarted when a transmit thread was started for it; kQueuedOnly when it waits (a thread is
    // busy or could not be made), or when the sender is shutting down (then it is dropped).
    int Enqueue(std::shared_ptr<BLocpMessageBufOutbound> buffer);
    // Flushes what is queued within bounded time and ends the sender.
    void Shutdown();
    // The next transmission builds a new client TLS context.
    void SetRenewContext(bool renew) { renewContext_ = renew; }

    int GetStatus() const { return status_; }
    int GetFailureCount() const { return failureCount_; }
    std::size_t QueueSize() const;
    bool IsTransmitThreadRunning() const { return threadRunning_; }
    // Waits for the transmit thread up to milliseconds of the link's clock; one that has not ended
    // by then has its connection reset and is waited for until it ends. False when none ended.
    bool WaitForTransmitThread(int milliseconds);

private:
    using Batch = std::vector<std::shared_ptr<BLocpMessageBufOutbound>>;

    void AddToQueue(std::shared_ptr<BLocpMessageBufOutbound> buffer, bool fromTransmitThread);
    Batch TakeQueue();
    int StartTransmitThread();
    void TransmitThread();
    void TransmitBatch(const std::string& host, int port, const Batch& buffers);
    void CompleteTransmission(uint64_t threadStart);
    bool WaitForThreadEnd(uint64_t deadline);

    BLocpConnection& connection_;
    LocpLinkEnvironment& env_;

    std::mutex enqueueMutex_;            // held while a buffer is queued and a thread started
    std::atomic<bool> shuttingDown_{false};
    mutable std::mutex queueMutex_;
    std::deque<std::shared_ptr<BLocpMessageBufOutbound>> queue_; // oldest first, at most 2
    std::atomic<int> status_{kSent};     // result of the last transmission
    std::atomic<int> failureCount_{0};   // consecutive transmissions that failed
    std::atomic<uint64_t> threadStart_{0}; // steady ms at which the current thread started
    std::atomic<bool> renewContext_{true};

    std::thread thread_;
    std::atomic<bool> threadRunning_{false};
    std::mutex doneMutex_;
    std::condition_variable done_;
};
