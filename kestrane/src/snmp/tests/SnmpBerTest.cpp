/*
 * Checks the BER encoders and decoders against byte strings written out by hand, from single
 * integers, lengths and object ids up to whole variable bindings. Encoded runs an encoder on a
 * BerWriter and yields the bytes; a BerReader walks over such bytes and its remaining count shows
 * what a decoder left. Errors are thrown SnmpExceptions values, which ThrownBy turns into numbers
 * so that a test can tell a bad encoding from a bad argument or a lack of room.
 */
#include "kestrane/src/snmp/SnmpBer.h"
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpVarBind.h"
#include "kestrane/src/snmp/tests/SnmpTestBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using snmptest::Bytes;
using snmptest::Encoded;
using snmptest::Hex;
using snmptest::ToHex;

namespace {

// Gives 0 when nothing is thrown, so a missing exception shows up as a mismatch with the expected
// code. An exception of another type passes through and fails the test in gtest.
int ThrownBy(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (SnmpExceptions e) {
        return e;
    }
    return 0;
}

// The reader is given a pointer into the bytes, so they must outlive it. That is why the tests
// keep the result of Hex in a named variable first.
BerReader ReaderOf(const Bytes& b)
{
    return BerReader{b.data(), b.size()};
}

} // namespace

TEST(SnmpBer, IntegersTakeTheirShortestTwosComplementForm)
{
    // The values sit on both sides of the points where the length changes. 127 fits in 7F, but 128
    // needs 00 80, since 80 alone reads as -128; -129 is FF 7F because 7F alone would read as 127.
    const struct {
        int32_t value;
        const char* wire;
    } cases[] = {
        {0, "02 01 00"},          {127, "02 01 7F"},          {128, "02 02 00 80"},
        {-1, "02 01 FF"},         {-128, "02 01 80"},         {-129, "02 02 FF 7F"},
        {256, "02 02 01 00"},     {8388607, "02 03 7F FF FF"}, {8388608, "02 04 00 80 00 00"},
        {INT32_MAX, "02 04 7F FF FF FF"}, {INT32_MIN, "02 04 80 00 00 00"},
    };
    for (const auto& c : cases) {
        const Bytes wire = Encoded([&](BerWriter& w) { BerEncodeInteger(w, c.value); });
        EXPECT_EQ(ToHex(wire), c.wire) << c.value;
        BerReader in = ReaderOf(wire);
        uint8_t tag = 0;
        // The decoder returns an unsigned 64-bit value; the cast to 32 bits brings back the sign,
        // so FF on the wire compares as -1.
        EXPECT_EQ(static_cast<int32_t>(BerDecodeInteger(in, &tag)), c.value);
        EXPECT_EQ(tag, 0x02);
        EXPECT_EQ(in.remaining, 0u);
    }
}

TEST(SnmpBer, UnsignedValuesWithTheTopBitSetGetALeadingZero)
{
    // The zero is added only when the top bit of the first byte is set: 0x80000000 takes five
    // bytes and 255 takes two, while 0x7FFFFFFF stays at four.
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeUnsigned(w, 0x42, 0x80000000u); })), "42 05 00 80 00 00 00");
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeUnsigned(w, 0x43, 0); })), "43 01 00");
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeUnsigned(w, 0x41, 255); })), "41 02 00 FF");
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeUnsigned(w, 0x47, 0x7FFFFFFF); })), "47 04 7F FF FF FF");
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeCounter64(w, 0x123456789ull); })), "46 05 01 23 45 67 89");
    // Nine bytes, so that no reader takes the value as negative.
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeCounter64(w, 0x8000000000000001ull); })),
              "46 09 00 80 00 00 00 00 00 00 01");

    const Bytes big = Hex("46 09 00 80 00 00 00 00 00 00 01");
    BerReader in = ReaderOf(big);
    // A null tag pointer is allowed when the caller has no use for the tag.
    EXPECT_EQ(BerDecodeInteger(in, nullptr), 0x8000000000000001ull);
}

TEST(SnmpBer, IntegerContentLimits)
{
    // Five bytes are taken only with a leading zero, which is skipped.
    const Bytes fiveBytes = Hex("02 05 00 FF FF FF FF");
    BerReader ok = ReaderOf(fiveBytes);
    EXPECT_EQ(static_cast<uint32_t>(BerDecodeInteger(ok, nullptr)), 0xFFFFFFFFu);
    // The 41 and 46 rows both hold the value 1 and fail by length alone: six bytes are too many
    // for a 32-bit type, and ten for Counter64, which goes up to nine with its leading zero.
    const char* refused[] = {
        "02 05 01 FF FF FF FF", // five bytes, no leading zero
        "41 06 00 00 00 00 00 01",
        "46 0A 00 00 00 00 00 00 00 00 00 01",
        "02 00",       // no content byte
        "02 02 01",    // content runs past the data
        "04 01 00",    // not an integer tag
        "02 01",       // too short
    };
    for (const char* wire : refused) {
        const Bytes b = Hex(wire);
        EXPECT_EQ(ThrownBy([&] {
                      BerReader in = ReaderOf(b);
                      BerDecodeInteger(in, nullptr);
                  }),
                  SnmpBadEncoding)
            << wire;
    }
}

