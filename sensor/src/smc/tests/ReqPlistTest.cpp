// Pulse lists (deferred deletion, priority masks, tags) and the device-event records of a
// scripted transmitter.

#include "sensor/src/smc/smc2_plist.h"

#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc_create.h"
#include "sensor/src/smc/tests/L2Fixture.h"

#include <cstring>
#include <vector>

namespace {

// Device-event times are sent in microseconds, so 40 ticks make one: a FirstSeen of 1 *
// kTicksPerSec goes out as 1,000,000, or 0x0F4240.
constexpr uint64_t kTicksPerSec = 40000000;

// Fixture with two list headers and one dwell of four pulses, all tied to the fixture's engine.
// Pulses start with no transmitter, so the list tests can free entries and tags without event
// state, while the event tests fill in Xmit themselves.
class ReqPlistTest : public L2Fixture {
protected:
    void SetUp() override
    {
        // The base fixture must run first, because every later step takes the address of engine()
        // or writes into it.
        L2Fixture::SetUp();
        smc2plist_Init(engine());
        hdrA = smc2plistHdr_t{};
        hdrB = smc2plistHdr_t{};
        hdrA.Engine = hdrB.Engine = &engine();
        dwell = smc0dwell_t{};
        dwell.Engine = &engine();
        std::memset(pulses, 0, sizeof pulses);
        // Each pulse points back to its dwell. The list calls receive only a pulse, yet the tests
        // expect them to change dwell.PriMask.
        for (pdPulse_t& p : pulses)
            p.Dwell = &dwell;
        dwell.Pulses = pulses;
        dwell.nPulses = 4;
        // Lets a lambda that captures nothing reach the running fixture, as the ForEach callback
        // below does.
        current = this;
    }
    void TearDown() override
    {
        current = nullptr;
        L2Fixture::TearDown();
    }

    // Tests compare this count before and after a call to see whether an entry's block went back
    // to the pool.
    uint16_t freeEntries() const { return engine().plist.pool_L2_PENT.Free; }

    // Device-event records of everything sent so far, split at their 4-byte boundaries.
    std::vector<std::vector<uint8_t>> events() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const L2Sent& s : sent()) {
            size_t off = 0;
            while (off + 4 <= s.data.size()) {
                // The first two bytes hold the record length, high byte first, and the next two
                // the record type. The length includes this header but not the padding after the
                // record.
                size_t len = s.data[off] << 8 | s.data[off + 1];
                EXPECT_EQ(s.data[off + 2] << 8 | s.data[off + 3], 0x221E);
                // The fixed part takes 22 bytes: header 4, instance id 4, time 8, template 4,
                // event kind 1 and field offset 1.
                EXPECT_GE(len, 22u);
                out.emplace_back(s.data.begin() + off, s.data.begin() + off + len);
                // Rounds up to the next record's start: a 63-byte record is followed by one at 64,
                // a 22-byte one by one at 24.
                off += (len + 3) & ~size_t(3);
            }
        }
        return out;
    }

public:
    static ReqPlistTest* current;
    smc2plistHdr_t hdrA{};
    smc2plistHdr_t hdrB{};
    smc0dwell_t dwell{};
    pdPulse_t pulses[4];
};
ReqPlistTest* ReqPlistTest::current = nullptr;

// ---- pulse lists --------------------------------------------------------------------------------

TEST_F(ReqPlistTest, AnEntryDeletedByItsOwnAddHookIsFreedAndAddReturnsNull)
{
    // Taken before the add, so an equal count afterwards shows that the entry's block was both
    // taken and returned.
    const uint16_t before = freeEntries();
    // The hook runs inside smc2plist_Add and deletes the very entry being added. Add must
    // therefore return null, since the caller would otherwise hold a pointer to a freed block.
    hdrA.AddHook = [](smc2plistHdr_t* h, void* e) { smc2plist_Del(h, static_cast<smc2plistEnt_t*>(e)->Pulse); };
    EXPECT_EQ(smc2plist_Add(&hdrA, &pulses[0], 3), nullptr);
    EXPECT_EQ(freeEntries(), before);
    EXPECT_EQ(hdrA.Count, 0u);
    EXPECT_EQ(hdrA.First, nullptr);
    EXPECT_EQ(pulses[0].Lists, nullptr);
    // Priority 3 must leave no bit behind, although the entry existed for a moment.
    EXPECT_EQ(dwell.PriMask, 0);
}

