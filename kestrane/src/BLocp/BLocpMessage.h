#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

class BLocpMessageBufOutbound;
class BLocpMessageElement;
class BLocpMessageHeader;
class LocpServices;

// One LOCP message: transport header (9 bytes), message header (type, sequence; 4 bytes) and its
// elements back to back. Every multi-byte field is in network order.
class BLocpMessage {
public:
    static constexpr std::size_t kMessageHeaderSize = 4;

    // Message types.
    enum Type : uint16_t {
        kReqEcho = 1,
        kRespEcho = 2,
        kReqSpecMsmt = 23,
        kRespSpecMsmt = 24,
        kNotifSpecMsmt = 25,
    };

    using ElementList = std::deque<std::shared_ptr<BLocpMessageElement>>;

    // Holds a zeroed transport header; type and sequence 0.
    BLocpMessage();
    virtual ~BLocpMessage();
    BLocpMessage(const BLocpMessage&) = delete;
    BLocpMessage& operator=(const BLocpMessage&) = delete;

    // Transport header (when held) plus payload.
    virtual std::size_t GetTotalSize() const;
    // Message header plus elements.
    virtual std::size_t GetPayloadSize() const;
    virtual std::size_t GetElementsSize() const;
    // The whole message; false when no transport header is held, out is short, or a field
    // cannot hold its size.
    virtual bool Write(uint8_t* out, std::size_t length);
    // Writes into a block of the buffer and commits it (also when writing failed).
    virtual bool WriteTo(const std::shared_ptr<BLocpMessageBufOutbound>& buffer);
    // The bytes after the message header.
    virtual bool Parse(const uint8_t* bytes, std::size_t length) = 0;

    // Appends a non-null element.
    void AddElement(std::shared_ptr<BLocpMessageElement> element);
    const ElementList& GetElements() const { return elements_; }
    void SetTransportHeader(std::shared_ptr<BLocpMessageHeader> header);
    const std::shared_ptr<BLocpMessageHeader>& GetTransportHeader() const { return header_; }

    bool ParseMessageHeader(const uint8_t* bytes, std::size_t length);
    bool WriteMessageHeader(uint8_t* out, std::size_t length) const;

    uint16_t GetType() const { return type_; }
    void SetType(uint16_t type) { type_ = type; }
    uint8_t GetSequence() const { return sequence_; }
    void SetSequence(uint8_t sequence) { sequence_ = sequence; }

    // Appends the access points the sensor hears (possibly none).
    void AddKnownApList(LocpServices& services);
    // Appends an AP list without entries.
    void AddEmptyApList();

private:
    uint16_t type_ = 0;                          // message header bytes 0-1: type
    uint8_t sequence_ = 0;                       // message header byte 2: sequence; byte 3: 0
    std::shared_ptr<BLocpMessageHeader> header_; // the transport header
    ElementList elements_;                       // the elements, in wire order
};
