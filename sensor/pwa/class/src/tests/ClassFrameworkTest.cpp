// The framework's fixed order, the device-event fields it derives from an instance, the pulse
// detector's known transmitters, band changes and the end of reported transmitters.

#include "sensor/pwa/class/src/class_progs.h"
#include "sensor/pwa/class/src/tests/ClassFixture.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"

#include <string>
#include <vector>

namespace {

// The hooks are plain function pointers, so what they record goes to globals. Each hook's self is
// the kind's name, and the suffix tells which hook ran.
std::vector<std::string> ran;

void note(void* self, smc0dwell_t*) { ran.push_back(static_cast<const char*>(self)); }
void note2(void* self, smc0dwell_t*) { ran.push_back(std::string(static_cast<const char*>(self)) + "2"); }
void noteFree(void* self, smc0dwell_t*) { ran.push_back(std::string(static_cast<const char*>(self)) + "-free"); }
std::vector<const classCtx_t*> initFrameworks;
void noteInit(void* self, classCtx_t& framework, smcEngine_t&)
{
    ran.push_back(std::string(static_cast<const char*>(self)) + "-init");
    initFrameworks.push_back(&framework);
}

void noteEnd(void* self) { ran.push_back(std::string(static_cast<const char*>(self)) + "-end"); }

classKind_t kind(const char* name)
{
    classKind_t k;
    // self is a plain void pointer, so the const has to go; the recording hooks only read the
    // name.
    k.self = const_cast<char*>(name);
    k.destroy = noteEnd;
    k.init = noteInit;
    k.dwell = note;
    k.dwell2 = note2;
    k.dwellFree = noteFree;
    return k;
}

class ClassFrameworkTest : public ClassFixture {
protected:
    void SetUp() override
    {
        // Cleared before the base SetUp, because that one starts the framework and so already runs
        // the init hooks. Clearing afterwards would lose the start order, and without clearing the
        // end hooks of the previous test would still be listed.
        ran.clear();
        initFrameworks.clear();
        ClassFixture::SetUp();
    }
    // Called by the base SetUp, not by a constructor, so this override is the one that supplies
    // the kinds.
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.radar = kind("radar");
        k.gc = kind("gc");
        k.gpff = kind("gpff");
        k.kfh = kind("kfh");
        k.wifi = kind("wifi");
        k.jam = kind("jam");
        k.wimax = kind("wimax");
        k.canopy = kind("canopy");
        return k;
    }
};

// One string with single spaces makes a wrong order readable in the failure message.
std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

TEST_F(ClassFrameworkTest, KindsStartInTheirFixedOrder)
{
    // SetUp ran class_Init; the radar kind starts last (it only takes the engine).
    EXPECT_EQ(joined(ran), "gc-init gpff-init kfh-init wifi-init jam-init wimax-init canopy-init radar-init");
    // Each kind is handed the framework it works in.
    EXPECT_EQ(initFrameworks, std::vector<const classCtx_t*>(8, framework));
}

TEST_F(ClassFrameworkTest, AnEndedFrameworkEndsItsKindsLastStartedFirstAndNoChipPoolAsksItAgain)
{
    smc0poolV_t& host = chip->wrap.L2_Host;
    // Starting the framework made it the one the chip's host pool asks for room. This shows the
    // link exists, so the check after the end means something.
    EXPECT_EQ(host.TriageSelf, framework);
    ran.clear();
    classDestroy(framework);
    // TearDown destroys whatever this points to, so it must not keep the ended framework.
    framework = nullptr;
    EXPECT_EQ(joined(ran), "radar-end canopy-end wimax-end jam-end wifi-end kfh-end gpff-end gc-end");
    // A short chip pool no longer triages through the ended framework (ASan would see its record
    // freed): the request just fails.
    const uint32_t reserve = host.Reserve[3];
    // A reserve larger than the whole pool can never be met, which forces the request down the
    // path for a short pool.
    host.Reserve[3] = host.Capacity + 1;
    EXPECT_EQ(smc0poolV_alloc(&host, 3, 128, 127), nullptr);
    // Put back because the card and its pool live on until TearDown.
    host.Reserve[3] = reserve;
}