TEST_F(ReqPlistTest, DeletingTheWalkedEntryFreesItAfterTheCallbackAndTheWalkGoesOn)
{
    for (int i = 0; i < 3; i++)
        ASSERT_NE(smc2plist_Add(&hdrA, &pulses[i], 1), nullptr);
    // Static because the callbacks capture nothing. Statics outlive a test run, hence the clear
    // before the walk.
    static std::vector<pdPulse_t*> seen;
    static uint16_t freeInside;
    seen.clear();
    smc2plist_ForEach(&hdrA, [](smc2plistHdr_t* h, smc2plistEnt_t* e) {
        seen.push_back(e->Pulse);
        // Deletes the middle entry, so the test covers both the entry being walked and the step
        // from it to its successor.
        if (e->Pulse == &current->pulses[1]) {
            smc2plist_Del(h, e->Pulse);
            // Still listed and still in its block while the walk stands on it.
            freeInside = current->engine().plist.pool_L2_PENT.Free;
            EXPECT_EQ(e->Deleted, 1);
            EXPECT_EQ(h->Count, 3u);
        }
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], &pulses[2]);
    EXPECT_EQ(hdrA.Count, 2u);
    // Exactly one block is returned between the callback and the end of the walk. Freeing it
    // inside the callback would have put it in freeInside already.
    EXPECT_EQ(engine().plist.pool_L2_PENT.Free, freeInside + 1);
    EXPECT_EQ(pulses[1].Lists, nullptr);
    // A second walk no longer sees it.
    seen.clear();
    smc2plist_ForEach(&hdrA, [](smc2plistHdr_t*, smc2plistEnt_t* e) { seen.push_back(e->Pulse); });
    EXPECT_EQ(seen, (std::vector<pdPulse_t*>{&pulses[0], &pulses[2]}));
}

TEST_F(ReqPlistTest, PriorityMaskFollowsTheLastEntryPerPriorityAndTheLastEntryWakesL2)
{
    static int wakes;
    // Reset by hand because a static keeps its value when the test is repeated in the same
    // process.
    wakes = 0;
    static int token;
    engine().smcCB.WakeMsg = &token;
    engine().If.sched.wake = [](void*) { wakes++; };

    // Bit p of PriMask is set while some entry of the dwell has priority p, whichever list holds
    // it. Priorities 7 and 2 give 0x80 | 0x04 = 0x84.
    smc2plistEnt_t* a = smc2plist_Add(&hdrA, &pulses[0], 7);
    smc2plist_Add(&hdrB, &pulses[0], 2);
    smc2plist_Add(&hdrA, &pulses[1], 2);
    EXPECT_EQ(dwell.PriMask, 0x84);
    // Takes pulse 0 out of list A only. Its entry in B and pulse 1 in A still hold priority 2, so
    // 0x04 stays.
    smc2plist_Del(&hdrA, &pulses[0]);
    EXPECT_EQ(dwell.PriMask, 0x04) << "the last entry at priority 7 clears its bit";
    EXPECT_EQ(wakes, 0);
    // The new entry moves from priority 2 to 5 and adds 0x20. Bit 2 survives because two other
    // entries still use it, which gives 0x24.
    EXPECT_EQ(smc2plist_SetPri(smc2plist_Add(&hdrA, &pulses[2], 2), 5), &dwell);
    EXPECT_EQ(dwell.PriMask, 0x24);
    (void)a;
    // After these two deletions pulse 2 is still listed at priority 5, so the dwell is still in
    // use and no wake may come yet.
    smc2plist_Del(&hdrB, &pulses[0]);
    smc2plist_Del(&hdrA, &pulses[1]);
    EXPECT_EQ(wakes, 0);
    smc2plist_Del(&hdrA, &pulses[2]);
    EXPECT_EQ(dwell.PriMask, 0);
    EXPECT_EQ(wakes, 1) << "the last entry of the dwell wakes SMC L2";
    engine().If.sched.wake = nullptr;
}

