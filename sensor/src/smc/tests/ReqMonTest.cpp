// Monitor requests of module 2: radio list, monitor bands, closing streams, hardware FFT,
// snapshot, antenna test, Geiger counter, channel set, and the list broadcasts.

#include "sensor/src/smc/smc2_mon.h"

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/tests/ReqMonFixture.h"

#include <algorithm>
#include <random>

namespace {

// Sends client requests to the engine's handlers and compares the records it sends back byte by
// byte. A request that needs radio time also creates a schedule; the tests play the radio by
// filling in results and a dwell by hand and passing them to smc2eod_Run. Cancelled schedules and
// their records go away only in pass(), so leak checks through liveRecords() come after it. Engine
// state, the sent() log and the capture counters carry over between steps, which is why the log is
// cleared before a step whose output is counted.
class ReqMonTest : public ReqMonFixture {};

using Sent = std::vector<L2Sent>;

// Returns the first record of the type, or null. The pointer leads into the vector passed in, so
// it must not be used after that vector is cleared or goes out of scope.
const L2Sent* find(const Sent& s, uint16_t type)
{
    for (const L2Sent& r : s)
        if (r.type() == type)
            return &r;
    return nullptr;
}

// Writes each word as four bytes, high byte first: bytes({9}) gives 00 00 00 09. Request bodies
// start behind the record's four bytes of length and type, so body offset 0 is record offset 4.
std::vector<uint8_t> bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        putBe32(b, w);
    return b;
}

// ---- radio list -----------------------------------------------------------------------------

TEST_F(ReqMonTest, RadioListHasOneEntryPerRadioNewestFirst)
{
    Sent s = call(smc2mon_RadioInfo, 0x2010, {});
    ASSERT_EQ(s.size(), 1u);
    const L2Sent& r = s[0];
    // A 24-byte head and one 44-byte entry for each of the two radios make 112 bytes; the head
    // repeats the offset, count and entry size in bytes 12 to 14.
    ASSERT_EQ(r.data.size(), 24u + 2 * 44);
    EXPECT_EQ(r.u16(0), 24 + 2 * 44);
    EXPECT_EQ(r.type(), 0x2110);
    EXPECT_EQ(r.u16(4), 0);
    EXPECT_EQ(r.u32(8), 0x00030142u);
    EXPECT_EQ(r.data[12], 24);
    EXPECT_EQ(r.data[13], 2);
    EXPECT_EQ(r.data[14], 44);
    const size_t e = 24;  // the 5 GHz radio was registered last
    EXPECT_EQ(r.u32(e), 4890000u);
    EXPECT_EQ(r.u32(e + 4), 5910000u);
    EXPECT_EQ(r.u32(e + 8), 16719u) << "107 bins x 40 MHz / 256, rounded";
    EXPECT_EQ(r.u32(e + 12), 40000u);
    EXPECT_EQ(r.u32(e + 16), 1000u);
    EXPECT_EQ(r.data[e + 30], 0x10);
    EXPECT_EQ(r.data[e + 35], 0x15);
    EXPECT_EQ(static_cast<int8_t>(r.data[e + 36]), -95);
    EXPECT_EQ(r.data[e + 37], 0);
    EXPECT_EQ(r.data[e + 38], 0x0A);
    EXPECT_EQ(r.data[e + 39], 11) << "PCB type";
    // The second entry starts at 24 + 44 = 68, and its first word is the low edge of the 2.4 GHz
    // radio, which was registered first.
    EXPECT_EQ(r.u32(e + 44), 2390000u);
}

// ---- monitor bands --------------------------------------------------------------------------

TEST_F(ReqMonTest, AFixedMonitorHas253BinsAndTheListFollowsAfterTheDelay)
{
    // Span 0 asks for a fixed monitor, which covers what one tuning delivers: 253 bins of 156.25
    // kHz are 39,531.25 kHz, reported as 39,531.
    Sent s = call(smc2mon_MonitorBand, 0x2011, monitorBody(7, 2437000, 0));
    ASSERT_EQ(s.size(), 1u);
    const L2Sent& r = s[0];
    ASSERT_EQ(r.data.size(), 28u);
    EXPECT_EQ(r.type(), 0x2111);
    EXPECT_EQ(r.u16(4), 0);
    EXPECT_EQ(r.u32(8), 7u);
    EXPECT_EQ(r.u32(12), 2437000u);
    EXPECT_EQ(r.u32(16), 39531u) << "253 bins of 40 MHz / 256";
    EXPECT_EQ(r.u32(20), 10000u);
    EXPECT_EQ(r.u16(24), 253);
    EXPECT_GT(r.data[6], 0);

    // A new monitor sets the delay to 2 instead of sending the list at once. The first tick below
    // only counts down and the second one sends.
    EXPECT_EQ(engine().mon.smc2mon_ListDelay, 2);
    sent().clear();
    smc2mon_Tick500(engine());
    EXPECT_TRUE(sent().empty());
    smc2mon_Tick500(engine());
    ASSERT_EQ(sent().size(), 1u);
    const L2Sent& l = sent()[0];
    EXPECT_EQ(l.conn, SMC2MON_SLAVES) << "slaves only, never the master";
    EXPECT_EQ(l.type(), 0x2211);
    ASSERT_EQ(l.data.size(), 28u);
    // Bytes 4 to 6 hold the offset of the first entry, the number of entries and the entry size,
    // so one monitor gives 8 + 20 = 28 bytes.
    EXPECT_EQ(l.data[4], 8);
    EXPECT_EQ(l.data[5], 1);
    EXPECT_EQ(l.data[6], 20);
    EXPECT_EQ(l.u32(8), 7u);
    EXPECT_EQ(l.u32(12), 2437000u);
    EXPECT_EQ(l.u32(16), 39531u);
    EXPECT_EQ(l.u16(24), 253);
}

TEST_F(ReqMonTest, SampleBandwidthPicksTheDecimationOrFallsBackToTheDefault)
{
    // No sample bandwidth is given here, so this coverage is the reference for the two requests
    // that follow.
    const uint32_t covDefault = call(smc2mon_MonitorBand, 0x2011, monitorBody(1, 2437000, 20000))[0].u32(16);
    const uint32_t covTooNarrow = call(smc2mon_MonitorBand, 0x2011, monitorBody(2, 2437000, 20000, 2000))[0].u32(16);
    // 40,000 / 10,000 kHz gives decimation 4, which is taken and changes the coverage; 40,000 /
    // 2,000 above gives 20, which is not available and is replaced without an error status.
    const Sent dec4 = call(smc2mon_MonitorBand, 0x2011, monitorBody(3, 2437000, 20000, 10000));
    EXPECT_EQ(covTooNarrow, covDefault) << "decimation 20 falls back to the default";
    EXPECT_EQ(dec4[0].u16(4), 0);
    EXPECT_NE(dec4[0].u32(16), covDefault);
}

