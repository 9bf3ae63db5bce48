/*
 * Checks the command records in both directions: the bytes each command builds, and what its
 * responseHandler does with a hand-built answer. Outgoing records are turned into hex text and
 * compared with literals; answers are assembled by record() and fed straight to a handler, so no
 * sensor connection takes part. CommandTest runs against a real SensorQebImpl created afresh for
 * each test, which brings in its callback thread. CommandAnswerTest uses a FakeCommandContext
 * instead and reads what the handler stored, dispatched or raised on it. In the answers used here
 * the type is the command's type plus 0x0100, such as 0x2010 and 0x2110.
 */
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/SensorQebImpl.h"
#include "serverLib/Qeb/session/SensorRadioBand.h"
#include "serverLib/Qeb/commands/AqOpenCmd.h"
#include "serverLib/Qeb/commands/ApListCmd.h"
#include "serverLib/Qeb/commands/ClassLoadCmd.h"
#include "serverLib/Qeb/commands/FastRssOpenCmd.h"
#include "serverLib/Qeb/commands/GeigerOpenCmd.h"
#include "serverLib/Qeb/commands/GetChannelListCmd.h"
#include "serverLib/Qeb/commands/GetClientsCmd.h"
#include "serverLib/Qeb/commands/HwFftOpenCmd.h"
#include "serverLib/Qeb/commands/KickCmd.h"
#include "serverLib/Qeb/commands/MonBandCmd.h"
#include "serverLib/Qeb/commands/PltDebugCmd.h"
#include "serverLib/Qeb/commands/PltInfoCmd.h"
#include "serverLib/Qeb/commands/PltRestartCmd.h"
#include "serverLib/Qeb/commands/Prt1OpenCmd.h"
#include "serverLib/Qeb/commands/PrtMntrCmd.h"
#include "serverLib/Qeb/commands/PrtQueryCmd.h"
#include "serverLib/Qeb/commands/PvfOpenCmd.h"
#include "serverLib/Qeb/commands/PvtOpenCmd.h"
#include "serverLib/Qeb/commands/RadioQueryCmd.h"
#include "serverLib/Qeb/commands/SetChannelsCmd.h"
#include "serverLib/Qeb/commands/SetSmcAntCmd.h"
#include "serverLib/Qeb/commands/SmcArmCmd.h"
#include "serverLib/Qeb/commands/SmcCloseCmd.h"
#include "serverLib/Qeb/commands/SnapshotBufferCmd.h"
#include "serverLib/Qeb/commands/SysPingCmd.h"
#include "serverLib/Qeb/commands/SysPollCmd.h"
#include "serverLib/Qeb/commands/TestSmcAntCmd.h"
#include "serverLib/Qeb/tests/FakeCommandContext.h"
#include "serverLib/testsupport/RecordingQebCallback.h"
#include "serverLib/testsupport/TestRequests.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace qeb;

namespace {

// Gives two uppercase digits per byte with no separators, over exactly m.length bytes, so a record
// of the wrong length fails the comparison as surely as a wrong byte. The literals in the tables
// must keep the same form.
std::string hex(const SensorMsg& m)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < m.length; ++i) {
        s += digits[m.bytes()[i] >> 4];
        s += digits[m.bytes()[i] & 15];
    }
    return s;
}

// Puts a 4-byte header in front of the body: the total size including the header, then the type.
// Body index n therefore lands at record offset n + 4, which is how the "+N" offsets in the tests
// relate to the vectors. A 4-byte body, for instance, gives a length field of 8.
std::vector<uint8_t> record(uint16_t type, std::vector<uint8_t> body)
{
    std::vector<uint8_t> r(4);
    r.insert(r.end(), body.begin(), body.end());
    // Written after the body is in place because the length field counts the whole record.
    NsiBytes::putU16(r.data(), static_cast<uint16_t>(r.size()));
    NsiBytes::putU16(r.data() + 2, type);
    return r;
}

