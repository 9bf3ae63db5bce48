/*
 * Checks the stream record parser against records built byte by byte, comparing decoded fields
 * with values worked out by hand. The records carry only part of what is needed: units, sub-types,
 * channel maps and the sensor version come from a StreamParseContext that a test fills before
 * parsing. Most tests look at one family of records and then shorten or distort a good record to
 * see it refused. The last test compares whole results as bytes, because a context also keeps
 * storage from one record to the next, and a reused object must match one from a fresh context.
 */
#include "serverLib/Qeb/records/StreamRecordParser.h"

#include "serverLib/Qeb/records/FastRssEventData.h"
#include "serverLib/Qeb/records/GeigerEventData.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/PvfData.h"
#include "serverLib/Qeb/records/PvtData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/SnapshotBufferData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

using qeb::StreamParseContext;
using qeb::StreamRecordParser;
using Result = StreamRecordParser::Result;

namespace {

// A stream record under construction: header, zeroed body, big-endian field writers.
struct Rec {
    std::vector<uint8_t> b;
    // Bytes 0 and 1 take the length and bytes 2 and 3 the type, so len must be at least 4.
    // Rec(0x2213, 22) starts 00 16 22 13.
    Rec(uint16_t type, size_t len) : b(len, 0)
    {
        b[0] = static_cast<uint8_t>(len >> 8);
        b[1] = static_cast<uint8_t>(len);
        b[2] = static_cast<uint8_t>(type >> 8);
        b[3] = static_cast<uint8_t>(type);
    }
    // Writes through at(), so a wrong position throws instead of writing past the record.
    // Returning the record lets a test chain its fields.
    Rec& u8(size_t at, uint8_t v) { b.at(at) = v; return *this; }
    // High byte first: u16(20, 0xC000) puts C0 at 20 and 00 at 21. u32 builds on this in the same
    // order.
    Rec& u16(size_t at, uint16_t v) { u8(at, v >> 8); return u8(at + 1, v & 0xFF); }
    Rec& u32(size_t at, uint32_t v) { u16(at, v >> 16); return u16(at + 2, v & 0xFFFF); }
    Rec& bytes(size_t at, std::initializer_list<uint8_t> v)
    {
        for (uint8_t x : v) u8(at++, x);
        return *this;
    }
    // A view into b, so it must not be kept across a resize or past the record's life. A temporary
    // record's span is good until the end of the full expression that made it.
    std::span<const uint8_t> span() const { return b; }
};

// Null both when the parser returned nothing and when it returned another class, so one
// ASSERT_TRUE on the result covers both.
template <typename T>
std::shared_ptr<T> as(const std::shared_ptr<StreamMsg>& m)
{
    return std::dynamic_pointer_cast<T>(m);
}

// Channel ids run from 1 while list positions run from 0, so position 9 is channel 10. channels(3)
// gives ids 1, 2 and 3 at 2412000, 2417000 and 2422000. The channel sets tested below count
// positions, and the results are checked by id.
std::shared_ptr<ChannelMap> channels(size_t n, uint32_t firstCenter = 2412000, uint32_t step = 5000)
{
    auto m = std::make_shared<ChannelMap>(static_cast<unsigned>(n));
    for (size_t i = 0; i < n; ++i)
        m->entries[i] = {static_cast<uint32_t>(i + 1), firstCenter + static_cast<uint32_t>(i) * step, 10000};
    return m;
}

} // namespace