TEST_F(ClassFrameworkTest, DwellFlagsChooseWhichKindsRunAndInWhichOrder)
{
    // Each row gives the flags and the hooks expected for a dwell and for its release. Demanded
    // drops the second oven pass, kfh, wifi and jam from the dwell but changes nothing in the
    // release; TDPD alone runs only the radar and releases nothing.
    struct Case {
        uint32_t flags;
        const char* dwell;
        const char* release;
    } cases[] = {
        {0, "", ""},
        {smc1sched_flag_TDPD, "radar", ""},
        {smc1sched_flag_PD, "gc gc2 wimax canopy kfh wifi jam wifi2", "gpff-free jam-free wimax-free"},
        {smc1sched_flag_PD | smc1dwell_flag_Demanded, "gc wimax canopy", "gpff-free jam-free wimax-free"},
        {smc1sched_flag_PD | smc1sched_flag_TDPD, "radar gc gc2 wimax canopy kfh wifi jam wifi2",
         "gpff-free jam-free wimax-free"},
    };
    for (const Case& c : cases) {
        smc0dwell_t d{};
        d.Flags = c.flags;
        // Emptied before each of the two calls, so that the dwell's and the release's hooks are
        // compared apart.
        ran.clear();
        class_Dwell((*framework), &d);
        EXPECT_EQ(joined(ran), c.dwell) << std::hex << c.flags;
        ran.clear();
        class_DwellFree((*framework), &d);
        EXPECT_EQ(joined(ran), c.release) << std::hex << c.flags;
    }
    // The last kind run leaves its stage code in the trace byte.
    EXPECT_EQ(chip->wrap.trace[3], CLASS_STAGE_GPFF);
}

// A busy band: the kinds that list every short pulse (WiMAX, Canopy, FSK/hopping) find more
// pulses than there are pulse-list entries while the engine is behind; the oven lists its bursts.
std::vector<void*> taken;
bool ovenListed = false;

void takeEveryEntry(void*, smc0dwell_t* d)
{
    // Runs until the pool refuses, so after the first greedy kind nothing is left for a later
    // request at the same priority.
    while (void* b = smc0pool_alloc(&d->Engine->plist.pool_L2_PENT, 5))
        taken.push_back(b);
}

void listABurst(void*, smc0dwell_t* d)
{
    void* b = smc0pool_alloc(&d->Engine->plist.pool_L2_PENT, 5);
    // Remembers whether an entry was still to be had at the moment the oven's second pass ran.
    ovenListed = b != nullptr;
    if (b)
        taken.push_back(b);
}

class ClassBusyBandTest : public ClassFrameworkTest {
protected:
    void TearDown() override
    {
        // The entries go back while the engine still exists; the base TearDown takes it down.
        for (void* b : taken)
            smc0pool_free(&engine().plist.pool_L2_PENT, b);
        taken.clear();
        ClassFrameworkTest::TearDown();
    }
    classKinds_t kinds() override
    {
        classKinds_t k = ClassFrameworkTest::kinds();
        // Only four hooks are replaced, the oven's second pass and the dwell of three kinds. The
        // others go on recording as in the base class.
        k.gc.dwell2 = listABurst;
        for (classKind_t* greedy : {&k.wimax, &k.canopy, &k.kfh})
            greedy->dwell = takeEveryEntry;
        return k;
    }
};

TEST_F(ClassBusyBandTest, TheOvensBurstsGetPulseListEntriesBeforeTheShortPulsesTakeThemAll)
{
    smc0dwell_t d{};
    // The two hooks reach the pulse-list pool through the dwell's engine, so it has to be set
    // here, unlike in the flags test.
    d.Engine = &engine();
    d.Flags = smc1sched_flag_PD;
    // A global, so an earlier run could have left it true.
    ovenListed = false;
    class_Dwell((*framework), &d);
    EXPECT_TRUE(ovenListed);
    EXPECT_EQ(engine().plist.pool_L2_PENT.Free, 0u);  // the busy kinds still took what was left
}

class ClassEventTest : public ClassFixture {};

