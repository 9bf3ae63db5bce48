#pragma once

#include "serverLib/Orvex/libsrc/InterfererBuffer.h"

#include <memory>
#include <mutex>

class InterfererRequestImpl;
class NotificationCallback;
class OpenBuffers;

// The console's interferer buffer: one callback registered on the request while attached. The
// request is held weakly and only for the length of a call, so it may end at any time.
class InterfererBufferImpl : public InterfererBuffer {
public:
    // Registers the callback on the request. owner: where close destroys the buffer.
    InterfererBufferImpl(OpenBuffers& owner, std::weak_ptr<InterfererRequestImpl> request,
                         std::shared_ptr<NotificationCallback> callback);
    InterfererBufferImpl(const InterfererBufferImpl&) = delete;
    InterfererBufferImpl& operator=(const InterfererBufferImpl&) = delete;
    // Deregisters the callback: nothing calls a buffer that is gone.
    ~InterfererBufferImpl() override;

    int copyActive(Interferer* out, int max) override;
    int getActiveCount() override;
    int copyAll(NetworkDevice* out, int max) override;
    int getTotalCount() override;

    void close() override;
    int getStatus() override;
    int getCount() override { return 0; }
    void detach() override;

private:
    std::shared_ptr<InterfererRequestImpl> request() const;

    OpenBuffers& owner_;                               // destroys the buffer on close
    mutable std::mutex mutex_;                         // guards request_
    std::weak_ptr<InterfererRequestImpl> request_;     // empty once detached
    std::shared_ptr<NotificationCallback> callback_;   // the console's callback
};
