// Air quality: monitors over the channel set, 5-second periods, stream windows, records and
// request validation.

#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_aqmath.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_class.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/tests/L2Fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t dB(double v) { return static_cast<int32_t>(v * 128); }

class L2AirQualityTest : public L2Fixture {
protected:
    void SetUp() override
    {
        L2Fixture::SetUp();
        smc2aq_Init(engine());
        for (smc0dwell_t& d : dwell)
            d.Engine = &engine();
        df.MaxBins = 107;
        df.PdWidth = 131;
        radio.SampleRate = 160;
        radio.DecFilt[0] = &df;
        sch.radio = &radio;
        sch.Flags = smc1sched_flag_Stats | smc1sched_flag_PD | smc1sched_flag_RER;
        sch.LBE = 2400000;
        sch.RBE = 2483500;
        sch.DecRate = 1;
        sch.Load = 100;
        sch.CF1_Cnt = 8;
        sch.CF2_Cnt = 2;
        sch.sch = &sch;
        setGroup(0, 20000, {2412000, 2437000, 2462000});
        monStrm.Id = 77;
        monStrm.Conn = 1;
        monStrm.Type = smc2strm_type_Monitor;
        monStrm.Owner = &sch;
        monStrm.DeleteCb = [](smcEngine_t& e, smc2strm_t* s) { smc2strm_Free(e, s); };
        ASSERT_EQ(smc2strm_Add(engine(), &monStrm), 0);
        for (int i = 0; i < SMC0_NDWELL; ++i)
            dwell[i].Index = static_cast<uint8_t>(i);
    }
    void TearDown() override
    {
        if (sch.AqMon)
            engine().If.aq.free(sch.AqMon);
        smc2strm_DeleteConn(engine(), 1);  // the monitor's stream and its air-quality children
        L2Fixture::TearDown();
    }
    // Air-quality records from the heap.
    smcEngineIf_t engineInterface() override
    {
        smcEngineIf_t ifs;
        ifs.aq = {[](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }};
        return ifs;
    }
    void setGroup(int g, uint32_t width, std::vector<uint32_t> centres, int16_t lo = dB(-90), int16_t hi = dB(-60))
    {
        smc2chanGrp_t& gr = engine().mon.smc2_Chan.Grp[g];
        gr.Index = static_cast<uint8_t>(g);
        gr.First = engine().mon.smc2_Chan.nChan;
        gr.Cnt = static_cast<uint8_t>(centres.size());
        gr.Width = width;
        gr.LvlLo = lo;
        gr.LvlHi = hi;
        for (uint32_t c : centres)
            engine().mon.smc2_Chan.Lo[engine().mon.smc2_Chan.nChan++] = c - width / 2;
        gr.End = centres.back() + width / 2;
        engine().mon.smc2_Chan.nGrp = static_cast<uint8_t>(g + 1);
    }
    // An AQ request on the monitor; returns the reply.
    L2Sent open(int32_t id, uint32_t mask, uint8_t A, uint8_t B, uint8_t devices = 0, std::vector<uint8_t> bitmap = {},
                uint16_t bmOff = 0, int extraLen = 0)
    {
        std::vector<uint8_t> body;
        putBe32(body, 77);
        putBe32(body, static_cast<uint32_t>(id));
        putBe32(body, mask);
        body.push_back(A);
        body.push_back(B);
        putBe16(body, 0);
        putBe16(body, 0);
        putBe16(body, bitmap.empty() && bmOff == 0 ? 0 : (bmOff ? bmOff : 28));
        body.push_back(static_cast<uint8_t>(bitmap.size()));
        body.push_back(devices);
        putBe16(body, 0);
        body.insert(body.end(), bitmap.begin(), bitmap.end());
        body.resize(body.size() + extraLen);
        auto out = run(smc2aq_Request, request(1, 0x2015, body));
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? L2Sent{} : out[0];
    }
    // One processed and released dwell of the schedule at `startS` seconds: every bin at `level`
    // (active in `busyPercent` of the FFTs), maximum `maxLevel`, and the given pulses.
    std::vector<L2Sent> feed(double startS, int32_t level, int busyPercent, int32_t maxLevel,
                             std::vector<pdPulse_t> pulses = {}, int nRer = 1)
    {
        smc0dwell_t& d = dwell[nr % SMC0_NDWELL];
        d.sch = &sch;
        d.Nr = nr++;
        d.Start = hals0tmr_UsToTicks64(*chip, static_cast<uint64_t>(startS * 1e6)) + 1;
        d.DwellTime = hals0tmr_UsToTicks(*chip, 10000);
        d.Flags = sch.Flags;
        d.nRER = nRer;
        d.Pulses = pulses.empty() ? nullptr : pulses.data();
        d.nPulses = static_cast<int32_t>(pulses.size());
        for (pdPulse_t& p : pulses)
            p.Tstmp += d.Start;
        const uint32_t fft = 100;
        // Db64(sum / fft, 7) − Ref = level with Ref 0.
        const double lin = std::ldexp(std::pow(10.0, level / 1280.0), 64) * fft;
        for (int b = 0; b < HALS_ST_BINS; ++b) {
            sum[b] = static_cast<uint64_t>(lin);
            duty[b] = fft * busyPercent / 100;
            max[b] = maxLevel * 2;
        }
        halsStBins_t bins{sum, duty, max, fft, 0, 0, 75, 181, 0};
        records.clear();
        sent().clear();
        // The dwell covers schedule bins 0..105 and, every other dwell, 160..265.
        bins.FirstBin = (d.Nr % 2) ? 160 : 0;
        smc2aq_StatsBegin(engine(), &d);
        smc2aq_Channels(&d.St, &bins);
        smc2aq_StatsEnd(engine(), &d);
        smc2aq_DwellStats(engine(), &d);
        smc2aq_DwellPulses(&d);
        d.Pulses = nullptr;
        return sent();
    }
    pdPulse_t pulse(uint32_t lo, uint32_t hi, int32_t level, double startMs, double durMs, int tmpl = 0)
    {
        pdPulse_t p{};
        p.FreqLo = static_cast<int32_t>(lo);
        p.FreqHi = static_cast<int32_t>(hi);
        p.CF = static_cast<int32_t>((lo + hi) / 2);
        p.BW = static_cast<int32_t>(hi - lo);
        p.PwrPk = static_cast<int16_t>(level);
        p.Tstmp = hals0tmr_UsToTicks64(*chip, static_cast<uint64_t>(startMs * 1000));
        p.Dur = hals0tmr_UsToTicks(*chip, static_cast<uint32_t>(durMs * 1000));
        p.TmplId = static_cast<uint8_t>(tmpl);
        return p;
    }

