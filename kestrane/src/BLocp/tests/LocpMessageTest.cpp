/*
 * Checks the LOCP wire format byte by byte, for reading and for writing. Small helpers fill an
 * inbound buffer from literal bytes, write a message out, or cut an element down to its payload,
 * so that tests compare plain byte vectors. A message is a 9-byte transport header, a 4-byte
 * message header with type and sequence, then elements that each start with a 2-byte type and a
 * 2-byte length, high byte first. Notification sequence numbers come from a counter shared by all
 * notifications, so tests read the number instead of assuming it.
 */
#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpMessageHeader.h"
#include "kestrane/src/BLocp/BLocpMsgElmtAPRssiMsmts.h"
#include "kestrane/src/BLocp/BLocpMsgElmtChannelAQ.h"
#include "kestrane/src/BLocp/BLocpMsgElmtDevUpdateState.h"
#include "kestrane/src/BLocp/BLocpMsgElmtEntryCount.h"
#include "kestrane/src/BLocp/BLocpMsgElmtInterfCategory.h"
#include "kestrane/src/BLocp/BLocpMsgElmtInterferer.h"
#include "kestrane/src/BLocp/BLocpMsgElmtMacAddress.h"
#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"
#include "kestrane/src/BLocp/BLocpMsgNotifSpecMsmt.h"
#include "kestrane/src/BLocp/BLocpMsgReqEcho.h"
#include "kestrane/src/BLocp/BLocpMsgReqSpecMsmt.h"
#include "kestrane/src/BLocp/BLocpMsgRespSpecMsmt.h"
#include "kestrane/src/BLocp/CreateInboundLocpMsg.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fills both halves in the buffer's two steps: Reserve hands out a block, the bytes are copied in,
// and Commit makes them count. An empty vector works too, since reserving zero bytes still yields
// a block.
std::shared_ptr<BLocpMessageBufInbound> Inbound(const Bytes& header, const Bytes& payload)
{
    auto buffer = std::make_shared<BLocpMessageBufInbound>();
    std::copy(header.begin(), header.end(), buffer->header.Reserve(header.size()));
    buffer->header.Commit(header.size());
    std::copy(payload.begin(), payload.end(), buffer->payload.Reserve(payload.size()));
    buffer->payload.Commit(payload.size());
    return buffer;
}

// Splits whole message bytes into its header and payload buffers.
std::shared_ptr<BLocpMessageBufInbound> Inbound(const Bytes& message)
{
    // Needs at least 9 bytes, or the iterators would run past the end.
    return Inbound(Bytes(message.begin(), message.begin() + 9), Bytes(message.begin() + 9, message.end()));
}

Bytes Written(BLocpMessage& message)
{
    auto out = std::make_shared<BLocpMessageBufOutbound>();
    EXPECT_TRUE(message.WriteTo(out));
    return out->bytes.Bytes();
}

Bytes Payload(const BLocpMessageElement& element)
{
    Bytes bytes(element.GetTotalSize());
    EXPECT_TRUE(element.Write(bytes.data(), bytes.size()));
    return Bytes(bytes.begin() + 4, bytes.end());
}

TEST(LocpMessage, EchoIsAnsweredWithThirteenBytes)
{
    auto request = CreateInboundLocpMsg(Inbound(locptest::EchoRequest(0x5A)));
    auto echo = std::dynamic_pointer_cast<BLocpMsgReqEcho>(request);
    ASSERT_TRUE(echo);
    auto response = echo->BuildResponse(nullptr);
    ASSERT_TRUE(response);
    // 9 transport bytes plus the 4-byte message header; an echo answer has no elements.
    EXPECT_EQ(response->GetTotalSize(), 13u);
    EXPECT_EQ(Written(*response), locptest::EchoResponse(0x5A));
}