TEST_F(ReqPlistTest, ClaimRemovesThePulseFromEveryOtherListAndDeleteHooksRun)
{
    static int deleted;
    deleted = 0;
    hdrB.DelHook = [](smc2plistHdr_t*, void*) { deleted++; };
    // Pulse 0 is in both lists and pulse 1 only in B, so the claim has one entry to remove and one
    // in the same list that it must leave alone.
    smc2plist_Add(&hdrA, &pulses[0], 1);
    smc2plist_Add(&hdrB, &pulses[0], 1);
    smc2plist_Add(&hdrB, &pulses[1], 1);
    smc2plist_Claim(&hdrA, &pulses[0]);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(hdrB.Count, 1u);
    EXPECT_EQ(hdrA.Count, 1u);
    ASSERT_NE(pulses[0].Lists, nullptr);
    // The pulse's own chain, linked through SameNext, must now hold just the entry in A.
    EXPECT_EQ(pulses[0].Lists->Hdr, &hdrA);
    EXPECT_EQ(pulses[0].Lists->SameNext, nullptr);
}

TEST_F(ReqPlistTest, TagsStayInKeyOrderAndReachTheHooksOfEveryList)
{
    static int added, removed;
    added = removed = 0;
    // Both lists count additions but only B counts removals, so the totals tell how many lists
    // were reached: three tags times two lists make 6, and one deletion makes 1.
    hdrA.TagAddHook = [](smc2plistHdr_t*, void*) { added++; };
    hdrB.TagAddHook = [](smc2plistHdr_t*, void*) { added++; };
    hdrB.TagDelHook = [](smc2plistHdr_t*, void*) { removed++; };
    smc2plist_Add(&hdrA, &pulses[0], 1);
    smc2plist_Add(&hdrB, &pulses[0], 1);
    // Added out of order, so the ascending chain checked below can only come from sorting on
    // insertion.
    const uint32_t keys[] = {30, 10, 20};
    for (uint32_t k : keys) {
        // The tag must come from the engine's own pool, because smc2plist_TagDel gives the block
        // back there, as the Free count below shows.
        auto* t = static_cast<smc2plistTag_t*>(smc0pool_alloc(&engine().plist.pool_L2_TAGS, 1));
        ASSERT_NE(t, nullptr);
        t->Key = k;
        smc2plist_TagAdd(engine(), &pulses[0], t);
    }
    EXPECT_EQ(added, 6);
    EXPECT_EQ(pulses[0].Tags->Key, 10u);
    EXPECT_EQ(pulses[0].Tags->next->Key, 20u);
    EXPECT_EQ(pulses[0].Tags->next->next->Key, 30u);
    // Key 15 falls between two existing keys, so the search has to report a miss in the middle of
    // the chain and not just at its end.
    EXPECT_EQ(smc2plist_FindTag(&pulses[0], 15), nullptr);
    smc2plistTag_t* t20 = smc2plist_FindTag(&pulses[0], 20);
    ASSERT_NE(t20, nullptr);
    const uint16_t before = engine().plist.pool_L2_TAGS.Free;
    smc2plist_TagDel(engine(), t20);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(engine().plist.pool_L2_TAGS.Free, before + 1);
    EXPECT_EQ(smc2plist_FindTag(&pulses[0], 20), nullptr);
    // Releasing the dwell drops its tags and entries.
    smc2plist_DwellFree(&dwell);
    EXPECT_EQ(pulses[0].Tags, nullptr);
    EXPECT_EQ(pulses[0].Lists, nullptr);
    EXPECT_EQ(hdrA.Count + hdrB.Count, 0u);
}