TEST(StreamRecordParser, HwFftGoldenRecords)
{
    StreamParseContext ctx;
    // The record has no room of its own for these two values; the parser copies them from the
    // context into the result.
    ctx.hwFftParam1 = 2442000;
    ctx.hwFftParam2 = 83500;

    Rec r(0x2213, 22);
    // Byte 16 holds the offset of the data. The count follows from the length: 22 bytes less
    // offset 18 leaves four one-byte points.
    r.u8(16, 18).bytes(18, {0xFF, 0x00, 0x80, 0x10});
    auto f = as<HwFftData>(StreamRecordParser::parseHwFft(ctx, r.span()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 4u);
    EXPECT_EQ(f->param1, 2442000u);
    EXPECT_EQ(f->param2, 83500u);
    // 0xFF is 255 and gives 127.5; 0x10 is 16 and gives 8.
    EXPECT_FLOAT_EQ(f->getRTFFTData(0), 127.5f); // sub-type 0: unsigned x 0.5
    EXPECT_FLOAT_EQ(f->getRTFFTData(3), 8.0f);

    // The same bytes now read differently, as the sub-type comes from the context and not from the
    // record: 0xFF becomes -1 and 0x80 becomes -128.
    ctx.hwFftSubType = qeb::HWFFT_SUBTYPE_1; // signed dBm
    f = as<HwFftData>(StreamRecordParser::parseHwFft(ctx, r.span()));
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(f->getRTFFTData(0), -1.0f);
    EXPECT_FLOAT_EQ(f->getRTFFTData(2), -128.0f);

    // 12-bit: bytes 30 05 00 hold the points 0x300 and 0x500.
    ctx.hwFftSubType = qeb::HWFFT_HD_SUBTYPE_3;
    // Six data bytes make four 12-bit points. A point is scaled as value / 16 - 48: 0x300 is 768
    // and gives 0, 0x500 is 1280 and gives 32.
    Rec hd(0x2213, 24);
    hd.u8(16, 18).bytes(18, {0x30, 0x05, 0x00, 0xFF, 0xF0, 0x00});
    auto h = as<HwFftHDData>(StreamRecordParser::parseHwFft(ctx, hd.span()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->count, 4u);
    EXPECT_EQ(h->subType, qeb::HWFFT_HD_SUBTYPE_3);
    EXPECT_FLOAT_EQ(h->getRTFFTData(0), 0.0f);
    EXPECT_FLOAT_EQ(h->getRTFFTData(1), 32.0f);
    EXPECT_FLOAT_EQ(h->getRTFFTData(2), -1.0f / 16 - 48); // 0xFFF is -1

    // Exactly 18 bytes with offset 18: an empty sweep.
    Rec empty(0x2213, 18);
    empty.u8(16, 18);
    ctx.hwFftSubType = qeb::HWFFT_SUBTYPE_0;
    f = as<HwFftData>(StreamRecordParser::parseHwFft(ctx, empty.span()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 0u);

    // One byte less than the empty sweep above is refused, so zero points and a record that is too
    // short stay distinguishable: the first gives an object, the second null.
    EXPECT_FALSE(StreamRecordParser::parseHwFft(ctx, Rec(0x2213, 17).span()));
    Rec past(0x2213, 20);
    past.u8(16, 40); // data offset past the end
    EXPECT_FALSE(StreamRecordParser::parseHwFft(ctx, past.span()));
}

TEST(StreamRecordParser, PvfAndPvtGoldenRecords)
{
    StreamParseContext ctx;
    // These settings describe the measurement and are absent from the record, so the parser has to
    // copy them into each result for the checks further down to hold.
    ctx.sensorLevel = 7;
    ctx.centerFreqKHz = 2437000;
    ctx.spanKHz = 20000;
    ctx.resolutionHz = 300000;
    ctx.pvtTriggered = true;

    Rec r(0x2220, 26);
    // Points are signed 16-bit values in steps of 1/128: 0xC000 is -16384 and gives -128, 0x0080
    // gives 1, 0xFF80 gives -1. From offset 20 to the end at 26 there is room for three. Byte 17
    // is unsigned, so 200 stays 200.
    r.u8(16, 20).u8(17, 200).u16(20, 0xC000).u16(22, 0x0080).u16(24, 0xFF80);
    auto v = as<PvfData>(StreamRecordParser::parsePvf(ctx, r.span()));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->count, 3u);
    EXPECT_FLOAT_EQ(v->data[0], -128.0f);
    EXPECT_FLOAT_EQ(v->data[1], 1.0f);
    EXPECT_FLOAT_EQ(v->data[2], -1.0f);
    EXPECT_FLOAT_EQ(v->recordLevel, 200.0f);
    EXPECT_FLOAT_EQ(v->sensorLevel, 7.0f);
    EXPECT_EQ(v->centerFreqKHz, 2437000u);
    EXPECT_EQ(v->spanKHz, 20000u);

    Rec t(0x2221, 26);
    // Same layout and scale as above: 0xB000 is -20480, and divided by 128 that is -160. The
    // trigger state and the resolution come from the context.
    t.u8(16, 20).u8(17, 3).u16(20, 0xB000);
    auto p = as<PvtData>(StreamRecordParser::parsePvt(ctx, t.span()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->triggered, 1u);
    EXPECT_EQ(p->resolutionHz, 300000u);
    EXPECT_FLOAT_EQ(p->data[0], -160.0f);
    EXPECT_FLOAT_EQ(p->recordLevel, 3.0f);

    // Shapes that neither parser may accept: data starting at byte 18 with one byte left, offset 0
    // pointing into the header, a single byte where a point needs two, and an offset beyond the
    // end.
    struct Bad { size_t len; uint8_t offset; };
    for (Bad bad : {Bad{19, 18}, Bad{24, 0}, Bad{21, 20}, Bad{24, 30}}) {
        Rec x(0x2220, bad.len);
        x.u8(16, bad.offset);
        EXPECT_FALSE(StreamRecordParser::parsePvf(ctx, x.span())) << bad.len << "/" << int(bad.offset);
        EXPECT_FALSE(StreamRecordParser::parsePvt(ctx, x.span()));
    }
}

TEST(StreamRecordParser, AirQualitySectionsAlignAndAreBounded)
{
    StreamParseContext ctx;
    ctx.bandChannelMap = channels(3);
    ctx.aqMask = 0x3; // slots 0 and 1: slot 1 starts aligned at 24 and ends at 30

    Rec r(0x2215, 30);
    // Slot 0 has one signed byte for each of the three channels, at 20 to 22, so byte 23 is
    // padding before the 16-bit values of slot 1. Those are in steps of 1/256: 0x0180 is 384 and
    // gives 1.5, 0xFF00 gives -1.
    r.u8(16, 20).bytes(20, {0xFD, 0x05, 0x00}).u16(24, 0x0180).u16(26, 0xFF00).u16(28, 0);
    auto aq = as<SmcAqData>(StreamRecordParser::parseAirQuality(ctx, r.span()));
    ASSERT_TRUE(aq);
    ASSERT_EQ(aq->count, 3u);
    EXPECT_EQ(aq->hasValue[0], 1);
    EXPECT_EQ(aq->hasValue[1], 1);
    // The third channel's values are all zero here. It keeps its entry and its channel id, but is
    // marked as having no value.
    EXPECT_EQ(aq->hasValue[2], 0);
    EXPECT_FLOAT_EQ(aq->entries[0].values[0].asFloat, -3.0f);
    EXPECT_FLOAT_EQ(aq->entries[1].values[0].asFloat, 5.0f);
    EXPECT_FLOAT_EQ(aq->entries[0].values[1].asFloat, 1.5f);
    EXPECT_FLOAT_EQ(aq->entries[1].values[1].asFloat, -1.0f);
    EXPECT_EQ(aq->entries[2].channel.channelId, 3u);
    // Slot 2 is not in the mask, so its value stays zero.
    EXPECT_EQ(aq->entries[2].values[2].asUnsigned, 0u);

    // Slot 1 needs bytes 24 to 29, so a 29-byte record cuts its last value in half and the whole
    // record is refused.
    Rec shortRec(0x2215, 29);
    shortRec.u8(16, 20);
    EXPECT_FALSE(StreamRecordParser::parseAirQuality(ctx, shortRec.span()));

    // Every section, the flagged byte included.
    ctx.aqMask = 0x17F;
    // The sum lists the sections in order, with a 1 wherever three single bytes leave the next
    // 16-bit section on an odd position. Slot 4 follows slot 3 directly, because six bytes keep
    // the position even. The total is 59.
    Rec all(0x2215, 20 + 3 + 1 + 6 + 3 + 1 + 6 + 6 + 3 + 1 + 6 + 3);
    size_t p = 20;
    all.u8(16, 20).bytes(p, {0x01, 0x02, 0x03}); p += 3;
    p += 1; all.u16(p, 0x0100); p += 6;          // slot 1
    // These bytes are unsigned, unlike slot 0: 0xC8 is 200 and gives 100, where a signed reading
    // would be negative.
    all.bytes(p, {0x0A, 0x00, 0xC8}); p += 3;     // slot 2: x 0.5
    p += 1; all.u16(p, 65535); p += 6;           // slot 3
    // Written two bytes into the section, so the value belongs to the second channel and is
    // checked in entries[1].
    all.u16(p + 2, 7); p += 6;                    // slot 4
    all.bytes(p, {0x80, 0x7F, 0x00}); p += 3;     // slot 5
    // Four bytes in is the third channel; 0x8000 is -32768, and divided by 256 that is -128.
    p += 1; all.u16(p + 4, 0x8000); p += 6;       // slot 6
    // The top bit and the lower seven bits are separated: 0x85 gives value 5 with state 2, 0x01
    // gives value 1 with state 1, and 0x00 gives state 0.
    all.bytes(p, {0x85, 0x00, 0x01});             // flagged
    aq = as<SmcAqData>(StreamRecordParser::parseAirQuality(ctx, all.span()));
    ASSERT_TRUE(aq);
    EXPECT_FLOAT_EQ(aq->entries[0].values[1].asFloat, 1.0f);
    EXPECT_FLOAT_EQ(aq->entries[0].values[2].asFloat, 5.0f);
    EXPECT_FLOAT_EQ(aq->entries[2].values[2].asFloat, 100.0f);
    EXPECT_EQ(aq->entries[0].values[3].asUnsigned, 65535u);
    EXPECT_EQ(aq->entries[1].values[4].asUnsigned, 7u);
    EXPECT_FLOAT_EQ(aq->entries[0].values[5].asFloat, -128.0f);
    EXPECT_FLOAT_EQ(aq->entries[2].values[6].asFloat, -128.0f);
    EXPECT_EQ(aq->entries[0].flaggedValue, 5u);
    EXPECT_EQ(aq->entries[0].flaggedState, 2u);
    EXPECT_EQ(aq->entries[1].flaggedState, 0u);
    EXPECT_EQ(aq->entries[2].flaggedValue, 1u);
    EXPECT_EQ(aq->entries[2].flaggedState, 1u);
    // Takes away the last flagged byte, which shows that this section is bounds-checked like the
    // others.
    all.b.pop_back();
    EXPECT_FALSE(StreamRecordParser::parseAirQuality(ctx, all.span()));

    // With no channels in the band there is nothing to assign values to, and the result is null
    // instead of an object with no entries.
    ctx.bandChannelMap = channels(0);
    EXPECT_FALSE(StreamRecordParser::parseAirQuality(ctx, r.span()));
}

TEST(StreamRecordParser, InterfererFlagForm)
{
    StreamParseContext ctx;
    ctx.sessionChannelMap = channels(40);
    // template, CF, BW, duration, PLL, power, duty, PPS, skip byte, channel set, address
    const uint32_t flags = 0x7FF;
    // Fields follow one another from byte 24 in the order of the flag bits, without padding: the
    // channel set starts at 51, an odd position. The sum is 63 bytes.
    Rec r(0x2219, 24 + 4 * 4 + 4 + 2 * 3 + 1 + 8 + 1 + 3);
    size_t p = 24;
    r.u32(4, 0x1234).u32(16, flags).u8(20, 1).u8(21, 24);
    r.u32(p, 29); p += 4;
    r.u32(p, 2412000); p += 4;
    r.u32(p, 20000); p += 4;
    r.u32(p, 500); p += 4;
    // Read as a signed 32-bit fraction with 31 fraction bits: 2^30 / 2^31 is 0.5.
    r.u32(p, 0x40000000); p += 4; // 0.5
    // In steps of 1/256 in this form: 0xE800 is -6144 and gives -24. The attribute form below uses
    // steps of 1/128, so the same bytes mean -48 there.
    r.u16(p, 0xE800); p += 2;     // -24 dBm
    r.u16(p, 0x0C80); p += 2;     // 12.5 %
    r.u16(p, 1600); p += 2;
    p += 1;
    // The high word comes first. Bit 7 of it is position 32 + 7 = 39, which is channel id 40 in
    // the session map; bits 0 and 2 of the low word are ids 1 and 3. The result lists them in
    // ascending order.
    r.u32(p, 0x00000080); p += 4; // channels 32..39: channel 39
    r.u32(p, 0x00000005); p += 4; // channels 0..31: channels 0 and 2
    r.u8(p, 3).bytes(p + 1, {0xAA, 0xBB, 0xCC});
    StreamRecordParser::ExtraRecords extras;
    auto x = as<InterfererEventData>(StreamRecordParser::parseInterferer(ctx, r.span(), extras));
    ASSERT_TRUE(x);
    // Event types are translated, not copied. Across these tests byte 20 maps 0 to 1, 1 to 3 and 2
    // to 2, while 3 is refused.
    EXPECT_EQ(x->eventType, 3u);
    EXPECT_EQ(x->instanceId, 0x1234u);
    EXPECT_EQ(x->templateId, 29u);
    EXPECT_EQ(x->attr0, 2412000u);
    EXPECT_EQ(x->attr1, 20000u);
    EXPECT_EQ(x->txValue2, 500u);
    EXPECT_FLOAT_EQ(x->attr3, 0.5f);
    EXPECT_FLOAT_EQ(x->txPower, -24.0f);
    EXPECT_FLOAT_EQ(x->attr5, 12.5f);
    EXPECT_EQ(x->attr6, 1600u);
    // Values this form does not carry are -1, which keeps them apart from a real zero.
    EXPECT_EQ(x->kindCode, -1);
    EXPECT_EQ(x->txValue4, -1);
    ASSERT_TRUE(x->channelMap);
    ASSERT_EQ(x->channelMap->entries.size(), 3u);
    EXPECT_EQ(x->channelMap->entries[0].channelId, 1u);
    EXPECT_EQ(x->channelMap->entries[1].channelId, 3u);
    EXPECT_EQ(x->channelMap->entries[2].channelId, 40u);
    ASSERT_EQ(x->networkAddrLen, 3u);
    EXPECT_EQ(x->networkAddr[2], 0xCC);
    for (auto& e : extras)
        EXPECT_FALSE(e);

    r.b.pop_back(); // the address now runs past the end
    EXPECT_FALSE(StreamRecordParser::parseInterferer(ctx, r.span(), extras));
    Rec badEvent(0x2219, 24);
    // Otherwise a complete header with no flags set, so the event byte 3 is what gets it refused.
    badEvent.u8(20, 3).u8(21, 24);
    EXPECT_FALSE(StreamRecordParser::parseInterferer(ctx, badEvent.span(), extras));
    EXPECT_FALSE(StreamRecordParser::parseInterferer(ctx, Rec(0x2219, 23).span(), extras));
}

namespace {

// An attribute record: header of 22 bytes, then the attributes.
Rec attributeRecord(uint32_t instance, uint32_t tmpl, uint8_t event,
                    std::initializer_list<std::vector<uint8_t>> attributes)
{
    // Each attribute is given raw as id, length byte and payload. The record length is taken from
    // the vectors and not from the length bytes, which lets a test write a length byte that does
    // not fit its payload.
    size_t len = 22;
    for (auto& a : attributes) len += a.size();
    Rec r(0x221E, len);
    r.u32(4, instance).u32(16, tmpl).u8(20, event).u8(21, 22);
    size_t p = 22;
    for (auto& a : attributes)
        for (uint8_t v : a) r.u8(p++, v);
    return r;
}

} // namespace

TEST(StreamRecordParser, InterfererAttributesWithExtraTransmitters)
{
    StreamParseContext ctx;
    // The version decides how the channel bytes are ordered, whether the transmitter list is kept
    // and how the main instance id is formed; the end of this test parses the same bytes under a
    // lower version.
    ctx.nsiVersion = 0x01020000;
    ctx.sessionChannelMap = channels(10);
    // Three power values describe three transmitters, so the parser makes the main record from the
    // first value of each list and one extra record for each further power value. Powers are in
    // steps of 1/128: 0xF000 is -4096 and gives -32.
    auto r = attributeRecord(0x100, 26, 0,
                             {{4, 6, 0xF0, 0x00, 0xEC, 0x00, 0xE8, 0x00}, // -32, -40, -48 dBm
                              {2, 8, 0, 0, 0, 10, 0, 0, 0, 20},           // durations 10, 20
                              {17, 2, 5, 6},                              // types 5, 6
                              {7, 2, 0x01, 0x02},                         // channels 0 and 9
                              {14, 1, 3},
                              {9, 8, 0, 0, 0, 1, 0, 0, 0, 2},
                              {13, 1, 0xF0},                              // -1.0
                              {19, 4, 0, 0, 0, 77},
                              {22, 1, 0x85},
                              {8, 3, 1, 2, 3},                            // network address
                              {18, 2, 4, 5},                              // device address
                              {21, 2, 6, 7},                              // PMAC
                              {99, 2, 1, 2}});                            // unknown: skipped
    StreamRecordParser::ExtraRecords extras;
    auto m = as<InterfererEventData>(StreamRecordParser::parseInterferer(ctx, r.span(), extras));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->eventType, 1u);
    EXPECT_EQ(m->instanceId, 0x100u);
    // All three records carry the main instance id as their group, which is what ties the extras
    // to the main record; the 77 sent in attribute 19 is not used.
    EXPECT_EQ(m->groupId, 0x100u); // extra transmitters override attribute 19
    EXPECT_FLOAT_EQ(m->txPower, -32.0f);
    EXPECT_EQ(m->txValue2, 10u);
    EXPECT_EQ(m->txValue4, 5);
    EXPECT_EQ(m->kindCode, 3);
    EXPECT_EQ(m->attr9a, 1u);
    EXPECT_EQ(m->attr9b, 2u);
    EXPECT_FLOAT_EQ(m->attr13, -1.0f);
    EXPECT_EQ(m->flaggedValue, 5u);
    EXPECT_EQ(m->flaggedState, 2u);
    EXPECT_EQ(m->getTxCount(), 0u); // 1.2 sensors keep no transmitter list
    ASSERT_TRUE(m->channelMap);
    ASSERT_EQ(m->channelMap->entries.size(), 2u);
    EXPECT_EQ(m->channelMap->entries[1].channelId, 10u);

    auto e1 = as<InterfererEventData>(extras[0]);
    auto e2 = as<InterfererEventData>(extras[1]);
    ASSERT_TRUE(e1);
    ASSERT_TRUE(e2);
    EXPECT_FALSE(extras[2]);
    // An extra's number goes into the bits from 29 up: 1 << 29 added to 0x100 is 0x20000100, and 2
    // << 29 gives 0x40000100.
    EXPECT_EQ(e1->instanceId, 0x20000100u);
    EXPECT_EQ(e2->instanceId, 0x40000100u);
    EXPECT_EQ(e1->groupId, 0x100u);
    EXPECT_EQ(e2->groupId, 0x100u);
    EXPECT_FLOAT_EQ(e1->txPower, -40.0f);
    EXPECT_FLOAT_EQ(e2->txPower, -48.0f);
    EXPECT_EQ(e1->hasTxValue2, 1);
    EXPECT_EQ(e1->txValue2, 20u);
    // Two durations were sent for three transmitters, so the last one has none and its flag must
    // say so. The two types leave its txValue4 at -1 in the same way.
    EXPECT_EQ(e2->hasTxValue2, 0);
    EXPECT_EQ(e1->txValue4, 6);
    EXPECT_EQ(e2->txValue4, -1);
    EXPECT_EQ(e1->hasTxValue3, 0);
    EXPECT_EQ(e1->templateId, 26u);
    EXPECT_EQ(e1->attr9b, 2u);
    EXPECT_EQ(e1->flaggedState, 0u);
    ASSERT_TRUE(e1->channelMap);
    EXPECT_NE(e1->channelMap, m->channelMap); // a copy of the set
    EXPECT_EQ(e1->channelMap->entries.size(), 2u);
    // The network address is each record's own copy; the device and PMAC blocks, the ISI value
    // and the transmitter list are the main record's alone.
    ASSERT_EQ(m->block18Len, 2u);
    ASSERT_EQ(m->block21Len, 2u);
    for (const auto& e : {e1, e2}) {
        ASSERT_EQ(e->networkAddrLen, 3u);
        ASSERT_TRUE(e->networkAddr);
        // The pointers must differ while the bytes agree, so that letting go of or rewriting one
        // record cannot disturb the address in another.
        EXPECT_NE(e->networkAddr, m->networkAddr);
        EXPECT_EQ(0, std::memcmp(e->networkAddr.get(), m->networkAddr.get(), 3));
        EXPECT_EQ(e->block18Len, 0u);
        EXPECT_FALSE(e->block18);
        EXPECT_EQ(e->block21Len, 0u);
        EXPECT_FALSE(e->block21);
        EXPECT_EQ(e->flaggedValue, 0u);
        EXPECT_EQ(e->hasTxValue3, 0);
        EXPECT_EQ(e->getTxCount(), 0u);
        EXPECT_EQ(e->timeStamp, m->timeStamp);
    }

    // An older sensor: bytes taken from the last backwards, transmitter 0 stored, bit 29 set.
    ctx.nsiVersion = 0x01010000;
    // Empties the slots first, so nothing from the 1.2 parse is held through them.
    extras = {};
    m = as<InterfererEventData>(StreamRecordParser::parseInterferer(ctx, r.span(), extras));
    ASSERT_TRUE(m);
    // Bit 29 is set on the main record here, so its id equals the one the first extra had under
    // 1.2. Instance ids are therefore comparable only between sensors read under the same rule.
    EXPECT_EQ(m->instanceId, 0x20000100u);
    ASSERT_EQ(m->getTxCount(), 1u);
    ASSERT_TRUE(m->channelMap);
    EXPECT_EQ(m->channelMap->entries[0].channelId, 2u); // byte 1 (0x02) holds channels 0-7
    EXPECT_EQ(m->channelMap->entries[1].channelId, 9u); // byte 0 (0x01) holds channels 8-9
}

TEST(StreamRecordParser, InterfererAttributeEdges)
{
    StreamParseContext ctx;
    ctx.nsiVersion = 0x01020000;
    StreamRecordParser::ExtraRecords extras;

    // A length byte running past the end rejects the whole record.
    auto r = attributeRecord(1, 1, 0, {{0, 4, 0, 0, 0, 1}, {1, 9, 0, 0}});
    EXPECT_FALSE(StreamRecordParser::parseInterferer(ctx, r.span(), extras));

    // Attribute offset 0: the header alone is a complete record.
    Rec bare(0x221E, 22);
    bare.u32(16, 8).u8(20, 2);
    auto m = as<InterfererEventData>(StreamRecordParser::parseInterferer(ctx, bare.span(), extras));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->eventType, 2u);
    EXPECT_EQ(m->templateId, 8u);
    // Offset 21 would start the attributes inside the 22-byte header. Zero is the one smaller
    // value accepted, meaning that there are none.
    bare.u8(21, 21);
    EXPECT_FALSE(StreamRecordParser::parseInterferer(ctx, bare.span(), extras));

    // Level digits: shown level without the power flag.
    r = attributeRecord(1, 1, 0, {{23, 3, 1, '4', '7'}});
    m = as<InterfererEventData>(StreamRecordParser::parseInterferer(ctx, r.span(), extras));
    ASSERT_TRUE(m);
    // txPower can hold a level while hasTxPower is 0, so the flag alone does not tell whether
    // there is something to show.
    EXPECT_EQ(m->hasTxPower, 0);
    EXPECT_FLOAT_EQ(m->txPower, 7.0f);

    // Nine further power values: seven extra records, the rest never acted on.
    std::vector<uint8_t> power{4, 20};
    // Ten values in twenty bytes, 0xF000 to 0xF009: one for the main record and nine more.
    for (int i = 0; i < 10; ++i) { power.push_back(0xF0); power.push_back(static_cast<uint8_t>(i)); }
    r = attributeRecord(5, 1, 0, {power});
    extras = {};
    m = as<InterfererEventData>(StreamRecordParser::parseInterferer(ctx, r.span(), extras));
    ASSERT_TRUE(m);
    for (auto& e : extras)
        ASSERT_TRUE(e);
    // Seven is the largest number that fits in the three bits from 29 to 31, so an eighth extra
    // could not have a distinct id in 32 bits. The last id is 0xE0000005.
    EXPECT_EQ(as<InterfererEventData>(extras[6])->instanceId, 5u | (7u << 29));
}

TEST(StreamRecordParser, Wifi802Records)
{
    StreamParseContext ctx;
    ctx.sessionChannelMap = channels(3, 2412000, 25000); // 2412, 2437, 2462 MHz
    std::vector<std::pair<int, int>> watched;
    ctx.watchingAddress = true;
    // The same address as the one at byte 38 of the network record below, so parsing that record
    // must call the signal handler with its level.
    ctx.watchedMac = {1, 2, 3, 4, 5, 6};
    ctx.wifiGeigerSignal = [&](const uint8_t*, int level, bool lost) { watched.push_back({level, lost}); };

    Rec bss(0x4202, 60);
    // The frequency at byte 44 is in MHz while the channel map is in kHz: 2437 matches the entry
    // at 2437000, which is channel 2.
    bss.u8(4, 0x05).u8(5, 9).bytes(6, {'n', 'e', 't'}).bytes(38, {1, 2, 3, 4, 5, 6}).u16(44, 2437);
    // 0xC4 is -60 as a signed byte. The rates from byte 52 end at the first zero, so 2, 4, 11 and
    // 22 are counted and the 5 after the zero is not.
    bss.u8(46, 0xC4).u8(47, 3).u8(48, 11).u16(50, 0x1234).bytes(52, {2, 4, 11, 22, 0, 5});
    std::shared_ptr<StreamMsg> out;
    ASSERT_EQ(StreamRecordParser::parseWifi802(ctx, bss.span(), out), Result::Parsed);
    auto w = as<Wifi802EventData>(out);
    EXPECT_EQ(w->kind, 1u);
    EXPECT_EQ(w->capFlag1, 0);
    EXPECT_EQ(w->capFlag2, 1);
    EXPECT_EQ(w->freqMHz, 2437u);
    EXPECT_EQ(w->channelId, 2u);
    EXPECT_EQ(w->infoByte5, 9u);
    EXPECT_EQ(w->ssid[2], 't');
    EXPECT_FLOAT_EQ(w->rssi, -60.0f);
    EXPECT_EQ(w->flagByte47, 1);
    EXPECT_EQ(w->infoByte48, 11u);
    EXPECT_EQ(w->infoWord50, 0x1234u);
    EXPECT_EQ(w->rateCount, 4u);
    EXPECT_EQ(w->networkCategory, -1);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0], std::make_pair(-60, 0));

    // One byte short of the full form the record is still accepted, but the rates and the word at
    // 50 are left at zero. Only the vector shrinks; the length in bytes 0 and 1 still says 60, so
    // the outcome follows from the span.
    bss.b.resize(59);
    ASSERT_EQ(StreamRecordParser::parseWifi802(ctx, bss.span(), out), Result::Parsed);
    EXPECT_EQ(as<Wifi802EventData>(out)->rateCount, 0u);
    EXPECT_EQ(as<Wifi802EventData>(out)->infoWord50, 0u);
    bss.b.resize(47);
    EXPECT_EQ(StreamRecordParser::parseWifi802(ctx, bss.span(), out), Result::Rejected);

    Rec sta(0x4203, 44);
    // The two addresses at 8 and 14 are equal, and with wifiMonitorByte6 at 1 such a record is
    // kept. 0xB0 is -80 as a signed byte, and byte 43 ends up in infoByte48.
    sta.bytes(8, {7, 7, 7, 7, 7, 7}).bytes(14, {7, 7, 7, 7, 7, 7}).u8(38, 0xB0).u8(43, 42);
    ctx.wifiMonitorByte6 = 1;
    ASSERT_EQ(StreamRecordParser::parseWifi802(ctx, sta.span(), out), Result::Parsed);
    w = as<Wifi802EventData>(out);
    EXPECT_EQ(w->kind, 3u);
    EXPECT_FLOAT_EQ(w->rssi, -80.0f);
    EXPECT_EQ(w->infoByte48, 42u);
    EXPECT_EQ(w->mac[0], 7);
    // Changes the last byte of the second address so that the two differ. The record is well
    // formed but unwanted, which has its own result apart from Rejected, and out is emptied so the
    // previous record is not taken for this one.
    sta.u8(19, 8);
    EXPECT_EQ(StreamRecordParser::parseWifi802(ctx, sta.span(), out), Result::DroppedSilently);
    EXPECT_FALSE(out);

    struct Detect { uint8_t code; uint32_t kind; };
    // Detection codes do not map to kinds in order: 0, 2 and 1 give 5, 6 and 7. The frequency in
    // these records is in kHz, so 2462000 is reported as 2462 MHz.
    for (Detect d : {Detect{0, 5}, Detect{2, 6}, Detect{1, 7}}) {
        Rec det(0x221B, 12);
        det.u32(4, 2462000).u8(8, d.code);
        ASSERT_EQ(StreamRecordParser::parseWifi802(ctx, det.span(), out), Result::Parsed);
        EXPECT_EQ(as<Wifi802EventData>(out)->kind, d.kind);
        EXPECT_EQ(as<Wifi802EventData>(out)->freqMHz, 2462u);
        EXPECT_EQ(as<Wifi802EventData>(out)->channelId, 3u);
    }
    Rec det(0x221B, 12);
    det.u8(8, 3);
    EXPECT_EQ(StreamRecordParser::parseWifi802(ctx, det.span(), out), Result::Rejected);
    // Eight bytes are enough for this type, which gives a record of kind 0 and not a refusal.
    ASSERT_EQ(StreamRecordParser::parseWifi802(ctx, Rec(0x4204, 8).span(), out), Result::Parsed);
    EXPECT_EQ(as<Wifi802EventData>(out)->kind, 0u);
}