TEST_F(ClassEventTest, HoppersScaleDutyAndRateByTheShareOf20MHzTheyCover)
{
    // The span counts as 79625, and 1274000 / 20000 is cut to 63 sixteenths. The duty is 100000 /
    // 400000 of 25600 = 6400, and 6400 x 63 / 16 = 25200.
    class_inst_t* bt = make(1);
    bt->minFreq = 2401000;
    bt->maxFreq = 2480000;  // m = (79625 x 16) / 20000 = 63
    bt->cDwell = 400000;
    bt->cDur = 100000;      // 6400 before scaling
    bt->nPls = 40;
    bt->tm = 10000;         // 10 ms
    class_evtFields_t f{};
    class_EvtFields((*framework), &bt->class_xmit, &f, nullptr, 0);
    EXPECT_EQ(f.Duty, 25200);
    // The mean pulse, 100000 / 40 ticks, which is not scaled by the share covered.
    EXPECT_EQ(f.Dur, 2500u);
    // 40 pulses in 10 ms are 4000 a second; scaled by 63 / 16 that makes 15750.
    EXPECT_EQ(f.PPS, static_cast<uint16_t>((4000u * 63) >> 4));
    EXPECT_EQ(f.Present & (class_evt_Duty | class_evt_Dur | class_evt_PPS | class_evt_BW | class_evt_Pwr),
              class_evt_Duty | class_evt_Dur | class_evt_PPS | class_evt_BW | class_evt_Pwr);
    // A hopper has no single centre, so none may be flagged.
    EXPECT_FALSE(f.Present & class_evt_CF);

    // 12800 x 63 / 16 would be 50400, so the result is held at 25600, the value for full duty.
    bt->cDur = 200000;  // 12800 before scaling saturates
    f = {};
    class_EvtFields((*framework), &bt->class_xmit, &f, nullptr, 0);
    EXPECT_EQ(f.Duty, 25600);

    // A waveform transmitter never observed: full duty, no duration or rate.
    class_inst_t* wf = make(25);
    wf->CF = 2450000;
    f = {};
    class_EvtFields((*framework), &wf->class_xmit, &f, nullptr, 0);
    EXPECT_EQ(f.Duty, 25600);
    EXPECT_EQ(f.Present & (class_evt_Dur | class_evt_PPS), 0u);
    EXPECT_EQ(f.CF, 2450000u);
}

// A jammer reports centre, power and modulation only, yet its PMAC carries the bandwidth it keeps.
TEST_F(ClassEventTest, JammerPmacCarriesTheUnreportedBandwidth)
{
    class_inst_t* jam = make(19);
    // CF is left unset on purpose: the expected centre is the middle of these two, (2410000 +
    // 2450000) / 2 = 2430000.
    jam->minFreq = 2410000;
    jam->maxFreq = 2450000;
    jam->BW = 40000;
    class_evtFields_t f{};
    class_EvtFields((*framework), &jam->class_xmit, &f, nullptr, 0);
    EXPECT_EQ(f.Present & class_evt_BW, 0u);
    EXPECT_EQ(f.CF, 2430000u);
    ASSERT_EQ(f.PmacLen, 4);
    EXPECT_EQ(f.Pmac[3], (40000 + 512) >> 10);
}

