#pragma once

#include <memory>

class BLocpConnection;
class BLocpMessageBufInbound;
class BLocpMessageBufOutbound;
class LocpServices;
class LocpTrace;

// Answers the management server's requests: turns a received message into its response bytes.
class BLocpListener : public std::enable_shared_from_this<BLocpListener> {
public:
    // services: what responses are built from (may be null: requests needing it get no answer).
    BLocpListener(BLocpConnection& connection, LocpServices* services, LocpTrace* trace);
    virtual ~BLocpListener() = default;

    bool Start(int port);
    void Stop();
    // True while the listener thread runs; an ended thread is released.
    bool IsRunning();

    // The response to the request in the buffer, or empty when there is none.
    std::shared_ptr<BLocpMessageBufOutbound> HandleRequest(const std::shared_ptr<BLocpMessageBufInbound>& request);

private:
    BLocpConnection& connection_;
    LocpServices* services_;
    LocpTrace* trace_;
};
