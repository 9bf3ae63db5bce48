// The engine's console commands: the test monitor, the peak report and its display record,
// smcMonMax, the smc sub-commands and the armed test capture.

#include "sensor/src/smc/smc2_cmd.h"

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/tests/ReqMonFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine hooks set in SetUp capture nothing, so they record into these globals. SetUp resets
// them, or one test would see the results of another.
std::vector<std::string> answers;
std::vector<int32_t> codes;
std::vector<std::vector<uint8_t>> displays;
int captures;
// Only its address matters: it is the non-null result of the capture hook.
int fakeCapture;

// Copies the payload before freeing the message, since the data pointer belongs to the message.
void displaySink(peComponentId_t, void*, peMsgHandle_t h)
{
    const uint8_t* d = static_cast<const uint8_t*>(peMsgGetDataPtr(h));
    EXPECT_EQ(peMsgGetId(h), 0x200u);
    displays.emplace_back(d, d + peMsgGetDataLen(h));
    peMsgFree(h);
}
const peComponentDef_t displayDef = {nullptr, displaySink, nullptr};

class ReqCmdTest : public ReqMonFixture {
protected:
    void SetUp() override
    {
        ReqMonFixture::SetUp();
        answers.clear();
        codes.clear();
        displays.clear();
        captures = 0;
        engine().If.cmd.resp = [](const char* t) { answers.emplace_back(t); };
        engine().If.cmd.code = [](int32_t c) { codes.push_back(c); };
        engine().If.mon.captureDwell = [](smc0dwell_t*, smc2strm_t*, const char*) -> void* {
            captures++;
            return &fakeCapture;
        };
    }
    void TearDown() override
    {
        ReqMonFixture::TearDown();
    }

    // Runs one command line and returns its answers.
    std::vector<std::string> cmd(const std::string& line)
    {
        std::vector<std::string> words;
        size_t at = 0;
        // Splits at spaces; repeated spaces give no empty words. The line needs at least one word,
        // as words[0] selects the handler below.
        while (at < line.size()) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos)
                end = line.size();
            if (end > at)
                words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        // The pointers lead into the strings of words, which must stay unchanged until the handler
        // returns. The closing null is not counted in the argument count.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        answers.clear();
        const std::string& name = words[0];
        if (name == "smcMonAdd")
            smcMonAdd(9, &engine(), (int)words.size(), argv.data());
        else if (name == "smcMonMax")
            smcMonMax(9, &engine(), (int)words.size(), argv.data());
        else
            smcCmd(9, &engine(), (int)words.size(), argv.data());
        return answers;
    }

    // The last dwell of a sweep of the test monitor.
    void sweepEnd(smc1sched_t* s)
    {
        // A zeroed dwell with just the engine, the schedule and the Last flag is enough to end a
        // sweep. Answers are cleared first, so a test sees this sweep's lines only; displays keep
        // adding up.
        smc0dwell_t d{};
        d.Engine = &engine();
        d.sch = s;
        d.Flags = smc1dwell_flag_Last;
        answers.clear();
        smc2eod_Run(s->sch, &d, smc2eod_Every | smc2eod_Last);
    }
};

using Lines = std::vector<std::string>;