class CommandTest : public ::testing::Test {
protected:
    static SensorQebImpl::Options quiet()
    {
        SensorQebImpl::Options o;
        o.configPath = "";
        return o;
    }
    // The fixture has no delete of its own for session. GoogleTest calls TearDown before
    // destroying the fixture, so events still exists while the session that holds its address
    // shuts down.
    void TearDown() override { SensorQeb::shutdown(session); }

    RecordingQebCallback events;
    // Must stay below events: members are initialized in declaration order, and this initializer
    // passes the address of events to the session.
    SensorQebImpl* session = new SensorQebImpl(&events, QebFolders{L"/tmp", L".", L".", L"."}, quiet());
};

// One row of the layout table. make builds the command on demand and passes ownership to the
// caller; it receives the session because some constructors need one. bytes is the whole record in
// the form hex() produces.
struct Golden {
    const char* name;
    std::function<SensorCommand*(SensorQebImpl&)> make;
    const char* bytes;
};

// Expected records written out from the command layouts, field by field.
TEST_F(CommandTest, EveryCommandMatchesItsLayout)
{
    // These objects are static so that the captureless lambdas in the table can name them. A local
    // computed at run time, such as ip, has to be captured instead.
    static TestWifiRequest wifi;
    static TestPvfRequest pvf;
    pvf.centerFreqKHz = 2437000;
    pvf.spanKHz = 20000;
    pvf.nPoints = 256;
    pvf.referenceAmplitude = -30;
    pvf.modeFlag20 = 1;
    pvf.triggerMode = 1;
    // Trigger levels go out in steps of 1/128: -60.5 * 128 = -7744, which is E1C0 in 16 bits and
    // appears as 0000E1C0 in the PVF row. The snapshot's -50 becomes -6400, or E700.
    pvf.triggerValue = -60.5f;
    static TestPvtRequest pvt;
    pvt.centerFreqKHz = 2437000;
    pvt.sweepUsecs = 5000;
    pvt.resolutionHz = 100000;
    pvt.nPoints = 500;
    pvt.referenceAmplitude = -25;
    pvt.modeFlag80 = 1;
    pvt.triggerDelay = 10;
    static TestSnapshotRequest snap;
    snap.centerFreqKHz = 2437000;
    snap.sweepUsecs = 1000;
    snap.referenceAmplitude = -20;
    snap.triggerMode = 2;
    snap.triggerValue = -50.0f;
    snap.triggerDelayUsecs = 100;
    static ChannelMap aqChannels;
    // The third value is the distance from the centre to each edge. 2412000 with 10000 gives the
    // pair 2402000 and 2422000, seen in the AQ row as 0024A6D0 and 0024F4F0.
    aqChannels.entries = {{1, 2412000, 10000}, {2, 2437000, 10000}};
    static const ChannelMapEntry channel6{6, 2437000, 10000};
    // The Interferer row expects 01020304 right after the header, so the command takes its bytes
    // from offset 4 of the image and not the leading FF bytes.
    static const uint8_t image[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 0, 0, 0, 7};
    // These 14 bytes appear unchanged at the end of the SetChannels record, behind 8 bytes of
    // header and fields: 8 + 14 = 22, the 0016 in its length field.
    static const uint8_t group[] = {1, 0xD1, 0, 0, 0x4E, 0x20, 1, 0x90, 0xD2, 0xF2, 0, 0x24, 0xCD, 0xE0};
    // inet_addr returns network order, and the command copies the value as it stands, giving
    // C0A80114 in the KickOrMaster row.
    const uint32_t ip = inet_addr("192.168.1.20");

    // Byte order differs by argument. Values wrapped in htonl are already in network order and are
    // stored untouched, while plain numbers such as 0x1234 or 2437000 are converted by the
    // command. Band edges become centre and width: 2400000 to 2483500 in the HwFFT row gives
    // 2441750 (00254216) and 83500 (0001462C).
    const Golden table[] = {
        {"Poll", [](auto&) { return new SysPollCmd(); }, "00040000"},
        {"Ping", [](auto&) { return new SysPingCmd(); }, "0008000300000000"},
        {"ClientList", [](auto&) { return new GetClientsCmd(); }, "00040005"},
        {"KickOrMaster", [ip](auto&) { return new KickCmd(ip, 0x1234, 1); }, "000C0006C0A8011412340100"},
        {"Restart", [](auto&) { return new PltRestartCmd(1); }, "0008101000000001"},
        {"PltfrmInfo", [](auto&) { return new PltInfoCmd(); }, "00041017"},
        {"Debug", [](auto&) { return new PltDebugCmd(0xA5); }, "00081018000000A5"},
        {"ProtoInfo", [](auto&) { return new PrtQueryCmd(); }, "00044000"},
        {"ProtoMonitorNone", [](auto& s) { return new PrtMntrCmd(s, nullptr, nullptr, nullptr); },
         "001240010000000000000000000000000000"},
        {"ProtoMonitorChannel", [](auto& s) { return new PrtMntrCmd(s, &wifi, &wifi, &channel6); },
         "001440010014E0000078041A785A030100120985"},
        {"APList", [](auto&) { return new ApListCmd(nullptr); }, "00044005"},
        {"RadioInfo", [](auto&) { return new RadioQueryCmd(); }, "00042010"},
        {"CloseStream", [](auto&) { return new SmcCloseCmd(nullptr, htonl(5)); }, "0008201200000005"},
        {"HwFFT", [](auto&) { return new HwFftOpenCmd(nullptr, htonl(1), htonl(2), 2400000, 2483500, 3, 1); },
         "001820130000000100000002002542160001462C03010000"},
        {"AQ",
         [](auto&) { return new AqOpenCmd(nullptr, htonl(1), htonl(3), 0x17F, &aqChannels, 0x01020001); },
         "002C201500000001000000030000017F030C00000000001C020000000024A6D00024F4F00025087800255698"},
        {"Interferer", [](auto&) { return new ClassLoadCmd(nullptr, image, 7, false); }, "000C20190102030400000007"},
        {"SetAntenna", [](auto&) { return new SetSmcAntCmd(nullptr, htonl(5), 3); }, "000C201A0000000503000000"},
        {"Wifi802DetectEnd", [](auto& s) { return new Prt1OpenCmd(s, nullptr, false); }, "0008201B00000000"},
        {"GeigerCntr", [](auto&) { return new GeigerOpenCmd(nullptr, htonl(7), 0x11223344); },
         "000C201C0000000711223344"},
        {"TestAntenna", [](auto&) { return new TestSmcAntCmd(nullptr); }, "0014201D00256250000186A0000F424003000000"},
        {"SnapshotBuffer", [](auto&) { return new SnapshotBufferCmd(nullptr, htonl(6), snap, 1); },
         "001C201F0000000600252F88000003E8EC0201000000E70000000064"},
        {"PVF", [](auto& s) { return new PvfOpenCmd(s, nullptr, htonl(8), pvf, 1000000, 2); },
         "002820200000000800252F8800004E20000F4240010001E21C5020010000E1C00200000000000000"},
        {"PVT", [](auto& s) { return new PvtOpenCmd(s, nullptr, htonl(9), pvt, 1000000, 1); },
         "002C20210000000900252F8800001388000F4240000186A001F401E77FFF8000000000000000000A01000000"},
        {"ArmStream", [](auto&) { return new SmcArmCmd(nullptr, htonl(9)); }, "0008202300000009"},
        {"TemplateList", [](auto&) { return new GetChannelListCmd(0x1234); }, "0008202400001234"},
        {"SetChannels", [](auto&) { return new SetChannelsCmd(10, 1, group); },
         "001620250A01080201D100004E200190D2F20024CDE0"},
        {"FastRss", [](auto&) { return new FastRssOpenCmd(nullptr, htonl(4)); }, "0008202600000004"},
    };
    for (const auto& row : table) {
        // The unique_ptr frees the command that make allocated, also when the comparison fails.
        std::unique_ptr<SensorCommand> c(row.make(*session));
        // EXPECT lets the loop go on after a mismatch, so one run reports every differing row, and
        // row.name tells which one it was.
        EXPECT_EQ(hex(*c), row.bytes) << row.name;
    }

    // MonitorBand: symmetric edges, resolution unit and word 20 before NSI 1.2, bandMode 2 flag.
    SensorRadioBand radio(session, 2400000, 2483500, 312, 0, 0, 0, 0, 0, 0, 0, 0, 0, -100, -10, 0x0F, 0, 0, nullptr);
    TestMonBandRequest request;
    request.bandMode = 2;
    // The edges again go out as centre 2441750 and width 83500. The 312 given to the radio band
    // shows up as 00000138 at offset 16, and the 35 given here as 35000 (000088B8) at offset 28.
    SensorMonitoredBand band(*session, radio, &request, 2400000, 2483500, 1000, 35, 1);
    const MonBandCmd mon(*session, band);
    EXPECT_EQ(hex(mon), "002C201100000001002542160001462C00000138000007D0000F4240000088B8D14001000000000000000000");
}

