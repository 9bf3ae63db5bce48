/*
 * Turns SNMP values and variable bindings into BER bytes and back. Encoding runs from the end of
 * the output area towards its start: content goes in first, then the header that states its
 * length, so no length has to be known in advance or patched later. BerEncodeVarBind therefore
 * writes value, then OID, then the sequence header. Decoding runs forwards through a BerReader:
 * tag, then length, then content, with the length checked against what remains before the content
 * is touched. Failures are thrown as SnmpExceptions values, and an encoder that throws may leave
 * the writer's position already moved.
 */
#include "kestrane/src/snmp/SnmpBer.h"

#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpVarBind.h"

#include <array>
#include <cstring>

namespace {

// Sizes the stack arrays that ParseOidText fills, so its bound check has to use the same constant.
constexpr std::size_t kMaxOidComponents = 128;
// The largest length that the two length bytes written by BerEncodeHeader can express.
constexpr std::size_t kMaxEncodedLength = 65535;

// Splits OID text into its components; false on anything IsValidOidText refuses.
bool ParseOidText(std::string_view text, std::array<uint32_t, kMaxOidComponents>& parts, std::size_t& count)
{
    count = 0;
    std::size_t i = 0;
    // Each pass reads one run of digits and then either the end of the text or a dot. An empty run
    // before a dot counts as 0, so "1..3" gives 1, 0, 3, while "1.3." fails because its last run
    // is empty.
    while (true) {
        uint64_t value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            // Tested after each digit, so the 64-bit accumulator stays far from wrapping however
            // long the digit run is.
            if (value > 0xFFFFFFFFull)
                return false;
            ++i;
            ++digits;
        }
        // Has to come before the store below, or a 129th component would be written past the
        // array.
        if (count == kMaxOidComponents)
            return false;
        parts[count++] = static_cast<uint32_t>(value);
        if (i == text.size()) {
            if (digits == 0)
                return false; // the last component must not be empty
            break;
        }
        if (text[i] != '.')
            return false;
        ++i;
    }
    // The count is tested first because callers pass an uninitialised array: with fewer than two
    // components parts[1] holds no value to judge.
    if (count < 2 || parts[0] > 2)
        return false;
    // The pair is packed as first * 40 + second, so under 0 or 1 a second value of 40 would read
    // back as the next first arc: 0.40 and 1.0 would both pack to 40.
    if (parts[0] < 2 && parts[1] > 39)
        return false;
    // The first two components share one sub-identifier, which must fit 32 bits too.
    return uint64_t(parts[0]) * 40 + parts[1] <= 0xFFFFFFFFull;
}

void PutBytes(BerWriter& out, const uint8_t* bytes, std::size_t count)
{
    // The room is checked before the position moves, since stepping back first could put it in
    // front of the area's start.
    if (static_cast<std::size_t>(out.pos - out.start) < count)
        throw SnmpNoRoom;
    out.pos -= count;
    // An empty value may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count)
        std::memcpy(out.pos, bytes, count);
}

void PutByte(BerWriter& out, uint8_t byte)
{
    if (out.pos == out.start)
        throw SnmpNoRoom;
    *--out.pos = byte;
}

