#include "kestrane/src/BLocp/BLocpMsgReqSpecMsmt.h"

#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"
#include "kestrane/src/BLocp/BLocpMsgRespSpecMsmt.h"

bool BLocpMsgReqSpecMsmt::Parse(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || PeekElementType(bytes, length) != BLocpMessageElement::kSpecMsmtOpts)
        return false;
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>(trace_);
    // A short or empty options element leaves kind 0.
    options->Parse(bytes, length);
    options_ = options;
    AddElement(options);
    return true;
}

std::shared_ptr<BLocpMessage> BLocpMsgReqSpecMsmt::BuildResponse(LocpServices* services)
{
    if (!options_ || !services)
        return nullptr;
    auto response = std::make_shared<BLocpMsgRespSpecMsmt>(GetSequence());
    response->AddOptionsElement(options_);
    return response;
}