TEST_F(CommandTest, AirQualityListIsCutToThirtyTwoPairsForTheOldestSensors)
{
    ChannelMap many;
    // 33 entries are one more than the limit under test, so the last pair alone shows the cut.
    for (uint32_t i = 0; i < 33; ++i)
        many.entries.push_back({i + 1, 2402000 + 1000 * i, 500});
    // Version 0x01000001 gets the cut and 0x01000002, used further down, does not; the two calls
    // pin both sides of that boundary.
    AqOpenCmd oldest(nullptr, 1, 2, 0x17F, &many, 0x01000001);
    EXPECT_EQ(oldest.length, 28 + 8 * 33); // the record keeps its length
    // Byte 24 is the pair count. Pairs start at offset 28 and take 8 bytes each, so pair i begins
    // at 28 + 8 * i.
    EXPECT_EQ(oldest.bytes()[24], 32);
    // Pair 31 is the last one kept. Its lower edge is 2402000 + 31000 - 500 = 2432500.
    EXPECT_EQ(NsiBytes::getU32(oldest.bytes() + 28 + 8 * 31), 2402000u + 31000 - 500);
    // The slot of the 33rd pair is still inside the record but must hold zero, not the dropped
    // channel.
    EXPECT_EQ(NsiBytes::getU32(oldest.bytes() + 28 + 8 * 32), 0u);
    AqOpenCmd newer(nullptr, 1, 2, 0x17F, &many, 0x01000002);
    EXPECT_EQ(newer.bytes()[24], 33);
}