TEST_F(ReqCmdTest, MonAddAtOneFrequencyGivesOneFixedPositionAndASecondCallClosesIt)
{
    // The bins are 20000/128 = 156.25 kHz apart, so 253 of them span 252 * 156.25 = 39375 kHz,
    // from 2417313 to 2456688, with 2437 MHz in the middle.
    EXPECT_EQ(cmd("smcMonAdd 2437"), Lines{"MON: 2417313:2456688/253"});
    EXPECT_EQ(codes.back(), 0);
    EXPECT_EQ(engine().cmd.smc_TestSched.CF1_Cnt, 1);
    // The mask leaves bit 8 and the bits from 11 up unchecked.
    EXPECT_EQ(engine().cmd.smc_TestSched.Flags & 0x6FF, 0x26Eu) << "statistics, SB, RER, PD, classes, fixed";
    EXPECT_EQ(engine().cmd.smc_PeakWin.Sch, &engine().cmd.smc_TestSched);
    EXPECT_EQ(engine().cmd.smc_PeakWin.Count, 253);
    // While the test monitor is open, a further call closes it instead of opening another,
    // whatever frequency it names. Later tests use this to get rid of the open monitor.
    EXPECT_EQ(cmd("smcMonAdd 2437"), Lines{"Closed"});
    EXPECT_EQ(newest(), nullptr);
    EXPECT_EQ(cmd("smcMonAdd 2412"), Lines{"Error"}) << "not before the old schedule is released";
    // The closed schedule is let go only when the demultiplexer runs, so a close must be followed
    // by pass() before the next smcMonAdd can succeed.
    pass();
    EXPECT_EQ(cmd("smcMonAdd 2412")[0].substr(0, 5), "MON: ");
}

TEST_F(ReqCmdTest, TheEngineCommandMessageReachesItsHandler)
{
    const char text[] = "smcMonAdd 2437";
    void* data = nullptr;
    // sizeof counts the closing NUL, so the handler receives a terminated string. The message
    // stays with the test, which frees it after the dispatch.
    peMsgHandle_t m = peMsgAlloc(0x101, sizeof text, 9, &data);
    ASSERT_NE(m, 0u);
    std::memcpy(data, text, sizeof text);
    answers.clear();
    smc2cmd_Dispatch(9, &engine(), m);
    peMsgFree(m);
    EXPECT_EQ(answers, Lines{"MON: 2417313:2456688/253"});
}

TEST_F(ReqCmdTest, MonAddBandsAndOptions)
{
    // F asks for the positions in order, and CL leaves the class flag clear. The numbers after @
    // are dwells in milliseconds: 10 becomes 10000 us * 40 ticks = 400000 in DwellTime, and 5
    // becomes 200000 in ShortDwellTime.
    Lines l = cmd("smcMonAdd 2400:2480F 500@10 2000@5 w2 d2 a3 CL");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].substr(0, 5), "MON: ");
    const smc1sched_t& s = engine().cmd.smc_TestSched;
    EXPECT_EQ(s.Flags & (smc1sched_flag_Random | smc1sched_flag_Fixed), 0u) << "in order";
    EXPECT_EQ(s.Flags & smc1sched_flag_Class, 0u);
    EXPECT_NE(s.Flags & smc1sched_flag_Long, 0u);
    EXPECT_EQ(s.DecRate, 2);
    EXPECT_EQ(s.Window, 2);
    EXPECT_EQ(s.Antenna, 3);
    EXPECT_EQ(s.DwellTime, 10000u * 40);
    EXPECT_EQ(s.ShortDwellTime, 5000u * 40);
    EXPECT_GT(s.CF1_Cnt, 1);
    // This call closes the monitor opened above; after the pass the same band is opened without F
    // and gets random order.
    cmd("smcMonAdd 2437");
    pass();
    cmd("smcMonAdd 2400:2480");
    EXPECT_NE(engine().cmd.smc_TestSched.Flags & smc1sched_flag_Random, 0u);

    const Lines usage = {"usage: smcMonAdd freq[:freq[F]] [sweep[@dwell]*2] [wWin] [dDec] [bBitPerSym] [aAnt] [CL]",
                         "* Freq=2400:2500", "* Freq=4900:5900"};
    // Closes the open monitor again, since otherwise the calls below would meet the toggle.
    cmd("smcMonAdd 2437");
    pass();
    EXPECT_EQ(cmd("smcMonAdd"), usage);
    EXPECT_EQ(cmd("smcMonAdd 2437 zz"), usage);
    EXPECT_EQ(cmd("smcMonAdd 2480:2400"), usage);
    // 3000 MHz parses, so there is no usage text, but it lies in neither of the two bands.
    EXPECT_EQ(cmd("smcMonAdd 3000"), Lines{"Error"});
}