TEST(SnmpBer, LengthForms)
{
    // 127 is the longest content with a one-byte length, 7F. One byte more switches straight to
    // the form with two length bytes, 82 00 80.
    Bytes content(127, 0xAA);
    Bytes wire = Encoded([&](BerWriter& w) { BerEncodeOctets(w, 0x04, content.data(), content.size()); });
    EXPECT_EQ(ToHex(Bytes(wire.begin(), wire.begin() + 2)), "04 7F");
    content.push_back(0xAA);
    wire = Encoded([&](BerWriter& w) { BerEncodeOctets(w, 0x04, content.data(), content.size()); });
    EXPECT_EQ(ToHex(Bytes(wire.begin(), wire.begin() + 4)), "04 82 00 80");

    // A long form of one byte is read though never written.
    Bytes longForm = Hex("04 81 80");
    // Three header bytes and 128 content bytes. The content has to be there, since a length that
    // runs past the data is refused, as the rows below show.
    longForm.resize(3 + 0x80, 0x55);
    BerReader in = ReaderOf(longForm);
    EXPECT_EQ(BerDecodeHeader(in, 0x04), 0x80u);

    // Two length bytes reach 65535. A longer content is the caller's mistake, so it is a bad
    // argument and not a bad encoding.
    EXPECT_EQ(ThrownBy([] { Encoded([](BerWriter& w) { BerEncodeHeader(w, 0x30, 65536); }); }), SnmpBadArgument);
    // In order: three length bytes, which are refused even for a length of 256; a length cut
    // short; five bytes announced with two present; 256 announced with one present.
    const char* refused[] = {"04 83 00 00 01 00", "04 82 00", "04 05 01 02", "04 82 01 00 00"};
    for (const char* wire2 : refused) {
        const Bytes b = Hex(wire2);
        EXPECT_EQ(ThrownBy([&] {
                      BerReader r = ReaderOf(b);
                      BerDecodeHeader(r, 0x04);
                  }),
                  SnmpBadEncoding)
            << wire2;
    }
}

TEST(SnmpBer, OidText)
{
    // Empty components are tolerated at the start and in the middle, but a trailing dot is not.
    // Under 0 and 1 the second number stops at 39, because the two are packed as 40 * first +
    // second; under 2 it may go higher, as in 2.999. Each number must fit in 32 bits.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"1.3", true},         {"1", false},           {"1.3.6.1.4.1.32473", true},
        {"1..3", true},        {"1.3.", false},        {"1.3a", false},
        {"0.39", true},        {"0.40", false},        {"1.40", false},
        {"2.999", true},       {"3.1", false},         {"", false},
        {".1.3", true},       {"1.3.4294967295", true}, {"1.3.4294967296", false},
        {"1.3.-1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidOidText(c.text), c.valid) << c.text;

    // Two components plus 126 more make 128, the longest name accepted; the next one makes 129.
    std::string longest = "1.3";
    for (int k = 2; k < 128; ++k)
        longest += ".1";
    EXPECT_TRUE(IsValidOidText(longest));
    EXPECT_FALSE(IsValidOidText(longest + ".1"));
}

TEST(SnmpBer, OidEncoding)
{
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeOid(w, "1.3.6.1.4.1"); })), "06 05 2B 06 01 04 01");
    // The first two numbers become 2 * 40 + 300 = 380 = 2 * 128 + 124, written as 82 7C: seven
    // bits a byte, with the top bit set on those that have a follower.
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeOid(w, "2.300"); })), "06 02 82 7C");
    // 32473 = 1 * 16384 + 125 * 128 + 89, which gives 81 FD 59.
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeOid(w, "1.3.6.1.4.1.32473"); })),
              "06 08 2B 06 01 04 01 81 FD 59");
    EXPECT_EQ(ToHex(Encoded([](BerWriter& w) { BerEncodeOid(w, "1.3.4294967295"); })), "06 06 2B 8F FF FF FF 7F");
    // The encoder applies the same text rules as IsValidOidText and reports a breach as a bad
    // encoding.
    for (const char* bad : {"1.40", "3.1", "1", "1.3.x", "1.3."})
        EXPECT_EQ(ThrownBy([&] { Encoded([&](BerWriter& w) { BerEncodeOid(w, bad); }); }), SnmpBadEncoding) << bad;
}

