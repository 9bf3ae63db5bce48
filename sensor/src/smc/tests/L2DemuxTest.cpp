// SMC L2's processing pass: end-of-dwell events, release of cancelled schedules, request
// dispatch and the scheduler watchdog.

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/tests/L2Fixture.h"

#include <string>

namespace {

class L2DemuxTest : public L2Fixture {
protected:
    // The fixture's schedule starts with one reference, which stands for its place on the active
    // list. All three records hang on that one schedule, so the order of registration alone
    // decides the order of their calls.
    void SetUp() override
    {
        L2Fixture::SetUp();
        smc2demux_SummaryStart(engine());
        sch.sch = &sch;
        sch.refCnt = 1;
        // A lambda without captures is needed for a plain function pointer, so the test object
        // travels through Owner here and through User in the records below.
        sch.Release = [](smcEngine_t&, smc1sched_t* s) { ++static_cast<L2DemuxTest*>(s->Owner)->released; };
        sch.Owner = this;
        for (smc2eod_t& r : eod) {
            r.Sch = &sch;
            r.User = this;
            r.Cb = [](smc2eod_t* rec, smc0dwell_t*) {
                static_cast<L2DemuxTest*>(rec->User)->calls += std::to_string(rec->Mask) + " ";
            };
        }
        eod[0].Mask = smc2eod_Every;
        eod[1].Mask = smc2eod_Last;
        eod[2].Mask = smc2eod_First;
        for (smc2eod_t& r : eod)
            smc2eod_regAdd(&r);
    }
    // A finished dwell of the schedule on the done list.
    smc0dwell_t* finish(uint32_t flags)
    {
        // Dwells are taken straight from the engine's array and not from FreeList, so used must
        // stay below the array's size. Appending at the tail keeps them processed in the order
        // they finished.
        smc0dwell_t* d = &engine().smcCB.Dwell[used++];
        d->sch = &sch;
        d->refCnt = 1;
        d->Flags = flags;
        d->PriMask = 0;
        d->next = nullptr;
        // Each dwell holds a reference on its schedule, which processing must give back when the
        // dwell is freed.
        sch.refCnt++;
        if (engine().smcCB.DoneTail)
            engine().smcCB.DoneTail->next = d;
        else
            engine().smcCB.DoneHead = d;
        engine().smcCB.DoneTail = d;
        return d;
    }
    smc1sched_t sch{};
    smc2eod_t eod[3]{};
    std::string calls;
    int released = 0;
    int used = 0;
};

TEST_F(L2DemuxTest, EndOfDwellRecordsSeeTheEventsTheyAskFor)
{
    finish(smc1dwell_flag_First | smc1dwell_flag_Last);
    finish(0);
    finish(smc1dwell_flag_Last);
    finish(smc1dwell_flag_First | smc1dwell_flag_Demanded);
    // The first dwell is both first and last and gives 128 64 32. The unflagged one gives 32, the
    // last-of-sweep one 64 32. The demanded dwell calls no record at all, although it also carries
    // the first flag.
    smc2demux_Process(engine());
    // Records run newest first: the first-of-sweep record was registered last.
    EXPECT_EQ(calls, "128 64 32 32 64 32 ");
    EXPECT_EQ(engine().smcCB.DoneHead, nullptr);
    EXPECT_EQ(sch.refCnt, 1);  // every dwell released
    int free = 0;
    for (smc0dwell_t* d = engine().smcCB.FreeList; d; d = d->next)
        ++free;
    // All four finished dwells must have come back, which also shows that the list held none
    // before.
    EXPECT_EQ(free, 4);

    // A removed record loses its schedule pointer and hears nothing more, so a last-of-sweep dwell
    // now reaches just the record for every dwell.
    smc2eod_regDel(&eod[1]);
    EXPECT_EQ(eod[1].Sch, nullptr);
    calls.clear();
    finish(smc1dwell_flag_Last);
    smc2demux_Process(engine());
    EXPECT_EQ(calls, "32 ");
}

TEST_F(L2DemuxTest, ACancelledScheduleIsReleasedAfterItsLastDwellReference)
{
    smc0dwell_t* d = finish(0);
    // One reference belongs to the done list and one to the classifier. Processing drops the
    // first, so the dwell moves to HoldList instead of being freed and still pins its schedule.
    d->refCnt = 2;  // a classifier keeps the dwell
    // The schedule leaves the active list: its own reference goes.
    sch.refCnt--;
    engine().smcCB.Cancelled = &sch;
    smc2demux_Process(engine());
    EXPECT_EQ(engine().smcCB.HoldList, d);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(engine().smcCB.Cancelled, &sch);

    smc1sched_DwellFree(d);  // the classifier lets go
    // The count went 1, 2 with the dwell, 1 on leaving the active list and now 0. Reaching 0 does
    // not call Release by itself: the next processing pass does.
    EXPECT_EQ(sch.refCnt, 0);
    smc2demux_Process(engine());
    EXPECT_EQ(released, 1);
    EXPECT_EQ(engine().smcCB.Cancelled, nullptr);
    // Releasing the schedule also detaches its end-of-dwell records, so none is left pointing at
    // it.
    EXPECT_EQ(sch.eodList, nullptr);
    for (smc2eod_t& r : eod)
        EXPECT_EQ(r.Sch, nullptr);
    // A further pass must not release the schedule a second time.
    smc2demux_Process(engine());
    EXPECT_EQ(released, 1);
}

TEST_F(L2DemuxTest, RequestsOfOtherModulesOrFromSlavesAreRefused)
{
    // Sends a zero-filled request from connection 3 and packs the single reply as type << 16 |
    // status. For request 0x2011 the reply type is 0x2111, and with status 0x0F09 that makes
    // 0x21110F09.
    auto status = [&](uint16_t type, size_t len) {
        sent().clear();
        smc2demux_L2MsgRcv(9, &engine(), request(3, type, std::vector<uint8_t>(len)));
        EXPECT_EQ(sent().size(), 1u);
        return sent().empty() ? 0 : sent()[0].u16(4) | (sent()[0].type() << 16);
    };
    EXPECT_EQ(status(0x2011, 40), 0x21110F09);  // MonitorBand: master only
    EXPECT_EQ(status(0x2025, 8), 0x21250F09);
    EXPECT_EQ(status(0x2099, 8), 0x21990F00);
    EXPECT_EQ(status(0x2020, 32), 0x21200F00);  // power streams are not built in
    // A notice of a closed connection deletes its streams and is not answered.
    smc2strm_t s{};
    // The stream must carry the same connection number as the notice below, or the notice would
    // not apply to it.
    s.Id = 1;
    s.Conn = 3;
    s.Type = smc2strm_type_HwFft;
    s.DeleteCb = [](smcEngine_t& e, smc2strm_t* st) { smc2strm_Free(e, st); };
    ASSERT_EQ(smc2strm_Add(engine(), &s), 0);
    sent().clear();
    smc2demux_L2MsgRcv(9, &engine(), request(3, 0x02F0, {}));
    EXPECT_EQ(smc2strm_Find(engine(), 1, 3, 0), nullptr);
    for (const L2Sent& r : sent())
        EXPECT_NE(r.type(), 0x03F0);
}

TEST_F(L2DemuxTest, TheWatchdogStopsAStalledSchedulerUnlessPaused)
{
    const uint64_t t0 = hals0tmr_Now(*chip);
    const uint64_t s = hals0tmr_UsToTicks64(*chip, 1000000);
    // The first call records the step count and its time. The limit lies between 19 and 21 seconds
    // without a step: 19 passes, and 21 passes only because of the pause. After the step seen at
    // 22, 41 is again 19 seconds on and passes, while 43 is 21 seconds on and stops.
    smc2_summary(engine(), 0, t0);
    smc2_summary(engine(), 0, t0 + 19 * s);
    engine().smcCB.Pause = 3;
    smc2_summary(engine(), 0, t0 + 21 * s);  // paused: no stop
    engine().smcCB.Pause = 0;
    engine().smcCB.NumSched++;
    smc2_summary(engine(), 0, t0 + 22 * s);  // a step: new observation
    smc2_summary(engine(), 0, t0 + 41 * s);
    EXPECT_FATAL(smc2_summary(engine(), 0, t0 + 43 * s), "wdogCnt != smc->NumSched || wrap_pause_cnt");
}

}  // namespace