TEST_F(ClassEventTest, AddressesAreBuiltBitReversedFromTheIdentityWords)
{
    class_inst_t* bt = make(1);
    // Shifted up two because the address starts at bit 2 of the word. The event carries its lowest
    // byte first, each with its bits reversed: 0x33 is 00110011 and becomes 11001100, or 0xCC.
    bt->addr1 = 0x9E8B33u << 2;  // LAP 0x9E8B33 in bits 2..25
    class_evtFields_t f{};
    class_EvtFields((*framework), &bt->class_xmit, &f, nullptr, 0);
    ASSERT_EQ(f.NetAddrLen, 3);
    EXPECT_EQ(f.NetAddr[0], 0xCC);  // reversal of 0x33
    EXPECT_EQ(f.NetAddr[1], 0xD1);  // of 0x8B
    EXPECT_EQ(f.NetAddr[2], 0x79);  // of 0x9E
    EXPECT_EQ(f.PmacLen, 4);
    EXPECT_EQ(f.Pmac[1], 0xCC);

    class_inst_t* fh = make(10);
    // Here the bytes go out from the top of the word down, still bit-reversed: 01 02 03 04 become
    // 80 40 C0 20. Only the upper half of addr1 belongs to the address, so its FFFF must not show
    // up.
    fh->addr0 = 0x01020304;
    fh->addr1 = 0x0506FFFF;
    // The text already in the buffer must survive: the event's part is appended behind it.
    char line[64] = "X";
    fh->class_xmit.LastSeen = 123456789012ull;
    f = {};
    class_EvtFields((*framework), &fh->class_xmit, &f, line, sizeof line);
    ASSERT_EQ(f.NetAddrLen, 6);
    const uint8_t want[6] = {0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(f.NetAddr[i], want[i]) << i;
    EXPECT_EQ(std::string(line), "X Last=123456789012;");
    EXPECT_EQ(f.PmacLen, 7);

    // A long ZigBee address is cut to the seven bytes the field holds.
    class_inst_t* zb = make(28);
    // 64 bits are eight bytes, one more than fits. They go out lowest first and without bit
    // reversal, so the last one kept is 0x77 and 0x88 is lost.
    zb->NetAddrBits = 64;
    zb->addr0 = 0x44332211;
    zb->addr1 = 0x88776655;
    f = {};
    class_EvtFields((*framework), &zb->class_xmit, &f, nullptr, 0);
    ASSERT_EQ(f.NetAddrLen, 7);
    EXPECT_EQ(f.NetAddr[0], 0x11);
    EXPECT_EQ(f.NetAddr[6], 0x77);
    // Five leading bytes plus the seven of the address.
    EXPECT_EQ(f.PmacLen, 12);
}

TEST_F(ClassEventTest, PmacRulesPerTemplate)
{
    class_inst_t* wifi = make(29);
    wifi->CF = 2437000;
    wifi->BW = 40000;
    wifi->Mod = 6;
    class_evtFields_t f{};
    class_EvtFields((*framework), &wifi->class_xmit, &f, nullptr, 0);
    ASSERT_EQ(f.PmacLen, 4);
    EXPECT_EQ(f.Pmac[0], 0x10);
    EXPECT_EQ(f.Pmac[1], ((2437000 + 128) >> 16) & 0x7F);
    EXPECT_EQ(f.Pmac[2], ((2437000 + 128) >> 8) & 0xFF);
    // Code 4 for the width of 40000, with (6 >> 1) << 3 = 0x18 above it.
    EXPECT_EQ(f.Pmac[3], 0x1C);

    class_inst_t* dect = make(26);
    dect->addr0 = 0x00ABCDEF;
    dect->addr1 = 0x12340000;
    dect->syncPol = -1;
    dect->refIndex = 3;
    f = {};
    class_EvtFields((*framework), &dect->class_xmit, &f, nullptr, 0);
    ASSERT_EQ(f.PmacLen, 9);
    // 0x40 for an address heard, 0x20 for the negative polarity and 3 for the slot. The nine bytes
    // are four leading ones plus five of address.
    EXPECT_EQ(f.Pmac[2], 0x63);

    // A waveform transmitter is young until 30 s after it was first seen.
    class_inst_t* wf = make(25);
    wf->class_xmit.FirstSeen = 1000;
    // At 40 million ticks a second, 40 ticks are 1 us, so this age is the last microsecond still
    // young. The limit itself no longer is, as the comparison is strict.
    wf->class_xmit.LastSeen = 1000 + 30ull * 40000000 - 40;  // 29.999999 s
    f = {};
    class_EvtFields((*framework), &wf->class_xmit, &f, nullptr, 0);
    // 0x10 with the young mark 0x08. There is no modulation here, as that would leave the mark
    // out.
    EXPECT_EQ(f.Pmac[0], 0x18);
    wf->class_xmit.LastSeen = 1000 + 30ull * 40000000;
    f = {};
    class_EvtFields((*framework), &wf->class_xmit, &f, nullptr, 0);
    EXPECT_EQ(f.Pmac[0], 0x10);

    // No classifier makes template 2: its PMAC stops the daemon.
    class_inst_t* odd = make(2);
    f = {};
    // "0" is the text of the failed condition, which the assertion passes on as its message.
    EXPECT_FATAL(pmac_EvtPmac(*framework, &odd->class_xmit, &f), "0");
}

class ClassKnownTest : public ClassFixture {
protected:
    smc0dwell_t dwell() const
    {
        smc0dwell_t d{};
        d.CF = 2450000;
        // 20480 / 256 = 80 per bin with the centre at bin 128, so bin 8 lies (8 - 128) x 80 =
        // -9600 from the centre and bin 247 lies 119 x 80 = 9520 above it.
        d.BW = 20480;  // 80 kHz bins
        d.pdLBE = 8;
        d.pdRBE = 247;  // window 2440400 .. 2459520
        return d;
    }
};

TEST_F(ClassKnownTest, OnlyFixedBandKindsInTheWindowAreHandedOverThreeOldestFirst)
{
    // Six transmitters compete for three places. The hopper and the one covering the whole window
    // are passed over without using one up, and the rest are taken in order of creation.
    class_inst_t* hopper = make(1);  // never handed over
    hopper->CF = 2450000;
    hopper->BW = 1000;
    class_inst_t* wide = make(18);   // covers the whole window
    wide->CF = 2450000;
    wide->BW = 40000;
    class_inst_t* gpff = make(18);
    gpff->CF = 2445000;
    gpff->BW = 2000;
    gpff->minFreq = 2444000;
    gpff->maxFreq = 2446040;  // half-way bins move away from the centre
    gpff->Aux0 = 0x12345;
    gpff->Aux1 = 77;
    class_inst_t* video = make(27);
    video->CF = 2458000;
    video->BW = 8000;  // reaches past the window's top
    video->Pwr = -40 * 128;
    class_inst_t* wform = make(25);
    wform->CF = 2450000;
    wform->BW = 1000;
    class_inst_t* fourth = make(25);
    fourth->CF = 2451000;
    fourth->BW = 1000;

    smc0dwell_t d = dwell();
    // One more than the function may fill, and zeroed, so that a fourth item written by mistake
    // would show.
    pdFbb_t items[4] = {};
    ASSERT_EQ(class_PdKnownXmits(*framework, &d, items), 3);
    EXPECT_EQ(items[0].type, 1u);
    // The lower edge is 6000 below the centre, exactly 75 bins, giving 53.
    EXPECT_EQ(items[0].lpe, 128 - (6000 + 40) / 80);
    // 3960 is 49.5 bins and rounds to 50, giving 78 instead of 79.
    EXPECT_EQ(items[0].rpe, 128 - (3960 + 40) / 80);
    // Aux0 holds 0x12345, of which the item takes the low 16 bits.
    EXPECT_EQ(items[0].dur, 0x2345);
    EXPECT_EQ(items[0].sifs, 77);
    EXPECT_EQ(items[1].type, 3u);
    EXPECT_EQ(items[1].lpeP, 128 + (4000 + 40) / 80);
    // 12000 above the centre is 150 bins, so the edge comes out as 278. It is not cut to the
    // window, even though the transmitter reaches past it.
    EXPECT_EQ(items[1].rpeP, 128 + (12000 + 40) / 80);
    EXPECT_EQ(items[1].pwrPk, -40 * 128);
    EXPECT_EQ(items[2].type, 5u);
    EXPECT_EQ(items[3].type, 0u);
}

TEST_F(ClassKnownTest, ABandLeftUnmonitoredDropsCandidatesAndTakesUpTransmittersDown)
{
    // No schedule is active, so no band overlaps any instance.
    class_inst_t* cand = make(1);
    // The group is shared with the sibling so that it goes only when both candidates have been
    // dropped.
    class_xgrp_t* shared = cand->class_xmit.Group;
    class_inst_t* sibling = pmac_XmitCreate(*framework, shared, 1, "BT", 0);
    class_inst_t* up = make(28, class_inst_Up);
    class_inst_t* leaving = make(28, class_inst_Leaving);
    // Marks the transmitter as announced. The one already leaving gets no event, which makes it
    // possible to see that none is added for it.
    smc2plist_XmitEvent(engine(), &up->class_xmit, class_evt_need_up);
    // Taken after all the groups exist, so that a rise of one can only be the shared group coming
    // back.
    const uint16_t freeGroups = framework->pool_L2_XGRP.Free;
    ASSERT_EQ(shared->refCnt, 2);

    class_SchCancelled(*framework, engine());
    EXPECT_EQ(pmac_InstCount(*framework), 2);
    EXPECT_EQ(pmac_InstFirst(*framework), up);
    // The survivors are linked directly to each other, although both candidates ahead of them were
    // unlinked.
    EXPECT_EQ(up->next, leaving);
    EXPECT_EQ(up->State, class_inst_Leaving);
    EXPECT_TRUE(up->class_xmit.evtState & class_evt_need_down);
    EXPECT_EQ(leaving->class_xmit.evtState, 0);
    // Both candidates went, and with them their shared group.
    EXPECT_EQ(framework->pool_L2_XGRP.Free, freeGroups + 1);
    (void)sibling;
}

TEST_F(ClassKnownTest, DoneXmitFreesTheInstanceAndTheGroupGoesWhenUnreferenced)
{
    class_inst_t* a = make(26, class_inst_Up);
    class_xgrp_t* g = a->class_xmit.Group;
    const uint16_t freeInst = framework->pool_L2_INST.Free;
    class_DoneXmit(*framework, &a->class_xmit);
    EXPECT_EQ(framework->pool_L2_INST.Free, freeInst + 1);
    // Unlike pmac_InstDrop, class_DoneXmit only lowers the count. The group is still allocated and
    // readable here, until class_DoneXgrp frees it.
    EXPECT_EQ(g->refCnt, 0);
    class_DoneXgrp(*framework, g);
    EXPECT_EQ(framework->pool_L2_XGRP.Free, PMAC_NXGRP);

    class_inst_t* b = make(26, class_inst_Up);
    // Forced to 0 behind the framework's back, to show that one release too many is caught before
    // the count goes below zero.
    b->class_xmit.Group->refCnt = 0;
    EXPECT_FATAL(class_DoneXmit(*framework, &b->class_xmit), "xmit->Group->refCnt > 0");
}

}  // namespace

