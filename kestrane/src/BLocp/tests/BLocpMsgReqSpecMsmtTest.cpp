/*
 * Feeds hand-built measurement requests through the inbound parser, lets the manager's session
 * data answer them and checks the response bytes element by element. Ask() does the round trip in
 * memory: bytes to request, request to response, response to bytes and back to a readable message.
 * The option byte selects the kind of answer, with 0x40 giving the interferer list and 0x00 the
 * air quality of the channels. One manager serves all requests of a test, so a second answer
 * depends on what the first one reported.
 */
#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpMsgReqSpecMsmt.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/CreateInboundLocpMsg.h"
#include "kestrane/src/BLocp/tests/FakeLocpConsole.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/BLocp/tests/ManagerHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace locptest;
using Bytes = std::vector<uint8_t>;

// A spectrum-measurement request answered by a manager that was never started (no link): the
// response is built exactly as the listener would build it.
class SpecMsmt : public ::testing::Test, protected ManagerHarness {
protected:
    SpecMsmt() : ManagerHarness({})
    {
        console.AddWifiChannel(1, 1);
        console.AddWifiChannel(6, 6);
        console.AddWifiChannel(11, 11);
        console.source->SetSensorMac(std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
        SnmpChannelSummary one;
        one.runtimeChannelId = 1;
        one.maxInterfererPower = -60.7f; // passes the power check (-70)
        one.maxPower = -40;
        one.totalDutyCycle = 33;
        one.interfererCount = 2;
        one.interfererDutyCycle = 12;
        SnmpChannelSummary six = one;
        six.runtimeChannelId = 6;
        six.maxInterfererPower = -90.0f; // fails it
        // Channel 11 is configured above but gets no summary, and the air quality answer leaves it
        // out.
        console.source->SetChannelSummaries({one, six});
        manager = std::make_unique<BLocpManager>(Parts());
    }

    // The response to a request with the option byte, or nothing.
    std::optional<ReadMessage> Ask(uint8_t option, uint8_t sequence = 0x21)
    {
        // The first nine bytes are the header, whose last byte gives the payload length of 9. The
        // payload holds the sequence number, which the response must repeat, and ends in the
        // option byte.
        const Bytes request = {0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 23, sequence, 0, 0, 35, 0, 1, option};
        auto inbound = std::make_shared<BLocpMessageBufInbound>();
        // Each part is copied into reserved space and then committed with the same length; header
        // and payload are separate buffers.
        std::copy(request.begin(), request.begin() + 9, inbound->header.Reserve(9));
        inbound->header.Commit(9);
        std::copy(request.begin() + 9, request.end(), inbound->payload.Reserve(request.size() - 9));
        inbound->payload.Commit(request.size() - 9);
        // The cast yields null if the bytes parse to something other than a request. EXPECT is
        // used throughout because ASSERT macros cannot be used in a function that returns a value.
        auto message = std::dynamic_pointer_cast<BLocpRequest>(CreateInboundLocpMsg(inbound, &trace));
        EXPECT_TRUE(message);
        // A null response means the manager declined to answer, which callers see as nullopt.
        auto response = message ? message->BuildResponse(manager.get()) : nullptr;
        if (!response)
            return std::nullopt;
        auto out = std::make_shared<BLocpMessageBufOutbound>();
        EXPECT_TRUE(response->WriteTo(out));
        std::vector<ReadMessage> read;
        EXPECT_TRUE(ReadMessages(out->bytes.Bytes(), read));
        EXPECT_EQ(read.size(), 1u);
        return read.empty() ? std::nullopt : std::optional<ReadMessage>(read[0]);
    }

    // Lives for the whole test, so interferers reported by one Ask() are remembered by the next.
    std::unique_ptr<BLocpManager> manager;
};

TEST_F(SpecMsmt, InterfererListReportsNewThenUpdated)
{
    SnmpInterferer passes = Interferer(0x0000000C00000001ULL, {1}, 40.0f);
    // This is 0x123456, and the init time set below is 0xABCDEF. The address element carries both
    // with the low byte first: 56 34 12 and EF CD AB, with 0x40 added to the third byte, making it
    // 0x52.
    passes.instanceId = 1193046;
    passes.sourceIndex = 2;
    SnmpInterferer down = Interferer(2, {1});
    down.status = 0;
    SnmpInterferer adHoc = Interferer(3, {1});
    adHoc.classifierId = 0; // fails the filter
    console.source->SetInterferers({passes, down, adHoc});
    SnmpBss ap;
    ap.status = 1;
    ap.bssid = {1, 2, 3, 4, 5, 6};
    // Appears in the response as 0xD0, which is -48 as a signed byte. This differs from the
    // channel power, where -60.7 becomes -60.
    ap.avgPower = -47.5f;
    ap.statusTime = 1700000099;
    SnmpBss adHocNet = ap;
    adHocNet.adHoc = true;
    console.source->SetBssList({ap, adHocNet});
    console.source->SetInitTime(11259375);
    // The link is never started in this fixture, so the sensor address has to be cached by hand;
    // without this call it would be sent as zeros.
    manager->CacheQMWMacAddress();

    const auto first = Ask(0x40, 0x77);
    ASSERT_TRUE(first) << trace.Dump();
    EXPECT_EQ(first->type, 24);
    EXPECT_EQ(first->sequence, 0x77);
    ASSERT_GE(first->elements.size(), 3u);
    EXPECT_EQ(first->elements[0], (std::pair<uint16_t, Bytes>{35, {0x40}}));
    EXPECT_EQ(first->elements[1].first, 4); // the known APs, the ad-hoc one left out
    EXPECT_EQ(first->elements[1].second, (Bytes{1, 1, 2, 3, 4, 5, 6, 0, 0, 0xD0, 0, 0, 0x01, 0xF4}));
    // The count is 1 out of three devices: the one that is down and the one failing the filter are
    // left out.
    EXPECT_EQ(first->elements[2], (std::pair<uint16_t, Bytes>{6, {0, 1, 0}}));
    ASSERT_EQ(first->elements.size(), 7u);
    EXPECT_EQ(first->elements[3], (std::pair<uint16_t, Bytes>{1, {0x56, 0x34, 0x52, 0xEF, 0xCD, 0xAB}}));
    EXPECT_EQ(first->elements[4].first, 34);
    EXPECT_EQ(first->elements[4].second[0], 0x20);
    // Category 3 -> 4, classifier 12, channel 1, band 1, duty 40, severity 4.
    EXPECT_EQ(first->elements[5], (std::pair<uint16_t, Bytes>{36, {0x10, 12, 0, 0, 0, 1, 1, 40, 4}}));
    const Bytes rssi = first->elements[6].second;
    EXPECT_EQ(first->elements[6].first, 4);
    EXPECT_EQ(Bytes(rssi.begin(), rssi.begin() + 7), (Bytes{1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(static_cast<int8_t>(rssi[9]), -55);
    EXPECT_TRUE(trace.Contains("is an AdHoc (identified by outbound msg)"));
    EXPECT_TRUE(trace.Contains("Locp total interferers inserted in response: 1"));

    // Nothing in the session has changed; the state is 0x40 only because the first answer already
    // reported the device.
    const auto again = Ask(0x40);
    ASSERT_TRUE(again);
    EXPECT_EQ(StateBytes(*again), Bytes{0x40});
}

TEST_F(SpecMsmt, AnInterfererThatStopsPassingIsStillUpdated)
{
    SnmpInterferer i = Interferer(5, {1});
    console.source->SetInterferers({i});
    // This first answer makes the device a reported one. The filter decides whether a device gets
    // in, not whether it stays, so failing it later does not remove it.
    ASSERT_TRUE(Ask(0x40));
    i.classifierId = 0; // fails the filter now, still up, reported before
    console.source->SetInterferers({i});
    const auto response = Ask(0x40);
    ASSERT_TRUE(response);
    EXPECT_EQ(StateBytes(*response), Bytes{0x40});
    // Gone and reported before: left out of a snapshot (only notifications report it down).
    i.status = 0;
    console.source->SetInterferers({i});
    const auto gone = Ask(0x40);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->Of(6), std::vector<Bytes>{Bytes({0, 0, 0})});
}

TEST_F(SpecMsmt, OnlyLiveOrRecordingSessionsAreAnswered)
{
    EXPECT_TRUE(Ask(0x20)); // kind 1: the options element only
    EXPECT_EQ(Ask(0x20)->elements.size(), 1u);
    // 0x60 is kind 3. Like kind 1 it is answered, but with nothing beyond the repeated options.
    EXPECT_EQ(Ask(0x60)->elements.size(), 1u);
    console.state = SnmpConsole::Playback;
    EXPECT_FALSE(Ask(0x40));
    console.state = SnmpConsole::Disconnected;
    EXPECT_FALSE(Ask(0x40));
    console.state = SnmpConsole::Live;
    console.hasAnalysis = false;
    EXPECT_FALSE(Ask(0x40));
}

TEST_F(SpecMsmt, NoInterfererStreamGivesACountOfZero)
{
    // The missing stream does not make the manager decline: the list is still sent, with a count
    // of zero.
    console.source->SetStreams(false, true, true);
    const auto response = Ask(0x40);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Of(6), std::vector<Bytes>{Bytes({0, 0, 0})});
    EXPECT_TRUE(trace.Contains("No interferer buffer available"));
}

TEST_F(SpecMsmt, ChannelAirQualityGivesEachChannelItsFiveWorstCategories)
{
    std::vector<SnmpInterferer> interferers;
    // Seven categories on channel 1 with severities 1..7 and duty cycles 10..70.
    for (int c = 0; c < 7; ++c) {
        SnmpInterferer i = Interferer(100 + c, {1}, 10.0f * (c + 1));
        i.categoryId = c;
        i.severity = static_cast<uint8_t>(c + 1);
        i.avgPower = -80.0f + c;
        interferers.push_back(i);
    }
    // A second device of category 6 raises its count and power.
    SnmpInterferer second = Interferer(200, {1, 6}, 5.0f);
    second.categoryId = 6;
    second.severity = 2;
    second.avgPower = -50.4f;
    interferers.push_back(second);
    console.source->SetInterferers(interferers);
    // Each row is channel, category, duty cycle and count. The row for channel 1 replaces the
    // count of 1 and duty cycle of 30 that the device alone would give. Categories 0 and -7 are
    // dropped, otherwise their 50 would become channel 6's duty cycle.
    console.source->SetChannelCategories({{6, 9, 25.5f, 3}, {6, 0, 50.0f, 9}, {6, -7, 50.0f, 9}, {1, 2, 15.0f, 4}});
    clock.Advance(1234);

    const auto response = Ask(0x00);
    ASSERT_TRUE(response) << trace.Dump();
    ASSERT_GE(response->elements.size(), 3u);
    EXPECT_EQ(response->elements[1], (std::pair<uint16_t, Bytes>{6, {0, 1, 0}}));
    EXPECT_EQ(response->elements[2].first, 1); // the sensor's address (zero: the link never started)

    std::vector<uint16_t> order;
    for (const auto& e : response->elements)
        order.push_back(e.first);
    // Each 37 is followed by the 38s of its channel. Channel 1 has seven categories cut to five,
    // channel 6 has two, and the access points come last.
    EXPECT_EQ(order, (std::vector<uint16_t>{35, 6, 1, 37, 38, 38, 38, 38, 38, 37, 38, 38, 4}));

    const auto aq = response->Of(37);
    ASSERT_EQ(aq.size(), 2u);
    EXPECT_EQ(aq[0][0], 1);                                // channel number
    EXPECT_EQ(static_cast<int8_t>(aq[0][5]), -40);         // maximum power
    EXPECT_EQ(aq[0][6], 33);
    EXPECT_EQ(aq[0][7], 33);
    EXPECT_EQ(aq[0][8], 2);
    EXPECT_EQ(static_cast<int8_t>(aq[0][9]), -60);         // -60.7 cut toward zero
    // The summary itself gave only 12.
    EXPECT_EQ(aq[0][10], 70);                              // raised to the worst category's duty cycle
    EXPECT_EQ(aq[0][12], 255);
    // Channel 6 is listed although its interferer power of -90 fails the power check.
    EXPECT_EQ(aq[1][0], 6);

    const auto categories = response->Of(38);
    ASSERT_EQ(categories.size(), 7u);
    // Channel 1: severities 7, 6, 5, 4, 3 (categories 6, 5, 4, 3, 2 -> LOCP 8, 6, 5, 4, 3).
    EXPECT_EQ(categories[0], (Bytes{8, 2, static_cast<uint8_t>(-50), 70, 7, 1}));
    EXPECT_EQ(categories[1], (Bytes{6, 1, static_cast<uint8_t>(-75), 60, 6, 1}));
    EXPECT_EQ(categories[4][0], 3);                        // category 2, from the statistics: count 4, duty 15
    EXPECT_EQ(categories[4][1], 4);
    EXPECT_EQ(categories[4][3], 15);
    // Channel 6: the device of category 6, then category 9 from the statistics (severity 0, -100).
    EXPECT_EQ(categories[5], (Bytes{8, 1, static_cast<uint8_t>(-50), 5, 2, 6}));
    // Severity decides the order: this entry comes second with severity 0 although its duty cycle
    // is higher, 25 against 5. The 25.5 is cut to 25, and the same value raises the channel's own
    // figure from 12.
    EXPECT_EQ(categories[6], (Bytes{12, 3, static_cast<uint8_t>(-100), 25, 0, 6}));
    EXPECT_EQ(aq[1][10], 25);

    // Recording: the count, the address and the APs, no channels.
    console.state = SnmpConsole::Recording;
    // A recording session is still answered, but the 37 and 38 elements are gone although the
    // summaries are still in place.
    const auto recording = Ask(0x00);
    ASSERT_TRUE(recording);
    order.clear();
    for (const auto& e : recording->elements)
        order.push_back(e.first);
    EXPECT_EQ(order, (std::vector<uint16_t>{35, 6, 1, 4}));
}

} // namespace
