/*
 * Connects the scheduler's wake-ups to the per-dwell work and the periodic reports. One wake
 * message circulates: L0 parks it with the scheduler, the scheduler's wake hook sends it to L2,
 * and L2 returns it to L0 before it starts processing. Each pass of smc2demux_Process sheds load
 * if needed, takes finished dwells through numbered stages, then expires holds, releases cancelled
 * schedules and writes the reports. A periodic timer runs the same pass, so this work goes on when
 * no wake arrives. State lives in the engine record passed to each function, and the fields shared
 * with the scheduler are changed under wrap_Lock.
 */
#include "sensor/src/smc/smc2_demux.h"

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_assert.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_fmt.h"
#include "sensor/src/smc/smc_log.h"

#include <cstring>

namespace {

// Carried as the timers' user data. The timeout handler tests only for kFlushTimer and treats any
// other value as the periodic timer, so a third timer would need its own test there.
constexpr uintptr_t kFlushTimer = 1;
constexpr uintptr_t kPeriodicTimer = 2;


const peComponentDef_t l0Def = {smc2demux_L0Init, smc2demux_L0MsgRcv, nullptr};
const peComponentDef_t l2Def = {smc2demux_L2Init, smc2demux_L2MsgRcv, smc2demux_L2Timeout};

// The scheduler holds the message as an opaque pointer, so the handle is converted back here,
// mirroring the cast made for smc0sched_PutWake.
void wakeSend(void* msg) { peMsgSend(static_cast<peMsgHandle_t>(reinterpret_cast<uintptr_t>(msg)), SMC_L2_COMP); }

char sweepMark(uint32_t flags)
{
    bool first = flags & smc1dwell_flag_First, last = flags & smc1dwell_flag_Last;
    return first && last ? '=' : last ? '>' : first ? '<' : '.';
}

// Reads d->sch without a test, so it may only be called for a dwell that has a schedule. Bins are
// logged as absolute numbers: FirstBin 100 with binLBE 3 and binRBE 9 prints I=103-109.
void logDwell(smcEngine_t& engine, smc0dwell_t* d)
{
    smcCB_t& smcCB = engine.smcCB;
    smc1sched_t* sch = d->sch;
    char ts[SMC_FMT_LEN];
    smcFmtHex64(static_cast<uint32_t>(d->Start), static_cast<uint32_t>(d->Start >> 32), ts);
    deLog2Printf(smc_LogModule(), 1,
                 "Nr=%d Tstmp=%s CF=%d%c%c I=%d-%d Alpha=%04X(%d/%d) Ant=%d PD=%d RER=%d TDPD=%d F=%08X Spur=%d Chan=%d",
                 static_cast<int>(d->Nr), ts, static_cast<int>(d->CF), sweepMark(d->Flags),
                 (d->Flags & smc1dwell_flag_Short) ? 'S' : 'L', d->FirstBin + d->binLBE, d->FirstBin + d->binRBE,
                 smcCB.Alpha, sch->BitmapBins, sch->nBins, d->Antenna, d->nPD, d->nRER, d->nTDPD, d->Flags,
                 d->nSpurs, d->nAq);
}

// Stages 1 to 10 for one finished dwell.
void processDwell(smcEngine_t& engine, smc0dwell_t* d)
{
    const smc2demuxIf_t& smc2demux_hooks = engine.If.demux;
    engine.demux.smc2demux_Stage = 1;
    if (smc2demux_hooks.dspmCommit)
        smc2demux_hooks.dspmCommit();
    if (d->Flags & (smc1sched_flag_RER | smc1sched_flag_TDPD)) {
        engine.demux.smc2demux_Stage = 2;
        // hals1rer_Process is given only d->Rer, so it needs its own copy of the flags. The copy
        // is tested for the Data bit afterwards, and d->Flags keeps the request as it was made.
        d->Rer.Flags = d->Flags;
        hals1rer_Process(*engine.If.hal, engine.If.dwell->rer, &d->Rer);
        d->nRER = d->Rer.nEvents;
        d->nTDPD = d->Rer.nPulses;
        // A dwell that asked for RER but got no data loses its Class flag, so stage 7 skips the
        // classifier. A dwell that asked only for TDPD keeps the flag.
        if ((d->Flags & smc1sched_flag_RER) && !(d->Rer.Flags & hals_rer_flag_Data))
            d->Flags &= ~smc1sched_flag_Class;
    }
    if (d->Flags & smc1sched_flag_Stats) {
        engine.demux.smc2demux_Stage = 3;
        smc2aq_StatsBegin(engine, d);
        hals1st_Process(*engine.If.hal, engine.If.dwell->st, &d->St);
        smc2aq_StatsEnd(engine, d);
    }
    const smcPlugins_t& plugins = engine.If.plugins;
    if ((d->Flags & smc1sched_flag_PD) && plugins.pd.process) {
        engine.demux.smc2demux_Stage = 4;
        plugins.pd.process(plugins.pd.self, d);
    }
    smc1sched_t* sch = d->sch;
    if (sch) {
        engine.demux.smc2demux_Stage = 5;
        logDwell(engine, d);
        if ((d->Flags & smc1sched_flag_Stats) && sch->AqMon) {
            engine.demux.smc2demux_Stage = 6;
            smc2aq_DwellStats(engine, d);
        }
    }
    // Runs after the RER, statistics and pulse stages, so the classifier finds their results
    // already in the dwell.
    if ((d->Flags & smc1sched_flag_Class) && plugins.cls.dwell) {
        engine.demux.smc2demux_Stage = 7;
        plugins.cls.dwell(plugins.cls.self, d);
    }
    if (sch) {
        if (!(d->Flags & smc1dwell_flag_Demanded)) {
            engine.demux.smc2demux_Stage = 8;
            // A middle dwell of a sweep raises only the Every event; the one dwell of a
            // single-dwell sweep raises Every, First and Last together.
            uint8_t events = smc2eod_Every | ((d->Flags & smc1dwell_flag_First) ? smc2eod_First : 0) |
                             ((d->Flags & smc1dwell_flag_Last) ? smc2eod_Last : 0);
            // A schedule that points to another one through sch runs the callbacks attached to
            // that other schedule, not its own.
            smc1sched_t* owner = sch->sch ? sch->sch : sch;
            smc2eod_Run(owner, d, events);
        }
        // Stands outside the Demanded test, so the sweep time is reset even when the callbacks
        // were skipped.
        if (d->Flags & smc1dwell_flag_Last) {
            engine.demux.smc2demux_Stage = 9;
            sch->St.FirstTstamp = 0;  // the next dwell starts a new sweep's time
        }
    }
    engine.demux.smc2demux_Stage = 10;
    // Must stay last: every stage above reads the dwell, and it may not be touched once freed.
    smc1sched_DwellFree(d);
}

// Releases cancelled schedules whose last reference has gone, oldest references first.
void releaseCancelled(smcEngine_t& engine)
{
    smcCB_t& smcCB = engine.smcCB;
    for (;;) {
        // The test and the unlinking share one lock, while the callbacks below run with it
        // released. The head is read afresh on each turn, so changes made to the list in between
        // are seen.
        int sr = wrap_Lock(*engine.If.hal, "smc2demux_Process");
        smc1sched_t* sch = smcCB.Cancelled;
        // Stops at the first schedule still referenced, even if later ones are free; it stays at
        // the head for the next pass.
        if (!sch || sch->refCnt != 0) {
            wrap_Unlock(*engine.If.hal, sr);
            return;
        }
        smcCB.Cancelled = sch->next;
        sch->next = nullptr;
        wrap_Unlock(*engine.If.hal, sr);
        const smcClassifiers_t& cls = engine.If.plugins.cls;
        if ((sch->Flags & smc1sched_flag_Class) && cls.schCancelled)
            cls.schCancelled(cls.self, engine, sch);
        smc1sched_Release(engine, sch);
        smc2eod_DetachAll(sch);
        if (sch->AqMon)
            smc2aq_MonSet(engine, sch);
        // Called last, after the classifier, the callbacks and the monitor have dealt with the
        // schedule. The loop does not touch sch afterwards, so the hook may give its storage back
        // for reuse.
        if (sch->Release)
            sch->Release(engine, sch);
    }
}

// Gives a share of the elapsed time in 1/32 percent, rounded to nearest, so 3200 is 100 %. With
// delta 1 and elapsed 4 it is (3200 + 2) / 4 = 800, or 25 %. The caller must pass a nonzero
// elapsed.
uint32_t share(uint64_t delta, uint64_t elapsed)
{
    return static_cast<uint32_t>((delta * 3200 + elapsed / 2) / elapsed);
}

// The engine counters the next statistics line counts from.
void markCounters(smcEngine_t& engine);

}  // namespace

