/*
 * Guards one binding's stores: typed reads check the tag first, and OID text is checked before it
 * is kept. The value setters leave the tag alone, so set the type first: value bytes are checked
 * as an OID only if the tag already says so. Integers, counters and the bit count of a BIT STRING
 * share one 64-bit number, so the last one set wins.
 */
#include "kestrane/src/snmp/SnmpVarBind.h"

#include "kestrane/src/snmp/SnmpBer.h"
#include "kestrane/src/snmp/SnmpExceptions.h"

#include <cstring>

void SnmpVarBind::SetOid(std::string_view text)
{
    if (!IsValidOidText(text))
        throw SnmpBadEncoding;
    // Reached only after the check, so a refused name leaves the old one in place.
    oid_.assign(text);
}

int32_t SnmpVarBind::GetInteger() const
{
    if (type_ != kInteger)
        throw SnmpWrongType;
    // Only the low 32 bits count, read as two's complement: a stored 0xFFFFFFFF comes back as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(number_));
}

uint32_t SnmpVarBind::GetUnsigned() const
{
    if (type_ != kCounter32 && type_ != kGauge32 && type_ != kTimeTicks && type_ != kUInteger32)
        throw SnmpWrongType;
    return static_cast<uint32_t>(number_);
}

uint64_t SnmpVarBind::GetCounter64() const
{
    if (type_ != kCounter64)
        throw SnmpWrongType;
    return number_;
}

std::array<uint8_t, 4> SnmpVarBind::GetIpAddress() const
{
    if (type_ != kIpAddress)
        throw SnmpWrongType;
    return address_;
}

std::string SnmpVarBind::GetText() const
{
    if (type_ != kOctetString && type_ != kObjectId && type_ != kOpaque && type_ != kNsapAddress)
        throw SnmpWrongType;
    const auto* bytes = reinterpret_cast<const char*>(value_.data());
    // The stored size bounds the search, as the vector need not hold a zero byte: 61 62 00 63
    // gives "ab".
    return std::string(bytes, strnlen(bytes, value_.size()));
}

const std::vector<uint8_t>& SnmpVarBind::GetOctets() const
{
    if (type_ != kBitString && type_ != kOctetString && type_ != kOpaque && type_ != kNsapAddress)
        throw SnmpWrongType;
    return value_;
}

uint32_t SnmpVarBind::GetBitCount() const
{
    if (type_ != kBitString)
        throw SnmpWrongType;
    return static_cast<uint32_t>(number_);
}

void SnmpVarBind::SetValueText(std::string_view text)
{
    if (type_ == kObjectId && !IsValidOidText(text))
        throw SnmpBadEncoding;
    value_.assign(text.begin(), text.end());
}

void SnmpVarBind::SetValueOctets(const uint8_t* bytes, std::size_t count)
{
    if (type_ == kObjectId &&
        !IsValidOidText(std::string_view(reinterpret_cast<const char*>(bytes), bytes ? count : 0)))
        throw SnmpBadEncoding;
    if (count == 0)
        value_.clear();
    else
        value_.assign(bytes, bytes + count);
}

void SnmpVarBind::SetBits(const uint8_t* bytes, std::size_t count, uint32_t bitCount)
{
    if (count == 0)
        value_.clear();
    else
        value_.assign(bytes, bytes + count);
    number_ = bitCount;
}
