/*
 * Ties the connection's listener thread to request handling. Start hands this object to the
 * connection, and HandleRequest parses a buffer, lets the request build its response and
 * serialises that into a new buffer.
 */
#include "kestrane/src/BLocp/BLocpListener.h"

#include "kestrane/src/BLocp/BLocpConnection.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpRequest.h"
#include "kestrane/src/BLocp/CreateInboundLocpMsg.h"

BLocpListener::BLocpListener(BLocpConnection& connection, LocpServices* services, LocpTrace* trace)
    : connection_(connection), services_(services), trace_(trace)
{
}

bool BLocpListener::Start(int port)
{
    // shared_from_this needs the listener to be owned by a shared_ptr already.
    return connection_.StartListener(port, shared_from_this());
}

void BLocpListener::Stop()
{
    connection_.StopListener();
}

bool BLocpListener::IsRunning()
{
    if (connection_.IsListenerRunning())
        return true;
    // The thread has ended by itself, so its remains are released before reporting false.
    connection_.StopListener();
    return false;
}

std::shared_ptr<BLocpMessageBufOutbound>
BLocpListener::HandleRequest(const std::shared_ptr<BLocpMessageBufInbound>& request)
{
    const auto message = CreateInboundLocpMsg(request, trace_);
    const auto asRequest = std::dynamic_pointer_cast<BLocpRequest>(message);
    // A null message fails the cast too, so unparsed input and non-requests both end here.
    if (!asRequest)
        return nullptr;
    const auto response = asRequest->BuildResponse(services_);
    if (!response || response->GetTotalSize() == 0)
        return nullptr;
    auto out = std::make_shared<BLocpMessageBufOutbound>();
    if (!response->WriteTo(out))
        return nullptr;
    return out;
}