    smc1regDf_t df{};
    smc1reg_t radio{};
    smc1sched_t sch{};
    smc2strm_t monStrm{};
    smc0dwell_t dwell[SMC0_NDWELL]{};
    uint32_t nr = 100;
    uint64_t sum[HALS_ST_BINS];
    uint32_t duty[HALS_ST_BINS];
    int32_t max[HALS_ST_BINS];
    std::vector<L2Sent> records;
};

// Values of one record: `size` bytes per channel at the field of `bit` (fields in mask order).
struct Fields {
    const L2Sent& r;
    uint32_t mask;
    int nChan;
    size_t at(uint32_t bit) const
    {
        size_t p = 17;
        for (uint32_t m = 1; m < bit; m <<= 1) {
            if (!(mask & m))
                continue;
            bool wide = m == 0x2 || m == 0x8 || m == 0x10 || m == 0x40 || m == 0x80;
            if (wide)
                p = (p + 1) & ~size_t{1};
            p += (wide ? 2 : 1) * nChan;
        }
        bool wide = bit == 0x2 || bit == 0x8 || bit == 0x10 || bit == 0x40 || bit == 0x80;
        return wide ? (p + 1) & ~size_t{1} : p;
    }
    int s8(uint32_t bit, int c) const { return static_cast<int8_t>(r.data[at(bit) + c]); }
    int u8(uint32_t bit, int c) const { return r.data[at(bit) + c]; }
    int s16(uint32_t bit, int c) const { return static_cast<int16_t>(r.u16(at(bit) + 2 * c)); }
};

