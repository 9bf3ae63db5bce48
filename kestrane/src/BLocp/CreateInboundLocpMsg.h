#pragma once

#include <memory>

class BLocpMessage;
class BLocpMessageBufInbound;
class LocpTrace;

// The request held by a received buffer, or empty when the bytes are no request the console
// knows (wrong header, length mismatch, unknown type, failed parse). trace may be null.
std::shared_ptr<BLocpMessage> CreateInboundLocpMsg(const std::shared_ptr<BLocpMessageBufInbound>& buffer,
                                                   LocpTrace* trace = nullptr);