// Both report clocks start at now, so the first exception check and statistics line come one full
// period later. Clearing the summary also drops the watchdog observation and the slip history. The
// counters are marked so that the first line leaves out what was counted before this call.
void smc2demux_SummaryStart(smcEngine_t& engine)
{
    smc2demuxState_t& demux = engine.demux;
    demux.sum = smc2summary_t{};
    const uint64_t now = hals0tmr_Now(*engine.If.hal);
    demux.sum.excTime = demux.sum.statTime = now;
    markCounters(engine);
    demux.t60s = hals0tmr_UsToTicks64(*engine.If.hal, 60000000);
    demux.t20s = hals0tmr_UsToTicks64(*engine.If.hal, 20000000);
}

namespace {

// Takes the baseline for the next line's differences, so it must run after the current line is
// printed; earlier, the differences would come out near zero. The triage2 baseline is kept apart,
// in smc2_summary.
void markCounters(smcEngine_t& engine)
{
    smc2summary_t& sum = engine.demux.sum;
    smcCB_t& smcCB = engine.smcCB;
    sum.sweeps = smcCB.Sweeps;
    sum.dwellsSched = smcCB.DwellsSched;
    sum.dwellsNoSched = smcCB.DwellsNoSched;
    sum.timeSched = smcCB.TimeSched;
    sum.timeNoSched = smcCB.TimeNoSched;
    sum.timeIdle = smcCB.TimeIdle;
    sum.poolFails = smc0pool_FailTotal(*engine.If.hal);
    sum.overruns = hals0buf_Overruns(*engine.If.hal);
}

}  // namespace