TEST_F(L2AirQualityTest, MonitorTakesTheChannelsOfItsBandThatFitThePulseDetector)
{
    setGroup(1, 40000, {2422000, 2462000});  // wider than the 20.5 MHz pulse-detector window
    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    ASSERT_NE(sch.AqMon, nullptr);
    L2Sent r = open(5, 0x1, 1, 1);
    EXPECT_EQ(r.type(), 0x2115);
    EXPECT_EQ(r.u16(4), 0);
    EXPECT_EQ(r.data[7], 16);
    EXPECT_EQ(r.u16(0), 17);           // 16 + ceil(5 channels / 8)
    EXPECT_EQ(r.data[16], 0x07);       // only the three 20 MHz channels

    // A monitor whose bitmap selects only the wide group has nothing to rate.
    EXPECT_EQ(open(6, 0x1, 1, 1, 0, {0x18}).u16(4), 0x2F12);

    // Without PD, or with the long flag, a schedule gets no monitor.
    smc1sched_t other = sch;
    other.AqMon = nullptr;
    other.Flags = smc1sched_flag_Stats;
    EXPECT_EQ(smc2aq_MonSet(engine(), &other), 0);
    EXPECT_EQ(other.AqMon, nullptr);
}

TEST_F(L2AirQualityTest, RequestsAreValidatedBeforeAnyUse)
{
    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    struct Case {
        const char* what;
        uint32_t mask;
        uint8_t A, B, N;
        std::vector<uint8_t> bitmap;
        uint16_t bmOff;
        uint16_t status;
    } cases[] = {
        {"A = 0", 0x1, 0, 1, 0, {}, 0, 0x2F14},
        {"A > B", 0x1, 3, 2, 0, {}, 0, 0x2F14},
        {"empty mask", 0, 1, 1, 0, {}, 0, 0x2F14},
        {"too many device types", 0x401, 1, 1, 39, {}, 0, 0x2F14},
        {"bitmap past the record", 0x1, 1, 1, 0, {0x7}, 0xFFF0, 0x2F14},
        {"bitmap inside the fixed fields", 0x1, 1, 1, 0, {0x7}, 4, 0x2F14},
        {"bitmap selecting nothing", 0x1, 1, 1, 0, {0x00}, 28, 0x2F12},
        {"good", 0x1, 1, 1, 0, {0x7}, 28, 0},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        L2Sent r = open(id++, c.mask, c.A, c.B, c.N, c.bitmap, c.bmOff);
        EXPECT_EQ(r.u16(4), c.status) << c.what;
        EXPECT_EQ(r.u16(0), c.status ? 16 : 17) << c.what;
        EXPECT_EQ(r.data[7], c.status ? 0 : 16) << c.what;
    }
    // A reserved word, a short record, an unknown monitor.
    std::vector<uint8_t> body(24);
    putBe32(body, 1);
    EXPECT_EQ(run(smc2aq_Request, request(1, 0x2015, std::vector<uint8_t>(20))).at(0).u16(4), 0x0F07);
    std::vector<uint8_t> bad;
    putBe32(bad, 77);
    putBe32(bad, 300);
    putBe32(bad, 1);
    bad.push_back(1);
    bad.push_back(1);
    putBe16(bad, 1);  // reserved
    bad.resize(24);
    EXPECT_EQ(run(smc2aq_Request, request(1, 0x2015, bad)).at(0).u16(4), 0x2F14);
    bad[1] = 0x55;  // monitor id 0x55000077: none
    EXPECT_EQ(run(smc2aq_Request, request(1, 0x2015, bad)).at(0).u16(4), 0x2F11);
    // Bit 0x200 without device types drops the per-type fields.
    L2Sent r = open(id++, 0x3E01, 1, 1, 0);
    EXPECT_EQ(r.u32(12), 0x001u);
}