TEST_F(CommandTest, TriggerLevelsWrapToSixteenBits)
{
    TestPvfRequest r;
    // Each level is multiplied by 128 and kept in the low 16 bits, with the upper half of the word
    // zero: -0.5 gives -64 or FFC0, 10.25 gives 1312 or 0520, and -256 gives -32768 or 8000. A
    // level far beyond the integer range, 1e30, must come out as 0.
    for (auto [dBm, word] : std::vector<std::pair<float, uint32_t>>{{0.0f, 0}, {-0.5f, 0xFFC0}, {10.25f, 0x0520},
                                                                   {-256.0f, 0x8000}, {1e30f, 0}}) {
        r.triggerValue = dBm;
        PvfOpenCmd c(*session, nullptr, 1, r, 0, 0);
        EXPECT_EQ(NsiBytes::getU32(c.bytes() + 28), word) << dBm;
    }
}

TEST_F(CommandTest, AntennaTestVerdicts)
{
    struct Case {
        uint16_t raw;
        bool warns;
    };
    // Read as signed 16-bit numbers, 0xFB00 is -1280 and passes, while 0xFAFF is -1281 and warns,
    // so the limit lies exactly between them. 0x7FFF warns although it is the largest positive
    // value, so a plain lower limit would not be enough.
    const Case cases[] = {{0x7FFF, true}, {0xFB00, false}, {0xFAFF, true}, {0x0100, false}};
    size_t expected = 0;
    for (const auto& c : cases) {
        TestSmcAntCmd cmd(nullptr);
        // The raw reading sits at record offset 6, high byte first.
        auto r = record(0x211D, {0, 0, static_cast<uint8_t>(c.raw >> 8), static_cast<uint8_t>(c.raw)});
        cmd.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));
        expected += c.warns;
    }
    // Warnings go to the session callback (no owner) through the callback thread, in order: once
    // a marker posted behind them has arrived, every warning has.
    constexpr uint32_t marker = 0x5FFF0000;
    session->postQebEvent(&events, QEB_WARNING, marker, nullptr);
    // ASSERT, because counting before the marker has arrived could miss warnings still queued. The
    // marker has its own code and so does not add to the count checked next.
    ASSERT_TRUE(events.waitForCode(marker, 10s));
    EXPECT_EQ(events.count(0x60010000), expected);
}