const peComponentDef_t* const smc2demux_L0Def = &l0Def;
const peComponentDef_t* const smc2demux_L2Def = &l2Def;

// Allocates the one wake message that then circulates for the engine's life; without it no wake
// could be sent, so a failed allocation fails the start.
int smc2demux_L0Init(peComponentId_t compId, void* context)
{
    smcEngine_t& engine = smc_EngineOf(context);
    void* data = nullptr;
    peMsgHandle_t h = peMsgAlloc(SMC_WAKE_MSG, 0, compId, &data);
    if (!h)
        return -1;
    // Set before the message is handed over, so the scheduler has a way to send it from the moment
    // it holds it.
    engine.If.sched.wake = wakeSend;
    int sr = wrap_Lock(*engine.If.hal, "smc2demux_L0Init");
    smc0sched_PutWake(engine, reinterpret_cast<void*>(static_cast<uintptr_t>(h)));
    wrap_Unlock(*engine.If.hal, sr);
    return 0;
}

void smc2demux_L0MsgRcv(peComponentId_t, void* context, peMsgHandle_t hMsg)
{
    smcEngine_t& engine = smc_EngineOf(context);
    switch (peMsgGetId(hMsg)) {
    case SMC_WAKE_MSG: {
        int sr = wrap_Lock(*engine.If.hal, "smc2demux_L0MsgRcv");
        // The message is parked again and not freed, because no other is allocated to replace it.
        smc0sched_PutWake(engine, reinterpret_cast<void*>(static_cast<uintptr_t>(hMsg)));
        wrap_Unlock(*engine.If.hal, sr);
        break;
    }
    case SMC_DSPM_WAKE_MSG:
        peMsgSend(hMsg, DSPM_COMP_ID);
        break;
    default:
        peMsgFree(hMsg);
        break;
    }
}