TEST_F(ReqMonTest, TheWholeTwoPointFourGigahertzBandIsAdmitted)
{
    // 80,000 kHz around 2,440,000 kHz reaches from 2,400,000 to 2,480,000 kHz, more than the
    // 39,531 kHz of a fixed monitor, so this band has to be swept.
    std::vector<uint8_t> b = monitorBody(1, 2440000, 80000);
    EXPECT_EQ(call(smc2mon_MonitorBand, 0x2011, b)[0].u16(4), 0);
    b = monitorBody(2, 2440000, 80000);
    // Body bytes 18 and 19 form a 16-bit field, high byte first: 0x03E8 is 1,000.
    b[19] = 0xE8, b[18] = 0x03;  // fine offsets every 1,000 kHz
    EXPECT_EQ(call(smc2mon_MonitorBand, 0x2011, b)[0].u16(4), 0);
    // A demand-driven band is admitted and serves the classifiers' demands.
    EXPECT_EQ(call(smc2mon_MonitorBand, 0x2011, monitorBody(3, 2437000, 0, 0, 10000, 0x10))[0].u16(4), 0);
    // Flag 0x10 in the request makes the engine keep this monitor's schedule as the one that
    // serves demands.
    ASSERT_NE(engine().smcCB.DemandSched, nullptr);
    EXPECT_TRUE(engine().smcCB.DemandSched->Flags & smc1sched_flag_Demand);
}

TEST_F(ReqMonTest, MonitorBandRefusals)
{
    struct Case {
        std::vector<uint8_t> body;
        uint16_t status;
    };
    std::vector<uint8_t> shortBody = monitorBody(1, 2437000, 0);
    // A body of 39 bytes is refused for its length before its fields count; the centre in it would
    // be valid.
    shortBody.resize(39);
    // Half of the 4,000,000,000 kHz span is far more than the centre, so an unsigned low edge
    // would wrap round instead of going below zero. The status must come from a check made before
    // that subtraction can mislead.
    const Case cases[] = {
        {monitorBody(2, 3000000, 0), 0x2F12},                  // no radio
        {monitorBody(3, 2437000, 4000000000u), 0x2F12},        // span beyond the centre
        {monitorBody(0, 2437000, 0), 0x2F10},                  // stream id 0
        {monitorBody(-5, 2437000, 0), 0x2F10},                 // negative stream id
    };
    for (const Case& c : cases) {
        Sent s = call(smc2mon_MonitorBand, 0x2011, c.body);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].u16(4), c.status);
    }
    Sent s = call(smc2mon_MonitorBand, 0x2011, shortBody);
    ASSERT_EQ(s.size(), 1u);
    // The answer to a short body ends after the status: with the fields not accepted, no stream id
    // or frequency is echoed.
    EXPECT_EQ(s[0].data.size(), 8u);
    EXPECT_EQ(s[0].u16(4), 0x0F07);
    // Refused streams leave no schedule behind once the pass has run.
    pass();
    // The refused requests may have got as far as a schedule, so the check for leftovers is valid
    // only after the pass above.
    EXPECT_EQ(newest(), nullptr);
    EXPECT_EQ(liveRecords(), 0);
}

TEST_F(ReqMonTest, TheMonitorListIsCappedAtWhatOneRecordHolds)
{
    // Each monitor asks for dwells of just 100 us and sweeps 10 to 60 seconds apart. The load
    // stays tiny, so it is the cap on the list that refuses the next monitor and not a lack of
    // radio time.
    for (int i = 1; i <= SMC2MON_MAX_MONITORS; i++) {
        Sent s = call(smc2mon_MonitorBand, 0x2011, monitorBody(i, 2437000, 0, 0, 100, 0, 60000000, 10000000));
        ASSERT_EQ(s[0].u16(4), 0) << i;
    }
    // Id 500 is still free: 2,044 bytes hold at most (2,044 - 8) / 20 = 101 entries, so the loop
    // cannot have reached it. The refusal is therefore not about a duplicate id.
    Sent s = call(smc2mon_MonitorBand, 0x2011, monitorBody(500, 2437000, 0, 0, 100, 0, 60000000, 10000000));
    EXPECT_EQ(s[0].u16(4), 0x2F13);
    sent().clear();
    // Sends the list to one connection directly, without waiting for the ticks that delay a
    // broadcast.
    smc2mon_SendMonList(engine(), 0x102);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].data[5], SMC2MON_MAX_MONITORS);
    EXPECT_EQ(sent()[0].data.size(), 8u + 20 * SMC2MON_MAX_MONITORS);
    // The largest list must still fit in one record, so raising the cap above 101 would break this
    // limit: 102 entries need 2,048 bytes.
    EXPECT_LE(sent()[0].data.size(), 2044u);
}

// ---- closing streams ------------------------------------------------------------------------

TEST_F(ReqMonTest, CloseStreamAnswersOnlyAnUnknownId)
{
    call(smc2mon_MonitorBand, 0x2011, monitorBody(5, 2437000, 0));
    // An unknown id is answered with a 12-byte record that holds the status and repeats the id.
    Sent s = call(smc2mon_CloseStream, 0x2012, bytes({9}));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type(), 0x2112);
    EXPECT_EQ(s[0].data.size(), 12u);
    EXPECT_EQ(s[0].u16(4), 0x2F10);
    EXPECT_EQ(s[0].u32(8), 9u);
    s = call(smc2mon_CloseStream, 0x2012, {});
    EXPECT_EQ(s[0].u16(4), 0x0F07);
    // Another connection cannot close it.
    s = call(smc2mon_CloseStream, 0x2012, bytes({5}), 0x102);
    // Streams are looked up by id and connection together. A foreign connection gets the same
    // status as for an id that does not exist, and the stream stays open for its owner, who closes
    // it below.
    EXPECT_EQ(s[0].u16(4), 0x2F10);

    s = call(smc2mon_CloseStream, 0x2012, bytes({5}));
    ASSERT_EQ(s.size(), 1u) << "no reply, only the stream-closed record";
    EXPECT_EQ(s[0].u16(0), 12);
    EXPECT_EQ(s[0].u16(4), 0);
    EXPECT_EQ(s[0].u32(8), 5u);
    // The record is freed only once the pass has released the schedule.
    EXPECT_GT(liveRecords(), 0);
    // Closing only cancels the schedule. The pass releases it, and that release frees the
    // request's record.
    pass();
    EXPECT_EQ(liveRecords(), 0);
    EXPECT_EQ(newest(), nullptr);
}

