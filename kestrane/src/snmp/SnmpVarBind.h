#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One variable binding: an OID name and a typed value. The value's BER tag decides which of the
// stores below is meaningful.
class SnmpVarBind {
public:
    static constexpr uint8_t kInteger = 0x02;
    static constexpr uint8_t kBitString = 0x03;
    static constexpr uint8_t kOctetString = 0x04;
    static constexpr uint8_t kNull = 0x05;
    static constexpr uint8_t kObjectId = 0x06;
    static constexpr uint8_t kIpAddress = 0x40;
    static constexpr uint8_t kCounter32 = 0x41;
    static constexpr uint8_t kGauge32 = 0x42;
    static constexpr uint8_t kTimeTicks = 0x43;
    static constexpr uint8_t kOpaque = 0x44;
    static constexpr uint8_t kNsapAddress = 0x45;
    static constexpr uint8_t kCounter64 = 0x46;
    static constexpr uint8_t kUInteger32 = 0x47;
    static constexpr uint8_t kNoSuchObject = 0x80;
    static constexpr uint8_t kNoSuchInstance = 0x81;
    static constexpr uint8_t kEndOfMibView = 0x82;

    SnmpVarBind() = default;
    SnmpVarBind(std::string_view oid, uint8_t type) { SetOid(oid); SetType(type); }

    const std::string& GetOid() const { return oid_; }
    // Throws SnmpBadEncoding unless the text is a valid OID.
    void SetOid(std::string_view text);

    uint8_t GetType() const { return type_; }
    void SetType(uint8_t type) { type_ = type; }

    // Typed getters; each throws SnmpWrongType on a binding of another type.
    int32_t GetInteger() const;
    uint32_t GetUnsigned() const;
    uint64_t GetCounter64() const;
    std::array<uint8_t, 4> GetIpAddress() const;
    // The value bytes as text, up to the first zero byte.
    std::string GetText() const;
    const std::vector<uint8_t>& GetOctets() const;
    // Bits of a BIT STRING value.
    uint32_t GetBitCount() const;

    // Value bytes; for an OBJECT IDENTIFIER binding the text must be a valid OID.
    void SetValueText(std::string_view text);
    void SetValueOctets(const uint8_t* bytes, std::size_t count);
    void SetValueOctets(const std::vector<uint8_t>& bytes) { SetValueOctets(bytes.data(), bytes.size()); }
    void SetBits(const uint8_t* bytes, std::size_t count, uint32_t bitCount);
    void SetNumber(uint32_t value) { number_ = value; }
    void SetNumber64(uint64_t value) { number_ = value; }
    void SetIpAddress(const std::array<uint8_t, 4>& address) { address_ = address; }

    // The raw stores, for the encoder.
    uint64_t GetNumber() const { return number_; }
    const std::array<uint8_t, 4>& GetAddress() const { return address_; }

    bool operator==(const SnmpVarBind&) const = default;

private:
    std::string oid_;                  // name in dotted decimal text
    uint8_t type_ = 0;                 // BER tag of the value
    std::vector<uint8_t> value_;       // string, opaque and BIT STRING bytes; OID values as text
    std::array<uint8_t, 4> address_{}; // IpAddress, network order
    uint64_t number_ = 0;              // numbers; the bit count of a BIT STRING
};