TEST(SnmpBer, OidDecoding)
{
    // Unpacking the first sub-identifier: 80 and above belong to arc 2 with 80 taken off, so 50 is
    // 80 and gives 2.0, and 7F is 127 and gives 2.47. An empty name reads as 0.0.
    const struct {
        const char* wire;
        const char* text;
    } cases[] = {
        {"06 00", "0.0"},
        {"06 05 2B 06 01 04 01", "1.3.6.1.4.1"},
        {"06 02 82 7C", "2.300"},
        {"06 01 50", "2.0"},
        {"06 01 7F", "2.47"},    // one octet of 80 and more is still arc 2
        {"06 06 2B 8F FF FF FF 7F", "1.3.4294967295"},
    };
    for (const auto& c : cases) {
        const Bytes b = Hex(c.wire);
        BerReader in = ReaderOf(b);
        EXPECT_EQ(BerDecodeOid(in), c.text) << c.wire;
    }
    // The second row decodes to 16 * 2^28 = 2^32, one above the limit. The padded rows are refused
    // because otherwise one name would have several encodings.
    const char* refused[] = {
        "06 02 2B 86",          // ends inside a sub-identifier
        "06 06 2B 90 80 80 80 00", // sub-identifier above 32 bits
        "06 05 2B 06 01",       // length past the data
        "06 02 80 01",          // a multi-byte first sub-identifier below 80
        "06 03 80 7F 01",       // 2.47 padded with a leading 0x80
        "06 03 2B 80 01",       // a padded later sub-identifier
    };
    for (const char* wire : refused) {
        const Bytes b = Hex(wire);
        EXPECT_EQ(ThrownBy([&] {
                      BerReader in = ReaderOf(b);
                      BerDecodeOid(in);
                  }),
                  SnmpBadEncoding)
            << wire;
    }
    // A null pointer is a bad argument even with length 0, unlike an empty name on the wire, which
    // gives 0.0.
    EXPECT_EQ(ThrownBy([] { BerOidToText(nullptr, 0); }), SnmpBadArgument);

    // 129 components are too many.
    Bytes many = {0x06, 0x81, 128, 0x2B};
    // The content is 128 bytes long: 2B alone yields two components and the 127 ones yield one
    // each, 129 in total.
    many.resize(4 + 127, 0x01);
    BerReader in = ReaderOf(many);
    EXPECT_EQ(ThrownBy([&] { BerDecodeOid(in); }), SnmpBadEncoding);
}

TEST(SnmpBer, BitStrings)
{
    const uint8_t two[] = {0xA5, 0x5A};
    // The first content byte counts the unused bits of the last byte; 16 bits fill two bytes, so
    // it is 00.
    EXPECT_EQ(ToHex(Encoded([&](BerWriter& w) { BerEncodeBits(w, two, 2, 16); })), "03 03 00 A5 5A");

    // The bit count is 8 times the data bytes less the unused bits: 04 FF F0 gives 16 - 4 = 12,
    // and 07 80 gives 8 - 7 = 1.
    const struct {
        const char* wire;
        uint32_t bits;
    } cases[] = {{"03 02 07 80", 1}, {"03 03 00 A5 5A", 16}, {"03 01 00", 0}, {"03 03 04 FF F0", 12}};
    for (const auto& c : cases) {
        const Bytes wire = Hex(std::string("30 0A 06 03 2B 06 01 ") + c.wire);
        Bytes bind = wire;
        // The 0A in the template fits only the longest value. The real length, the size less the
        // two header bytes, is put in here; for 03 02 07 80 it is 11 - 2 = 9.
        bind[1] = static_cast<uint8_t>(wire.size() - 2);
        BerReader in{bind.data(), bind.size()};
        SnmpVarBind decoded;
        BerDecodeVarBind(in, decoded);
        EXPECT_EQ(decoded.GetBitCount(), c.bits) << c.wire;
        // Encoding the result again shows that the unused bit count survives and not just the data
        // bytes.
        EXPECT_EQ(ToHex(Encoded([&](BerWriter& w) { BerEncodeVarBind(w, decoded); })), ToHex(bind)) << c.wire;
    }
}