TEST(LocpMessage, HeaderAcceptanceTable)
{
    struct Case {
        Bytes header;
        bool accepted;
    } cases[] = {
        {{0x00, 0, 0, 0, 0, 0, 0, 0, 4}, true},
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 4}, true},   // bit 0 is not looked at
        {{0x02, 0, 0, 0, 0, 0, 0, 0, 4}, false},  // bits 1-3
        {{0x10, 0, 0, 0, 0, 0, 0, 0, 4}, false},  // bits 4-7
        {{0x00, 0xFF, 0, 0, 0, 0, 0, 0, 4}, true}, // flags
        {{0x00, 0, 0x12, 0x34, 0, 0, 0, 0, 4}, true},
        {{0x00, 0, 0, 0, 0x01, 0, 0, 0, 4}, false}, // bytes 4-5 must be 0
        {{0x00, 0, 0, 0, 0, 0x01, 0, 0, 4}, false},
        {{0x00, 0, 0, 0, 0, 0, 0, 0, 0}, true},   // length 0: no comparison
        {{0x00, 0, 0, 0, 0, 0, 0, 0, 10}, false}, // announces more than came
        {{0x00, 0, 0, 0, 0, 0, 0, 0}, false},     // 8 header bytes
    };
    // Type 1 is an echo request, so an acceptable header is all it takes to get a message. Its 4
    // bytes match the length of 4 in the last three header bytes.
    const Bytes echoPayload = {0, 1, 9, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.header));
        EXPECT_EQ(CreateInboundLocpMsg(Inbound(c.header, echoPayload)) != nullptr, c.accepted);
        // Parse is told it has 9 bytes, so the 8-byte case must stay out. It judges the first byte
        // and bytes 4 and 5 but not the length: the header announcing 10 bytes parses, while
        // CreateInboundLocpMsg rejects it because only 4 came.
        if (c.header.size() == 9) {
            BLocpMessageHeader header;
            EXPECT_EQ(header.Parse(c.header.data(), 9), (c.header[0] & 0xFE) == 0 && !c.header[4] && !c.header[5]);
        }
    }
}

TEST(LocpMessage, PayloadsWithoutAKnownRequestYieldNothing)
{
    // Length 0 switches off the length comparison, so the results below depend on the payload
    // alone.
    const Bytes header = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {})));
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {0, 1, 7})));       // fewer than 4 bytes: type 0
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {0, 2, 7, 0})));    // a response type
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {0, 25, 7, 0})));   // a notification
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {0x01, 1, 7, 0}))); // type 257
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {0, 23, 7, 0})));   // spectrum request, no options
    // A spectrum request whose first element is an entry count, type 6, instead of the options
    // element, type 35.
    EXPECT_FALSE(CreateInboundLocpMsg(Inbound(header, {0, 23, 7, 0, 0, 6, 0, 3, 0, 1, 0})));
    EXPECT_FALSE(CreateInboundLocpMsg(nullptr));
}

TEST(LocpMessage, SpectrumRequestTakesItsKindFromTheFirstElement)
{
    // The kind is the top three bits of the option byte: 0x40 >> 5 is 2 and 0xE0 >> 5 is 7. The
    // low five bits are reserved, so 0x5F still gives 2 but leaves a trace line.
    struct Case {
        Bytes elements;
        int kind;
    } cases[] = {
        {{0, 35, 0, 1, 0x40}, 2},
        {{0, 35, 0, 1, 0x00}, 0},
        {{0, 35, 0, 1, 0x5F}, 2}, // reserved bits set: noted, still kind 2
        {{0, 35, 0, 1, 0xE0}, 7},
        {{0, 35, 0, 0}, 0},       // empty options element leaves kind 0
        {{0, 35, 0, 1, 0x40, 0, 6, 0, 3, 0, 9, 0}, 2}, // later elements are ignored
    };
    for (const Case& c : cases) {
        Bytes payload = {0, 23, 0x33, 0};
        payload.insert(payload.end(), c.elements.begin(), c.elements.end());
        locptest::RecordingTrace trace;
        auto message = CreateInboundLocpMsg(Inbound({0, 0, 0, 0, 0, 0, 0, 0, 0}, payload), &trace);
        auto request = std::dynamic_pointer_cast<BLocpMsgReqSpecMsmt>(message);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->GetSequence(), 0x33);
        ASSERT_TRUE(request->GetOptions());
        EXPECT_EQ(request->GetOptions()->GetRequestKind(), c.kind);
        EXPECT_EQ(request->GetElements().size(), 1u);
        // The size check keeps index 4 in range for the empty options element, which has only its
        // 4 header bytes. 0x1F picks out the reserved bits.
        if (c.elements.size() > 4 && (c.elements[4] & 0x1F)) {
            EXPECT_TRUE(trace.Contains("LOCP INFO: Received spectrum option flag"));
        }
        if (c.kind >= 3) {
            EXPECT_TRUE(trace.Contains("LOCP WARNING: Received spectrum option byte"));
        }
    }
}