TEST_F(ReqMonTest, ClosingMoreStreamsThanOneRecordHoldsSendsFullRecordsThenTheRest)
{
    call(smc2mon_MonitorBand, 0x2011, monitorBody(1, 2437000, 0));
    // The 70 FFT streams hang on monitor 1, so closing everything has to report 71 ids, more than
    // the 64 that go into one record.
    for (int i = 0; i < 70; i++) {
        std::vector<uint8_t> b = bytes({1, uint32_t(100 + i), 2437000, 10000});
        b.push_back(2);
        b.push_back(0);
        b.resize(20);
        Sent s = call(smc2mon_HwFFT, 0x2013, b);
        ASSERT_EQ(s[0].u16(4), 0) << i;
    }
    // Stream id 0 closes the connection's streams together. The ids come out as one full record of
    // 8 + 4 x 64 = 264 bytes and one of 8 + 4 x 7 = 36 bytes.
    Sent s = call(smc2mon_CloseStream, 0x2012, bytes({0}));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].type(), 0x2112);
    EXPECT_EQ(s[0].u16(0), 8 + 4 * 64);
    EXPECT_EQ(s[1].u16(0), 8 + 4 * 7);
    // Children first, the monitor last.
    std::vector<uint32_t> ids;
    for (const L2Sent& r : s)
        for (size_t at = 8; at < r.data.size(); at += 4)
            ids.push_back(r.u32(at));
    ASSERT_EQ(ids.size(), 71u);
    EXPECT_EQ(ids.back(), 1u);
    // The order among the children is left open, so they are sorted for the check. The last id
    // stays out of the sort because its place is what the check above is about.
    std::sort(ids.begin(), ids.end() - 1);
    EXPECT_EQ(ids.front(), 100u);
    EXPECT_EQ(ids[69], 169u);
    pass();
    EXPECT_EQ(liveRecords(), 0);
}

// ---- hardware FFT ---------------------------------------------------------------------------

std::vector<uint8_t> fftBody(int32_t mon, int32_t id, uint32_t centre, uint32_t span, uint8_t type, uint8_t avg)
{
    // Builds the full 20-byte body: monitor id, stream id, centre and span in kHz, then the output
    // type, the number of sweeps to average and two zero bytes.
    std::vector<uint8_t> b = bytes({uint32_t(mon), uint32_t(id), centre, span});
    b.push_back(type);
    b.push_back(avg);
    b.push_back(0);
    b.push_back(0);
    return b;
}

TEST_F(ReqMonTest, HwFftRangeIsCutToTheMonitorAndChecked)
{
    call(smc2mon_MonitorBand, 0x2011, monitorBody(1, 2437000, 0));  // 2,417,313 .. 2,456,688 kHz
    // The request asks for 2,450,000 to 2,460,000 kHz and so runs past the top of the monitor. It
    // is cut at the last bin, 252, and the reply gives the range really used: 43 x 156.25 =
    // 6,718.75 kHz, reported as 6,719.
    Sent s = call(smc2mon_HwFFT, 0x2013, fftBody(1, 2, 2455000, 10000, 0, 0));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type(), 0x2113);
    ASSERT_EQ(s[0].data.size(), 20u);
    EXPECT_EQ(s[0].u16(4), 0);
    EXPECT_EQ(s[0].u16(6), 43) << "bins 210..252";
    EXPECT_EQ(s[0].u32(8), 2u);
    EXPECT_EQ(s[0].u32(12), 2453407u);
    EXPECT_EQ(s[0].u32(16), 6719u);

    struct Case {
        std::vector<uint8_t> body;
        uint16_t status;
    };
    // Each body has one wrong value, so the status names the check that refused it. Id 2 counts as
    // taken because the request above succeeded.
    const Case cases[] = {
        {fftBody(9, 3, 2437000, 1000, 0, 0), 0x2F11},  // no such monitor
        {fftBody(1, 3, 2437000, 1000, 5, 0), 0x2F14},  // output type
        {fftBody(1, 3, 2500000, 1000, 0, 0), 0x2F12},  // outside the monitor
        {fftBody(1, 2, 2437000, 1000, 0, 0), 0x2F10},  // id taken
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(smc2mon_HwFFT, 0x2013, c.body)[0].u16(4), c.status);
    std::vector<uint8_t> shortBody = fftBody(1, 3, 2437000, 1000, 0, 0);
    // One byte less than the full body is already too short.
    shortBody.resize(19);
    EXPECT_EQ(call(smc2mon_HwFFT, 0x2013, shortBody)[0].u16(4), 0x0F07);
}

TEST_F(ReqMonTest, HwFftAveragesFourSweepsAndPacksTwelveBitValues)
{
    call(smc2mon_MonitorBand, 0x2011, monitorBody(1, 2437000, 0));
    smc1sched_t* sch = newest();
    ASSERT_NE(sch, nullptr);
    // The monitor must keep statistics for its bins, since the test writes its levels there in
    // place of the radio.
    ASSERT_NE(sch->BinStats, nullptr);
    // Three bins from bin 100.
    Sent s = call(smc2mon_HwFFT, 0x2013, fftBody(1, 2, 2433175, 475, 3, 4));
    ASSERT_EQ(s[0].u16(6), 3);
    // Levels are in 1/128 dB, one row per sweep. The output keeps the highest value of each bin:
    // -7,000 from the second sweep, -6,400 from the first, and -25,600 (-200 dB) for the third
    // bin.
    const int16_t maxima[4][3] = {
        {-7680, -6400, -25600}, {-7000, -6400, -25600}, {-7680, -6800, -25600}, {-8000, -7000, -25600}};
    smc0dwell_t d{};
    d.Engine = &engine();
    d.sch = sch;
    d.Flags = smc1dwell_flag_Last;
    for (int sweep = 0; sweep < 4; sweep++) {
        // Time runs at 40 ticks per microsecond, so the sweeps start at 10, 11, 12 and 13 s. The
        // record carries the first start as 10,000,000 us, which is 0x989680.
        sch->SweepStart = 40000000ull * (10 + sweep);
        for (int b = 0; b < 3; b++)
            sch->BinStats[100 + b].MaxLevel = maxima[sweep][b];
        sent().clear();
        smc2eod_Run(sch, &d, smc2eod_Every | smc2eod_Last);
        // The first three sweeps are only gathered; the fourth completes the average and sends the
        // single record.
        if (sweep < 3)
            EXPECT_TRUE(sent().empty()) << sweep;
    }
    ASSERT_EQ(sent().size(), 1u);
    const L2Sent& r = sent()[0];
    EXPECT_EQ(r.msgId, NSI_MSG_DATA);
    EXPECT_EQ(r.conn, kConn);
    // A 12-bit value counts sixteenths of a dB from -48 dB: -54.6875 + 48 = -6.6875, times 16 is
    // -107 or 0xF95, and -50 gives -32 or 0xFE0. -200 dB would be -2,432, below the 12-bit
    // minimum, and becomes 0x800. Three values take 36 bits, so the fifth byte is filled up with
    // zero bits and the length is 17 + 5 = 22.
    const std::vector<uint8_t> want = {
        0x00, 0x16, 0x22, 0x13,                          // length 22, hardware FFT
        0x00, 0x00, 0x00, 0x02,                          // stream
        0x00, 0x00, 0x00, 0x00, 0x00, 0x98, 0x96, 0x80,  // first sweep of the average, 10 s
        0x11,                                            // data at 17
        0xF9, 0x5F, 0xE0,                                // maxima -54.69 dB -> 0xF95, -50 dB -> 0xFE0
        0x80, 0x00,                                      // below the scale: 0x800
    };
    EXPECT_EQ(r.data, want);
}