TEST_F(ReqPlistTest, MisuseOfTheListsStopsTheDaemon)
{
    // EXPECT_FATAL looks for the text of the failed check. Here the pulse is in no list, so the
    // search for its entry comes back empty.
    EXPECT_FATAL(smc2plist_Del(&hdrA, &pulses[0]), "curr != 0");
    EXPECT_FATAL(smc2plist_Del(nullptr, &pulses[0]), "hdr != 0 && pd != 0");
    // The first deletion only marks the entry, as it is still being added. The second meets that
    // mark and must stop the daemon, since freeing the block twice would corrupt the pool.
    hdrA.AddHook = [](smc2plistHdr_t* h, void* e) {
        smc2plist_Del(h, static_cast<smc2plistEnt_t*>(e)->Pulse);
        smc2plist_Del(h, static_cast<smc2plistEnt_t*>(e)->Pulse);
    };
    EXPECT_FATAL(smc2plist_Add(&hdrA, &pulses[1], 1), "DEL");
}

// ---- transmitters and device events ---------------------------------------------------------

struct Scripted {
    // One group with one transmitter. They are not linked here: each test sets xmit.Group before
    // the first event. The engine keeps pointers to both, so a Scripted must not move while it is
    // listed.
    class_xgrp_t grp{};
    class_xmit_t xmit{};
};

void scriptedFields(void*, class_xmit_t*, class_evtFields_t* f, char*, int)
{
    // Present selects the fields that go into a record. The group id and the frequency range are
    // not set here, yet they appear in the expected bytes, because the event code adds them
    // itself.
    f->Present = class_evt_CF | class_evt_BW | class_evt_Pwr | class_evt_Duty | class_evt_Pmac;
    f->CF = 2437000;
    f->BW = 20000;
    // Power is in 1/128 dB, so -60 dB is -7680, sent as 0xE200.
    f->Pwr = -60 * 128;
    // Duty is in 1/256 percent: 6400 / 256 = 25, sent as 0x1900.
    f->Duty = 6400;
    f->PmacLen = 3;
    f->Pmac[0] = 0xAA;
    f->Pmac[1] = 0xBB;
    f->Pmac[2] = 0xCC;
}

// Two pulses of the transmitter in a released dwell.
void releasePulses(ReqPlistTest* t, smc0dwell_t& d, pdPulse_t* p, class_xmit_t* x, uint64_t at)
{
    (void)t;
    // Fills the first two pulses and releases the dwell, which adds them to the transmitter's
    // counts and frequency edges. The caller sets nPulses first, and the transmitter must already
    // have had its need_up event.
    d.Start = at;
    p[0].Xmit = p[1].Xmit = x;
    p[0].Tstmp = at;
    // 1000 ticks are 25 us, so both pulses fall in the same frequency window.
    p[1].Tstmp = at + 1000;
    p[0].FreqLo = 2427000;
    p[0].FreqHi = 2447000;
    p[1].FreqLo = 2428000;
    p[1].FreqHi = 2446000;
    p[0].PwrPk = -60 * 128;
    p[1].PwrPk = -62 * 128;
    smc2plist_DwellFree(&d);
}