TEST_F(CommandTest, ShortAndDegenerateAnswersAreRefused)
{
    // ClientList with record size 0: no division, no list.
    GetClientsCmd clients;
    // Starts from an impossible count so that the 0 checked below proves the handler wrote it.
    clients.answer()->count = -1;
    // Offset 6 holds the record size, here 0, and offset 7 the start of the list, 8.
    auto r = record(0x0105, {0, 0, 0, 8, 1, 2, 3, 4});
    clients.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));
    EXPECT_EQ(clients.answer()->count, 0);
    EXPECT_FALSE(clients.answer()->clients);

    // APList with record size 0 ends at once.
    ApListCmd ap(nullptr);
    r = record(0x4105, {0, 0, 10, 0, 0, 0, 0, 0});
    // No expectation follows: returning is the result. Stepping through the list by a record size
    // of 0 would never reach the end.
    ap.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));

    // RadioInfo with no records, records below 40 bytes, or a length short of its claim.
    for (auto body : std::vector<std::vector<uint8_t>>{{0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 41, 0},
                                                       {0, 0, 0, 0, 0, 0, 0, 0, 16, 1, 20, 0},
                                                       {0, 0, 0, 0, 0, 0, 0, 0, 16, 2, 41, 0}}) {
        RadioQueryCmd radio;
        // Adds 50 bytes behind the 12 fixed ones, so the list at offset 16 has 50 bytes available.
        // The third case claims 2 * 41 = 82 and falls short; the first two fail on their count of
        // 0 and size of 20 whatever the length.
        body.resize(body.size() + 50);
        r = record(0x2110, body);
        radio.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));
        EXPECT_TRUE(session->hardwareBands().empty());
    }

    // A template list claiming more pairs than it holds gives none.
    GetChannelListCmd list2(1);
    *list2.answer() = {{1, 2}};
    // The record is 15 bytes long, yet its last two bytes name 16 and a count of 3, so there is no
    // room for even one pair.
    r = record(0x2124, {0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 3});
    list2.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));
    EXPECT_TRUE(list2.answer()->empty());

    // A PltfrmInfo shorter than its fields changes nothing.
    PltInfoCmd info;
    r = record(0x1117, {0, 0, 0, 0});
    info.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));
    EXPECT_TRUE(session->status().description.empty());
}

TEST_F(CommandTest, ProtoInfoKeepsAtMostEightCards)
{
    std::vector<uint8_t> body(26, 0); // +4 .. +29
    body[2] = 3;                      // +6 channel count
    body[3] = 1;                      // +7
    NsiBytes::putU16(body.data() + 10, 1); // +14 NIC type 1
    body[13] = 9;                          // +17 NIC count
    NsiBytes::putU16(body.data() + 16, 30); // +20 first NIC record
    NsiBytes::putU16(body.data() + 20, 26); // +24
    for (int i = 0; i < 9; ++i) {
        // One card takes 17 bytes: a 4-byte version, a 6-byte MAC, the two text lengths 3 and 2,
        // then the texts with their terminating zeros. The index i is placed in both the version
        // and the last MAC byte so that each card can be told apart.
        std::vector<uint8_t> nic = {0, 0, 0, static_cast<uint8_t>(i), 0, 1, 2, 3, 4, static_cast<uint8_t>(i), 3, 2};
        nic.insert(nic.end(), {'n', 'i', 0, 'd', 0});
        body.insert(body.end(), nic.begin(), nic.end());
    }
    PrtQueryCmd cmd;
    auto r = record(0x4100, body);
    cmd.responseHandler(*session, r.data(), static_cast<uint16_t>(r.size()));
    const WifiNICs& w = session->wifiNicList();
    // The ninth card is dropped. Checking card 7 also proves the stepping, since it starts at 30 +
    // 7 * 17 = 149 and would read wrongly if any earlier length were misjudged.
    EXPECT_EQ(w.nicCount, 8u);
    EXPECT_EQ(w.nics[7].name, L"ni");
    EXPECT_EQ(w.nics[7].version, L"0x00000007");
    EXPECT_EQ(std::wstring(w.nics[2].macText), L"00:01:02:03:04:02");
}