TEST_F(ReqMonTest, HwFftOneByteTypesWithoutAveraging)
{
    call(smc2mon_MonitorBand, 0x2011, monitorBody(1, 2437000, 0));
    smc1sched_t* sch = newest();
    // Averaging 0 and averaging 1 both mean a record for every sweep, so the one sweep below
    // yields a record for each stream.
    call(smc2mon_HwFFT, 0x2013, fftBody(1, 2, 2433175, 475, 0, 0));
    call(smc2mon_HwFFT, 0x2013, fftBody(1, 3, 2433175, 475, 2, 1));
    // The second number is the average level in 1/128 dB and the third the duty, where 25,600 is
    // 100 percent. One half percent is thus 128: 129 rounds up to 2 and 25,600 gives 200.
    const halsStResult_t bins[3] = {{-6400, -7000, 129, 0}, {-6400, -7040, 25600, 0}, {0, -30000, 0, 0}};
    for (int b = 0; b < 3; b++)
        sch->BinStats[100 + b] = bins[b];
    smc0dwell_t d{};
    d.Engine = &engine();
    d.Flags = smc1dwell_flag_Last;
    sch->SweepStart = 0;
    sent().clear();
    smc2eod_Run(sch, &d, smc2eod_Last);
    ASSERT_EQ(sent().size(), 2u);
    for (const L2Sent& r : sent()) {
        ASSERT_EQ(r.data.size(), 20u);
        std::vector<uint8_t> vals(r.data.begin() + 17, r.data.end());
        // The order of the two records is not fixed, so the stream id decides which values to
        // expect. For the levels, -7,000 / 128 = -54.69 and -7,040 / 128 = -55 both become -55,
        // and -30,000 is cut to -128, the lowest signed byte.
        if (r.u32(4) == 2)
            EXPECT_EQ(vals, (std::vector<uint8_t>{2, 200, 0})) << "duty, rounded up to half percents";
        else
            EXPECT_EQ(vals, (std::vector<uint8_t>{0xC9, 0xC9, 0x80})) << "average power, -55 dB, floor -128";
    }
}

// ---- snapshot -------------------------------------------------------------------------------

std::vector<uint8_t> snapBody(int32_t id, uint32_t freq, uint32_t capUs, uint8_t mode, uint32_t level, int32_t offUs)
{
    // Builds a snapshot body. The level goes out as a full 32-bit word so that values too wide for
    // the engine's 16 bits can be sent, and the signed offset travels in two's complement.
    std::vector<uint8_t> b = bytes({uint32_t(id), freq, capUs});
    b.push_back(127);
    b.push_back(mode);
    b.push_back(0);
    b.push_back(0);
    putBe32(b, level);
    putBe32(b, uint32_t(offUs));
    return b;
}

// Counters at file scope, because the capture hooks below are lambdas without captures. The
// address of fakeCapture serves as the non-null capture handle.
int captures;
int aborts;
int fakeCapture;

TEST_F(ReqMonTest, SnapshotChecksTriggerValuesBeforeUsingThem)
{
    struct Case {
        std::vector<uint8_t> body;
        uint16_t status;
    };
    // The cast to 16 bits first keeps the upper half of the word zero: -10,240 becomes 0x0000D800.
    // Widened with its sign it would be 0xFFFFD800 and fall under the check for levels wider than
    // 16 bits.
    const uint16_t minus80 = static_cast<uint16_t>(-80 * 128);
    // The limits follow from the 100,000 us dwell of a triggered capture: offset 99,500 plus 1,000
    // us of capture ends at 100,500. Level 0x7000 is 224 dB. The extreme offset and length would
    // overflow 32-bit ticks if multiplied by 40 before being checked.
    const Case cases[] = {
        {snapBody(1, 2300000, 1000, 0, 0, 0), 0x2F12},                 // no radio tunes there
        {snapBody(1, 2437000, 1000, 2, 0x12345678, 0), 0x2F14},        // level wider than 16 bits
        {snapBody(1, 2437000, 1000, 2, 0x7000, 0), 0x2F14},            // level beyond the chip's byte
        {snapBody(1, 2437000, 1000, 2, minus80, -2000), 0x2F14},       // trigger before the capture start
        {snapBody(1, 2437000, 1000, 2, minus80, 99500), 0x2F14},       // past the dwell
        {snapBody(1, 2437000, 1000, 2, minus80, INT32_MIN), 0x2F14},   // extreme offset
        {snapBody(1, 2437000, 4000000000u, 2, minus80, 0), 0x2F14},    // capture longer than the dwell
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, c.body)[0].u16(4), c.status);
    // None of the refusals may leave a schedule behind, not even until the next pass.
    EXPECT_EQ(newest(), nullptr);
    // A chip whose snapshot buffer cannot wait for a trigger refuses a triggered capture.
    blocks->env.sbTrigger = false;
    EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, snapBody(1, 2437000, 1000, 2, minus80, -500))[0].u16(4), 0x2F14);
    EXPECT_EQ(newest(), nullptr);
    blocks->env.sbTrigger = true;

    Sent s = call(smc2mon_Snapshot, 0x201F, snapBody(1, 2437000, 1000, 2, minus80, -500));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type(), 0x211F);
    EXPECT_EQ(s[0].data.size(), 12u);
    EXPECT_EQ(s[0].u16(4), 0);
    smc1sched_t* sch = newest();
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->Flags & 0xFFF, 0x02Au) << "fixed, snapshot buffer and RER only";
    // The same 16 bits read back as a signed level. Offset and dwell are converted to ticks at 40
    // per microsecond: -500 us is -20,000 and 100,000 us is 4,000,000.
    EXPECT_EQ(sch->RerThresh, -80 * 128);
    EXPECT_EQ(sch->TrigOffset, -500 * 40);
    EXPECT_EQ(sch->DwellTime, 100000u * 40);
    // While a snapshot is still running, a second one is refused as busy even with a free id.
    EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, snapBody(2, 2437000, 1000, 0, 0, 0))[0].u16(4), 0x0F03);
}