TEST_F(ReqPlistTest, UpUpdateAndDownRecordsOfAScriptedTransmitterAreByteExact)
{
    static int doneXmit, doneGrp;
    doneXmit = doneGrp = 0;
    smcEngineIf_t ifs{};
    // The plugin table is handed over when an engine is created, so this test needs an engine of
    // its own instead of the one from SetUp.
    ifs.plugins.cls.evtFields = scriptedFields;
    ifs.plugins.cls.doneXmit = [](void*, class_xmit_t*) { doneXmit++; };
    ifs.plugins.cls.doneXgrp = [](void*, class_xgrp_t*) { doneGrp++; };
    ifs.hal = chip.get();
    made = smc_Create(ifs);  // in place of the fixture's engine
    // SetUp stored the address of the engine just replaced, so the dwell and both headers must be
    // pointed at the new one.
    dwell.Engine = hdrA.Engine = hdrB.Engine = made.get();
    Scripted s;
    s.grp.Template = 10;
    s.grp.Name = "FH";
    s.xmit.Group = &s.grp;
    // The two times differ so that the records show which one they carry: Up has the first, Update
    // and Down have the last.
    s.xmit.FirstSeen = 1 * kTicksPerSec;
    s.xmit.LastSeen = 3 * kTicksPerSec;
    // Must come before the pulses are released, because releasing a pulse of a transmitter without
    // event state is fatal. It also hands out the first instance ids, 1 for the transmitter and 1
    // for its group.
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_up);
    EXPECT_EQ(s.xmit.InstID, 1u);
    EXPECT_EQ(s.grp.InstID, 1);
    dwell.nPulses = 2;
    releasePulses(this, dwell, pulses, &s.xmit, 2 * kTicksPerSec);
    EXPECT_EQ(s.xmit.Cnt, 2u);

    const uint64_t t0 = 10 * kTicksPerSec;
    sent().clear();
    smc2plist_Report(engine(), t0);
    // Each field is an id, a length and a value with the high byte first. Lengths add up as 22
    // fixed + 6 CF + 6 BW + 4 power + 4 duty + 6 group + 10 range + 5 PMAC = 63, or 0x3F.
    const std::vector<uint8_t> up = {
        0x00, 0x3F, 0x22, 0x1E,                          // length 63, device event
        0x00, 0x00, 0x00, 0x01,                          // instance id
        0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x42, 0x40,  // first seen, 1,000,000 us
        0x00, 0x00, 0x00, 0x0A,                          // template 10
        0x00, 0x16,                                      // Up, fields at 22
        0x00, 0x04, 0x00, 0x25, 0x2F, 0x88,              // CF 2,437,000 kHz
        0x01, 0x04, 0x00, 0x00, 0x4E, 0x20,              // BW 20,000 kHz
        0x04, 0x02, 0xE2, 0x00,                          // power -60 dB
        0x05, 0x02, 0x19, 0x00,                          // duty 25 %
        0x13, 0x04, 0x00, 0x00, 0x00, 0x01,              // group id
        0x14, 0x08, 0x00, 0x25, 0x08, 0x78, 0x00, 0x25, 0x56, 0x98,  // range 2,427,000..2,447,000
        0x15, 0x03, 0xAA, 0xBB, 0xCC,                    // PMAC
    };
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], up);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].conn, NSI_ID_ALL);
    // Reporting resets the pulse count that the release had raised to 2.
    EXPECT_EQ(s.xmit.Cnt, 0u);

    // Nothing more until the minute is up; then one Update.
    sent().clear();
    // One second short of the interval nothing is due. At exactly 60 s the Update goes out, so the
    // limit is inclusive.
    smc2plist_Report(engine(), t0 + 59 * kTicksPerSec);
    EXPECT_TRUE(sent().empty());
    smc2plist_Report(engine(), t0 + 60 * kTicksPerSec);
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    std::vector<uint8_t> upd = up;
    upd[13] = 0x2D, upd[14] = 0xC6, upd[15] = 0xC0;  // last seen, 3,000,000 us
    // Byte 20 is the event kind: 0 for Up, 1 for Update, 2 for Down.
    upd[20] = 1;
    EXPECT_EQ(ev[0], upd);

    // Down at once, then the transmitter and its group are finished.
    sent().clear();
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_down);
    // Only one second after the Update, so a Down does not wait for the 60 s interval.
    smc2plist_Report(engine(), t0 + 61 * kTicksPerSec);
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    std::vector<uint8_t> down = upd;
    down[20] = 2;
    EXPECT_EQ(ev[0], down);
    // The plugin is told of the end once for the transmitter and once for the group, which has no
    // other transmitter left. Both must also leave the engine's lists, as their memory belongs to
    // this test.
    EXPECT_EQ(doneXmit, 1);
    EXPECT_EQ(doneGrp, 1);
    EXPECT_EQ(engine().plist.smc2plist_EvtHead, nullptr);
    EXPECT_EQ(engine().plist.smc2plist_GrpHead, nullptr);
}