TEST_F(ReqCmdTest, PeakReportFindsThePeaksOnceUnlessRepeated)
{
    cmd("smcMonAdd 2437");
    smc1sched_t* s = &engine().cmd.smc_TestSched;
    ASSERT_NE(s->BinStats, nullptr);
    // The background: levels are in 1/128 dB and duty in 1/256 percent, so this is -90 dB maximum,
    // -95 dB average and no duty.
    for (int b = 0; b < s->nBins; b++)
        s->BinStats[b] = {int16_t(-90 * 128), int16_t(-95 * 128), 0, 0};
    // A 3-bin carrier at bins 100..102 and a busy bin at 200.
    s->BinStats[100] = {int16_t(-41 * 128), int16_t(-45 * 128), 0, 0};
    // The maxima at -41, -40 and -42 dB make one peak of 3 bins around bin 101. Of the averages,
    // -45 and -44 dB belong together while -60 is 16 dB below the top, which leaves 2 bins.
    s->BinStats[101] = {int16_t(-40 * 128), int16_t(-44 * 128), 0, 0};
    s->BinStats[102] = {int16_t(-42 * 128), int16_t(-60 * 128), 0, 0};
    s->BinStats[200].Duty = 50 * 256;
    sweepEnd(s);
    // Bin offset in kHz, rounded to nearest by the +64: bin 101 gives 15781, so 2433094, and bin
    // 200 gives 31250, so 2448563.
    const int cf101 = 2417313 + (101 * 20000 + 64) / 128;
    const int cf200 = 2417313 + (200 * 20000 + 64) / 128;
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "Max:  CF=" + std::to_string(cf101) + "; Bins=3; Pwr=-40.00");
    EXPECT_EQ(answers[1], "Ave:  CF=" + std::to_string(cf101) + "; Bins=2; Pwr=-44.00");
    EXPECT_EQ(answers[2], "Duty: CF=" + std::to_string(cf200) + "; Bins=1; 50.00%");
    EXPECT_EQ(answers[3].substr(0, 11), "Mean: Max=-");
    // smcMonAdd armed a single report, which the sweep above used up.
    sweepEnd(s);
    EXPECT_TRUE(answers.empty()) << "once per smcMonMax";
    // With + the report comes at every sweep end until - stops it.
    cmd("smcMonMax +");
    sweepEnd(s);
    EXPECT_EQ(answers.size(), 4u);
    sweepEnd(s);
    EXPECT_EQ(answers.size(), 4u);
    cmd("smcMonMax -");
    sweepEnd(s);
    // sweepEnd clears the answers, so the check below covers the second sweep after the minus.
    sweepEnd(s);
    EXPECT_TRUE(answers.empty());

    // A window that holds only the busy bin.
    cmd("smcMonMax 2447000 2450000 6 5");
    // The limits are stored in the units of the statistics: 6 dB as 768 and 5 percent as 1280. The
    // window takes in bin 200 at 2448563 but not the carrier near 2433 MHz, so the maximum falls
    // back to the -90 dB background.
    EXPECT_EQ(engine().cmd.smc_PeakPwrLimit, 6 * 128);
    EXPECT_EQ(engine().cmd.smc_PeakDutyLimit, 5 * 256);
    sweepEnd(s);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[2], "Duty: CF=" + std::to_string(cf200) + "; Bins=1; 50.00%");
    EXPECT_NE(answers[0].find("Pwr=-90.00"), std::string::npos);
}