void countCaptures(smcEngine_t& engine)
{
    // The counters outlive a test, so they are reset whenever the hooks are installed.
    captures = aborts = 0;
    // Returning a non-null handle tells the engine that the capture has started.
    engine.If.mon.captureDwell = [](smc0dwell_t*, smc2strm_t* target, const char*) -> void* {
        captures++;
        EXPECT_NE(target, nullptr);
        return &fakeCapture;
    };
    engine.If.mon.abort = [](void*) { aborts++; };
}

TEST_F(ReqMonTest, SnapshotTakesOneCaptureAndLeavesItsStreamToTheClient)
{
    countCaptures(engine());
    call(smc2mon_Snapshot, 0x201F, snapBody(4, 2437000, 2000, 0, 0, 0));
    smc1sched_t* sch = newest();
    ASSERT_NE(sch, nullptr);
    // Without a trigger the dwell is just as long as the capture, 2,000 us or 80,000 ticks; there
    // is no wait to allow for.
    EXPECT_EQ(sch->DwellTime, 2000u * 40);
    smc0dwell_t d{};
    d.Engine = &engine();
    smc0blk_t blk{};
    // The dwell brings a snapshot block along, which gives the engine something to capture from.
    d.Sb[0] = &blk;
    // The dwell end is run twice on purpose: a late second dwell of the same schedule must not
    // start another capture.
    smc2eod_Run(sch, &d, smc2eod_Every);
    smc2eod_Run(sch, &d, smc2eod_Every);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(newest(), nullptr) << "cancelled once the capture started";
    sent().clear();
    pass();
    // A close notice now would overtake the capture's records still queued for the client.
    EXPECT_EQ(find(sent(), 0x2112), nullptr);
    // The stream outlives its schedule and stays known under its id until the client closes it.
    EXPECT_NE(smc2strm_Find(engine(), 4, kConn, 0), nullptr);
    EXPECT_EQ(aborts, 0) << "released only after the capture let go of its dwell";

    // A new snapshot may start before the client closed the finished one.
    EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, snapBody(5, 2437000, 2000, 0, 0, 0))[0].u16(4), 0);
    smc2eod_Run(newest(), &d, smc2eod_Every);
    EXPECT_EQ(captures, 2);
    sent().clear();
    // Stream 4 has finished its capture and lost its schedule, so closing it has nothing to abort.
    // Stream 5 is still capturing.
    call(smc2mon_CloseStream, 0x2012, bytes({4}));
    EXPECT_EQ(aborts, 0) << "the finished capture is not aborted";
    // Closing the running one aborts its capture; both ids are reported.
    call(smc2mon_CloseStream, 0x2012, bytes({5}));
    EXPECT_EQ(aborts, 1);
    const L2Sent* closed = find(sent(), 0x2112);
    ASSERT_NE(closed, nullptr);
    // Both ids arrive in one record of 8 + 2 x 4 = 16 bytes, in the order they were closed.
    ASSERT_EQ(closed->data.size(), 16u);
    EXPECT_EQ(closed->u32(8), 4u);
    EXPECT_EQ(closed->u32(12), 5u);
    pass();
    EXPECT_EQ(liveRecords(), 0);
}

TEST_F(ReqMonTest, SnapshotClosedBeforeItsReleaseOrEndedWithoutCapture)
{
    countCaptures(engine());
    smc0dwell_t d{};
    d.Engine = &engine();
    smc0blk_t blk{};
    d.Sb[0] = &blk;
    // The client closes right after the last record, before SMC L2 released the schedule: the
    // next snapshot is not refused as still running.
    call(smc2mon_Snapshot, 0x201F, snapBody(7, 2437000, 2000, 0, 0, 0));
    // What one running snapshot holds in records, used as the reference once the first of two has
    // been released.
    const int oneSnapshot = liveRecords();
    smc2eod_Run(newest(), &d, smc2eod_Every);
    call(smc2mon_CloseStream, 0x2012, bytes({7}));
    EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, snapBody(8, 2437000, 2000, 0, 0, 0))[0].u16(4), 0);
    // Snapshot 8 is the running one now, so the busy check applies again; only a closed or
    // captured snapshot stops counting.
    EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, snapBody(9, 2437000, 2000, 0, 0, 0))[0].u16(4), 0x0F03);
    pass();
    EXPECT_EQ(liveRecords(), oneSnapshot) << "the first one's record freed at its release";

    // A schedule that ends without a capture (shed under load) ends its stream for the client.
    sent().clear();
    // Cancelled before any dwell, so no capture will ever deliver a last record. The pass must
    // send the stream-closed record itself, or the client would wait for data without end.
    smc1sched_Cancel(engine(), newest());
    pass();
    const L2Sent* closed = find(sent(), 0x2112);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->u32(8), 8u);
    EXPECT_EQ(smc2strm_Find(engine(), 8, kConn, 0), nullptr);
    EXPECT_EQ(liveRecords(), 0);
    EXPECT_EQ(call(smc2mon_Snapshot, 0x201F, snapBody(10, 2437000, 2000, 0, 0, 0))[0].u16(4), 0);
}

TEST_F(ReqMonTest, ARefusedSnapshotStreamCancelsItsScheduleInsteadOfFreeingIt)
{
    // The monitor occupies id 6, so the snapshot below passes its own checks, gets a schedule and
    // fails only when its stream is to be opened.
    call(smc2mon_MonitorBand, 0x2011, monitorBody(6, 2437000, 0));
    const int before = liveRecords();
    Sent s = call(smc2mon_Snapshot, 0x201F, snapBody(6, 2437000, 2000, 0, 0, 0));
    EXPECT_EQ(s[0].u16(4), 0x2F10);
    // The schedule was admitted: it waits on the cancelled list with its record.
    int sr = wrap_Lock(*chip, "test");
    // The cancelled list is shared state and is read under the lock. The schedule must still be
    // there, since the engine may refer to it until the pass releases it.
    smc1sched_t* cancelled = engine().smcCB.Cancelled;
    wrap_Unlock(*chip, sr);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->Flags & 0x08, 0x08u);
    // The record stays allocated as long as the cancelled schedule needs it; freeing it along with
    // the refusal would leave the release working on freed memory.
    EXPECT_GT(liveRecords(), before);
    pass();
    EXPECT_EQ(liveRecords(), before);
}