TEST_F(ReqPlistTest, UpAndDownGoOutInOnePassUnlessAHeldDwellHasItsPulses)
{
    Scripted s;
    s.grp.Template = 1;
    s.grp.Flags = class_xgrp_flag_NoGroupId;
    s.xmit.Group = &s.grp;
    // Both events are raised before any report runs, so Up must not be lost or overtaken by Down.
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_up);
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_down);

    // A held dwell that still has one of its pulses keeps both back.
    smc0dwell_t held{};
    held.Engine = &engine();
    pdPulse_t hp{};
    // The link from a pulse in a held dwell to the transmitter is what blocks the report. The
    // dwell's pulses have yet to be counted, and a Down would end the transmitter before that.
    hp.Xmit = &s.xmit;
    held.Pulses = &hp;
    held.nPulses = 1;
    engine().smcCB.HoldList = &held;
    sent().clear();
    smc2plist_Report(engine(), kTicksPerSec);
    EXPECT_TRUE(sent().empty());

    engine().smcCB.HoldList = nullptr;
    smc2plist_Report(engine(), 2 * kTicksPerSec);
    auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    // Up still goes first, then Down, in the same pass.
    EXPECT_EQ(ev[0][20], 0);
    EXPECT_EQ(ev[1][20], 2);
    EXPECT_EQ(ev[0].size(), 22u) << "no fields: no group id with flag 0x80, no range";
    EXPECT_EQ(sent().size(), 1u) << "both records share one message";
    EXPECT_EQ(engine().plist.smc2plist_EvtHead, nullptr);
}

TEST_F(ReqPlistTest, AnUpdateMakesAWaitingTransmitterDueOnceAndRecordsPackAtFourBytes)
{
    Scripted a, b;
    for (Scripted* s : {&a, &b}) {
        s->grp.Template = 26;
        s->xmit.Group = &s->grp;
        smc2plist_XmitEvent(engine(), &s->xmit, class_evt_need_up);
    }
    sent().clear();
    smc2plist_Report(engine(), kTicksPerSec);
    auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    ASSERT_EQ(sent().size(), 1u);
    // 28-byte records (group id only): the second starts at 28, the message ends with it.
    EXPECT_EQ(ev[0].size(), 28u);
    // 22 fixed bytes and 6 for the group id make 28, already a multiple of four, so two records
    // fill 56 bytes with no padding.
    EXPECT_EQ(sent()[0].data.size(), 56u);

    smc2plist_XmitEvent(engine(), &a.xmit, class_evt_update);
    // The second update finds the transmitter already due and must not queue it again, so the next
    // report has one record. Transmitter b, whose minute is not up, stays silent.
    smc2plist_XmitEvent(engine(), &a.xmit, class_evt_update);
    EXPECT_EQ(engine().plist.smc2plist_EvtHead, &a.xmit);
    sent().clear();
    smc2plist_Report(engine(), 2 * kTicksPerSec);
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0][20], 1);
    // Byte 7 is the low byte of the four-byte instance id, enough for the small ids used here.
    EXPECT_EQ(ev[0][7], a.xmit.InstID);
}