TEST(LocpMessage, ApListIsCappedAt255Entries)
{
    BLocpMsgElmtAPRssiMsmts list;
    for (int i = 0; i < 300; ++i) {
        BLocpMsgElmtAPRssiMsmts::Entry entry;
        entry.address = {1, 2, 3, 4, 5, static_cast<uint8_t>(i)};
        entry.power = -50;
        entry.ageMs = 0x01020304u + static_cast<uint32_t>(i);
        list.AddEntry(entry);
    }
    // The count is a single byte, so entries past the first 255 are dropped: 1 + 13 * 255 is 3316
    // bytes.
    EXPECT_EQ(list.GetPayloadSize(), 1u + 13u * 255u);
    const Bytes payload = Payload(list);
    ASSERT_EQ(payload.size(), 1u + 13u * 255u);
    EXPECT_EQ(payload[0], 255);
    // Entry 254, the last written.
    const uint8_t* last = payload.data() + 1 + 13 * 254;
    // An entry is 6 address bytes, two zeros, the signed power and a 4-byte age. For i = 254, -50
    // becomes 0xCE and 0x01020304 + 0xFE carries into 0x01020402.
    EXPECT_EQ(Bytes(last, last + 13), (Bytes{1, 2, 3, 4, 5, 254, 0, 0, 0xCE, 0x01, 0x02, 0x04, 0x02}));

    BLocpMsgElmtAPRssiMsmts empty;
    EXPECT_EQ(Payload(empty), Bytes{0});
    BLocpMsgElmtAPRssiMsmts defaults;
    defaults.AddEntry({});
    // An untouched entry carries 0x88 as its power, which is -120 as a signed byte.
    EXPECT_EQ(Payload(defaults), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0, 0, 0, 0}));
}