int smc2demux_L2Init(peComponentId_t compId, void* context)
{
    smcEngine_t& engine = smc_EngineOf(context);
    const smc2demuxIf_t& smc2demux_hooks = engine.If.demux;
    smc_LogRegister();
    nsi_RegisterModule(engine.If.nsi, compId, 0x2000);
    // This handle is kept in the stream state; the periodic timer's is not, and its timeouts are
    // known by their user data.
    engine.strm.smc2strm_FlushTimer = peTimerCreate(peTimeToTicks(2, 50), 1, 0, compId, reinterpret_cast<void*>(kFlushTimer));
    peTimerCreate(peTimeToTicks(2, 500), 2, 1, compId, reinterpret_cast<void*>(kPeriodicTimer));
    if (smc2demux_hooks.cmdRegister)
        smc2demux_hooks.cmdRegister(compId);
    smc2plist_Init(engine);
    const smcPlugins_t& plugins = engine.If.plugins;
    if (plugins.cls.init)
        plugins.cls.init(plugins.cls.self, engine);
    if (plugins.pv.init)
        plugins.pv.init(plugins.pv.self, engine);
    smc2aq_Init(engine);
    // Comes last so that the first period does not include the set-up above.
    smc2demux_SummaryStart(engine);
    return 0;
}

void smc2demux_L2Timeout(peComponentId_t, void* context, peTimerHandle_t hTimer)
{
    smcEngine_t& engine = smc_EngineOf(context);
    uintptr_t which = reinterpret_cast<uintptr_t>(peTimerGetUserData(hTimer));
    if (which == kFlushTimer) {
        smc2strm_FlushClosed(engine);
        return;
    }
    smc2mon_Tick500(engine);
    smc2demux_Process(engine);
}