// ---- antenna test ---------------------------------------------------------------------------

std::vector<uint8_t> antBody(uint32_t centre, uint32_t span, uint32_t dwellUs, uint8_t ant)
{
    // Builds a 16-byte body: centre and span in kHz, dwell in microseconds, the antenna to test,
    // and zero padding.
    std::vector<uint8_t> b = bytes({centre, span, dwellUs});
    b.push_back(ant);
    b.resize(16);
    return b;
}

TEST_F(ReqMonTest, AntennaTestRefusesAtOnceAndMeasuresBothAntennas)
{
    // The result is a difference from antenna 1, so testing antenna 1 makes no sense and is
    // refused.
    EXPECT_EQ(call(smc2mon_TestAntenna, 0x201D, antBody(2437000, 20000, 20000, 1))[0].u16(4), 0x2F14)
        << "the reference antenna itself";
    EXPECT_EQ(call(smc2mon_TestAntenna, 0x201D, antBody(2437000, 20000, 9999, 3))[0].u16(4), 0x2F14);
    EXPECT_EQ(call(smc2mon_TestAntenna, 0x201D, antBody(3000000, 20000, 20000, 3))[0].u16(4), 0x2F12);
    EXPECT_EQ(newest(), nullptr);

    Sent s = call(smc2mon_TestAntenna, 0x201D, antBody(2437000, 20000, 20000, 3));
    EXPECT_TRUE(s.empty()) << "answered after both sweeps";
    smc1sched_t* sch = newest();
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->Antenna, 3);
    halsRerEvent_t ev[2] = {};
    // Events of -50 and -40 dB: the strongest one counts for the sweep, here -40.
    ev[0].A = -50 * 128;
    ev[1].A = -40 * 128;
    smc0dwell_t d{};
    d.Engine = &engine();
    d.Rer.Events = ev;
    d.Rer.nEvents = 2;
    // Two dwells make up this sweep, and only the second has the Last flag. The sweep's end and
    // the following pass then lead to the reference sweep on antenna 1.
    smc2eod_Run(sch, &d, smc2eod_Every);
    d.Flags = smc1dwell_flag_Last;
    smc2eod_Run(sch, &d, smc2eod_Every);
    pass();
    smc1sched_t* ref = newest();
    ASSERT_NE(ref, nullptr) << "the reference sweep follows";
    EXPECT_EQ(ref->Antenna, 1);
    // The reference sweep peaks at -46 dB, so the answer is -40 - (-46) = 6 dB, sent as 768. The
    // unchanged -50 dB event shows that the peaks are compared: first events would give 0 and
    // averages 3 dB.
    ev[1].A = -46 * 128;
    d.Flags = smc1dwell_flag_Last;
    smc2eod_Run(ref, &d, smc2eod_Every);
    sent().clear();
    // The answer goes out when the pass releases the reference schedule, not at the end of its
    // last dwell.
    pass();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].type(), 0x211D);
    EXPECT_EQ(sent()[0].data.size(), 8u);
    EXPECT_EQ(sent()[0].u16(4), 0);
    EXPECT_EQ(static_cast<int16_t>(sent()[0].u16(6)), 6 * 128);
    EXPECT_EQ(liveRecords(), 0);
}

// ---- Geiger counter -------------------------------------------------------------------------

struct Xmit {
    class_xgrp_t grp{};
    class_xmit_t xmit{};
};

TEST_F(ReqMonTest, GeigerFollowsAReportedTransmitterOnly)
{
    Xmit a, b;
    a.grp.Template = 18;
    a.xmit.Group = &a.grp;
    // Reporting the transmitter to the list also sets its InstID, which the requests below use to
    // name it.
    smc2plist_XmitEvent(engine(), &a.xmit, class_evt_need_up);
    b.grp.Template = 19;
    b.grp.Flags = class_xgrp_flag_NoList;
    b.xmit.Group = &b.grp;
    smc2plist_XmitEvent(engine(), &b.xmit, class_evt_need_up);

    // Known to its group but its Up not yet sent to any client: nothing to follow.
    EXPECT_EQ(call(smc2mon_Geiger, 0x201C, bytes({1, a.xmit.InstID}))[0].u16(4), 0x2F19) << "not reported";
    // Sending the Ups clears the need_up bit; from then on clients know the transmitter and it can
    // be followed.
    smc2plist_Report(engine(), hals0tmr_Now(*chip));  // the Ups go out
    ASSERT_EQ(a.xmit.evtState & class_evt_need_up, 0);
    EXPECT_EQ(call(smc2mon_Geiger, 0x201C, bytes({1, 777}))[0].u16(4), 0x2F19);
    EXPECT_EQ(call(smc2mon_Geiger, 0x201C, bytes({1, b.xmit.InstID}))[0].u16(4), 0x2F19) << "group left out";
    Sent s = call(smc2mon_Geiger, 0x201C, bytes({1, a.xmit.InstID}));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type(), 0x211C);
    EXPECT_EQ(s[0].u16(4), 0);
    // One Geiger stream runs at a time, so a second is refused even for a valid target. The target
    // is looked up before that, hence the other status for an unknown one below.
    EXPECT_EQ(call(smc2mon_Geiger, 0x201C, bytes({2, a.xmit.InstID}))[0].u16(4), 0x2F13);
    EXPECT_EQ(call(smc2mon_Geiger, 0x201C, bytes({2, 777}))[0].u16(4), 0x2F19) << "unknown even while busy";

    const uint64_t t0 = hals0tmr_Now(*chip) + 40000000;
    smc2mon_GeigerDwell(engine(), &a.xmit, -60 * 128, t0);
    // A much stronger level from a transmitter that is not the target. If it were counted, the
    // record would show -10 dB instead of -60.
    smc2mon_GeigerDwell(engine(), &b.xmit, -10 * 128, t0);
    sent().clear();
    smc2mon_GeigerRecord(engine(), t0 + 40 * 200000);
    EXPECT_TRUE(sent().empty()) << "not before 250 ms";
    smc2mon_GeigerRecord(engine(), t0 + 40 * 250000);
    ASSERT_EQ(sent().size(), 1u);
    const L2Sent& r = sent()[0];
    EXPECT_EQ(r.type(), 0x221C);
    ASSERT_EQ(r.data.size(), 28u);
    EXPECT_EQ(r.u32(4), 1u);
    // Bytes 16 to 18 give the offset of the entries, their number and their size: 20 + 1 x 8 = 28
    // bytes.
    EXPECT_EQ(r.data[16], 20);
    EXPECT_EQ(r.data[17], 1);
    EXPECT_EQ(r.data[18], 8);
    EXPECT_EQ(static_cast<int16_t>(r.u16(20)), -60 * 128);
    EXPECT_EQ(r.u16(22), 0);

    // A Down report of the target ends the stream.
    sent().clear();
    // The event only marks the Down; the stream ends when the report that follows sends it out.
    smc2plist_XmitEvent(engine(), &a.xmit, class_evt_need_down);
    smc2plist_Report(engine(), t0 + 40 * 300000);
    const L2Sent* closed = find(sent(), 0x2112);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->u32(8), 1u);
}