TEST_F(ReqPlistTest, ManyEventsFillMessagesUntilLessThanOneRecordFits)
{
    // Sized once and never grown, because the engine holds pointers to these elements after the
    // first event.
    std::vector<Scripted> xs(70);
    for (Scripted& s : xs) {
        s.grp.Template = 26;
        s.xmit.Group = &s.grp;
        smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_up);
    }
    sent().clear();
    smc2plist_Report(engine(), kTicksPerSec);
    // 28-byte records: after 64 of them fewer than 256 of the 2,044 bytes are left.
    ASSERT_EQ(sent().size(), 2u);
    // After 63 records 2044 - 1764 = 280 bytes are left, so one more goes in. After 64 only 252
    // are left, and the remaining 6 records start a second message.
    EXPECT_EQ(sent()[0].data.size(), 64u * 28);
    EXPECT_EQ(sent()[1].data.size(), 6u * 28);
    EXPECT_EQ(events().size(), 70u);
}

TEST_F(ReqPlistTest, ChannelIndicationsAndBitmapsOnlyWithAChannelSet)
{
    Scripted s;
    s.grp.Template = 26;
    s.grp.Flags = class_xgrp_flag_NoGroupId;
    s.xmit.Group = &s.grp;
    s.xmit.ChanCnt = 600;
    s.xmit.ChanStat.Chan[1] = {256, 1, 5, 0};  // 2^24 after scaling: indication 2
    s.xmit.ChanStat.Chan[0] = {1, 1, 5, 0};    // far below a quarter of the peak
    s.xmit.ChanStat.Chan[2] = {256, 1, 1, 0};  // one sample only
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_up);
    sent().clear();
    smc2plist_Report(engine(), kTicksPerSec);
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].size(), 22u) << "no channel set: no bitmap, no indications";

    // One group of three channels, each 22,000 kHz wide: 2,401,000 to 2,423,000, 2,426,000 to
    // 2,448,000 and 2,451,000 to 2,473,000.
    engine().mon.smc2_Chan.nGrp = 1;
    engine().mon.smc2_Chan.nChan = 3;
    engine().mon.smc2_Chan.Grp[0] = {0, 0, 3, 0, 22000, 0, 0, 0, 2473000};
    engine().mon.smc2_Chan.Lo[0] = 2401000;
    engine().mon.smc2_Chan.Lo[1] = 2426000;
    engine().mon.smc2_Chan.Lo[2] = 2451000;
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_update);
    sent().clear();
    smc2plist_Report(engine(), 2 * kTicksPerSec);
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    // Bitmap 0x0A has bit 1 for channel 1 and bit 3 for group 0, as group bits follow the three
    // channel bits. Channels 0 and 2 are left out for the reasons noted at their samples.
    const std::vector<uint8_t> tail = {0x07, 0x01, 0x0A, 0x16, 0x01, 0x02};
    ASSERT_EQ(ev[0].size(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(ev[0].begin() + 22, ev[0].end()), tail);
    EXPECT_EQ(s.xmit.ChanStat.Sent, 1);

    // A channelised group marks the channels its smoothed range meets, and every group.
    s.grp.Flags = class_xgrp_flag_NoGroupId | class_xgrp_flag_Channelised | class_xgrp_flag_FixedChan;
    // This range meets channel 0 below 2,423,000 and channel 1 from 2,426,000, but ends before
    // channel 2 starts. Bits 0, 1 and 3 give 0x0B.
    s.xmit.SmLo = 2405000;
    s.xmit.SmHi = 2430000;
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_update);
    sent().clear();
    smc2plist_Report(engine(), 3 * kTicksPerSec);
    ev = events();
    ASSERT_EQ(ev.size(), 1u);
    const std::vector<uint8_t> chz = {0x07, 0x01, 0x0B,                                      // channels 0, 1, group 0
                                      0x14, 0x08, 0x00, 0x24, 0xB2, 0x88, 0x00, 0x25, 0x14, 0x30,  // range
                                      0x16, 0x01, 0xE4};                                     // fixed indication 228
    EXPECT_EQ(std::vector<uint8_t>(ev[0].begin() + 22, ev[0].end()), chz);
}