TEST(StreamRecordParser, GeigerFastRssAndSnapshot)
{
    StreamParseContext ctx;
    ctx.geigerTargetId = 99;
    Rec g(0x221C, 20 + 2 * 6);
    // Bytes 16, 17 and 18 are the offset, the count and the size of a sample. A sample has two
    // signed levels in steps of 1/128 and an index at its byte 4, so the second one starts at 26
    // and has its index at 30.
    g.u8(16, 20).u8(17, 2).u8(18, 6).u16(20, 0xF000).u16(22, 0xEC00).u8(24, 4).u16(26, 0x0100).u8(30, 5);
    auto gd = as<GeigerEventData>(StreamRecordParser::parseGeiger(ctx, g.span()));
    ASSERT_TRUE(gd);
    EXPECT_EQ(gd->targetId, 99u);
    EXPECT_EQ(gd->count, 2u);
    EXPECT_FLOAT_EQ(gd->samples[0].level1, -32.0f);
    EXPECT_FLOAT_EQ(gd->samples[0].level2, -40.0f);
    EXPECT_EQ(gd->samples[0].index, 4u);
    EXPECT_FLOAT_EQ(gd->samples[1].level1, 2.0f);
    EXPECT_EQ(gd->samples[1].index, 5u);
    // Three samples of six bytes from 20 would end at 38, and the record has 32.
    g.u8(17, 3); // a third sample would end past the record
    EXPECT_FALSE(StreamRecordParser::parseGeiger(ctx, g.span()));
    g.u8(17, 2).u8(18, 4); // samples too short for their byte 4
    EXPECT_FALSE(StreamRecordParser::parseGeiger(ctx, g.span()));

    Rec f(0x2226, 20 + 2 * 6);
    // Here a sample is a 32-bit id followed by a level: 0xE000 is -8192, and divided by 128 that
    // is -64.
    f.u8(16, 20).u8(17, 2).u8(18, 6).u32(20, 0xABCD).u16(24, 0xE000).u32(26, 7).u16(30, 0x0080);
    auto fd = as<FastRssEventData>(StreamRecordParser::parseFastRss(ctx, f.span()));
    ASSERT_TRUE(fd);
    EXPECT_EQ(fd->samples[0].deviceId, 0xABCDu);
    EXPECT_FLOAT_EQ(fd->samples[0].level, -64.0f);
    EXPECT_FLOAT_EQ(fd->samples[1].level, 1.0f);
    // In turn: samples ending at 38 of 32 bytes, an offset inside the 20-byte header, a sample
    // size too small for id and level, no samples at all, and one sample of 200 bytes. The good
    // values are overwritten each time, so a case does not depend on the one before.
    for (auto [offset, count, stride] : {std::tuple{20, 3, 6}, {19, 1, 6}, {20, 1, 5}, {20, 0, 6}, {30, 1, 200}}) {
        f.u8(16, offset).u8(17, count).u8(18, stride);
        EXPECT_FALSE(StreamRecordParser::parseFastRss(ctx, f.span())) << offset << " " << count << " " << stride;
    }

    Rec s(0x221F, 37);
    s.u8(8, 10).u8(9, 0x80).u8(36, 0x5A);
    auto sd = as<SnapshotBufferData>(StreamRecordParser::parseSnapshot(ctx, s.span()));
    ASSERT_TRUE(sd);
    EXPECT_EQ(sd->length, 37u);
    EXPECT_EQ(sd->moreFollows, 1);
    EXPECT_EQ(sd->bytes[36], 0x5A);
    // The copy starts at the record's own header, so byte 3 is the low byte of the type and length
    // is the full 37.
    EXPECT_EQ(sd->bytes[3], 0x1F);
    // The last record of a capture: the flags after the header length are clear.
    Rec last(0x221F, 37);
    // The top bit of byte 8 is set and that of byte 9 is clear, which shows that byte 9 decides
    // moreFollows.
    last.u8(8, 0x8A).u8(9, 0x00);
    auto ld = as<SnapshotBufferData>(StreamRecordParser::parseSnapshot(ctx, last.span()));
    ASSERT_TRUE(ld);
    EXPECT_EQ(ld->moreFollows, 0);
    EXPECT_FALSE(StreamRecordParser::parseSnapshot(ctx, Rec(0x221F, 36).span()));
}