TEST(LocpMessage, ElementImagesAndBitFields)
{
    BLocpMsgElmtInterferer interferer;
    EXPECT_EQ(Payload(interferer), Bytes(9, 0));
    interferer.SetValue(0x7FF); // 10 bits kept
    interferer.SetCategory(0x41); // 6 bits kept
    EXPECT_EQ(interferer.GetValue(), 0x3FF);
    EXPECT_EQ(interferer.GetCategory(), 0x01);
    interferer.SetCategory(18);
    interferer.SetValue(5);
    interferer.SetChannelMask(0x00000021);
    interferer.SetBand(1);
    interferer.SetDutyCycle(40);
    interferer.SetSeverity(7);
    // Category and value share the first two bytes, 6 bits above 10: 18 << 10 is 0x4800, and 5
    // makes it 0x4805. Setting one must leave the other intact.
    EXPECT_EQ(Payload(interferer), (Bytes{0x48, 0x05, 0, 0, 0, 0x21, 1, 40, 7}));

    BLocpMsgElmtChannelAQ aq;
    Bytes fresh(13, 0);
    // The last byte starts at 255, unlike the rest, and none of the setters used here changes it.
    fresh[12] = 255;
    EXPECT_EQ(Payload(aq), fresh);
    aq.SetChannelNumber(36);
    aq.SetAgeMs(0x00010203);
    aq.SetMaxPower(-40);
    aq.SetTotalDutyCycle(12);
    aq.SetTotalDutyCycle2(12);
    aq.SetInterfererCount(3);
    aq.SetMaxInterfererPower(-70);
    aq.SetInterfererDutyCycle(9);
    EXPECT_EQ(Payload(aq), (Bytes{36, 0, 1, 2, 3, 0xD8, 12, 12, 3, 0xBA, 9, 0, 255}));

    BLocpMsgElmtInterfCategory category;
    EXPECT_EQ(Payload(category), Bytes(6, 0));

    BLocpMsgElmtDevUpdateState state;
    EXPECT_EQ(state.GetStateByte(), 0xA0);
    state.SetStateByte(BLocpMsgElmtDevUpdateState::kUpdated);
    state.SetValue(10000);
    EXPECT_EQ(Payload(state), (Bytes{0x40, 0, 0, 0x27, 0x10}));

    BLocpMsgElmtEntryCount count;
    count.SetCount(0x1234);
    EXPECT_EQ(Payload(count), (Bytes{0x12, 0x34, 0}));

    BLocpMsgElmtSpecMsmtOpts options;
    options.SetOptionByte(0x1F);
    options.SetRequestKind(2);
    // SetRequestKind replaces only the top three bits: 2 << 5 is 0x40, and the 0x1F set before it
    // stays.
    EXPECT_EQ(options.GetOptionByte(), 0x5F);

    const uint8_t mac[6] = {0x56, 0x34, 0x52, 0xEF, 0xCD, 0xAB};
    BLocpMsgElmtMacAddress address;
    address.SetAddress(mac);
    EXPECT_EQ(Payload(address), Bytes(mac, mac + 6));
}

TEST(LocpMessage, ElementParsingNeedsItsWholePayload)
{
    BLocpMsgElmtEntryCount count;
    const Bytes shortCount = {0, 6, 0, 3, 0, 9};
    EXPECT_FALSE(count.Parse(shortCount.data(), shortCount.size()));
    const Bytes fullCount = {0, 6, 0, 3, 0, 9, 0};
    EXPECT_TRUE(count.Parse(fullCount.data(), fullCount.size()));
    EXPECT_EQ(count.GetCount(), 9);
    EXPECT_FALSE(count.Parse(nullptr, 7));

    locptest::RecordingTrace trace;
    BLocpMsgElmtDevUpdateState state(&trace);
    // 0x65 splits into state 0x60 and reserved bits 5. Both are traced, but the element is still
    // accepted.
    const Bytes odd = {0, 34, 0, 5, 0x65, 0, 0, 1, 0};
    EXPECT_TRUE(state.Parse(odd.data(), odd.size()));
    EXPECT_EQ(state.GetStateByte(), 0x60);
    EXPECT_EQ(state.GetValue(), 256u);
    EXPECT_TRUE(trace.Contains("LOCP WARNING: Received device state flag of 60"));
    EXPECT_TRUE(trace.Contains("reserved-field of 5"));

    BLocpMsgElmtAPRssiMsmts list;
    EXPECT_FALSE(list.ParsePayload(fullCount.data(), fullCount.size()));
    // Fewer than 4 bytes cannot hold an element header, so the peek reports type 0.
    EXPECT_EQ(PeekElementType(fullCount.data(), 3), 0);
    EXPECT_EQ(PeekElementType(fullCount.data(), 4), 6);
}