TEST_F(ReqPlistTest, ReleasedPulsesKeepFrequencyWindowsAndSmoothChannelisedEdges)
{
    Scripted s;
    s.grp.Template = 26;
    s.xmit.Group = &s.grp;
    smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_up);
    dwell.nPulses = 2;
    releasePulses(this, dwell, pulses, &s.xmit, kTicksPerSec);
    EXPECT_EQ(s.xmit.WinLo2, 2427000);
    EXPECT_EQ(s.xmit.WinHi2, 2447000);
    // 50 s later a new window starts; the old second-lowest/highest move to the older windows.
    pulses[0].FreqLo = 2440000, pulses[0].FreqHi = 2450000;
    pulses[0].Tstmp = 51 * kTicksPerSec;
    // Only pulse 0 is counted this time. Pulse 1 still has its old edges, which would pull the new
    // window back down to 2,428,000.
    dwell.nPulses = 1;
    smc2plist_DwellFree(&dwell);
    EXPECT_EQ(s.xmit.OldLo[0], 2427000);
    EXPECT_EQ(s.xmit.OldHi[0], 2447000);
    EXPECT_EQ(s.xmit.WinLo, 2440000);
    EXPECT_EQ(s.xmit.Cnt, 3u);
    // Without the channelised flag each pulse is a sample: two from the first dwell and one from
    // the second.
    EXPECT_EQ(s.xmit.ChanCnt, 3u);

    // A channelised transmitter takes the mean at first, then moves an eighth of the way.
    Scripted c;
    c.grp.Template = 25;
    c.grp.Flags = class_xgrp_flag_Channelised;
    c.xmit.Group = &c.grp;
    smc2plist_XmitEvent(engine(), &c.xmit, class_evt_need_up);
    dwell.nPulses = 2;
    releasePulses(this, dwell, pulses, &c.xmit, 2 * kTicksPerSec);
    // The mean of 2,427,000 and 2,428,000, and below it that of 2,447,000 and 2,446,000.
    EXPECT_EQ(c.xmit.SmLo, 2427500);
    EXPECT_EQ(c.xmit.SmHi, 2446500);
    // Both edges now lie 8,000 kHz above the smoothed ones, so an eighth of the way is 1,000:
    // 2,427,500 becomes 2,428,500.
    pulses[0].FreqLo = pulses[1].FreqLo = 2435500;
    pulses[0].FreqHi = pulses[1].FreqHi = 2454500;
    smc2plist_DwellFree(&dwell);
    EXPECT_EQ(c.xmit.SmLo, 2428500);
    EXPECT_EQ(c.xmit.SmHi, 2447500);
    EXPECT_EQ(c.xmit.ChanCnt, 2u) << "one sample per dwell for a channelised group";
}

TEST_F(ReqPlistTest, EventRulesStopTheDaemon)
{
    Scripted s;
    s.grp.Template = 0;
    s.xmit.Group = &s.grp;
    // The first event of a transmitter has to be need_up, and even then its group needs a template
    // above 0.
    EXPECT_FATAL(smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_down), "event == class_evt_need_up");
    EXPECT_FATAL(smc2plist_XmitEvent(engine(), &s.xmit, class_evt_need_up), "grp->Template > 0");
    Scripted t;
    t.grp.Template = 5;
    t.xmit.Group = &t.grp;
    smc2plist_XmitEvent(engine(), &t.xmit, class_evt_need_up);
    // A second need_up is refused while no need_down has come in between.
    EXPECT_FATAL(smc2plist_XmitEvent(engine(), &t.xmit, class_evt_need_up), "xmit->evtState & class_evt_need_down");
    pulses[0].Xmit = &s.xmit;
    // A pulse may only be released for a transmitter that has event state, so zero here must stop
    // the release.
    s.xmit.evtState = 0;
    dwell.nPulses = 1;
    EXPECT_FATAL(smc2plist_DwellFree(&dwell), "xmit->evtState != 0");
}

} // namespace