TEST(StreamRecordParser, FixedPointField)
{
    const uint8_t v[4] = {0xC0, 0x00, 0x00, 0x00};
    // The arguments are the width and the number of fraction bits: 0xC0 as eight signed bits is
    // -64, and divided by 2^6 that is -1. With width 32 and 31 fraction bits the result is -2^30 /
    // 2^31 = -0.5.
    EXPECT_FLOAT_EQ(StreamRecordParser::fixedPointField(v, 8, 6), -1.0f);
    EXPECT_FLOAT_EQ(StreamRecordParser::fixedPointField(v, 16, 14), -1.0f);
    EXPECT_FLOAT_EQ(StreamRecordParser::fixedPointField(v, 32, 31), -0.5f);
    // As many fraction bits as the field is wide, or a width of 24, gives zero instead of a scaled
    // value.
    EXPECT_FLOAT_EQ(StreamRecordParser::fixedPointField(v, 16, 16), 0.0f);
    EXPECT_FLOAT_EQ(StreamRecordParser::fixedPointField(v, 24, 2), 0.0f);
}

namespace {

// Everything a record carries but its time stamp, as bytes: the capture body where the record
// has one, and the fields the body leaves out.
std::vector<uint8_t> contents(StreamMsg& m)
{
    std::vector<uint8_t> out;
    // Appends the bytes as they lie in memory. Both sides of a comparison are made in the same
    // process, so byte order does not matter, and floats are compared bit for bit.
    auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto body = [&put](auto& r) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        RecordBodies::diskIO(diskWrite, f, RecordBodies::kMajor, RecordBodies::kMinor, r);
        // The stream must be closed before buf and len are read, since they are only brought up to
        // date by a flush or close. The buffer then belongs to the caller, hence the free below.
        std::fclose(f);
        put(buf, len);
        std::free(buf);
    };
    auto map = [&put](const std::shared_ptr<ChannelMap>& c) {
        // The count goes first, so a missing map and an empty one look alike and the bytes that
        // follow cannot be mistaken for channels. Only the ids are compared, not the frequencies.
        const size_t n = c ? c->entries.size() : 0;
        put(&n, sizeof n);
        for (size_t i = 0; i < n; ++i)
            put(&c->entries[i].channelId, 4);
    };
    // The first matching cast decides what is written. A class with no branch here gives an empty
    // vector, and two such records would compare equal, so a new record class needs its own
    // branch.
    if (auto* h = dynamic_cast<HwFftData*>(&m)) {
        put(&h->subType, sizeof h->subType);
        put(&h->param1, 4);
        put(&h->param2, 4);
        put(&h->count, 4);
        put(h->data.get(), h->data ? h->getSize() : 0);
    } else if (auto* v = dynamic_cast<PvfData*>(&m)) {
        put(&v->sensorLevel, 4);
        put(&v->centerFreqKHz, 4);
        put(&v->spanKHz, 4);
        put(&v->recordLevel, sizeof v->recordLevel);
        put(&v->count, 4);
        put(v->data.get(), 4 * v->count);
    } else if (auto* a = dynamic_cast<SmcAqData*>(&m)) {
        body(*a);
    } else if (auto* i = dynamic_cast<InterfererEventData*>(&m)) {
        for (uint8_t f : {i->hasTxPower, i->hasTxValue2, i->hasTxValue3, i->hasChannelMap})
            put(&f, 1);
        put(&i->flaggedValue, 4);
        put(&i->flaggedState, 4);
        map(i->channelMap);
        put(i->block21.get(), i->block21 ? i->block21Len : 0);
        body(*i);
    } else if (auto* w = dynamic_cast<Wifi802EventData*>(&m)) {
        body(*w);
    } else if (auto* g = dynamic_cast<GeigerEventData*>(&m)) {
        put(&g->targetId, 4);
        put(&g->count, 4);
        // Samples are written field by field, so padding in the sample type, whose contents are
        // unspecified, cannot make equal records differ.
        for (uint32_t k = 0; k < g->count; ++k) {
            put(&g->samples[k].index, 4);
            put(&g->samples[k].level1, 4);
            put(&g->samples[k].level2, 4);
        }
    } else if (auto* s = dynamic_cast<FastRssEventData*>(&m)) {
        put(&s->count, 4);
        for (uint32_t k = 0; k < s->count; ++k) {
            put(&s->samples[k].deviceId, 4);
            put(&s->samples[k].level, 4);
        }
    } else if (auto* b = dynamic_cast<SnapshotBufferData*>(&m)) {
        put(&b->length, 4);
        put(&b->moreFollows, sizeof b->moreFollows);
        put(b->bytes.get(), b->length);
    }
    return out;
}

