/*
 * Turns a received buffer into a parsed request in stages: transport header, payload length,
 * message type, then the message's own parsing. The first stage that fails ends the work with a
 * null result, so a caller gets either a completely parsed message or nothing.
 */
#include "kestrane/src/BLocp/CreateInboundLocpMsg.h"

#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"
#include "kestrane/src/BLocp/BLocpMessageHeader.h"
#include "kestrane/src/BLocp/BLocpMsgReqEcho.h"
#include "kestrane/src/BLocp/BLocpMsgReqSpecMsmt.h"
#include "kestrane/src/BLocp/LocpWire.h"

std::shared_ptr<BLocpMessage> CreateInboundLocpMsg(const std::shared_ptr<BLocpMessageBufInbound>& buffer,
                                                   LocpTrace* trace)
{
    if (!buffer || buffer->header.Size() != BLocpMessageHeader::kSize)
        return nullptr;
    auto header = std::make_shared<BLocpMessageHeader>();
    if (!header->Parse(buffer->header.Data(), buffer->header.Size()))
        return nullptr;
    const std::size_t held = buffer->payload.Size();
    // A declared length of 0 is not compared; the number of bytes held is used from here on.
    if (header->GetPayloadLength() > 0 && header->GetPayloadLength() != held)
        return nullptr;

    const uint8_t* payload = buffer->payload.Data();
    // A payload too short for the message header is not read here and counts as type 0.
    const uint16_t type = held >= BLocpMessage::kMessageHeaderSize ? locp::GetU16(payload) : 0;
    std::shared_ptr<BLocpMessage> message;
    if (type == BLocpMessage::kReqEcho)
        message = std::make_shared<BLocpMsgReqEcho>();
    else if (type == BLocpMessage::kReqSpecMsmt)
        message = std::make_shared<BLocpMsgReqSpecMsmt>(trace);
    else
        return nullptr;

    message->SetTransportHeader(header);
    if (!message->ParseMessageHeader(payload, held))
        return nullptr;
    const std::size_t rest = held - BLocpMessage::kMessageHeaderSize;
    if (!message->Parse(payload + BLocpMessage::kMessageHeaderSize, rest))
        return nullptr;
    return message;
}