TEST_F(L2AirQualityTest, EveryPeriodReportsItsLevelsDutyAndQuality)
{
    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    const uint32_t mask = 0x1 | 0x2 | 0x4 | 0x20 | 0x40 | 0x80 | 0x100;
    ASSERT_EQ(open(9, mask, 1, 1).u16(4), 0);
    std::vector<L2Sent> reports;
    // Channel 0 (2412 MHz) carries a strong burst for the first 5 ms of each of its dwells.
    for (int i = 0; i < 24; ++i) {
        std::vector<pdPulse_t> p;
        if (i % 2 == 0)
            p.push_back(pulse(2405000, 2419000, dB(-50), 0, 5));
        for (const L2Sent& s : feed(i * 0.5, dB(-70), 40, dB(-45), p))
            reports.push_back(s);
    }
    // Periods end at 5 s and 10 s: one record each, as data records of the stream's connection.
    ASSERT_EQ(reports.size(), 2u);
    const L2Sent& r = reports[0];
    EXPECT_EQ(r.msgId, 0x503u);
    EXPECT_EQ(r.type(), 0x2215);
    EXPECT_EQ(r.u32(4), 9u);
    EXPECT_EQ(r.data[16], 17);
    const uint64_t startUs = static_cast<uint64_t>(r.u32(8)) << 32 | r.u32(12);
    EXPECT_NEAR(static_cast<double>(startUs), 0, 2);
    Fields f{r, mask, 3};
    EXPECT_EQ(f.s8(0x1, 0), -45);
    EXPECT_NEAR(f.s16(0x2, 0), -70 * 256, 2);
    EXPECT_EQ(f.u8(0x4, 0), 80);  // 40 % busy in half percent
    EXPECT_EQ(f.s8(0x20, 0), -50);
    EXPECT_EQ(f.s16(0x40, 0), 12800);  // 5 of 10 ms occupied
    EXPECT_NEAR(f.s16(0x80, 0), -70 * 128 + 509, 8);  // the bins' power over their 40 % busy samples
    // -50 dBm lies above the upper severity level: 50 % of the time at 99 → 100 − 50.
    EXPECT_EQ(f.u8(0x100, 0), 50);
    // Channel 1 saw no pulse: quality 100, no pulse level.
    EXPECT_EQ(f.u8(0x100, 1), 100);
    EXPECT_EQ(f.s8(0x20, 1), -128);
    EXPECT_EQ(r.u16(0), f.at(0x100) + 3);
}

TEST_F(L2AirQualityTest, WeakPulsesCountAtTheLowestWeightAndOverlapsOnce)
{
    EXPECT_EQ(smc2aq_Weight(dB(-95), dB(-90), dB(-60), 0, 0), 792);
    EXPECT_EQ(smc2aq_Weight(dB(-60), dB(-90), dB(-60), 0, 0), 25344);
    // Two overlapping intervals count the overlap once, at the higher weight.
    smc2aqIv_t iv[] = {{0, 100, 1000}, {50, 150, 3000}, {300, 400, 10}};
    uint64_t integral = 0, covered = 0;
    smc2aq_Integrate(iv, 3, &integral, &covered);
    EXPECT_EQ(covered, 250u);
    EXPECT_EQ(integral, 50u * 1000 + 100 * 3000 + 100 * 10);

    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    ASSERT_EQ(open(3, 0x100, 1, 1).u16(4), 0);
    std::vector<L2Sent> reports;
    for (int i = 0; i < 12; ++i) {
        std::vector<pdPulse_t> p;
        p.push_back(pulse(2405000, 2419000, dB(-100), 0, 10));          // whole dwell, below the lower level
        p.push_back(pulse(2430000, 2444000, dB(-40), 0, 10));           // channel 1 fully covered
        p.push_back(pulse(2455000, 2469000, dB(-40), 0, 10, 3));        // type 3 feeds only its type
        for (const L2Sent& s : feed(i * 0.5, dB(-90), 0, dB(-80), p))
            reports.push_back(s);
    }
    ASSERT_EQ(reports.size(), 1u);
    Fields f{reports[0], 0x100, 3};
    EXPECT_EQ(f.u8(0x100, 0), 96);  // 792 / 256 = 3.09 points
    EXPECT_EQ(f.u8(0x100, 1), 1);   // 100 − 99
    EXPECT_EQ(f.u8(0x100, 2), 100);
}