// Answers handed to the session: what each command gives back, read from a fake session.
TEST(CommandAnswerTest, StationsOfAnApListGoOneByOneUntilTheSessionEnds)
{
    // Offset 10, records of 4 bytes: two whole stations, then 3 bytes that are not one.
    const auto r = record(0x4105, {0, 0, 10, 0, 4, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3});
    FakeCommandContext session;
    ApListCmd(nullptr).responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
    ASSERT_EQ(session.dispatched.size(), 2u);
    EXPECT_EQ(session.dispatched[0].type, 0x4202);
    EXPECT_EQ(session.dispatched[0].record, (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(session.dispatched[1].record, (std::vector<uint8_t>{2, 2, 2, 2}));

    FakeCommandContext ending;
    // The fake session reports its end after one dispatch, so the handler has to check between
    // stations and leave the second one unsent.
    ending.endAfter = 1;
    ApListCmd(nullptr).responseHandler(ending, r.data(), static_cast<uint16_t>(r.size()));
    EXPECT_EQ(ending.dispatched.size(), 1u);
}

TEST(CommandAnswerTest, OnlyTheClientAtTheMastersAddressAndPortIsTheMaster)
{
    // Builds a full-size client record with the address in bytes 0 to 3 and the port in bytes 4
    // and 5; the rest stays zero.
    auto client = [](std::vector<uint8_t> address, uint16_t port) {
        std::vector<uint8_t> c(GetClientsCmd::recordBytes);
        std::copy(address.begin(), address.end(), c.begin());
        NsiBytes::putU16(c.data() + 4, port);
        return c;
    };
    std::vector<uint8_t> body = {0, 0, GetClientsCmd::recordBytes, 8};
    // The second client shares just the address with the master and the third just the port, so a
    // test of either one alone would mark a wrong client.
    for (const auto& c : {client({10, 0, 0, 2}, 4000), client({10, 0, 0, 2}, 4001), client({10, 0, 0, 3}, 4000)})
        body.insert(body.end(), c.begin(), c.end());
    const auto r = record(0x0105, body);
    FakeCommandContext session;
    // The address is held in network order, the port as a plain number.
    session.masterAddress = inet_addr("10.0.0.2");
    session.masterPort = 4000;
    GetClientsCmd cmd;
    cmd.responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
    ASSERT_EQ(cmd.answer()->count, 3);
    const NsiClient* c = cmd.answer()->clients.get();
    EXPECT_EQ(std::wstring(c[0].address), L"10.0.0.2");
    EXPECT_EQ(c[0].port, 4000);
    EXPECT_EQ((std::vector<int>{c[0].isMaster, c[1].isMaster, c[2].isMaster}), (std::vector<int>{1, 0, 0}));
}

TEST(CommandAnswerTest, RadioInfoHandsTheBandRecordsAndTheirAgeToTheSession)
{
    struct Case {
        uint32_t version;
        bool old;
    };
    for (const Case c : {Case{0x01000001, true}, Case{0x01000002, false}}) {
        // Offset 20 (4 bytes of padding), two records of 41 bytes, one stray byte behind them.
        std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0, 0, 7, 20, 2, 41, 0, 0xEE, 0xEE, 0xEE, 0xEE};
        // The list bytes count up from 0 to 81, unlike the EE padding before and the FF after. The
        // first and last value thus show that the copy starts at the stated offset and stops after
        // 2 * 41 bytes.
        for (uint8_t i = 0; i < 82; ++i)
            body.push_back(i);
        body.push_back(0xFF);
        const auto r = record(0x2110, body);
        FakeCommandContext session;
        session.version = c.version;
        RadioQueryCmd().responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
        ASSERT_EQ(session.bandRecords.size(), 82u) << c.version;
        EXPECT_EQ(session.bandRecords.front(), 0);
        EXPECT_EQ(session.bandRecords.back(), 81);
        EXPECT_EQ(session.bandRecordSize, 41u);
        EXPECT_EQ(session.bandsOldNsi, c.old);
        EXPECT_EQ(session.sensorStatus.radioVersion, 7u);
        EXPECT_EQ(session.config.defaultDwellMs, 25u);
    }
}

TEST(CommandAnswerTest, PollAnswerFillsTheStatusOrLogsTheLink)
{
    std::vector<uint8_t> body(39, 0);
    // Gives A0 to A5, so the last MAC byte checked below is A5.
    for (uint8_t i = 0; i < 6; ++i)
        body[2 + i] = 0xA0 + i; // MAC at +6
    NsiBytes::putU32(body.data() + 28, 3600); // uptime at +32
    body[36] = 12;                            // CPU at +40
    const auto r = record(0x0100, body);
    for (bool waiting : {true, false}) {
        FakeCommandContext session;
        SysPollCmd poll;
        // The same answer is handled both ways; this flag alone decides which of the two outcomes
        // applies.
        poll.waiting = waiting;
        poll.responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
        EXPECT_EQ(session.sensorStatus.uptimeSecs, 3600u);
        EXPECT_EQ(session.sensorStatus.cpuPercent, 12u);
        // A waited poll is the start-up's: it records the identity; a keep-alive logs the link.
        EXPECT_EQ(session.sensorStatus.mac[5], waiting ? 0xA5 : 0);
        EXPECT_EQ(session.linkStatistics, waiting ? 0u : 1u);
    }
}

TEST(CommandAnswerTest, MonitorAnswerReachesTheStreamOnlyWhenBuiltForIt)
{
    TestWifiRequest wifi;
    const ChannelMapEntry channel{6, 2437000, 10000};
    const auto r = record(0x4101, {0, 0, 1});
    FakeCommandContext session;
    // The command built without a request has to come first: both use one session, and a byte
    // stored by the other would make the check for an untouched value fail.
    PrtMntrCmd(session, nullptr, nullptr, nullptr).responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
    EXPECT_FALSE(session.wifiMonitorByte6);
    PrtMntrCmd(session, &wifi, &wifi, &channel).responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
    EXPECT_EQ(session.wifiMonitorByte6, 1);
}

TEST(CommandAnswerTest, AntennaWarningGoesToTheOwnerElseTheSessionCallback)
{
    RecordingQebCallback sessionCallback;
    TestWifiRequest owner;
    // 0x7FFF is a reading that warns, so each of the two handlers raises one event.
    const auto r = record(0x211D, {0, 0, 0x7F, 0xFF});
    FakeCommandContext session;
    session.callback = &sessionCallback;
    TestSmcAntCmd(&owner).responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
    TestSmcAntCmd(nullptr).responseHandler(session, r.data(), static_cast<uint16_t>(r.size()));
    // The fake keeps raised events in a list that can be read at once, so no marker or waiting is
    // needed as with the real session.
    ASSERT_EQ(session.raised.size(), 2u);
    // The cast compares the owner through its QebCallback base, the type in which the target is
    // stored.
    EXPECT_EQ(session.raised[0].target, static_cast<QebCallback*>(&owner));
    EXPECT_EQ(session.raised[1].target, &sessionCallback);
    EXPECT_EQ(session.raised[1].level, QEB_WARNING);
    EXPECT_EQ(session.raised[1].code, 0x60010000u);
}

} // namespace