// Every path frees the message, forwards it, or hands it to a handler or a status reply, and does
// not touch it after that. Only NSI_MSG_RX leaves the first switch to be decoded further down.
void smc2demux_L2MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t hMsg)
{
    smcEngine_t& engine = smc_EngineOf(context);
    const smc2demuxIf_t& smc2demux_hooks = engine.If.demux;
    switch (peMsgGetId(hMsg)) {
    case 0x101:
        if (smc2demux_hooks.cmdDispatch)
            smc2demux_hooks.cmdDispatch(compId, context, hMsg);
        else
            peMsgFree(hMsg);
        return;
    case 0x201:
        engine.demux.smc2_DisplayComp = peMsgGetSrcCompId(hMsg);
        peMsgFree(hMsg);
        return;
    case 0x204:
        engine.demux.smc2_DisplayComp = 0;
        peMsgFree(hMsg);
        return;
    case SMC_WAKE_MSG:
        // Sent back before processing, so the scheduler can wake L2 again for a dwell that
        // finishes while the pass runs. If it went back afterwards, a dwell finishing just after
        // the last look at the done list could wait for the periodic timer.
        peMsgSend(hMsg, SMC_L0_COMP);
        smc2demux_Process(engine);
        return;
    case NSI_MSG_RX:
        break;
    default:
        peMsgFree(hMsg);
        return;
    }

    const uint8_t* rec = static_cast<const uint8_t*>(peMsgGetDataPtr(hMsg));
    const uint16_t type = nsi_RxType(rec);
    const uint32_t conn = nsi_MsgConnId(hMsg);
    switch (type) {
    case NSI_NOTICE_DOWN:
        smc2strm_DeleteConn(engine, conn);
        smc2mon_ConnDown(engine, conn);
        nsi_SendStatus(engine.If.nsi, hMsg, 0);
        return;
    case NSI_NOTICE_UP:
        // A master connection coming up is not reported to the monitor code, but the notice is
        // still answered with status 0.
        if (!nsi_IsMaster(engine.If.nsi, conn))
            smc2mon_ConnUp(engine, conn);
        nsi_SendStatus(engine.If.nsi, hMsg, 0);
        return;
    default:
        break;
    }

    struct route_t {
        uint16_t type;
        bool masterOnly;
        void (*fn)(smcEngine_t& engine, peMsgHandle_t hMsg);
    };
    static const route_t routes[] = {
        {0x2010, false, smc2mon_RadioInfo},  {0x2011, true, smc2mon_MonitorBand}, {0x2012, false, smc2mon_CloseStream},
        {0x2013, false, smc2mon_HwFFT},      {0x2015, false, smc2aq_Request},     {0x201A, false, smc2strm_Ctrl},
        {0x201C, true, smc2mon_Geiger},      {0x201D, true, smc2mon_TestAntenna}, {0x201F, false, smc2mon_Snapshot},
        {0x2025, true, smc2mon_SetChannels},
    };
    for (const route_t& r : routes) {
        if (r.type != type)
            continue;
        // A master-only request such as 0x2011 from another connection is answered with
        // NSI_ERR_PRIV and its handler never runs; 0x2010 is accepted from either kind.
        if (r.masterOnly && !nsi_IsMaster(engine.If.nsi, conn))
            nsi_SendStatus(engine.If.nsi, hMsg, NSI_ERR_PRIV);
        else
            r.fn(engine, hMsg);
        return;
    }
    const smcPvStreams_t& pv = engine.If.plugins.pv;
    // Without a stream plug-in these types fall through to the unknown-request answer.
    if (type >= 0x2020 && type <= 0x2023 && pv.request) {
        pv.request(pv.self, hMsg);
        return;
    }
    nsi_SendStatus(engine.If.nsi, hMsg, NSI_ERR_UNKNOWN);
}

void smc2demux_Process(smcEngine_t& engine)
{
    const smc2demuxIf_t& smc2demux_hooks = engine.If.demux;
    smcCB_t& smcCB = engine.smcCB;
    // Overload: shed the newest schedule.
    {
        int sr = wrap_Lock(*engine.If.hal, "smc2demux_Process");
        smc1sched_t* newest = smcCB.Active;
        // The 64-bit cast keeps the product from wrapping. Active is the head of the list, and a
        // schedule with zero load is left alone, since cancelling it would not lower TotalLoad. At
        // most one schedule goes per pass, and the next pass tests again.
        bool shed = static_cast<uint64_t>(smcCB.TotalLoad) * smcCB.K > SMC_ADMIT_LIMIT && newest && newest->Load != 0;
        wrap_Unlock(*engine.If.hal, sr);
        if (shed)
            smc1sched_Cancel(engine, newest);
    }

    while (smc0dwell_t* d = smc0sched_DoneHead(engine))
        processDwell(engine, d);

    engine.demux.smc2demux_Stage = 11;
    // processDwell commits only at its start, so this call covers whatever the last dwell's later
    // stages queued, and passes with no dwell at all.
    if (smc2demux_hooks.dspmCommit)
        smc2demux_hooks.dspmCommit();
    // Read once after the dwells are done, so the hold expiry and all the reports below work from
    // the same time.
    uint64_t now = hals0tmr_Now(*engine.If.hal);
    engine.demux.smc2demux_Stage = 12;
    smc0sched_HoldExpire(engine, now, smc2demux_hooks.dspmCanDwell);
    engine.demux.smc2demux_Stage = 13;
    // Follows the dwell loop and the hold expiry, so schedules whose last reference went during
    // either can be released in this same pass.
    releaseCancelled(engine);
    smc2plist_Report(engine, now);
    smc2mon_GeigerRecord(engine, now);
    smc2_summary(engine, 0, now);
    engine.demux.smc2demux_Stage = 0;
}