TEST_F(ReqMonTest, GeigerEndsAfterFiveQuietMinutes)
{
    Xmit a;
    a.grp.Template = 18;
    a.xmit.Group = &a.grp;
    smc2plist_XmitEvent(engine(), &a.xmit, class_evt_need_up);
    smc2plist_Report(engine(), hals0tmr_Now(*chip));  // its Up goes out
    ASSERT_EQ(a.xmit.evtState & class_evt_need_up, 0);
    call(smc2mon_Geiger, 0x201C, bytes({3, a.xmit.InstID}));
    // Read after the request, so t0 is not earlier than the stream's start and 300 s from here
    // surely reach the limit.
    const uint64_t t0 = hals0tmr_Now(*chip);
    sent().clear();
    // 299 s are 11,960,000,000 ticks, too many for 32 bits, so the product has to be computed in
    // 64 bits.
    smc2mon_GeigerRecord(engine(), t0 + 40ull * 299000000);
    EXPECT_TRUE(sent().empty());
    smc2mon_GeigerRecord(engine(), t0 + 40ull * 300000000);
    const L2Sent* closed = find(sent(), 0x2112);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->u32(8), 3u);
}

// ---- channel set ----------------------------------------------------------------------------

std::vector<uint8_t> chanBody(uint8_t hsize, const std::vector<std::vector<uint32_t>>& groups, uint32_t width = 22000)
{
    // Offset 8 counts from the start of the record, which is four bytes ahead of this body, so the
    // groups begin right behind these four bytes.
    std::vector<uint8_t> b = {hsize, uint8_t(groups.size()), 8, 0x05};
    for (const auto& g : groups) {
        // Levels are signed bytes relative to -48 dB: -85 dB is sent as 48 - 85 = -37.
        std::vector<uint8_t> h = {uint8_t(g.size()), uint8_t(48 - 85)};
        putBe32(h, width);
        if (hsize >= 10) {
            putBe16(h, 500);
            h.push_back(uint8_t(48 - 90));
            h.push_back(uint8_t(48 - 95));  // raised to the lower level
        }
        // Pads a header longer than the known fields and cuts a shorter one: with size 5 the width
        // loses its last byte, which makes a malformed request.
        h.resize(hsize);
        b.insert(b.end(), h.begin(), h.end());
        for (uint32_t c : g)
            putBe32(b, c);
    }
    return b;
}

TEST_F(ReqMonTest, SetChannelsBroadcastsTheListAndAnswersBehindIt)
{
    // The list holds 8 + (10 + 3 x 4) + (10 + 4) = 44 bytes. It is sent ahead of the reply, so the
    // client sees the new set before its confirmation.
    Sent s = call(smc2mon_SetChannels, 0x2025, chanBody(10, {{2412000, 2437000, 2462000}, {5180000}}));
    ASSERT_EQ(s.size(), 2u);
    const L2Sent& l = s[0];
    EXPECT_EQ(l.conn, SMC2MON_SLAVES);
    EXPECT_EQ(l.type(), 0x2225);
    const std::vector<uint8_t> want = {
        0x00, 0x2C, 0x22, 0x25, 10, 2, 8, 0x05,                      // 44 bytes, 2 groups from 8
        3, uint8_t(48 - 85), 0x00, 0x00, 0x55, 0xF0, 0x01, 0xF4,    // 3 channels, -85 dB, 22 MHz, 500 us
        uint8_t(48 - 90), uint8_t(48 - 90),                          // severity levels
        0x00, 0x24, 0xCD, 0xE0, 0x00, 0x25, 0x2F, 0x88, 0x00, 0x25, 0x91, 0x30,  // centres
        1, uint8_t(48 - 85), 0x00, 0x00, 0x55, 0xF0, 0x01, 0xF4, uint8_t(48 - 90), uint8_t(48 - 90),
        0x00, 0x4F, 0x0A, 0x60,
    };
    EXPECT_EQ(l.data, want);
    EXPECT_EQ(s[1].type(), 0x2125);
    EXPECT_EQ(s[1].msgId, NSI_MSG_DATA);
    EXPECT_EQ(s[1].data.size(), 8u);
    EXPECT_EQ(s[1].u16(4), 0);
    EXPECT_EQ(engine().mon.smc2_Chan.nChan, 4);
    // Half the 22,000 kHz width lies on either side: 2,412,000 - 11,000 = 2,401,000, and the group
    // ends at 2,462,000 + 11,000 = 2,473,000.
    EXPECT_EQ(engine().mon.smc2_Chan.Lo[0], 2401000u);
    EXPECT_EQ(engine().mon.smc2_Chan.Grp[0].End, 2473000u);

    // A short group header takes the default levels; the list shows them.
    s = call(smc2mon_SetChannels, 0x2025, chanBody(6, {{2412000}}));
    // The defaults are -94 and -62 dB in 1/128 dB. The list uses the full 10-byte header even for
    // a 6-byte request and shows the lower one as -94 + 48 = -46.
    EXPECT_EQ(engine().mon.smc2_Chan.Grp[0].LvlLo, -12032);
    EXPECT_EQ(engine().mon.smc2_Chan.Grp[0].LvlHi, -7936);
    EXPECT_EQ(static_cast<int8_t>(s[0].data[16]), -46);

    // The connection that set it goes: the empty list goes out.
    sent().clear();
    // The set belongs to the connection that sent it and is cleared when that goes down; other
    // clients learn of it through a list with no groups.
    smc2mon_ConnDown(engine(), kConn);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].data.size(), 8u);
    EXPECT_EQ(sent()[0].data[5], 0);
}

