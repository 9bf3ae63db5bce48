#pragma once

#include <cstddef>
#include <cstdint>

// One element of a LOCP message: a 4-byte header (type, payload length) and its payload.
class BLocpMessageElement {
public:
    static constexpr std::size_t kHeaderSize = 4;

    // Element types.
    enum Type : uint16_t {
        kMacAddress = 1,
        kAPRssiMsmts = 4,
        kEntryCount = 6,
        kDevUpdateState = 34,
        kSpecMsmtOpts = 35,
        kInterferer = 36,
        kChannelAQ = 37,
        kInterfCategory = 38,
    };

    explicit BLocpMessageElement(uint16_t type) : type_(type) {}
    virtual ~BLocpMessageElement() = default;
    BLocpMessageElement(const BLocpMessageElement&) = delete;
    BLocpMessageElement& operator=(const BLocpMessageElement&) = delete;

    uint16_t GetType() const { return type_; }
    // The payload length as read from the wire.
    uint16_t GetReceivedPayloadLength() const { return receivedLength_; }

    virtual std::size_t GetTotalSize() const { return kHeaderSize + GetPayloadSize(); }
    // Header, then payload.
    virtual bool Write(uint8_t* out, std::size_t length) const;
    virtual std::size_t GetPayloadSize() const = 0;
    virtual bool ParsePayload(const uint8_t* bytes, std::size_t length) = 0;
    virtual bool WritePayload(uint8_t* out, std::size_t length) const = 0;

    bool ParseHeader(const uint8_t* bytes, std::size_t length);
    // Header, then the payload it announces.
    bool Parse(const uint8_t* bytes, std::size_t length);
    bool WriteHeader(uint8_t* out, std::size_t length) const;

private:
    uint16_t type_;               // element type
    uint16_t receivedLength_ = 0; // payload length read from the wire
};

// The type of the element at bytes, or 0 when fewer than 4 bytes are given.
uint16_t PeekElementType(const uint8_t* bytes, std::size_t length);