// ---- the programs no classifier submits ----

namespace {
// Only its address matters: setup wants a non-null input and does not look inside the block.
dspm_blk_t someBlock{};
dspm_call_t progCall(int32_t input, uint32_t rate, uint32_t dec)
{
    dspm_call_t call{};
    call.slot[0] = {&someBlock, nullptr, 0, input, 16, dspm_slot_IN, 0, 0};
    // The output's count stays 0, so any length found there later was written by the setup hook.
    call.slot[2].flags = dspm_slot_OUT;
    classProgParams_t* p = classProgParams(&call);
    p->offset = 1000;
    p->rate = rate;
    p->dec = dec;
    return call;
}
}  // namespace

TEST_F(ClassFrameworkTest, ProgsToneEstimateTakesItsTransformSizeFromTheInput)
{
    // Pairs one sample apart pin the thresholds: 41681 gives 2^10 and 41680 drops to 2^9, while
    // 10960 is one short of the smallest size at 40000. The last two rows have a length that would
    // do, so only the rate or the decimation can be the cause of the refusal.
    struct Case {
        int32_t input;
        uint32_t rate, dec;
        int rc;
        uint32_t fftLog2;
    } const cases[] = {
        {41681, 40000, 20, 0, 10}, {41680, 40000, 20, 0, 9}, {10961, 40000, 40, 0, 8}, {10960, 40000, 20, -2, 0},
        {20841, 20000, 40, 0, 10}, {5481, 20000, 20, 0, 8},  {5480, 20000, 20, -2, 0},  {41681, 30000, 20, -2, 0},
        {41681, 40000, 10, -4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " at " << c.rate << " / " << c.dec);
        dspm_call_t call = progCall(c.input, c.rate, c.dec);
        ASSERT_EQ(classToneSetup(&call), c.rc);
        // A refused call has no derived values to compare.
        if (c.rc)
            continue;
        EXPECT_EQ(classProgParams(&call)->fftLog2, c.fftLog2);
        EXPECT_EQ(classProgParams(&call)->taps, c.dec);
        EXPECT_EQ(call.slot[2].count, 1 << c.fftLog2);
    }
    dspm_call_t call = progCall(41681, 40000, 20);
    ASSERT_EQ(classToneSetup(&call), 0);
    uint16_t w[64] = {};
    uint8_t work[2] = {};
    ASSERT_EQ(classToneFill(&call, w, work), 17);
    EXPECT_EQ(w[0], 0x8010);
    // Read as signed: an offset of 1000 at a rate of 40000 is a fortieth of 32768, about 819, with
    // its sign turned.
    EXPECT_EQ(int16_t(w[1]), -819);
    EXPECT_EQ(w[2], 1023);
    EXPECT_EQ(w[3], 86);
    // Word 6 must hold the size exponent and not the 16 that the shared front end leaves there.
    EXPECT_EQ(w[6], 10);
    EXPECT_EQ(w[14], 2 * (512 * 20 + 1024 + 20));
    // 16 - 10, the first of the two words added behind the shared fifteen.
    EXPECT_EQ(w[15], 6);
    EXPECT_EQ(work[0], 20);
    // 20 taps + decimation 20 + 4.
    EXPECT_EQ(work[1], 44);
}