TEST_F(ReqCmdTest, MonMaxOutsideEveryStatisticsScheduleListsAndShowsTheUsage)
{
    const Lines empty = {"usage: smcMonMax LBE RBE [dB-limit] [%-limit]"};
    // With no statistics schedule there is nothing to list, so the usage stands alone.
    EXPECT_EQ(cmd("smcMonMax"), empty);
    cmd("smcMonAdd 2437");
    const Lines listed = {"MON: 2417313-2456688", "usage: smcMonMax LBE RBE [dB-limit] [%-limit]"};
    // A window off the schedule, one argument too many and a word that is no number all end in the
    // same listing.
    EXPECT_EQ(cmd("smcMonMax 5000000 5100000"), listed);
    EXPECT_EQ(cmd("smcMonMax 1 2 3 4 5"), listed);
    EXPECT_EQ(cmd("smcMonMax x"), listed);
    EXPECT_EQ(codes.back(), -1);
}

TEST_F(ReqCmdTest, DisplayRecordCentresTheBinsAndCompressesWideSchedules)
{
    static const peComponentId_t kDisplay = 12;  // a component the test kernel has room for
    peComponentRegister(kDisplay, &displayDef, PE_TASK_ID_NONE, 3, "DISPLAY", nullptr);
    engine().demux.smc2_DisplayComp = kDisplay;
    cmd("smcMonAdd 2437");
    smc1sched_t* s = &engine().cmd.smc_TestSched;
    // Each bin gets a level that tells its number modulo 100, with the average half a dB below the
    // maximum, so a shifted or swapped entry shows up.
    for (int b = 0; b < s->nBins; b++)
        s->BinStats[b] = {int16_t(-(b % 100) * 128), int16_t(-(b % 100) * 128 - 64), uint16_t(b * 200), 0};
    sweepEnd(s);
    sweepEnd(s);
    ASSERT_EQ(displays.size(), 2u);
    const std::vector<uint8_t>& r = displays[0];
    ASSERT_EQ(r.size(), 1112u);
    // Fields of the record are big-endian.
    auto u16 = [&](size_t at) { return r[at] << 8 | r[at + 1]; };
    EXPECT_EQ(u16(0), 1112);
    EXPECT_EQ(u16(2), 46);
    EXPECT_EQ(u16(4), 11);
    EXPECT_EQ(u16(28), 1);
    EXPECT_EQ(u16(30), 1);
    EXPECT_EQ(displays[1][29], 2) << "sequence number";
    // 253 bins: two empty entries before, one after.
    auto ent = [&](int i) { return &r[76 + 4 * i]; };
    // 0x80 marks an entry without a bin. The 256 entries of 4 bytes begin at byte 76.
    EXPECT_EQ(ent(0)[0], 0x80);
    EXPECT_EQ(ent(1)[1], 0x80);
    EXPECT_EQ(ent(255)[0], 0x80);
    EXPECT_EQ(static_cast<int8_t>(ent(2)[1]), 0);
    // Bin 37 sits at entry 39 because of the two empty ones before it. Byte 1 holds the maximum,
    // byte 0 the average and byte 2 the duty.
    EXPECT_EQ(static_cast<int8_t>(ent(2 + 37)[1]), -37);
    EXPECT_EQ(static_cast<int8_t>(ent(2 + 37)[0]), -38) << "-37.5 dB rounds away from zero";
    // Duty goes from 1/256 to 1/2 percent: bin 3 has 600, and (600 + 127) / 128 = 5. Bin 252 has
    // 50400, which would give 394 and is held at 200, that is 100 percent.
    EXPECT_EQ(ent(2 + 3)[2], (3 * 200 + 127) / 128);
    EXPECT_EQ(ent(2 + 252)[2], 200) << "duty byte capped at 200";

    // 513 bins in 256 entries of three, the last ending on the last bin.
    cmd("smcMonAdd 2437");
    pass();
    cmd("smcMonAdd 2400:2480");
    // The pointer still holds: the engine reuses its one test schedule, now with a new bin count
    // and new BinStats, which must be filled again.
    ASSERT_GT(s->nBins, 256);
    const int n = s->nBins;
    for (int b = 0; b < n; b++)
        s->BinStats[b] = {int16_t(-100 * 128), int16_t(-100 * 128), 0, 0};
    // Marks just the two outermost bins. Each must show through as the highest of its entry, and
    // entry 254 must stay at -100, so it does not reach the last bin.
    s->BinStats[n - 1].MaxLevel = -10 * 128;
    s->BinStats[0].MaxLevel = -20 * 128;
    displays.clear();
    sweepEnd(s);
    ASSERT_EQ(displays.size(), 1u);
    const std::vector<uint8_t>& w = displays[0];
    EXPECT_EQ(static_cast<int8_t>(w[76 + 4 * 0 + 1]), -20);
    EXPECT_EQ(static_cast<int8_t>(w[76 + 4 * 255 + 1]), -10);
    EXPECT_EQ(static_cast<int8_t>(w[76 + 4 * 254 + 1]), -100);
}