TEST(SnmpBer, VarBindsOfEveryTypeRoundTrip)
{
    std::vector<SnmpVarBind> binds;
    // The reference returned points into the vector and goes stale once the next call makes it
    // grow, so it is used only within the same statement.
    auto add = [&](uint8_t type) -> SnmpVarBind& {
        binds.emplace_back("1.3.6.1.4.1.32473.1." + std::to_string(binds.size()), type);
        return binds.back();
    };
    // SetNumber takes an unsigned value, so a negative number is handed over as its two's
    // complement bits.
    add(SnmpVarBind::kInteger).SetNumber(static_cast<uint32_t>(-5));
    add(SnmpVarBind::kOctetString).SetValueText("hello");
    // No value is set, so this covers the empty string.
    add(SnmpVarBind::kOctetString);
    add(SnmpVarBind::kNull);
    add(SnmpVarBind::kObjectId).SetValueText("1.3.6.1.6.3.1.1.5.1");
    add(SnmpVarBind::kIpAddress).SetIpAddress({192, 0, 2, 7});
    add(SnmpVarBind::kCounter32).SetNumber(4000000000u);
    add(SnmpVarBind::kGauge32).SetNumber(7);
    add(SnmpVarBind::kTimeTicks).SetNumber(123456);
    add(SnmpVarBind::kOpaque).SetValueText("op");
    add(SnmpVarBind::kNsapAddress).SetValueText("ns");
    add(SnmpVarBind::kCounter64).SetNumber64(0xFFFFFFFFFFFFFFFFull);
    add(SnmpVarBind::kUInteger32).SetNumber(1);
    add(SnmpVarBind::kNoSuchObject);
    add(SnmpVarBind::kNoSuchInstance);
    add(SnmpVarBind::kEndOfMibView);
    for (const SnmpVarBind& bind : binds) {
        const Bytes wire = Encoded([&](BerWriter& w) { BerEncodeVarBind(w, bind); });
        BerReader in = ReaderOf(wire);
        SnmpVarBind back;
        BerDecodeVarBind(in, back);
        EXPECT_EQ(back, bind) << bind.GetOid();
        EXPECT_EQ(in.remaining, 0u);
    }
    // The constructor accepts any type byte; it is the encoder that turns down an unknown one.
    SnmpVarBind unknown("1.3.6", 0x99);
    EXPECT_EQ(ThrownBy([&] { Encoded([&](BerWriter& w) { BerEncodeVarBind(w, unknown); }); }), SnmpBadEncoding);
}

TEST(SnmpBer, VarBindBoundsAreItsOwn)
{
    // Variations on the valid 30 07 06 03 2B 06 01 05 00. In the second row the missing byte is
    // present in the data but outside the binding's length, so the binding's own end must be the
    // limit. With the name cut to one byte, 06 01 05 is taken for the value and a 00 is left over.
    const char* refused[] = {
        "30 08 06 03 2B 06 01 05 00 05",       // a byte left over in the binding
        "30 06 06 03 2B 06 01 05 00",          // the value runs past the binding
        "30 09 06 03 2B 06 01 05 01 00 00",    // NULL with content
        "30 0B 06 03 2B 06 01 40 03 01 02 03 00", // IpAddress of three bytes
        "30 05 06 03 2B 06 01",                // no value
        "30 07 06 03 2B 06 01 99 00",          // unknown value tag
        "30 07 06 01 2B 06 01 05 00",          // name shorter than its bytes
        "31 07 06 03 2B 06 01 05 00",          // not a SEQUENCE
        "30 04 06 00 05 00",                   // name 0.0 passes; this one is fine
    };
    // Stops before the last row, which is valid and is decoded below. New refused rows must go
    // above it.
    for (std::size_t k = 0; k + 1 < std::size(refused); ++k) {
        const Bytes b = Hex(refused[k]);
        EXPECT_EQ(ThrownBy([&] {
                      BerReader in = ReaderOf(b);
                      SnmpVarBind bind;
                      BerDecodeVarBind(in, bind);
                  }),
                  SnmpBadEncoding)
            << refused[k];
    }
    const Bytes last = Hex(refused[std::size(refused) - 1]);
    BerReader in = ReaderOf(last);
    SnmpVarBind bind;
    BerDecodeVarBind(in, bind);
    EXPECT_EQ(bind.GetOid(), "0.0");
}

TEST(SnmpBer, EncodersStopAtTheStartOfTheArea)
{
    const uint8_t bytes[10] = {};
    // The last argument of Encoded is the size of the area. Ten bytes and a two-byte header need
    // 12, so 11 fails and 12 just fits.
    EXPECT_EQ(ThrownBy([&] { Encoded([&](BerWriter& w) { BerEncodeOctets(w, 0x04, bytes, 10); }, 11); }),
              SnmpNoRoom);
    EXPECT_NO_THROW(Encoded([&](BerWriter& w) { BerEncodeOctets(w, 0x04, bytes, 10); }, 12));
    // The INTEGER encoder reports a full area as a bad encoding.
    EXPECT_EQ(ThrownBy([] { Encoded([](BerWriter& w) { BerEncodeInteger(w, 300); }, 3); }), SnmpBadEncoding);
    // The name needs seven bytes, 06 05 and five of content, one more than the area holds.
    EXPECT_EQ(ThrownBy([] { Encoded([](BerWriter& w) { BerEncodeOid(w, "1.3.6.1.4.1"); }, 6); }), SnmpNoRoom);
}
