#pragma once

#include "serverLib/Orvex/libsrc/BssBuffer.h"

#include <memory>
#include <mutex>

class NotificationCallback;
class OpenBuffers;
class Wifi802RequestImpl;

// The console's network buffer: one callback registered on the request while attached; the
// request is held weakly and only for the length of a call.
class BssBufferImpl : public BssBuffer {
public:
    BssBufferImpl(OpenBuffers& owner, std::weak_ptr<Wifi802RequestImpl> request,
                  std::shared_ptr<NotificationCallback> callback);
    BssBufferImpl(const BssBufferImpl&) = delete;
    BssBufferImpl& operator=(const BssBufferImpl&) = delete;
    // Deregisters the callback.
    ~BssBufferImpl() override;

    int copyNetworks(Bss* out, int max) override;
    int getNetworkCount() override;

    void close() override;
    int getStatus() override;
    int getCount() override { return getNetworkCount(); }
    void detach() override;

private:
    std::shared_ptr<Wifi802RequestImpl> request() const;

    OpenBuffers& owner_;                             // destroys the buffer on close
    mutable std::mutex mutex_;                       // guards request_
    std::weak_ptr<Wifi802RequestImpl> request_;      // empty once detached
    std::shared_ptr<NotificationCallback> callback_; // the console's callback
};