TEST_F(ReqCmdTest, SettingCommandsAnswerWithTheirValues)
{
    struct Case {
        const char* line;
        const char* answer;
    };
    // The order matters, as all lines act on one engine: cal sets the flags to 0, the first spur
    // turns them to 12 and the second back to 0. A single gain value serves for both, and the dfs
    // value is hexadecimal.
    const Case cases[] = {
        {"smc gain 10 20", "Gain = 10 : 20"},
        {"smc gain 5", "Gain = 5 : 5"},
        {"smc gain *30", "Gain = *30"},
        {"smc gain -1", "Gain = -1 : -1"},
        {"smc burst 20 100", "Burst = 20 : 100"},
        {"smc scale -10 2 3", "(Scale-10)*2 Duty*3"},
        {"smc cal 0 9 20", "Cal = 0 9 20"},
        {"smc spur", "Cal = 12 9 20"},
        {"smc spur", "Cal = 0 9 20"},
        {"smc dfs 1F", "DFS = 1F"},
    };
    for (const Case& c : cases) {
        Lines l = cmd(c.line);
        ASSERT_EQ(l.size(), 1u) << c.line;
        EXPECT_EQ(l[0], c.answer) << c.line;
    }
    // 20 ms in ticks: 20000 us * 40 = 800000.
    EXPECT_EQ(engine().smcCB.BurstUse, 20000u * 40);
    EXPECT_EQ(engine().cmd.smc_RadarDebug, 0x1F);
    // The third spur sets the flags to 12 again, and SpurOff goes with them.
    cmd("smc spur");
    EXPECT_EQ(engine().smcCB.SpurOff, 1);
    // An unknown sub-command and a missing one both give the nine usage lines and the code -1.
    EXPECT_EQ(cmd("smc nonsense").size(), 9u);
    EXPECT_EQ(cmd("smc").size(), 9u);
    EXPECT_EQ(codes.back(), -1);
    EXPECT_EQ(cmd("smc slip")[0], "Total Slip=0");
    cmd("smc pools");
    EXPECT_EQ(codes.back(), 0);
}

TEST_F(ReqCmdTest, CalibrationFlagsAreTheDebugFlagsOfTheBlocksAndTheStatistics)
{
    cmd("smc cal 8");
    EXPECT_EQ(processing->st.debugFlags, 8);
    EXPECT_EQ(blocks->debugFlags, 8);
    // Flags of 8 count as set, so the first spur clears them and only the second gives 12.
    cmd("smc spur");
    EXPECT_EQ(processing->st.debugFlags, 0);
    cmd("smc spur");
    EXPECT_EQ(processing->st.debugFlags, 12);
    EXPECT_EQ(blocks->debugFlags, 12);

    // A peak the statistics find is reported for the dwell being processed, at its bin's frequency.
    smc0dwell_t d{};
    d.Engine = &engine();
    d.CF = 2437000;
    d.BW = 25600;
    answers.clear();
    smcReportStPeak(&d.St, 138, -50 * 128);  // no dwell in processing: nothing
    EXPECT_TRUE(answers.empty());
    // Begin and End mark the dwell in processing; a peak reported outside the pair has no dwell to
    // take its frequency from.
    smc2aq_StatsBegin(engine(), &d);
    smcReportStPeak(&d.St, 138, -50 * 128);
    smc2aq_StatsEnd(engine(), &d);
    ASSERT_EQ(answers.size(), 1u);
    // Matches bins of 100 kHz counted from bin 128: 2437000 + (138 - 128) * 100 = 2438000.
    EXPECT_EQ(answers[0].rfind("CF=2438000 Lvl=-50", 0), 0u) << answers[0];
}