TEST_F(ReqMonTest, SetChannelsRefusesBadSetsWithoutReadingPastTheRecord)
{
    call(smc2mon_SetChannels, 0x2025, chanBody(10, {{2412000}}));
    std::vector<uint32_t> many(65);
    // With 1,000 kHz between centres and a width of 500 the channels do not overlap, so their
    // number is the one thing wrong with this set.
    for (int i = 0; i < 65; i++)
        many[i] = 2400000 + 1000 * i;
    struct Case {
        std::vector<uint8_t> body;
        uint16_t status;
        bool broadcast;
    };
    std::vector<uint8_t> cut = chanBody(10, {{2412000, 2437000}});
    // Takes away half of the last centre, so the header promises more than the record holds.
    cut.resize(cut.size() - 2);
    std::vector<uint8_t> bigOffset = chanBody(10, {{2412000}});
    bigOffset[2] = 200;
    // Two kinds of refusal: a well-formed request with bad channels gives 0x2F12 and clears the
    // set, while one whose layout does not hold together gives 0x2F14 and changes nothing.
    const Case cases[] = {
        {chanBody(10, {many}, 500), 0x2F12, true},                  // 65 channels
        {chanBody(10, {{2437000, 2412000}}), 0x2F12, true},         // out of order
        {chanBody(10, {{2412000}}, 0x100000), 0x2F12, true},        // width too large
        {chanBody(10, {{15000}}), 0x2F12, true},                    // first edge not above the width
        {chanBody(10, {{}}), 0x2F12, true},                         // empty group
        {chanBody(5, {{2412000}}), 0x2F14, false},                  // header too small
        {cut, 0x2F14, false},                                       // channels past the end
        {bigOffset, 0x2F14, false},                                 // first group past the end
        {chanBody(10, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}), 0x2F14, false},  // nine groups
    };
    for (const Case& c : cases) {
        // Starts each case from the same state; the valid request that follows puts one channel in
        // the set, so a cleared set can be told from an untouched one.
        engine().mon = smc2monState_t{};  // the test engine's requests start afresh
        call(smc2mon_SetChannels, 0x2025, chanBody(10, {{2412000}}));
        Sent s = call(smc2mon_SetChannels, 0x2025, c.body);
        const L2Sent* reply = find(s, 0x2125);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->u16(4), c.status);
        const L2Sent* list = find(s, 0x2225);
        EXPECT_EQ(list != nullptr, c.broadcast);
        if (c.broadcast) {
            EXPECT_EQ(list->data.size(), 8u) << "the set was cleared";
            EXPECT_EQ(engine().mon.smc2_Chan.nChan, 0);
        } else {
            EXPECT_EQ(engine().mon.smc2_Chan.nChan, 1) << "a malformed request leaves the set alone";
        }
    }
    EXPECT_EQ(call(smc2mon_SetChannels, 0x2025, {1, 2})[0].u16(4), 0x0F07);
}

TEST_F(ReqMonTest, ANewSlaveGetsBothListsAndTheMasterNeither)
{
    call(smc2mon_MonitorBand, 0x2011, monitorBody(1, 2437000, 0));
    sent().clear();
    smc2mon_ConnUp(engine(), 0x102);
    // The monitor list comes first, then the channel list, which is sent although no channels have
    // been set.
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].type(), 0x2211);
    EXPECT_EQ(sent()[0].conn, 0x102u);
    EXPECT_EQ(sent()[1].type(), 0x2225);
    EXPECT_EQ(sent()[1].conn, 0x102u);
}

// ---- random client values -------------------------------------------------------------------

TEST_F(ReqMonTest, RandomRequestsAreAnsweredAndNeverStopTheDaemon)
{
    // The fixed seed repeats the same requests on every run, so a failure can be reproduced by its
    // number.
    std::mt19937 rng(1234);
    auto pick = [&](std::initializer_list<uint32_t> near) {
        // Mostly values near the radios' bands, sometimes anything.
        uint32_t base = *(near.begin() + rng() % near.size());
        // Three out of four values lie within 100,000 of a base. Around base 0 the unsigned sum
        // wraps, which yields values just below 2^32 as well as small ones.
        return rng() % 4 == 0 ? static_cast<uint32_t>(rng()) : base + static_cast<uint32_t>(rng() % 200000) - 100000;
    };
    struct Kind {
        void (*handler)(smcEngine_t& engine, uint32_t hMsg);
        uint16_t type;
    };
    const Kind kinds[] = {{smc2mon_MonitorBand, 0x2011}, {smc2mon_HwFFT, 0x2013},   {smc2mon_Snapshot, 0x201F},
                          {smc2mon_TestAntenna, 0x201D}, {smc2mon_SetChannels, 0x2025}, {smc2mon_CloseStream, 0x2012}};
    for (int i = 0; i < 400; i++) {
        const Kind& k = kinds[rng() % 6];
        std::vector<uint8_t> body;
        // One body in three gets a random length from 0 to 59 to reach the length checks; the
        // others have 44 bytes. Whole words are written first and the resize below cuts the last
        // one, so odd lengths occur too.
        const size_t len = rng() % 3 == 0 ? rng() % 60 : 44;
        for (size_t b = 0; b < len; b += 4) {
            // Small first words make ids repeat, so requests meet existing streams, and 0 occurs
            // as well.
            uint32_t v = b == 0 ? static_cast<uint32_t>(rng() % 8) : pick({2437000, 5500000, 0, 20000, 40000});
            putBe32(body, v);
        }
        body.resize(len);
        // A channel set begins with byte fields, which a small first word would leave almost
        // constant. Header sizes 0 to 15, 0 to 9 groups and offsets 0 to 63 fall on both sides of
        // the limits.
        if (k.type == 0x2025 && len > 3)
            body[0] = static_cast<uint8_t>(rng() % 16), body[1] = static_cast<uint8_t>(rng() % 10),
            body[2] = static_cast<uint8_t>(rng() % 64);
        // Clears the old text so that a failure message shows what this request caused.
        clearFatalText();
        try {
            Sent s = call(k.handler, k.type, body);
            (void)s;
        } catch (...) {
            ADD_FAILURE() << "request " << i << " type " << std::hex << k.type << " stopped: " << lastFatalText();
            return;
        }
        // Running the pass only every 20 requests lets cancelled schedules pile up beside new
        // ones, as they can between two passes.
        if (i % 20 == 0)
            pass();
    }
    // Closes what is still open; the pass then releases the schedules cancelled by it.
    call(smc2mon_CloseStream, 0x2012, bytes({0}));
    pass();
}

} // namespace