// Big-endian bytes of a value, the last count of them.
void PutNumber(BerWriter& out, uint64_t value, std::size_t count)
{
    if (static_cast<std::size_t>(out.pos - out.start) < count)
        throw SnmpNoRoom;
    // The lowest byte is stored first and each later one in front of it, which leaves the bytes in
    // big-endian order.
    for (std::size_t k = 0; k < count; ++k) {
        *--out.pos = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Shortest length of an unsigned value whose top bit is clear: drop leading bytes while the
// top 9 bits are 0.
std::size_t ShortestUnsigned(uint64_t value, std::size_t size)
{
    // The mask covers the top byte and the top bit of the next one. A byte can go only if the one
    // after it starts with a clear bit, else the shortened value would read as negative. For 128
    // in 4 bytes two zero bytes are dropped and the loop stops at size 2, giving 00 80; 127
    // shrinks to the single byte 7F.
    const uint64_t top9 = uint64_t(0x1FF) << (size * 8 - 9);
    while (size > 1 && (value & top9) == 0) {
        value <<= 8;
        --size;
    }
    return size;
}

void PutSubIdentifier(BerWriter& out, uint32_t value)
{
    // The final byte of a sub-identifier has its top bit clear and, writing backwards, goes out
    // first; the bytes in front of it carry 0x80 to say that more follow. 300 is 2 * 128 + 44, so
    // 2C is written and then 82, which reads forwards as 82 2C. Zero still yields one byte.
    PutByte(out, static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
    while (value) {
        PutByte(out, static_cast<uint8_t>(0x80 | (value & 0x7F)));
        value >>= 7;
    }
}

// Needs at least the tag and one length byte.
uint8_t TakeTag(BerReader& in)
{
    if (in.remaining < 2)
        throw SnmpBadEncoding;
    const uint8_t tag = *in.pos;
    in.Skip(1);
    return tag;
}

bool IsIntegerTag(uint8_t tag)
{
    return tag == SnmpVarBind::kInteger || tag == SnmpVarBind::kCounter32 || tag == SnmpVarBind::kGauge32 ||
           tag == SnmpVarBind::kTimeTicks || tag == SnmpVarBind::kUInteger32 || tag == SnmpVarBind::kCounter64;
}

} // namespace

bool IsValidOidText(std::string_view text)
{
    std::array<uint32_t, kMaxOidComponents> parts;
    std::size_t count = 0;
    return ParseOidText(text, parts, count);
}

void BerEncodeHeader(BerWriter& out, uint8_t tag, std::size_t length)
{
    // Checked here because PutNumber keeps just the low two bytes and would silently cut a larger
    // length.
    if (length > kMaxEncodedLength)
        throw SnmpBadArgument;
    if (length < 0x80) {
        PutByte(out, static_cast<uint8_t>(length));
    } else {
        // The length bytes go in before their 0x82 prefix because of the backward order: 200 comes
        // out as 82 00 C8 behind the tag.
        PutNumber(out, length, 2);
        PutByte(out, 0x82);
    }
    PutByte(out, tag);
}

void BerEncodeInteger(BerWriter& out, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    // Drops a leading byte while the top nine bits are all equal, as the sign then survives in the
    // next byte. -1 shrinks to FF and -128 to 80, but 128 stops at two bytes, 00 80, because 80
    // alone would mean -128.
    std::size_t size = 4;
    while (size > 1) {
        const uint32_t top9 = v & 0xFF800000u;
        if (top9 != 0 && top9 != 0xFF800000u)
            break;
        v <<= 8;
        --size;
    }
    // Tests for the content plus the tag and one length byte in one go. This makes a full area
    // report SnmpBadEncoding rather than the helpers' SnmpNoRoom, with nothing written.
    if (static_cast<std::size_t>(out.pos - out.start) < size + 2)
        throw SnmpBadEncoding;
    PutNumber(out, static_cast<uint32_t>(value), size);
    BerEncodeHeader(out, SnmpVarBind::kInteger, size);
}

void BerEncodeUnsigned(BerWriter& out, uint8_t tag, uint32_t value)
{
    // Such a value takes five content bytes: 0xFFFFFFFF becomes 00 FF FF FF FF. BerDecodeInteger
    // accepts that extra zero byte.
    if (value & 0x80000000u) {
        PutNumber(out, value, 4);
        PutByte(out, 0);
        BerEncodeHeader(out, tag, 5);
        return;
    }
    const std::size_t size = ShortestUnsigned(value, 4);
    PutNumber(out, value, size);
    BerEncodeHeader(out, tag, size);
}

void BerEncodeCounter64(BerWriter& out, uint64_t value)
{
    // A value with its top bit set needs a leading zero byte, else a reader takes it as negative.
    if (value & 0x8000000000000000ull) {
        PutNumber(out, value, 8);
        PutByte(out, 0);
        BerEncodeHeader(out, SnmpVarBind::kCounter64, 9);
        return;
    }
    const std::size_t size = ShortestUnsigned(value, 8);
    PutNumber(out, value, size);
    BerEncodeHeader(out, SnmpVarBind::kCounter64, size);
}

void BerEncodeOctets(BerWriter& out, uint8_t tag, const uint8_t* bytes, std::size_t count)
{
    // A null pointer is accepted together with a zero count, which encodes an empty string.
    if ((bytes == nullptr && count != 0) || count > kMaxEncodedLength)
        throw SnmpBadArgument;
    PutBytes(out, bytes, count);
    BerEncodeHeader(out, tag, count);
}

void BerEncodeNull(BerWriter& out, uint8_t tag)
{
    PutByte(out, 0);
    PutByte(out, tag);
}

void BerEncodeIpAddress(BerWriter& out, const uint8_t address[4])
{
    PutBytes(out, address, 4);
    BerEncodeHeader(out, SnmpVarBind::kIpAddress, 4);
}

void BerEncodeBits(BerWriter& out, const uint8_t* bytes, std::size_t count, uint32_t bitCount)
{
    if (count > kMaxEncodedLength)
        throw SnmpNoRoom;
    PutBytes(out, bytes, count);
    // The first content byte tells how many low bits of the last byte are unused: 10 bits in two
    // bytes give 6, and 16 bits give 0 thanks to the outer remainder. It is written after the bits
    // so that it lands in front of them, and the header counts it too.
    PutByte(out, static_cast<uint8_t>((8 - bitCount % 8) % 8));
    BerEncodeHeader(out, SnmpVarBind::kBitString, count + 1);
}

void BerEncodeOid(BerWriter& out, std::string_view text)
{
    std::array<uint32_t, kMaxOidComponents> parts;
    std::size_t count = 0;
    // Stricter than ParseOidText, which would take an empty or zero-padded first component: here
    // the text must start with a single digit 0 to 2 and a dot.
    if (text.size() < 2 || text[0] < '0' || text[0] > '2' || text[1] != '.' || !ParseOidText(text, parts, count))
        throw SnmpBadEncoding;
    // Cannot wrap, because ParseOidText has already refused pairs whose packed value exceeds 32
    // bits. 1.3 packs to 43, a single byte 2B.
    const uint32_t first = parts[0] * 40 + parts[1];
    // A first sub-identifier of more than one byte counts as one more component.
    if (first >= 0x80 && count + 1 > kMaxOidComponents)
        throw SnmpBadEncoding;
    const uint8_t* end = out.pos;
    // Walks from the last component down to the third; the first two follow as one packed
    // sub-identifier, which ends up in front.
    for (std::size_t k = count; k-- > 2;)
        PutSubIdentifier(out, parts[k]);
    PutSubIdentifier(out, first);
    BerEncodeHeader(out, SnmpVarBind::kObjectId, out.Written(end));
}

void BerEncodeVarBind(BerWriter& out, const SnmpVarBind& bind)
{
    // Remembers where this binding ends, so that the bytes written for value and OID together give
    // the sequence length.
    const uint8_t* end = out.pos;
    const uint8_t type = bind.GetType();
    switch (type) {
    case SnmpVarBind::kInteger:
        // The binding holds a plain number, so the low 32 bits are reinterpreted as signed:
        // 0xFFFFFFFF is encoded as -1.
        BerEncodeInteger(out, static_cast<int32_t>(static_cast<uint32_t>(bind.GetNumber())));
        break;
    case SnmpVarBind::kCounter32:
    case SnmpVarBind::kGauge32:
    case SnmpVarBind::kTimeTicks:
    case SnmpVarBind::kUInteger32:
        BerEncodeUnsigned(out, type, static_cast<uint32_t>(bind.GetNumber()));
        break;
    case SnmpVarBind::kCounter64:
        BerEncodeCounter64(out, bind.GetNumber());
        break;
    case SnmpVarBind::kOctetString:
    case SnmpVarBind::kOpaque:
    case SnmpVarBind::kNsapAddress: {
        const auto& bytes = bind.GetOctets();
        BerEncodeOctets(out, type, bytes.data(), bytes.size());
        break;
    }
    case SnmpVarBind::kNull:
    case SnmpVarBind::kNoSuchObject:
    case SnmpVarBind::kNoSuchInstance:
    case SnmpVarBind::kEndOfMibView:
        BerEncodeNull(out, type);
        break;
    case SnmpVarBind::kObjectId:
        BerEncodeOid(out, bind.GetText());
        break;
    case SnmpVarBind::kIpAddress:
        BerEncodeIpAddress(out, bind.GetAddress().data());
        break;
    case SnmpVarBind::kBitString: {
        const auto& bytes = bind.GetOctets();
        BerEncodeBits(out, bytes.data(), bytes.size(), bind.GetBitCount());
        break;
    }
    default:
        throw SnmpBadEncoding;
    }
    BerEncodeOid(out, bind.GetOid());
    BerEncodeHeader(out, 0x30, out.Written(end));
}

std::size_t BerDecodeLength(BerReader& in)
{
    if (in.pos == nullptr || in.remaining == 0)
        throw SnmpBadEncoding;
    const uint8_t first = *in.pos;
    in.Skip(1);
    std::size_t length = first;
    if (first & 0x80) {
        const std::size_t bytes = first & 0x7F;
        // Up to two length bytes are read, matching the largest form BerEncodeHeader writes, and
        // they must be present before the loop reads them.
        if (bytes > 2 || bytes > in.remaining)
            throw SnmpBadEncoding;
        length = 0;
        for (std::size_t k = 0; k < bytes; ++k)
            length = (length << 8) | in.pos[k];
        in.Skip(bytes);
    }
    // Every length, short form included, must fit in what remains.
    if (length > in.remaining)
        throw SnmpBadEncoding;
    return length;
}

std::size_t BerDecodeHeader(BerReader& in, uint8_t expectedTag)
{
    if (TakeTag(in) != expectedTag)
        throw SnmpBadEncoding;
    return BerDecodeLength(in);
}

uint64_t BerDecodeInteger(BerReader& in, uint8_t* tag)
{
    // Tag, length and at least one content byte make three the smallest possible integer.
    if (in.remaining <= 2)
        throw SnmpBadEncoding;
    const uint8_t t = TakeTag(in);
    if (!IsIntegerTag(t))
        throw SnmpBadEncoding;
    std::size_t length = BerDecodeLength(in);
    const std::size_t maxBytes = t == SnmpVarBind::kCounter64 ? 8 : 4;
    if (length == 0)
        throw SnmpBadEncoding;
    const uint8_t* content = in.pos;
    in.Skip(length);
    // Just INTEGER is sign-extended; the unsigned types keep a set top bit as part of their
    // magnitude.
    const bool negative = t == SnmpVarBind::kInteger && (content[0] & 0x80);
    // One byte beyond the type's width is allowed if it is the zero that keeps an unsigned value
    // positive: 00 FF FF FF FF is a valid Gauge32, 01 00 00 00 00 is not.
    if (length > maxBytes) {
        if (length != maxBytes + 1 || content[0] != 0)
            throw SnmpBadEncoding;
        ++content;
        --length;
    }
    // Starting from all ones lets the shifts fill the upper bits of a negative value, so a lone FF
    // becomes -1 in 64 bits.
    uint64_t value = negative ? ~uint64_t(0) : 0;
    for (std::size_t k = 0; k < length; ++k)
        value = (value << 8) | content[k];
    if (tag)
        *tag = t;
    return value;
}

std::string BerOidToText(const uint8_t* content, std::size_t length)
{
    if (content == nullptr || length == 0)
        throw SnmpBadArgument;
    std::size_t k = 0;
    // Accumulates one sub-identifier; the value must keep room for 7 more bits at every step.
    // A sub-identifier's leading octet is never 0x80: the shortest form is the only form, so a
    // decoded OID encodes back to the same bytes.
    auto readSub = [&](uint32_t& value) {
        value = 0;
        if (k < length && content[k] == 0x80)
            throw SnmpBadEncoding;
        while (true) {
            if (k == length)
                throw SnmpBadEncoding; // content ends inside a sub-identifier
            // Tests the top seven bits before the shift by 7, which would otherwise push them out
            // and yield a wrong component.
            if (value & 0xFE000000u)
                throw SnmpBadEncoding;
            const uint8_t b = content[k++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return;
        }
    };
    // The first sub-identifier packs two arcs; only arc 2 takes second values of 40 and more.
    uint32_t n = 0;
    readSub(n);
    // Values below 80 split by division, so 43 gives 1.3; from 80 on the first arc is 2 and the
    // rest is the second, so 180 gives 2.100.
    const uint32_t first = n < 80 ? n / 40 : 2;
    const uint32_t second = n - first * 40;
    std::string text = std::to_string(first) + '.' + std::to_string(second);
    std::size_t components = 2;
    while (k < length) {
        uint32_t sub = 0;
        readSub(sub);
        if (++components > kMaxOidComponents)
            throw SnmpBadEncoding;
        text += '.';
        text += std::to_string(sub);
    }
    return text;
}

std::string BerDecodeOid(BerReader& in)
{
    const std::size_t length = BerDecodeHeader(in, SnmpVarBind::kObjectId);
    // Empty content is read as 0.0 here because BerOidToText refuses a zero length.
    if (length == 0)
        return "0.0";
    const uint8_t* content = in.pos;
    in.Skip(length);
    return BerOidToText(content, length);
}

std::string BerDecodeOctets(BerReader& in, uint8_t expectedTag)
{
    const std::size_t length = BerDecodeHeader(in, expectedTag);
    std::string bytes(reinterpret_cast<const char*>(in.pos), length);
    in.Skip(length);
    return bytes;
}

void BerDecodeVarBind(BerReader& in, SnmpVarBind& bind)
{
    const std::size_t length = BerDecodeHeader(in, 0x30);
    // The binding is read from its own bounds; it must use them up exactly.
    BerReader inner{in.pos, length};
    // The outer reader moves past the whole binding at once, leaving it at the next one whatever
    // the inner reader does.
    in.Skip(length);

    bind.SetOid(BerDecodeOid(inner));
    if (inner.remaining < 2)
        throw SnmpBadEncoding;
    // The tag is only peeked at, since the decoder chosen below reads and checks it again. The OID
    // and type are set before the value, so a later throw leaves the binding partly filled.
    const uint8_t type = *inner.pos;
    bind.SetType(type);
    switch (type) {
    case SnmpVarBind::kInteger:
    case SnmpVarBind::kCounter32:
    case SnmpVarBind::kGauge32:
    case SnmpVarBind::kTimeTicks:
    case SnmpVarBind::kUInteger32:
        bind.SetNumber(static_cast<uint32_t>(BerDecodeInteger(inner, nullptr)));
        break;
    case SnmpVarBind::kCounter64:
        bind.SetNumber64(BerDecodeInteger(inner, nullptr));
        break;
    case SnmpVarBind::kOctetString:
    case SnmpVarBind::kOpaque:
    case SnmpVarBind::kNsapAddress: {
        const std::size_t n = BerDecodeHeader(inner, type);
        bind.SetValueOctets(inner.pos, n);
        inner.Skip(n);
        break;
    }
    case SnmpVarBind::kNull:
    case SnmpVarBind::kNoSuchObject:
    case SnmpVarBind::kNoSuchInstance:
    case SnmpVarBind::kEndOfMibView:
        if (BerDecodeHeader(inner, type) != 0)
            throw SnmpBadEncoding;
        break;
    case SnmpVarBind::kObjectId:
        bind.SetValueText(BerDecodeOid(inner));
        break;
    case SnmpVarBind::kIpAddress: {
        // An address takes exactly six bytes: tag, length and four of content.
        if (inner.remaining <= 5 || BerDecodeHeader(inner, type) != 4)
            throw SnmpBadEncoding;
        bind.SetIpAddress({inner.pos[0], inner.pos[1], inner.pos[2], inner.pos[3]});
        inner.Skip(4);
        break;
    }
    case SnmpVarBind::kBitString: {
        if (inner.remaining <= 2)
            throw SnmpBadEncoding;
        const std::size_t n = BerDecodeHeader(inner, type);
        if (n == 0)
            throw SnmpBadEncoding;
        const uint8_t unused = inner.pos[0];
        // With no data bytes there is nothing to leave unused, so a lone count byte must be 0.
        // This also keeps the bit count below from going under zero.
        if (unused > 7 || (n == 1 && unused != 0))
            throw SnmpBadEncoding;
        // The unused-bits byte itself carries no bits.
        bind.SetBits(inner.pos + 1, n - 1, static_cast<uint32_t>(8 * (n - 1) - unused));
        inner.Skip(n);
        break;
    }
    default:
        throw SnmpBadEncoding;
    }
    if (inner.remaining != 0)
        throw SnmpBadEncoding;
}