// Holds three checks with their own clocks: watchdog, exceptions and statistics line. A nonzero
// force prints the last two at once, but never lets the watchdog fire.
void smc2_summary(smcEngine_t& engine, int force, uint64_t now)
{
    halCtx_t* hal = engine.If.hal;
    uint64_t& t20s = engine.demux.t20s;
    smc2summary_t& sum = engine.demux.sum;
    smc2cnt_t& smc2_Cnt = engine.demux.smc2_Cnt;
    const smc2demuxIf_t& smc2demux_hooks = engine.If.demux;
    smcCB_t& smcCB = engine.smcCB;
    // Watchdog: the scheduler must keep stepping unless paused.
    if (sum.wdogSeen && smcCB.NumSched == sum.wdogCnt) {
        if (!force && now - sum.wdogTime >= t20s) {
            int sr = wrap_Lock(*engine.If.hal, "smc2_summary");
            uint32_t wdogCnt = sum.wdogCnt;
            int wrap_pause_cnt = hal->wrap.pauseCount.load() + smcCB.Pause;
            wrap_Unlock(*engine.If.hal, sr);
            // NumSched is compared once more, so a step taken since the first test avoids the
            // fatal error. A pause from either source, the wrap layer or the engine, excuses a
            // stalled count.
            if (!(wdogCnt != smcCB.NumSched || wrap_pause_cnt))
                peFatalError("smc2_demux", __LINE__, 0, "wdogCnt != smc->NumSched || wrap_pause_cnt");
            sum.wdogTime = now;  // paused: look again later
        }
    } else {
        sum.wdogSeen = true;
        sum.wdogCnt = smcCB.NumSched;
        sum.wdogTime = now;
    }

    // Exceptions.
    if (force || now - sum.excTime >= t20s) {
        sum.excTime = now;
        smc2_Cnt.PD = engine.If.blocks->halscb.pdOverflows;
        uint64_t total = smcCB.Slip + smcCB.Abort + smcCB.Syn + smcCB.Space + smc2_Cnt.NoBuf + smc2_Cnt.PD;
        // Only the leading number is the increase since the last report; the bracketed ones are
        // running totals. With 10 already reported and a total of 13, the line starts with 3.
        uint64_t delta = total - sum.excTotal;
        if (delta != 0) {
            sum.excTotal = total;
            deLog2Printf(smc_LogModule(), 3, "%d -> NoBuf(%d) Slip(%d) Abort(%d) Syn(%d) Space(%d) PD(%d)",
                         static_cast<int>(delta), static_cast<int>(smc2_Cnt.NoBuf), static_cast<int>(smcCB.Slip),
                         static_cast<int>(smcCB.Abort), static_cast<int>(smcCB.Syn), static_cast<int>(smcCB.Space),
                         static_cast<int>(smc2_Cnt.PD));
        }
    }

    // Statistics line.
    if (!force && now - sum.statTime < engine.demux.t60s)
        return;
    // Each slower ring copies the sample just written to the ring below, so the steps must run
    // from fast to slow. At p = 64 the count goes to Ring[0][0], Ring[1][0] and Ring[2][1].
    // Samples are running counts, not differences.
    const uint32_t p = ++sum.slip.Period;
    sum.slip.Ring[0][p & 7] = smcCB.Slip;
    if (p % 8 == 0)
        sum.slip.Ring[1][(p >> 3) & 7] = sum.slip.Ring[0][p & 7];
    if (p % 64 == 0)
        sum.slip.Ring[2][(p >> 6) & 7] = sum.slip.Ring[1][(p >> 3) & 7];
    if (p % 512 == 0)
        sum.slip.Ring[3][(p >> 9) & 7] = sum.slip.Ring[2][(p >> 6) & 7];
    uint64_t elapsed = now - sum.statTime;
    sum.statTime = now;
    uint64_t us = hals0tmr_TicksToUs64(*engine.If.hal, elapsed);
    // A forced call right after another can measure less than a microsecond, so the hook is given
    // at least 1. The upper clamp stops a long period from wrapping in 32 bits.
    if (us == 0)
        us = 1;
    if (smc2demux_hooks.showStats)
        smc2demux_hooks.showStats(*engine.If.hal, static_cast<uint32_t>(us > 0xFFFFFFFF ? 0xFFFFFFFF : us));

    // Keeps share from dividing by zero when no tick has passed.
    uint64_t E = elapsed ? elapsed : 1;
    uint32_t idle = share(smcCB.TimeIdle - sum.timeIdle, E);
    uint32_t sched = share(smcCB.TimeSched - sum.timeSched, E);
    uint32_t unsched = share(smcCB.TimeNoSched - sum.timeNoSched, E);
    if (smc2demux_hooks.setLoad)
        smc2demux_hooks.setLoad(idle >= 3200 ? 0 : static_cast<uint8_t>((3200 - idle) / 32));
    // Three buffers are needed because all three formatted shares are in use in the same print
    // call.
    char a[SMC_FMT_LEN], b[SMC_FMT_LEN], c[SMC_FMT_LEN];
    uint64_t poolFails = smc0pool_FailTotal(*engine.If.hal) - sum.poolFails;
    // Records the chip lost for want of a data buffer, in the period and since the start: the
    // operator's sign that dwells went unmeasured.
    const uint64_t lost = hals0buf_Overruns(*engine.If.hal);
    deLog2Printf(smc_LogModule(), 2, "Sweeps=%d; Dwells=%d+%d; Use=%s+%s+%s; Triage=%d+%d; Alpha=%04X; Overruns=%d/%d;",
                 static_cast<int>(smcCB.Sweeps - sum.sweeps), static_cast<int>(smcCB.DwellsSched - sum.dwellsSched),
                 static_cast<int>(smcCB.DwellsNoSched - sum.dwellsNoSched), smcFmtFix(static_cast<int32_t>(sched), 5, a),
                 smcFmtFix(static_cast<int32_t>(unsched), 5, b), smcFmtFix(static_cast<int32_t>(idle), 5, c),
                 static_cast<int>(poolFails), static_cast<int>(smc2_Cnt.Triage2 - sum.triage2), smcCB.Alpha,
                 static_cast<int>(lost - sum.overruns), static_cast<int>(lost));
    // A forced summary lists the pool failures even if there were none; a timed one does so only
    // when the period had some.
    if (force) {
        if (smc2demux_hooks.poolFlag)
            smc2demux_hooks.poolFlag();
        smc0pool_ShowFails(*engine.If.hal);
    } else if (poolFails != 0) {
        smc0pool_ShowFails(*engine.If.hal);
    }
    markCounters(engine);
    sum.triage2 = smc2_Cnt.Triage2;
}

void smc2demux_Show(smcEngine_t& engine)
{
    halCtx_t* hal = engine.If.hal;
    smcCB_t& smcCB = engine.smcCB;
    for (smc1reg_t* r = engine.reg.smc1reg_List; r; r = r->next)
        deLog2Printf(smc_LogModule(), 0, "Radio: %d:%d-%d:%d", static_cast<int>(r->LBE), static_cast<int>(r->TuneLBE),
                     static_cast<int>(r->TuneRBE), static_cast<int>(r->RBE));
    smc1sched_Show(engine, "SchedWas", nullptr);
    if (smcCB.Pause || hal->wrap.pauseCount.load())
        deLog2Puts(smc_LogModule(), 0, "Paused");
}

// Points into the live engine state, so the contents change with each statistics line and are
// cleared by smc2demux_SummaryStart.
const smc2slip_t* smc2_SlipRings(smcEngine_t& engine) { return &engine.demux.sum.slip; }