TEST(LocpMessage, NotificationWritesHeadersAndElementsInOrder)
{
    BLocpMsgNotifSpecMsmt notification;
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>();
    options->SetRequestKind(2);
    notification.AddElement(options);
    notification.AddElement(nullptr); // ignored
    auto count = std::make_shared<BLocpMsgElmtEntryCount>();
    count->SetCount(0);
    notification.AddElement(count);
    const Bytes bytes = Written(notification);
    const uint8_t seq = notification.GetSequence();
    // 16 is the length after the transport header: 4 for the message header, 5 for the options and
    // 7 for the count. The null element adds nothing.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 25, seq, 0, 0, 35, 0, 1, 0x40, 0, 6, 0, 3, 0, 0, 0}));
    EXPECT_EQ(notification.GetTotalSize(), bytes.size());
}

TEST(LocpMessage, NotificationSequenceWrapsAfter256)
{
    // Each temporary takes the next number, and first can be any value because other tests use
    // some up. The cast wraps the sum as the counter does: with first at 200, i = 56 expects 0.
    const uint8_t first = BLocpMsgNotifSpecMsmt().GetSequence();
    uint8_t last = first;
    for (int i = 1; i < 256; ++i) {
        last = BLocpMsgNotifSpecMsmt().GetSequence();
        EXPECT_EQ(last, static_cast<uint8_t>(first + i));
    }
    EXPECT_EQ(BLocpMsgNotifSpecMsmt().GetSequence(), first); // the 257th reuses the first's
}

TEST(LocpMessage, WriteFailsOnShortOrBusyBuffers)
{
    BLocpMsgReqEcho echoRequest; // inbound messages are never written
    Bytes room(64);
    EXPECT_FALSE(echoRequest.Write(room.data(), room.size()));

    BLocpMsgRespSpecMsmt response(4);
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>();
    EXPECT_TRUE(response.AddOptionsElement(options));
    EXPECT_FALSE(response.AddOptionsElement(options));
    // 9 + 4 + 5 bytes, as the refused second options element adds nothing. A room of 17 is
    // therefore one byte short.
    EXPECT_EQ(response.GetTotalSize(), 18u);
    EXPECT_FALSE(response.Write(room.data(), 17));
    EXPECT_FALSE(response.Write(nullptr, 18));
    response.SetTransportHeader(nullptr);
    EXPECT_FALSE(response.Write(room.data(), room.size()));

    BLocpMsgRespSpecMsmt other(5);
    auto busy = std::make_shared<BLocpMessageBufOutbound>();
    // This uncommitted block keeps WriteTo from reserving one of its own.
    busy->bytes.Reserve(3);
    EXPECT_FALSE(other.WriteTo(busy));
    EXPECT_TRUE(busy->bytes.HasPending()); // the other block is left alone
    EXPECT_TRUE(busy->bytes.Commit(3));
}

TEST(LocpMessage, ByteBufferHoldsOneBlockAtATime)
{
    BLocpByteBuffer buffer;
    EXPECT_FALSE(buffer.Commit(0));
    uint8_t* block = buffer.Reserve(4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(buffer.Reserve(2), nullptr);
    block[0] = 7;
    block[1] = 8;
    // Committing more than the 4 reserved bytes fails but keeps the block, so the smaller commit
    // after it still works and keeps the first 2 bytes.
    EXPECT_FALSE(buffer.Commit(5));
    EXPECT_TRUE(buffer.Commit(2));
    EXPECT_EQ(buffer.Bytes(), (Bytes{7, 8}));
    // Once committed, the buffer can be reserved again. The new block replaces the old contents,
    // hence size 0 after committing nothing.
    EXPECT_NE(buffer.Reserve(0), nullptr);
    EXPECT_TRUE(buffer.Commit(0));
    EXPECT_EQ(buffer.Size(), 0u);

    auto inbound = std::make_shared<BLocpMessageBufInbound>();
    EXPECT_EQ(PeekLocpPayloadLength(inbound), 0u);
    const Bytes header = {0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03};
    std::copy(header.begin(), header.end(), inbound->header.Reserve(9));
    inbound->header.Commit(9);
    EXPECT_EQ(PeekLocpPayloadLength(inbound), 0x010203u);
}

} // namespace