TEST_F(L2AirQualityTest, EveryPulseCountsFlaggedOnesWithoutClassDoNotAndWifiMatchesItsChannel)
{
    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    const uint32_t mask = 0x40 | 0x200 | 0x400 | 0x1000;
    ASSERT_EQ(open(6, mask, 1, 1, 3).u16(4), 0);
    std::vector<L2Sent> reports;
    for (int i = 0; i < 12; ++i) {
        std::vector<pdPulse_t> p;
        // Channel 0: 300 short unclassified pulses, 6 of the dwell's 10 ms.
        for (int k = 0; k < 300; ++k)
            p.push_back(pulse(2405000, 2419000, dB(-70), k * 0.03, 0.02));
        // Channel 1 (2437 MHz): a flagged pulse without class is left out, one with a class counts.
        pdPulse_t flagged = pulse(2430000, 2444000, dB(-50), 0, 5);
        flagged.Flags = 0x10;
        p.push_back(flagged);
        pdPulse_t known = pulse(2430000, 2444000, dB(-60), 0, 1, 7);
        known.Flags = 0x10;
        p.push_back(known);
        // An 802.11 pulse whose recorded centre is the channel's is 802.11 there...
        pdPulse_t wifi = pulse(2432000, 2452000, dB(-85), 6, 2);
        wifi.Type = 0x02;
        wifi.ChirpF0 = 2437000;
        wifi.ChirpF1 = 2427000;
        p.push_back(wifi);
        // ...one without edges, centred elsewhere and narrow, is another device.
        pdPulse_t other = pulse(2440000, 2452000, dB(-85), 3, 1);
        other.Type = 0x02;
        other.ChirpF1 = -2;
        p.push_back(other);
        std::sort(p.begin(), p.end(), [](const pdPulse_t& a, const pdPulse_t& b) { return a.Tstmp < b.Tstmp; });
        for (const L2Sent& s : feed(i * 0.5, dB(-90), 0, dB(-80), p))
            reports.push_back(s);
    }
    ASSERT_EQ(reports.size(), 1u);
    const L2Sent& r = reports[0];
    Fields f{r, mask, 3};
    EXPECT_NEAR(f.s16(0x40, 0), 6 * 2560, 20);  // 6 of 10 ms
    EXPECT_NEAR(f.s16(0x40, 1), 3 * 2560, 20);  // the known and the 802.11 pulse
    ASSERT_EQ(f.u8(0x200, 0), 1);
    ASSERT_EQ(f.u8(0x200, 1), 3);
    ASSERT_EQ(r.data.size(), f.at(0x200) + 3 + 2 * 4);
    const size_t codes = f.at(0x200) + 3;
    EXPECT_EQ(r.data[codes], 0xFF);     // channel 0: unclassified
    EXPECT_EQ(r.data[codes + 1], 7);    // channel 1, by severity: the known template,
    EXPECT_EQ(r.data[codes + 2], 29);   // 802.11,
    EXPECT_EQ(r.data[codes + 3], 0xFE); // another device
    const size_t occ = codes + 4;
    EXPECT_NEAR(r.data[occ], 120, 1);  // 6 of 10 ms in half percent
    EXPECT_NEAR(r.data[occ + 1], 20, 1);
    EXPECT_NEAR(r.data[occ + 2], 40, 1);
    EXPECT_NEAR(r.data[occ + 3], 20, 1);
}

