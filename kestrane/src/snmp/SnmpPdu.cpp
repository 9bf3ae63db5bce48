/*
 * Converts a message between its fields and BER bytes. Encode writes backwards from the end of a
 * per-thread work area, because a BER header carries the length of contents that must already be
 * written. Decode reads forwards and stores fields as it goes, so a throw midway leaves the
 * earlier ones set.
 */
#include "kestrane/src/snmp/SnmpPdu.h"

#include "kestrane/src/snmp/SnmpBer.h"
#include "kestrane/src/snmp/SnmpExceptions.h"

#include <memory>
#include <new>

namespace {

constexpr std::size_t kWorkArea = 131072;
constexpr std::size_t kMaxMessage = 65536;

// One work area per thread, reused by every encode on it.
uint8_t* WorkArea()
{
    thread_local std::unique_ptr<uint8_t[]> area;
    if (!area) {
        // A failed allocation leaves the pointer null, so the next encode on this thread tries
        // again.
        area.reset(new (std::nothrow) uint8_t[kWorkArea]);
        if (!area)
            throw SnmpOutOfMemory;
    }
    return area.get();
}

int32_t AsInt32(uint64_t value)
{
    // Keeps the low 32 bits: a time stamp of 4294967295 is stored as -1, and Encode's cast back to
    // unsigned restores it.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace

void SnmpPdu::AddVarBind(const SnmpVarBind& bind, bool clear)
{
    if (clear)
        binds_.clear();
    binds_.push_back(bind);
}

const SnmpVarBind& SnmpPdu::GetVarBind(int index) const
{
    if (index < 0 || index >= GetVarBindCount())
        throw SnmpBadArgument;
    return binds_[static_cast<std::size_t>(index)];
}

std::vector<uint8_t> SnmpPdu::Encode() const
{
    uint8_t* area = WorkArea();
    uint8_t* const end = area + kWorkArea;
    BerWriter out{end, area};

    // Last binding first, since the writer moves towards lower addresses.
    for (auto it = binds_.rbegin(); it != binds_.rend(); ++it)
        BerEncodeVarBind(out, *it);
    BerEncodeHeader(out, 0x30, out.Written(end));

    // The bindings are the tail of the PDU, so its length is counted from the same end.
    const uint8_t* const pduEnd = end;
    // Both branches write their fields in the reverse of the order in which Decode reads them.
    if (pduType_ == kTrapV1) {
        BerEncodeUnsigned(out, SnmpVarBind::kTimeTicks, static_cast<uint32_t>(requestId_));
        BerEncodeInteger(out, errorIndex_);
        BerEncodeInteger(out, errorStatus_);
        BerEncodeIpAddress(out, agentAddress_.data());
        BerEncodeOid(out, enterprise_);
    } else {
        BerEncodeInteger(out, errorIndex_);
        BerEncodeInteger(out, errorStatus_);
        BerEncodeInteger(out, requestId_);
    }
    BerEncodeHeader(out, pduType_, out.Written(pduEnd));

    BerEncodeOctets(out, SnmpVarBind::kOctetString, reinterpret_cast<const uint8_t*>(community_.data()),
                    community_.size());
    BerEncodeInteger(out, version_);
    BerEncodeHeader(out, 0x30, out.Written(end));

    // The bytes are copied out because the next encode on this thread overwrites the work area.
    try {
        return std::vector<uint8_t>(out.pos, end);
    } catch (const std::bad_alloc&) {
        throw SnmpOutOfMemory;
    }
}

void SnmpPdu::Decode(const uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length > kMaxMessage)
        throw SnmpBadArgument;
    binds_.clear();
    status_ = 0;

    BerReader in{bytes, length};
    if (BerDecodeHeader(in, 0x30) != in.remaining)
        throw SnmpBadEncoding;

    uint8_t tag = 0;
    const uint64_t version = BerDecodeInteger(in, &tag);
    if (tag != SnmpVarBind::kInteger)
        throw SnmpBadEncoding;
    version_ = AsInt32(version);
    community_ = BerDecodeOctets(in, SnmpVarBind::kOctetString);

    if (in.remaining < 2)
        throw SnmpBadEncoding;
    // The type is only peeked at; the header decoder below consumes it as its tag.
    pduType_ = *in.pos;
    if (pduType_ < kGetRequest || pduType_ > kReport)
        throw SnmpBadEncoding;
    if (BerDecodeHeader(in, pduType_) != in.remaining)
        throw SnmpBadEncoding;

    if (pduType_ == kTrapV1) {
        enterprise_ = BerDecodeOid(in);
        // The address takes six bytes, a tag, a length and four octets, so five or fewer cannot
        // hold it.
        if (in.remaining <= 5 || BerDecodeHeader(in, SnmpVarBind::kIpAddress) != 4)
            throw SnmpBadEncoding;
        agentAddress_ = {in.pos[0], in.pos[1], in.pos[2], in.pos[3]};
        in.Skip(4);
        errorStatus_ = AsInt32(BerDecodeInteger(in, nullptr));
        errorIndex_ = AsInt32(BerDecodeInteger(in, nullptr));
        requestId_ = AsInt32(BerDecodeInteger(in, nullptr));
    } else {
        requestId_ = AsInt32(BerDecodeInteger(in, nullptr));
        errorStatus_ = AsInt32(BerDecodeInteger(in, nullptr));
        errorIndex_ = AsInt32(BerDecodeInteger(in, nullptr));
    }

    if (BerDecodeHeader(in, 0x30) != in.remaining)
        throw SnmpBadEncoding;
    while (in.remaining > 0) {
        SnmpVarBind bind;
        BerDecodeVarBind(in, bind);
        binds_.push_back(std::move(bind));
    }
}