Rec filled(uint16_t type, size_t len, uint8_t seed)
{
    // Bytes 4 to 19 stay zero for the caller to set. The seed makes two bodies of one type differ:
    // byte 20 is 23 with seed 1 and 103 with seed 5.
    Rec r(type, len);
    for (size_t i = 20; i < len; ++i)
        r.u8(i, static_cast<uint8_t>(i * seed + 3));
    return r;
}

Rec flagsRecord(uint32_t flags, uint8_t event, size_t len)
{
    Rec r(0x2219, len);
    r.u32(4, 0x4321).u32(16, flags).u8(20, event).u8(21, 24);
    for (size_t i = 24; i < len; ++i)
        r.u8(i, static_cast<uint8_t>(i * 11));
    // Flag bit 10 adds the address, a length byte and then the address itself. Putting 3 at len -
    // 4 makes it end exactly at the end of the record; the pattern written above could claim more
    // bytes than are left.
    if (flags & (1u << 10))
        r.u8(len - 4, 3);
    return r;
}

} // namespace

// A stream's next record reuses the storage of the one the application has let go, and comes
// out exactly as from a fresh context: nothing of the earlier record (its attributes, channels,
// blocks, extra transmitters, array contents) is left in it. While the application still holds
// the earlier record, that one is never written again and the next record is new storage.
TEST(StreamRecordParser, StorageIsReusedOnlyOnceLetGoAndLeavesNothingBehind)
{
    // Gives every context the same settings, so any difference between two results can only come
    // from what a context has parsed before.
    auto setUp = [](StreamParseContext& ctx, qeb::HwFftSubType sub) {
        ctx.hwFftSubType = sub;
        ctx.hwFftParam1 = 7;
        ctx.bandChannelMap = channels(14);
        ctx.sessionChannelMap = channels(40);
        ctx.aqMask = 0x17F;
        ctx.nsiVersion = 0x01020001;
    };
    // The pair is parsed in this order in one context. Where the first record carries more than
    // the second, anything not cleared on reuse shows up in the second.
    struct Case {
        const char* name;
        Rec first, second;
        qeb::HwFftSubType sub = qeb::HWFFT_SUBTYPE_0;
    };
    // Sizes are chosen to fill the layouts. With the mask 0x17F air quality takes 12 bytes per
    // channel, so 14 channels need 168 after the header and 8 are spare; the 768 bytes of the HD
    // sweep are 512 points.
    const std::vector<Case> cases = {
        {"fft, same size", filled(0x2213, 18 + 512, 1).u8(16, 18), filled(0x2213, 18 + 512, 5).u8(16, 18)},
        {"fft, other size", filled(0x2213, 18 + 512, 1).u8(16, 18), filled(0x2213, 18 + 100, 5).u8(16, 18)},
        {"fft HD", filled(0x2213, 18 + 768, 1).u8(16, 18), filled(0x2213, 18 + 768, 9).u8(16, 18),
         qeb::HWFFT_HD_SUBTYPE_3},
        {"pvf", filled(0x2220, 20 + 512, 1).u8(16, 20).u8(17, 4), filled(0x2220, 20 + 512, 3).u8(16, 20)},
        {"pvt", filled(0x2221, 20 + 512, 1).u8(16, 20), filled(0x2221, 20 + 64, 3).u8(16, 20)},
        {"air quality", filled(0x2215, 20 + 14 * 12 + 8, 1).u8(16, 20), filled(0x2215, 20 + 14 * 12 + 8, 7).u8(16, 20)},
        {"interferer flags, all then template only", flagsRecord(0x7FF, 1, 24 + 16 + 4 + 6 + 1 + 8 + 4),
         flagsRecord(0x001, 2, 28)},
        {"interferer attributes, extras then plain",
         attributeRecord(0x100, 26, 0,
                         {{4, 6, 0xF0, 0x00, 0xEC, 0x00, 0xE8, 0x00},
                          {2, 8, 0, 0, 0, 10, 0, 0, 0, 20},
                          {16, 4, 0, 0, 0, 9},
                          {17, 2, 5, 6},
                          {7, 5, 0xFF, 0x01, 0x02, 0x04, 0x80},
                          {8, 3, 1, 2, 3},
                          {18, 2, 4, 5},
                          {21, 2, 6, 7},
                          {14, 1, 3},
                          {22, 1, 0x85}}),
         attributeRecord(0x200, 27, 2, {{0, 4, 0, 0, 0, 1}})},
        {"interferer attributes, extras then bare extras",
         attributeRecord(0x100, 26, 0,
                         {{4, 6, 0xF0, 0x00, 0xEC, 0x00, 0xE8, 0x00},
                          {2, 8, 0, 0, 0, 10, 0, 0, 0, 20},
                          {16, 8, 0, 0, 0, 9, 0, 0, 0, 8},
                          {17, 3, 5, 6, 7},
                          {7, 5, 0xFF, 0x01, 0x02, 0x04, 0x80},
                          {8, 3, 1, 2, 3},
                          {9, 8, 0, 0, 0, 1, 0, 0, 0, 2},
                          {22, 1, 0x85}}),
         attributeRecord(0x300, 28, 1, {{4, 4, 0xF0, 0x00, 0xEC, 0x00}})},
        {"wifi, network then detection", filled(0x4202, 60, 1).u8(4, 1).u16(44, 2437),
         Rec(0x221B, 12).u32(4, 2412000).u8(8, 2)},
        {"geiger", filled(0x221C, 20 + 16 * 6, 1).u8(16, 20).u8(17, 16).u8(18, 6),
         filled(0x221C, 20 + 16 * 6, 3).u8(16, 20).u8(17, 16).u8(18, 6)},
        {"fast levels", filled(0x2226, 20 + 32 * 8, 1).u8(16, 20).u8(17, 32).u8(18, 8),
         filled(0x2226, 20 + 32 * 8, 5).u8(16, 20).u8(17, 32).u8(18, 8)},
        {"snapshot", filled(0x221F, 2044, 1), filled(0x221F, 2044, 3).u8(8, 0x80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamParseContext fresh;
        setUp(fresh, c.sub);
        std::shared_ptr<StreamMsg> expected;
        StreamRecordParser::ExtraRecords expectedExtras{};
        // The reference: the second record parsed by a context that has seen nothing else.
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(fresh, c.second.span(), expected, expectedExtras));
        const auto want = contents(*expected);

        // Let go: the same storage, and the second record's contents only.
        StreamParseContext ctx;
        setUp(ctx, c.sub);
        std::shared_ptr<StreamMsg> out;
        StreamRecordParser::ExtraRecords extras{};
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(ctx, c.first.span(), out, extras));
        // Kept as a plain pointer for comparing addresses. A shared pointer here would count as a
        // holder and prevent the reuse under test.
        const StreamMsg* firstStorage = out.get();
        extras = {};
        // out still points at the first record when it is passed in. It is the application's only
        // hold on it, so the parser may write the second record into the same object.
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(ctx, c.second.span(), out, extras));
        EXPECT_EQ(firstStorage, out.get());
        EXPECT_EQ(want, contents(*out));
        for (size_t k = 0; k < extras.size(); ++k) {
            ASSERT_EQ(!expectedExtras[k], !extras[k]) << k;
            if (extras[k]) {
                EXPECT_EQ(contents(*expectedExtras[k]), contents(*extras[k])) << k;
            }
        }

        // Into slots that still hold the stream's last output and nothing else does: the same
        // storage, extras included, and the contents of fresh storage; slots the record does not
        // fill are let go, a rejected record leaves them all empty, and the next parses cleanly.
        StreamParseContext freshFirst;
        setUp(freshFirst, c.sub);
        std::shared_ptr<StreamMsg> firstExpected;
        StreamRecordParser::ExtraRecords firstExpectedExtras{};
        ASSERT_EQ(Result::Parsed,
                  StreamRecordParser::parseAny(freshFirst, c.first.span(), firstExpected, firstExpectedExtras));
        // The first pass comes after the second record, which may have left extra slots empty, so
        // their addresses are not compared. The second pass repeats the same record with those
        // slots filled and must get the same objects back.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            std::array<const StreamMsg*, StreamRecordParser::kExtraSlots> extraStorage{};
            for (size_t k = 0; k < extras.size(); ++k)
                extraStorage[k] = extras[k].get();
            ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(ctx, c.first.span(), out, extras));
            EXPECT_EQ(firstStorage, out.get());
            EXPECT_EQ(contents(*firstExpected), contents(*out));
            for (size_t k = 0; k < extras.size(); ++k) {
                ASSERT_EQ(!firstExpectedExtras[k], !extras[k]) << k;
                if (!extras[k])
                    continue;
                EXPECT_EQ(contents(*firstExpectedExtras[k]), contents(*extras[k])) << k;
                if (pass == 1) {
                    EXPECT_EQ(extraStorage[k], extras[k].get()) << k;
                }
            }
        }
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(ctx, c.second.span(), out, extras));
        EXPECT_EQ(firstStorage, out.get());
        EXPECT_EQ(want, contents(*out));
        for (size_t k = 0; k < extras.size(); ++k)
            EXPECT_EQ(!expectedExtras[k], !extras[k]) << k; // the first record's extras are let go
        // Fills the slots again, so that the rejected record has something to clear. Its four
        // bytes hold just the length and the type.
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(ctx, c.first.span(), out, extras));
        EXPECT_EQ(Result::Rejected, StreamRecordParser::parseAny(ctx, c.first.span().first(4), out, extras));
        EXPECT_FALSE(out);
        for (const auto& x : extras)
            EXPECT_FALSE(x);
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(ctx, c.second.span(), out, extras));
        // The slots were empty before this parse, yet the object is the same one, so the context
        // keeps the storage itself and a rejected record does not cost it.
        EXPECT_EQ(firstStorage, out.get());
        EXPECT_EQ(want, contents(*out));

        // Held until the next arrives (as a notification keeps its payload): the held record is
        // never written, and the one before it is reused once let go.
        StreamParseContext paced;
        setUp(paced, c.sub);
        std::shared_ptr<StreamMsg> payload, next;
        StreamRecordParser::ExtraRecords pacedExtras{};
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(paced, c.first.span(), payload, pacedExtras));
        const StreamMsg* pacedFirst = payload.get();
        pacedExtras = {};
        // payload still holds the first record, so the second must go to a second object.
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(paced, c.second.span(), next, pacedExtras));
        EXPECT_NE(pacedFirst, next.get());
        EXPECT_EQ(contents(*firstExpected), contents(*payload));
        // Releases the first record and makes the second the held one, leaving next empty. The two
        // objects then take turns, which is why the following parse returns to pacedFirst.
        payload = std::move(next);
        pacedExtras = {};
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(paced, c.first.span(), next, pacedExtras));
        EXPECT_EQ(pacedFirst, next.get());
        EXPECT_EQ(contents(*firstExpected), contents(*next));
        EXPECT_EQ(want, contents(*payload));

        // Held: the first record stays as it was, the second is new storage.
        StreamParseContext holding;
        setUp(holding, c.sub);
        std::shared_ptr<StreamMsg> first;
        StreamRecordParser::ExtraRecords firstExtras{};
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(holding, c.first.span(), first, firstExtras));
        std::shared_ptr<StreamMsg> firstAgain;
        StreamRecordParser::ExtraRecords againExtras{};
        StreamParseContext other;
        setUp(other, c.sub);
        // An independent parse of the first record, in a context that shares nothing with the one
        // under test, to compare the held record with afterwards.
        StreamRecordParser::parseAny(other, c.first.span(), firstAgain, againExtras);
        // The slot passed in holds the first record, but so does first. With two holders it must
        // not be overwritten, even though it is the parser's own last output.
        std::shared_ptr<StreamMsg> second = first;
        StreamRecordParser::ExtraRecords secondExtras = firstExtras;
        ASSERT_EQ(Result::Parsed, StreamRecordParser::parseAny(holding, c.second.span(), second, secondExtras));
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(contents(*firstAgain), contents(*first));
        EXPECT_EQ(want, contents(*second));
        // The extras are held twice in the same way, so they too must be unchanged after the
        // second parse.
        for (size_t k = 0; k < firstExtras.size(); ++k)
            if (firstExtras[k]) {
                EXPECT_EQ(contents(*againExtras[k]), contents(*firstExtras[k])) << k;
            }
    }
}