TEST_F(L2AirQualityTest, WindowsOfSeveralPeriodsReportEveryAPeriods)
{
    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    // A = 2, B = 6: every 10 s over the last 30 s; the device list ranks types by severity.
    ASSERT_EQ(open(4, 0x100 | 0x200 | 0x400 | 0x1000, 2, 6, 2).u16(4), 0);
    std::vector<std::pair<double, L2Sent>> reports;
    for (int i = 0; i < 90; ++i) {
        std::vector<pdPulse_t> p;
        p.push_back(pulse(2405000, 2419000, dB(-70), 0, 2, 7));
        p.push_back(pulse(2405000, 2419000, dB(-50), 4, 4, 12));
        p.push_back(pulse(2405000, 2419000, dB(-80), 9, 1, 20));
        for (const L2Sent& s : feed(i * 0.5, dB(-90), 0, dB(-80), p))
            reports.push_back({i * 0.5, s});
    }
    // A period ends with the first dwell after its 5 s, and the next starts with that dwell (here
    // 0.5 s later): a record every two periods, 11 s apart, the first after 11 s.
    ASSERT_EQ(reports.size(), 4u);
    for (size_t k = 0; k < reports.size(); ++k)
        EXPECT_NEAR(reports[k].first, 11.0 * (k + 1), 0.01) << k;
    const L2Sent& r = reports[3].second;
    const uint64_t startUs = static_cast<uint64_t>(r.u32(8)) << 32 | r.u32(12);
    EXPECT_NEAR(startUs / 1e6, 11.0, 0.01);  // the oldest of the three slots
    Fields f{r, 0x100 | 0x200, 3};
    EXPECT_EQ(f.u8(0x200, 0), 2);
    EXPECT_EQ(f.u8(0x200, 1), 0);
    size_t types = f.at(0x200) + 3;
    EXPECT_EQ(r.data[types], 12);      // the strongest first
    EXPECT_EQ(r.data[types + 1], 7);
    EXPECT_EQ(r.data[types + 2], 80);  // 4 of 10 ms in half percent
    EXPECT_EQ(r.data[types + 3], 40);
    EXPECT_EQ(r.u16(0), types + 4);
}

TEST_F(L2AirQualityTest, TransmittersGatherChannelStatisticsUntilAnUpdateIsDue)
{
    ASSERT_EQ(smc2aq_MonSet(engine(), &sch), 0);
    class_xgrp_t grp{};
    grp.Template = 12;
    class_xmit_t x{};
    x.Group = &grp;
    x.evtState = class_evt_reported;
    x.InstID = 5;
    x.NextUpd = 1;  // waiting for its next report
    x.ChanCnt = 1;
    engine().plist.smc2plist_EvtHead = &x;
    // Every other dwell covers channel 0.
    for (int i = 0; i < 32; ++i) {
        pdPulse_t p = pulse(2405000, 2419000, dB(-70), 1, 2);
        p.Xmit = &x;
        feed(i * 0.1, dB(-90), 0, dB(-80), {p});
        if (i == 29)
            EXPECT_EQ(x.evtState & class_evt_update, 0);
    }
    const class_chanAcc_t& a = x.ChanStat.Chan[0];
    EXPECT_EQ(a.Samples, 16);
    EXPECT_EQ(a.Adds, 16);
    EXPECT_EQ(a.Weight, 16 * hals0tmr_UsToTicks(*chip, 10000));
    EXPECT_GT(a.Sum, 0u);
    EXPECT_EQ(x.ChanStat.Chan[1].Samples, 0);  // observed without pulses
    EXPECT_EQ(x.ChanStat.Chan[1].Adds, 16);
    EXPECT_EQ(x.ChanStat.GrpSamples[0], 16u);
    EXPECT_NE(x.evtState & class_evt_update, 0);  // 16 samples: its channel indications are due
    EXPECT_EQ(x.NextUpd, 0u);
    engine().plist.smc2plist_EvtHead = nullptr;
}

}  // namespace
