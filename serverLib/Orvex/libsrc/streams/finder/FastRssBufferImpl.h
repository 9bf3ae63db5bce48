#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

#include <memory>
#include <mutex>

class FastRssRequestImpl;
class NotificationCallback;
class NotificationRelay;
class OpenBuffers;
class Qeb;

// The instance's fast signal-level stream while location readings are wanted: holds the
// request; a request it lets go of while its stream was open is parked until the stream ends.
class FastRssBufferImpl : public virtual OrvexStream {
public:
    // Opens the request; the callback is told "Message available" (status 3) with each sample.
    FastRssBufferImpl(OpenBuffers& owner, Qeb* qeb, NotificationRelay* relay,
                      std::shared_ptr<NotificationCallback> callback);
    FastRssBufferImpl(const FastRssBufferImpl&) = delete;
    FastRssBufferImpl& operator=(const FastRssBufferImpl&) = delete;
    ~FastRssBufferImpl() override;

    // OrvexStream
    void close() override;
    // The request's closed flag (1 without a request).
    int getStatus() override;
    int getCount() override { return 0; }
    void detach() override;

private:
    OpenBuffers& owner_;                          // destroys the buffer on close
    std::mutex mutex_;                            // guards request_
    std::unique_ptr<FastRssRequestImpl> request_; // null after detach
};