TEST_F(ClassFrameworkTest, ProgsModulationPreProcessingTakesProgramOnesFiltersAndStopsAt1024)
{
    // Outputs are (input - taps) / decimation, cut to a whole number: 2980 / 20 = 149 and 2960 /
    // 40 = 74. 5000 samples at 2 would give 2496 and stop at 1024. Decimation 0 must be refused
    // before it is divided by.
    struct Case {
        int32_t input;
        uint32_t dec;
        int rc;
        uint32_t taps;
        int32_t out;
    } const cases[] = {
        {1000, 3, 0, 8, 330}, {5000, 2, 0, 8, 1024}, {1000, 1, 0, 8, 992}, {3000, 20, 0, 20, 149},
        {3000, 40, 0, 40, 74}, {30, 40, -2, 0, 0},    {1000, 11, -4, 0, 0}, {1000, 0, -4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " / " << c.dec);
        dspm_call_t call = progCall(c.input, 40000, c.dec);
        ASSERT_EQ(classModPreSetup(&call), c.rc);
        if (c.rc)
            continue;
        EXPECT_EQ(classProgParams(&call)->taps, c.taps);
        EXPECT_EQ(call.slot[2].count, c.out);
        uint16_t w[64] = {};
        uint8_t work[2] = {};
        // Fifteen words, as this program adds none to the shared front end.
        ASSERT_EQ(classModPreFill(&call, w, work), 15);
        EXPECT_EQ(w[2], c.out - 1);
        EXPECT_EQ(w[5], c.taps - 2);
        EXPECT_EQ(work[0], c.taps);
        EXPECT_EQ(work[1], c.taps + c.dec + 4);
    }
}

TEST_F(ClassFrameworkTest, ProgsProgramNineNeedsItsBuffers)
{
    dspm_call_t call = progCall(100, 40000, 1);
    ASSERT_EQ(classProg9Setup(&call), 0);
    EXPECT_EQ(call.slot[2].count, 100);
    uint16_t w[64] = {};
    // Filled with 9 beforehand, so the zeros found afterwards must have been written by the fill
    // hook.
    uint8_t work[2] = {9, 9};
    ASSERT_EQ(classProg9Fill(&call, w, work), 6);
    EXPECT_EQ(w[1], 99);
    EXPECT_EQ(work[0] | work[1], 0);
    // The input block is there but holds no samples, which is refused like a missing buffer.
    dspm_call_t none = progCall(0, 40000, 1);
    EXPECT_EQ(classProg9Setup(&none), -1);
    dspm_call_t noOutput = progCall(100, 40000, 1);
    noOutput.slot[2].flags = 0;
    EXPECT_EQ(classProg9Setup(&noOutput), -1);
}
