// libFuzzer target: LOCP messages as the listener receives them from the server. The input is a
// stream of messages, each a 9-byte transport header and the payload length it gives; every
// request that parses is answered and the answer written out, as the listener would.
#include "kestrane/src/BLocp/BLocpMessage.h"
#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpRequest.h"
#include "kestrane/src/BLocp/CreateInboundLocpMsg.h"
#include "kestrane/src/BLocp/LocpTrace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Formats every line as the console's trace would, and keeps none.
class DiscardingTrace : public LocpTrace {
public:
    void Write(const std::string& line) override { length += line.size(); }
    void HexDump(const std::string& title, const uint8_t*, std::size_t n) override { length += title.size() + n; }
    std::size_t length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DiscardingTrace trace;
    size_t at = 0;
    while (size - at >= 9) {
        auto buffer = std::make_shared<BLocpMessageBufInbound>();
        std::copy(data + at, data + at + 9, buffer->header.Reserve(9));
        buffer->header.Commit(9);
        at += 9;
        const size_t length = std::min<size_t>(PeekLocpPayloadLength(buffer), size - at);
        std::copy(data + at, data + at + length, buffer->payload.Reserve(length));
        buffer->payload.Commit(length);
        at += length;
        const std::shared_ptr<BLocpMessage> message = CreateInboundLocpMsg(buffer, &trace);
        auto* request = dynamic_cast<BLocpRequest*>(message.get());
        if (!request)
            continue;
        if (const std::shared_ptr<BLocpMessage> response = request->BuildResponse(nullptr))
            response->WriteTo(std::make_shared<BLocpMessageBufOutbound>());
    }
    return 0;
}