TEST_F(ReqCmdTest, ClassListsGroupsAndTheirTransmitters)
{
    class_xgrp_t g{};
    g.Template = 26;
    g.Name = "DECT";
    class_xmit_t x{};
    x.Group = &g;
    // Times are in ticks, 40 per microsecond: first seen at 1 s, last at 62 s, so the listing
    // shows the 61 s between them as 0:01:01.000.
    x.FirstSeen = 40000000;
    x.LastSeen = 40000000ull * 62;
    smc2plist_XmitEvent(engine(), &x, class_evt_need_up);
    EXPECT_EQ(cmd("smc class"), (Lines{"XGRP 1 DECT", "   XMIT 1 0:01:01.000"}));
}

TEST_F(ReqCmdTest, TestCaptureTakesTheArmedNumberOfDwellsInItsRange)
{
    ASSERT_EQ(cmd("smc sb 3 D2400:2480").size(), 1u);
    EXPECT_EQ(engine().cmd.smc_SbTest.Count, 3);
    smc0dwell_t d{};
    d.Engine = &engine();
    d.Flags = smc1sched_flag_RER;
    // 2390000 and 2500000 fall outside the range and use up nothing. 2410000, 2437000 and 2480000
    // are taken, the last showing that the upper edge counts as inside; 2462000 then finds the
    // count at 0.
    const uint32_t cfs[] = {2390000, 2410000, 2500000, 2437000, 2480000, 2462000};
    for (uint32_t cf : cfs) {
        d.CF = cf;
        smcSbTestCapture(&d);
    }
    EXPECT_EQ(captures, 3);
    EXPECT_EQ(engine().cmd.smc_SbTest.Count, 0);

    // Without the RER flag, or in trigger mode, nothing is captured at release.
    cmd("smc sb 2");
    d.Flags = 0;
    smcSbTestCapture(&d);
    EXPECT_EQ(captures, 3);
    cmd("smc sb 2 P");
    d.Flags = smc1sched_flag_RER;
    smcSbTestCapture(&d);
    EXPECT_EQ(captures, 3);
    // In trigger mode this call takes the capture that the release did not.
    EXPECT_EQ(smcSbTestTrigger(&d), 1);
    EXPECT_EQ(captures, 4);

    // A selection needs a matching pulse.
    class_xgrp_t g{};
    g.Template = 18;
    class_xmit_t x{};
    x.Group = &g;
    x.InstID = 55;
    // The first pulse has no transmitter, so the selection has to pass over a null Xmit to reach
    // the second.
    pdPulse_t p[2] = {};
    p[1].Xmit = &x;
    d.Pulses = p;
    d.nPulses = 2;
    // 77 differs from the transmitter's InstID of 55, so nothing is captured; the selection by
    // template 18 below does match its group.
    cmd("smc sb I77");
    smcSbTestCapture(&d);
    EXPECT_EQ(captures, 4);
    cmd("smc sb T18F");
    smcSbTestCapture(&d);
    EXPECT_EQ(captures, 5);

    // A bad option disarms and shows the usage.
    EXPECT_EQ(cmd("smc sb 2 Zq").size(), 9u);
    EXPECT_EQ(engine().cmd.smc_SbTest.Count, 0);
}

} // namespace
