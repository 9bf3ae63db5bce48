/*
 * Serves client requests for monitor bands, hardware-FFT streams, snapshots, antenna tests, the
 * Geiger counter and the channel set. A handler copies the fields out of the message, sets up a
 * record that embeds its schedule, stream or both, and answers, often in the request's own buffer.
 * After that, end-of-dwell callbacks gather the results, while the stream's delete callback and
 * the schedule's release callback take the record down in whichever order they come. Once a
 * schedule is admitted, its record must outlive the scheduler's use of it, so cancelling and
 * freeing are separate steps. The shared state (the snapshot, the Geiger stream, the channel set,
 * the list countdown) sits in engine.mon.
 */
#include "sensor/src/smc/smc2_mon.h"

#include "common/NsiBandList.h"
#include "common/NsiChannelList.h"
#include "common/NsiGeiger.h"
#include "common/NsiHwFft.h"
#include "common/NsiMonitorBand.h"
#include "common/NsiRadioInfo.h"
#include "common/NsiSnapshot.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/pd_lvltrack.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_class.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_fmt.h"
#include "sensor/src/smc/smc_log.h"

#include <cstring>

namespace {

// Status codes of module 2.
constexpr uint16_t kOk = 0x0000;
constexpr uint16_t kUnspec = 0x0F03;
constexpr uint16_t kLength = 0x0F07;
constexpr uint16_t kBadStream = 0x2F10;
constexpr uint16_t kNoMonitor = 0x2F11;
constexpr uint16_t kBadFreq = 0x2F12;
constexpr uint16_t kNoRoom = 0x2F13;
constexpr uint16_t kBadValue = 0x2F14;
constexpr uint16_t kNoXmit = 0x2F19;

// Connection value for lists sent because something changed, as opposed to those sent to one newly
// connected client.
constexpr uint32_t kAll = SMC2MON_SLAVES;

// ---------------------------------------------------------------------------------------------
// Records.

// A monitor band: its schedule and result stream.
struct monRec_t {
    smc1sched_t Sch;     // the schedule (end-of-dwell list head inside)
    smc2strm_t Strm;     // the monitor stream
    // Set only after smc2strm_Open succeeded and cleared first in monDelete, so monRelease can
    // tell whether it still has to close the stream.
    uint8_t StrmLive;    // stream registered and not freed
};

// A hardware-FFT stream cut out of a monitor's bins.
struct fftRec_t {
    smc2strm_t Strm;     // the stream (child of the monitor's)
    smc2eod_t Eod;       // last dwell of each sweep of the monitor
    // Borrowed, not owned: this stream is opened as a child of the monitor's stream, and children
    // are closed before the monitor's record is freed.
    monRec_t* Mon;       // the monitor
    uint8_t Type;        // output type 0..4
    // A request for 0 is stored as 1, so the divisions by this count are defined.
    uint8_t AvgCnt;      // sweeps per record, 1..255
    uint8_t nAvg;        // sweeps summed so far
    int32_t First;       // first bin of the monitor
    int32_t Count;       // bins
    uint64_t SweepTime;  // start of the first sweep of the average, ticks
    // The allocation adds 4 * Count bytes to the struct size, so indexes up to Count - 1 are
    // valid. It is used with an average of 1 as well.
    int32_t Acc[1];      // per-bin accumulators when averaging (Count of them)
};

}  // namespace

// The one snapshot capture.
struct smc2monSnap_t {
    smc1sched_t Sch;     // the capture schedule
    smc2strm_t Strm;     // the snapshot stream
    smc2eod_t Eod;       // every dwell
    // Aborted by snapDelete if still set; snapRelease only clears it.
    void* Capture;       // the capture in progress
    uint8_t StrmLive;    // stream registered and not freed
    uint8_t Captured;    // a capture started: its client closes the stream after the last record
    // Tells snapDelete that the release callback has already run, which makes snapDelete the one
    // to free the record.
    uint8_t Released;    // the schedule has been released; the stream keeps the record
};

namespace {

// An antenna test: a sweep on the test antenna, then one on the reference antenna.
struct antRec_t {
    smc1sched_t Sch;     // the test schedule
    // Stays as it was built; copying it over Sch again removes everything the first sweep left
    // there.
    smc1sched_t Input;   // the schedule as requested, for the second sweep
    smc2eod_t Eod;       // every dwell
    // Held by the record until antReply sends it and sets this to 0.
    peMsgHandle_t hReq;  // kept request, answered at the end
    uint32_t Conn;       // requesting connection
    uint8_t RefAnt;      // reference antenna
    uint8_t TestAnt;     // antenna under test
    uint8_t Phase;       // 0 test sweep, 1 reference sweep
    int16_t MaxRef;      // highest level seen on the reference antenna, 1/128 dB
    int16_t MaxTest;     // the same on the test antenna
};

// Callers rely on zeroed memory: fields such as StrmLive, nAvg and Phase are not set when a record
// is made. Only memory from kiMemAlloc is cleared here, so an alloc hook has to return cleared
// blocks itself.
void* recAlloc(smcEngine_t& engine, uint32_t bytes)
{
    const smc2monIf_t& smc2mon_hooks = engine.If.mon;
    void* p = smc2mon_hooks.alloc ? smc2mon_hooks.alloc(bytes) : kiMemAlloc(bytes, 8);
    if (p && !smc2mon_hooks.alloc)
        std::memset(p, 0, bytes);
    return p;
}

// The choice depends on the free hook alone, so the alloc and free hooks must be set together or
// left out together.
void recFree(smcEngine_t& engine, void* p)
{
    const smc2monIf_t& smc2mon_hooks = engine.If.mon;
    if (smc2mon_hooks.free)
        smc2mon_hooks.free(p);
    else
        kiMemFree(p);
}

uint8_t* recordOf(peMsgHandle_t h) { return static_cast<uint8_t*>(peMsgGetDataPtr(h)); }

// Hooks a request record onto the finished dwells of its schedule.
void watchDwells(smc2eod_t* eod, smc1sched_t* sch, uint8_t mask, void* user, void (*cb)(smc2eod_t*, smc0dwell_t*))
{
    // Must be set before smc2eod_regAdd, which reads the list from this field and returns without
    // registering when it is null.
    eod->Sch = sch;
    eod->Mask = mask;
    eod->User = user;
    eod->Cb = cb;
    smc2eod_regAdd(eod);
}

// The request message as the reply's message when it is large enough, else a new one for the
// same connection; 0 (request freed, NoBuf counted) when none can be had.
peMsgHandle_t replyMsg(smcEngine_t& engine, peMsgHandle_t hReq, uint32_t len, uint8_t** rec)
{
    // Reuse overwrites the request in place, so a caller has to copy out each field it still needs
    // before asking for the reply.
    if (peMsgGetDataLen(hReq) >= len) {
        *rec = recordOf(hReq);
        return hReq;
    }
    // The connection is read first because the request is freed below, whether or not the new
    // message could be had.
    uint32_t conn = nsi_MsgConnId(hReq);
    peMsgHandle_t h = nsi_MsgAlloc(engine.If.nsi, conn, NSI_MSG_REPLY, len, SMC_L2_COMP, rec);
    nsi_MsgFree(engine.If.nsi, hReq);
    if (!h)
        engine.demux.smc2_Cnt.NoBuf++;
    return h;
}

// Sends a reply of `len` bytes with the given type, status and zero fill.
void sendShort(smcEngine_t& engine, peMsgHandle_t hReq, uint16_t type, uint16_t status, uint32_t len, int32_t id)
{
    uint8_t* rec;
    peMsgHandle_t h = replyMsg(engine, hReq, len, &rec);
    if (!h)
        return;
    std::memset(rec, 0, len);
    nsi_Put16(rec, (uint16_t)len);
    nsi_Put16(rec + 2, type);
    nsi_Put16(rec + 4, status);
    // The id occupies bytes 8 to 11, so it is written only when the reply is long enough to hold
    // it.
    if (len >= 12)
        nsi_Put32(rec + 8, (uint32_t)id);
    nsi_Send(h, len);
}

// Rounds to nearest with halves away from zero, for a positive b: 5 / 2 gives (5 + 1) / 2 = 3 and
// -5 / 2 gives -3. The negative side is computed on the magnitude because integer division
// truncates toward zero.
int32_t roundDiv(int64_t a, int64_t b)
{
    int64_t q = a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
    return (int32_t)q;
}

uint64_t usToTicks64(const smcEngine_t& engine, uint64_t us) { return hals0tmr_UsToTicks64(*engine.If.hal, us); }

// The schedule's covered bandwidth, kHz.
uint32_t coveredKhz(const smc1sched_t* s)
{
    // One bin is SampleRate * 125 / (DecRate * 128) kHz wide; the d * 64 term rounds to nearest.
    // With SampleRate 80 and DecRate 1, 256 bins give 256 * 10000 / 128 = 20000 kHz. The product
    // is formed in 64 bits, and DecRate must not be 0.
    uint64_t sr = s->radio->SampleRate, d = s->DecRate;
    return (uint32_t)(((uint64_t)s->nBins * sr * 125 + d * 64) / (d * 128));
}

// The radio's default filter for a schedule; DecRate and bits per sample from it.
void defaultDec(smc1sched_t* s, uint8_t dec)
{
    // Rates run from 1 to 8 and index DecFilt at dec - 1. A rate of 0, one out of range or one
    // without a filter falls back to the radio's default.
    const smc1reg_t* r = s->radio;
    if (dec == 0 || dec > 8 || !r->DecFilt[dec - 1])
        dec = r->DefDec;
    s->DecRate = dec;
    // Checked again because the default rate may itself have no filter; Bps is then 0.
    s->Bps = dec >= 1 && dec <= 8 && r->DecFilt[dec - 1] ? r->DecFilt[dec - 1]->Bps : 0;
}

// The first registered radio whose tuning range holds the frequency.
smc1reg_t* tuneRadio(smcEngine_t& engine, uint32_t f)
{
    // The walk ends when smc1reg_Get returns null, which is also the answer when no radio matches.
    // Both edges of the tuning range count as inside.
    for (int i = 0;; i++) {
        smc1reg_t* r = smc1reg_Get(engine, i);
        if (!r)
            return nullptr;
        if (r->TuneLBE <= f && f <= r->TuneRBE)
            return r;
    }
}

// Admits a schedule built from a client's values: 0, or the status that refuses it. A schedule
// that would stop the daemon's geometry checks is refused instead.
uint16_t admit(smcEngine_t& engine, smc1sched_t* s)
{
    // A null result means the schedule passed; otherwise the text gives the reason, which goes to
    // the log while the client gets only the status.
    if (const char* why = smc1sched_Check(*engine.If.hal, engine.If.blocks, s)) {
        deLog2Printf(smc_LogModule(), 4, "Refused: %s", why);
        return kBadFreq;
    }
    // From a successful add on, the scheduler may read the record, so the caller must no longer
    // free it directly but cancel and wait for the Release callback.
    return smc1sched_Add(engine, s) == 0 ? kOk : kNoRoom;
}

// The engine may shed a schedule on its own (overload), so the owner asks the active list
// rather than keeping a flag of its own.
bool schedActive(smcEngine_t& engine, smc1sched_t* sch)
{
    smcCB_t& smcCB = engine.smcCB;
    // The lock covers the walk only. A caller that acts on the answer has to hold the lock around
    // both, as cancelIfActive does.
    int sr = wrap_Lock(*engine.If.hal, "smc2mon_Active");
    bool found = false;
    for (smc1sched_t* s = smcCB.Active; s && !found; s = s->next)
        found = s == sch;
    wrap_Unlock(*engine.If.hal, sr);
    return found;
}

void cancelIfActive(smcEngine_t& engine, smc1sched_t* sch)
{
    // Makes the test and the cancel one step, so the schedule cannot leave the active list in
    // between. schedActive locks again inside, so the calls nest and each unlock passes back the
    // state its own lock returned.
    int sr = wrap_Lock(*engine.If.hal, "smc2mon_Cancel");
    if (schedActive(engine, sch))
        smc1sched_Cancel(engine, sch);
    wrap_Unlock(*engine.If.hal, sr);
}

// The count is not narrowed to a connection, so SMC2MON_MAX_MONITORS is a limit shared by the
// clients.
int monitorCount(smcEngine_t& engine)
{
    int n = 0;
    smc2strm_ForEach(engine, [](smcEngine_t&, smc2strm_t* s, void* arg) { (*static_cast<int*>(arg)) += s->Type == smc2strm_type_Monitor; },
                     &n);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Monitors.

void monDelete(smcEngine_t& engine, smc2strm_t* strm)
{
    auto* rec = static_cast<monRec_t*>(strm->Owner);
    // Cleared before the cancel so that monRelease, whenever it runs, does not delete this stream
    // a second time. The record itself is left for monRelease to free.
    rec->StrmLive = 0;
    cancelIfActive(engine, &rec->Sch);
    // Starts the countdown for a new monitor list. A countdown already running is not restarted,
    // so several changes close together end in one list.
    if (engine.mon.smc2mon_ListDelay == 0)
        engine.mon.smc2mon_ListDelay = 2;
    smc2strm_Free(engine, strm);
}

void monRelease(smcEngine_t& engine, smc1sched_t* sch)
{
    auto* rec = static_cast<monRec_t*>(sch->Owner);
    // A schedule shed by the engine still has its stream: close it (children first).
    if (rec->StrmLive)
        smc2strm_Delete(engine, &rec->Strm);
    // Must come last, since the stream deleted above is part of this record.
    recFree(engine, rec);
}

void monCtrl(smcEngine_t& engine, smc2strm_t* strm, uint8_t ctrl)
{
    auto* rec = static_cast<monRec_t*>(strm->Owner);
    // The schedule is live and may be in use by the scheduler, so the antenna is changed under the
    // lock. The selection is limited to the radio's AntMask and the schedule is not admitted anew.
    int sr = wrap_Lock(*engine.If.hal, "smc2mon_Ctrl");
    rec->Sch.Antenna = wrap_AntennaSelect(rec->Sch.radio->AntMask, ctrl);
    wrap_Unlock(*engine.If.hal, sr);
}

// ---------------------------------------------------------------------------------------------
// Hardware FFT.

uint32_t pack12(int32_t v) { return (uint32_t)v & 0xFFF; }

// One output step is 8 input units, and the offset of 768 puts output 0 at input -6144. A level of
// -10240 gives -1280 + 768 = -512. The result is held to the signed 12-bit range that pack12 can
// carry; count must not be 0.
int32_t level12(int64_t sum, int64_t count)
{
    int32_t v = roundDiv(sum, 8 * count) + 768;
    return v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
}

// One output step is 128 input units: a level of -10240 gives -80. Values beyond a signed byte are
// clamped instead of wrapping.
int32_t level8(int64_t sum, int64_t count)
{
    int32_t v = roundDiv(sum, 128 * count);
    return v < -128 ? -128 : (v > 127 ? 127 : v);
}

void fftSend(smcEngine_t& engine, fftRec_t* f, uint64_t sweepTicks)
{
    const uint32_t n = (uint32_t)f->Count;
    // Types 3 and 4 carry 12 bits per bin, two bins in three bytes. The half is rounded up for an
    // odd count: 5 bins take 5 + 3 = 8 bytes.
    const bool wide = f->Type >= 3;
    using R = NsiHwFft::Record;
    const uint32_t len = R::headerBytes + n + (wide ? (n + 1) / 2 : 0);
    uint8_t* rec;
    peMsgHandle_t h = nsi_MsgAlloc(engine.If.nsi, f->Strm.Conn, NSI_MSG_DATA, len, SMC_L2_COMP, &rec);
    if (!h) {
        // The finished average is lost, but nothing else is disturbed: fftEod has already reset
        // its sweep count, so the next sweep starts a new average.
        engine.demux.smc2_Cnt.NoBuf++;
        return;
    }
    std::memset(rec, 0, len);
    nsi_Put16(rec, (uint16_t)len);
    nsi_Put16(rec + 2, R::type);
    nsi_Put32(rec + R::streamId, (uint32_t)f->Strm.Id);
    uint64_t us = hals0tmr_TicksToUs64(*engine.If.hal, sweepTicks);
    // The 64-bit time goes out as two 32-bit words, the high word first.
    nsi_Put32(rec + R::timeUs, (uint32_t)(us >> 32));
    nsi_Put32(rec + R::timeUs + 4, (uint32_t)us);
    rec[R::binsAt] = R::headerBytes;
    const int64_t cnt = f->AvgCnt;
    uint8_t* out = rec + R::headerBytes;
    uint32_t prev = 0;
    for (uint32_t i = 0; i < n; i++) {
        int64_t acc = f->Acc[i];
        switch (f->Type) {
        case 0: {
            // A single sweep rounds up, so a duty of 1 still shows as 1 and not as 0; an average
            // rounds to nearest, so a sum of 1 over two sweeps gives 0. The cap at 255 keeps the
            // byte from wrapping.
            int64_t v = cnt == 1 ? (acc + 127) / 128 : roundDiv(acc, 128 * cnt);
            out[i] = (uint8_t)(v > 255 ? 255 : v);
            break;
        }
        case 1:
            // Types 1 and 3 hold the maximum over the sweeps, not a sum, so they are divided by 1
            // and not by the sweep count.
            out[i] = (uint8_t)(int8_t)level8(acc, 1);
            break;
        case 2:
            out[i] = (uint8_t)(int8_t)level8(acc, cnt);
            break;
        default: {
            uint32_t v = pack12(level12(acc, f->Type == 3 ? 1 : cnt));
            // Each pair of bins shares three bytes: 0xABC and 0xDEF become AB CD EF. For an odd
            // count the last bin fills only two bytes, which is what the length above allows for.
            uint8_t* p = out + (i / 2) * 3;
            if (i % 2 == 0) {
                p[0] = (uint8_t)(v >> 4);
                p[1] = (uint8_t)((v & 0xF) << 4);
                // Kept because the odd bin rewrites the shared middle byte and needs the low four
                // bits of the even one.
                prev = v;
            } else {
                p[1] = (uint8_t)(((prev & 0xF) << 4) | (v >> 8));
                p[2] = (uint8_t)v;
            }
        }
        }
    }
    smc2_SendData(h, len);
}

// Registered for smc2eod_Last, so it runs once per sweep, when the monitor's bin statistics cover
// the whole sweep.
void fftEod(smc2eod_t* eod, smc0dwell_t* dwell)
{
    smcEngine_t& engine = *dwell->Engine;
    auto* f = static_cast<fftRec_t*>(eod->User);
    const smc1sched_t* s = &f->Mon->Sch;
    if (!s->BinStats)
        return;
    // The time is taken on the first sweep only, so the record carries the start of the whole
    // average. An all-ones SweepStart counts as not set, and the start of this dwell is used
    // instead.
    if (f->nAvg == 0)
        f->SweepTime = s->SweepStart != ~0ull ? s->SweepStart : dwell->Start;
    for (int32_t i = 0; i < f->Count; i++) {
        // First + i stays below the monitor's nBins because smc2mon_HwFFT limited the range when
        // it made the stream.
        const halsStResult_t& b = s->BinStats[f->First + i];
        // Type 0 reports duty, types 1 and 3 the maximum level, types 2 and 4 the mean level.
        int32_t v = f->Type == 0 ? b.Duty : ((f->Type == 1 || f->Type == 3) ? b.MaxLevel : b.Level);
        // The first sweep overwrites the old contents, so the accumulators need no clearing
        // between averages.
        if (f->nAvg == 0)
            f->Acc[i] = v;
        else if (f->Type == 1 || f->Type == 3)
            f->Acc[i] = v > f->Acc[i] ? v : f->Acc[i];
        else
            f->Acc[i] += v;
    }
    // With AvgCnt 3 the first two sweeps return here and the third sends. The byte counter cannot
    // wrap, as even an AvgCnt of 255 is met when nAvg reaches 255.
    if (++f->nAvg < f->AvgCnt)
        return;
    f->nAvg = 0;
    fftSend(engine, f, f->SweepTime);
}

void fftDelete(smcEngine_t& engine, smc2strm_t* strm)
{
    auto* f = static_cast<fftRec_t*>(strm->Owner);
    // Unlinked first, so no later dwell can reach the record. The stream is inside the record too,
    // hence the order: unlink, free the stream, free the memory.
    smc2eod_regDel(&f->Eod);
    smc2strm_Free(engine, strm);
    recFree(engine, f);
}

// ---------------------------------------------------------------------------------------------
// Snapshot.

void snapEod(smc2eod_t* eod, smc0dwell_t* dwell)
{
    smcEngine_t& engine = *dwell->Engine;
    const smc2monIf_t& smc2mon_hooks = engine.If.mon;
    auto* r = static_cast<smc2monSnap_t*>(eod->User);
    // The active test limits a request to one capture: the first one cancels the schedule, and
    // dwells that still finish afterwards are ignored here.
    if (!(dwell->Sb[0] || dwell->Sb[1]) || !schedActive(engine, &r->Sch))
        return;
    if (!smc2mon_hooks.captureDwell) {
        deLog2Puts(smc_LogModule(), 4, "Snapshot: no capture service");
        return;
    }
    // If no capture starts, the schedule is left running and the next suitable dwell tries again.
    r->Capture = smc2mon_hooks.captureDwell(dwell, &r->Strm, "Snapshot");
    if (r->Capture) {
        // Set before the cancel because snapRelease reads it to decide whether the stream has to
        // stay open.
        r->Captured = 1;
        cancelIfActive(engine, &r->Sch);
    }
}

void snapDelete(smcEngine_t& engine, smc2strm_t* strm)
{
    smc2monSnap_t*& snap = engine.mon.snap;
    const smc2monIf_t& smc2mon_hooks = engine.If.mon;
    auto* r = static_cast<smc2monSnap_t*>(strm->Owner);
    // Cleared before the cancel so that snapRelease does not delete the stream again.
    r->StrmLive = 0;
    if (r->Capture && smc2mon_hooks.abort)
        smc2mon_hooks.abort(r->Capture);
    r->Capture = nullptr;
    cancelIfActive(engine, &r->Sch);
    // Its schedule no longer runs: the client may ask for the next snapshot at once.
    if (snap == r)
        snap = nullptr;
    smc2strm_Free(engine, strm);
    // Whichever of the two callbacks comes second frees the record. If the schedule has not been
    // released yet, snapRelease does it later.
    if (r->Released)
        recFree(engine, r);
}

void snapRelease(smcEngine_t& engine, smc1sched_t* sch)
{
    smc2monSnap_t*& snap = engine.mon.snap;
    auto* r = static_cast<smc2monSnap_t*>(sch->Owner);
    // Taken off the schedule's list before the record can go. When the stream could not be opened,
    // the record was never registered, its Sch is null and this does nothing.
    smc2eod_regDel(&r->Eod);
    // Released once no dwell is referenced any more: a capture that held one has finished.
    r->Capture = nullptr;
    if (snap == r)
        snap = nullptr;
    // After a capture the client closes the stream once it has the last record. Ending it here
    // would send the close notice on the reply queue, which overtakes the capture's queued records.
    if (r->StrmLive && r->Captured) {
        // The record now lives on for its stream alone. The snapshot slot is already empty, so a
        // new snapshot can start while the client still reads this one.
        r->Released = 1;
        return;
    }
    // Reached when the schedule ended without a capture. snapDelete sees Released still 0 and
    // therefore leaves the freeing to the line below.
    if (r->StrmLive)
        smc2strm_Delete(engine, &r->Strm);
    recFree(engine, r);
}

// ---------------------------------------------------------------------------------------------
// Antenna test.

void antReply(antRec_t* a, int16_t delta)
{
    // Written straight into the request's buffer: smc2mon_TestAntenna accepts nothing under 20
    // bytes, so the 8 bytes of the answer fit.
    uint8_t* rec = recordOf(a->hReq);
    nsi_Put16(rec, 8);
    nsi_Put16(rec + 2, 0x211D);
    nsi_Put16(rec + 4, kOk);
    nsi_Put16(rec + 6, (uint16_t)delta);
    nsi_Send(a->hReq, 8);
    a->hReq = 0;
}

void antEod(smc2eod_t* eod, smc0dwell_t* dwell)
{
    smcEngine_t& engine = *dwell->Engine;
    auto* a = static_cast<antRec_t*>(eod->User);
    // The test antenna is swept first, so phase 0 feeds MaxTest and phase 1 feeds MaxRef.
    int16_t* slot = a->Phase == 0 ? &a->MaxTest : &a->MaxRef;
    for (int i = 0; i < dwell->Rer.nEvents && dwell->Rer.Events; i++)
        if (dwell->Rer.Events[i].A > *slot)
            *slot = dwell->Rer.Events[i].A;
    // One sweep per phase is enough. The cancel leads to antRelease, which either starts the
    // second sweep or answers.
    if (dwell->Flags & smc1dwell_flag_Last)
        cancelIfActive(engine, &a->Sch);
}

void antRelease(smcEngine_t& engine, smc1sched_t* sch)
{
    auto* a = static_cast<antRec_t*>(sch->Owner);
    // The release of the first schedule is the point where its storage may be reused, so the
    // second sweep is set up here and not in antEod.
    if (a->Phase == 0) {
        a->Phase = 1;
        // Brings back the frequencies, times, Owner and Release callback as requested, and empties
        // the end-of-dwell list head inside the schedule. Input.sch already points at a->Sch, so
        // the copy stays consistent.
        a->Sch = a->Input;
        a->Sch.Antenna = a->RefAnt;
        // Added without the geometry check of admit: only the antenna differs from the schedule
        // that passed it for the first sweep.
        if (smc1sched_Add(engine, &a->Sch) == 0) {
            // The copy above emptied the list head, so the record has to be registered again or
            // the second sweep would go unseen.
            a->Eod.Sch = &a->Sch;
            smc2eod_regAdd(&a->Eod);
            return;
        }
        antReply(a, 0x7FFF);
        recFree(engine, a);
        return;
    }
    // 0x7FFF tells the client that there is no result. It stays when neither antenna saw a level
    // of at least -10240, which is -80 dB.
    int16_t delta = 0x7FFF;
    if (a->MaxTest >= -10240 || a->MaxRef >= -10240) {
        // Negative when the test antenna received less: -7680 against -7040 gives -640, or -5 dB
        // at 128 units per dB.
        delta = (int16_t)(a->MaxTest - a->MaxRef);
        char b[SMC_FMT_LEN];
        deLog2Printf(smc_LogModule(), 4, "AntTest: Delta=%s", smcFmtFix(delta, 7, b));
    }
    antReply(a, delta);
    recFree(engine, a);
}

// ---------------------------------------------------------------------------------------------
// Geiger counter.

void geigerDelete(smcEngine_t& engine, smc2strm_t* strm)
{
    smc2monGeiger_t& geiger = engine.mon.geiger;
    // There is no memory to free, since the stream is part of engine.mon. Clearing Live is what
    // lets the next Geiger request in.
    geiger.Live = 0;
    geiger.Target = 0;
    geiger.HasSample = 0;
    smc2strm_Free(engine, strm);
}

// ---------------------------------------------------------------------------------------------
// Channel set.

// Every air-quality stream: they were built on the old channel set.
void deleteAqStreams(smcEngine_t& engine)
{
    // Deleting changes the set that smc2strm_ForEach walks, so each pass only picks one stream,
    // deletes it after the walk and starts over until none is found.
    for (;;) {
        smc2strm_t* found = nullptr;
        smc2strm_ForEach(engine,
            [](smcEngine_t&, smc2strm_t* s, void* arg) {
                if (s->Type == smc2strm_type_Aq && !*static_cast<smc2strm_t**>(arg))
                    *static_cast<smc2strm_t**>(arg) = s;
            },
            &found);
        if (!found)
            return;
        smc2strm_Delete(engine, found);
    }
}

// Channel counts refer to the set in force, so they are zeroed whenever that set is replaced or
// dropped.
void resetXmitChannels(smcEngine_t& engine)
{
    class_xmit_t*& smc2plist_EvtHead = engine.plist.smc2plist_EvtHead;
    for (class_xmit_t* x = smc2plist_EvtHead; x; x = x->evtLink)
        x->ChanCnt = 0;
}

} // namespace

// =================================================================================================

void smc2mon_RadioInfo(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    halCtx_t* hal = engine.If.hal;
    using R = NsiRadioInfo;
    using E = R::Entry;
    // Sizes the reply, while the entries below are filled by walking the radio list; the count and
    // the list length must agree or the entries would overrun the message.
    const int n = smc1reg_Count(engine);
    const uint32_t len = R::headerBytes + E::bytes * n;
    uint8_t* rec;
    peMsgHandle_t h = replyMsg(engine, hMsg, len, &rec);
    if (!h)
        return;
    std::memset(rec, 0, len);
    nsi_Put16(rec, (uint16_t)len);
    nsi_Put16(rec + 2, R::answerType);
    nsi_Put32(rec + R::chipVersion, hal->halsext.ZUrN_Ver);
    rec[R::entriesAt] = R::headerBytes;
    rec[R::entryCount] = (uint8_t)n;
    rec[R::entrySize] = E::bytes;
    uint64_t us = hals0tmr_TicksToUs64(*engine.If.hal, hals0tmr_Now(*engine.If.hal));
    nsi_Put32(rec + R::timeUs, (uint32_t)(us >> 32));
    nsi_Put32(rec + R::timeUs + 4, (uint32_t)us);
    uint8_t* e = rec + R::headerBytes;
    for (const smc1reg_t* r = engine.reg.smc1reg_List; r; r = r->next, e += E::bytes) {
        const smc1regDf_t* df = r->DefDec >= 1 && r->DefDec <= 8 ? r->DecFilt[r->DefDec - 1] : nullptr;
        nsi_Put32(e + E::leftKHz, r->LBE);
        nsi_Put32(e + E::rightKHz, r->RBE);
        // A rate 1 bin is 1/256 of the sample band, so this is MaxBins of them, rounded: 204 bins
        // at SampleRate 80 give 204 * 20000 / 256 = 15938 kHz. Without a default filter the field
        // is 0.
        nsi_Put32(e + E::usableKHz, df ? (uint32_t)(((uint64_t)df->MaxBins * r->SampleRate * 250 + 128) / 256) : 0);
        nsi_Put32(e + E::sampleBandKHz, r->SampleRate * 250u);
        nsi_Put32(e + E::tuneStepKHz, r->TuneStep);
        std::memcpy(e + E::hardwareValue, r->HwBytes + 6, 4);
        e[E::hardwareVersion] = r->HwBytes[1];
        e[E::hardwareVersion + 1] = r->HwBytes[2];
        e[E::hardwareVersion + 2] = r->HwBytes[3];
        e[E::radioType] = r->HwBytes[4];
        e[E::radioType + 1] = r->HwBytes[5];
        std::memcpy(e + E::serialNumber, r->SerNr, 6);
        // Reference levels are negated gains, so the largest gain yields the lowest reference
        // level: a GainMax of 5120 becomes -40.
        int gmax = -roundDiv(r->GainMax, 128), gmin = -roundDiv(r->GainMin, 128);
        e[E::minRefLevel] = (uint8_t)(int8_t)(gmax < -128 ? -128 : (gmax > 127 ? 127 : gmax));
        e[E::maxRefLevel] = (uint8_t)(int8_t)(gmin < -128 ? -128 : (gmin > 127 ? 127 : gmin));
        e[E::antennaMask] = r->AntMask;
        e[E::pcbType] = r->HwBytes[0];
        e[E::hardware40] = 0;
    }
    nsi_Send(h, len);
}

void smc2mon_MonitorBand(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    using M = NsiMonitorBand;
    const uint8_t* q = recordOf(hMsg);
    // Has to come before the field reads below, which rely on a full-length record.
    if (nsi_RxLength(q) < M::length) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    const int32_t id = (int32_t)nsi_Get32(q + M::streamId);
    const uint32_t centre = nsi_Get32(q + M::centreKHz), span = nsi_Get32(q + M::spanKHz);
    const uint32_t sbw = nsi_Get32(q + M::sampleBandKHz), res = nsi_Get32(q + M::resolutionKHz);
    const uint32_t maxSweep = nsi_Get32(q + M::maxSweepUs), dwell = nsi_Get32(q + M::dwellUs);
    const int8_t ref = (int8_t)q[M::refLevel];
    const uint8_t flags = q[M::flags], ant = q[M::antenna];
    // An unknown window number is replaced by 0, not refused.
    const uint8_t window = q[M::window] > 4 ? 0 : q[M::window];
    const uint32_t minSweep = nsi_Get32(q + M::minSweepUs), shortDwell = nsi_Get32(q + M::shortDwellUs);
    const uint32_t conn = nsi_MsgConnId(hMsg);

    uint16_t status = kOk;
    monRec_t* rec = nullptr;
    bool admitted = false;
    smc1reg_t* radio = smc1reg_Find(engine, centre);
    // The record is allocated before the frequency is judged, so a bad frequency leaves rec set
    // and the cleanup at the end frees it. The frequency tests keep the lower edge from going
    // below 0 (centre 1000 with span 3000 is refused) and the upper edge within 32 bits.
    if (monitorCount(engine) >= SMC2MON_MAX_MONITORS)
        status = kNoRoom;
    else if (!(rec = static_cast<monRec_t*>(recAlloc(engine, sizeof(monRec_t)))))
        status = kNoRoom;
    else if (!radio || span / 2 > centre || (uint64_t)(centre - span / 2) + span > 0xFFFFFFFFu)
        status = kBadFreq;
    if (status == kOk) {
        smc1sched_t* s = &rec->Sch;
        // A span of 0 makes both edges equal and marks the schedule as fixed.
        s->Flags = 0x86D | ((flags & M::flagNoClassify) ? 0 : smc1sched_flag_Class) |
                   ((flags & M::flagOnDemand) ? smc1sched_flag_Demand : 0) | (span == 0 ? smc1sched_flag_Fixed : 0);
        // For an odd span the extra kHz falls above the centre: centre 100 and span 5 give 98 to
        // 103.
        s->LBE = centre - span / 2;
        s->RBE = s->LBE + span;
        s->Resolution = res;
        s->MaxSweep = maxSweep;
        s->MinSweep = minSweep;
        s->DwellTime = hals0tmr_UsToTicks(*engine.If.hal, dwell);
        s->ShortDwellTime = hals0tmr_UsToTicks(*engine.If.hal, shortDwell);
        s->radio = radio;
        s->sch = s;
        s->Owner = rec;
        s->Release = monRelease;
        s->Antenna = wrap_AntennaSelect(radio->AntMask, ant);
        s->Window = window;
        s->BW = 255;
        // The requested sample bandwidth becomes the nearest whole decimation: at SampleRate 80,
        // 20000 / 5000 gives 4. A bandwidth of 0 selects the radio's default.
        const uint64_t dec = sbw ? ((uint64_t)radio->SampleRate * 250 + sbw / 2) / sbw : 0;
        // A ratio above 255 is mapped to 0, the default, because narrowing it would turn 257 into
        // a valid-looking 1.
        defaultDec(s, dec > 255 ? 0 : (uint8_t)dec);
        // The byte counts from -48 dB: a value of -32 means -80 dB, stored as -80 * 128 = -10240.
        s->RefLevel = (flags & M::flagNoRefLevel) ? SMC_LEVEL_NOT_SET : (int16_t)((ref - 48) * 128);
        s->ManGain = SMC_LEVEL_NOT_SET;
        s->RerThresh = SMC_LEVEL_NOT_SET;
        status = admit(engine, s);
        // Kept apart from status because opening the stream can still fail after admission, and
        // the cleanup differs between the two cases.
        admitted = status == kOk;
        if (admitted) {
            status = smc2strm_Open(engine, &rec->Strm, smc2strm_type_Monitor, id, conn, rec, monDelete);
            if (status == kOk) {
                // Only now may monRelease delete the stream; after a failed open it must not touch
                // it.
                rec->StrmLive = 1;
                rec->Strm.CtrlCb = monCtrl;
            }
        }
    }

    using A = M::Answer;
    uint8_t* r;
    // Built before the cleanup below, since the answer is read from rec->Sch, which has to be
    // still valid.
    peMsgHandle_t h = replyMsg(engine, hMsg, A::length, &r);
    if (h) {
        std::memset(r, 0, A::length);
        nsi_Put16(r, A::length);
        nsi_Put16(r + 2, A::type);
        nsi_Put16(r + A::status, status);
        nsi_Put32(r + A::streamId, (uint32_t)id);
        if (admitted) {
            const smc1sched_t* s = &rec->Sch;
            // Rounded up, so a small non-zero load never shows as 0: 33 becomes 2.
            r[A::load] = (uint8_t)((s->Load + 31) / 32);
            // The sum of the edges can exceed 32 bits, hence the 64-bit addition before halving.
            nsi_Put32(r + A::centreKHz, (uint32_t)(((uint64_t)s->LBE + s->RBE) / 2));
            nsi_Put32(r + A::spanKHz, coveredKhz(s));
            nsi_Put32(r + A::dwellUs, hals0tmr_TicksToUs(*engine.If.hal, s->DwellTime));
            nsi_Put16(r + A::points, (uint16_t)s->nBins);
        }
        nsi_Send(h, A::length);
    }
    if (status != kOk && rec) {
        if (admitted)
            cancelIfActive(engine, &rec->Sch);  // the scheduler may still read it: its release frees it
        else
            recFree(engine, rec);
        return;
    }
    if (status == kOk && engine.mon.smc2mon_ListDelay == 0)
        engine.mon.smc2mon_ListDelay = 2;
}

void smc2mon_CloseStream(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    const uint8_t* q = recordOf(hMsg);
    if (nsi_RxLength(q) < 8) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    const int32_t id = (int32_t)nsi_Get32(q + 4);
    const uint32_t conn = nsi_MsgConnId(hMsg);
    // Id 0 closes the streams of the whole connection. A successful close gets no answer of its
    // own; the request is just freed.
    if (id == 0) {
        smc2strm_DeleteConn(engine, conn);
        nsi_MsgFree(engine.If.nsi, hMsg);
        return;
    }
    // The lookup uses the caller's own connection, so a client cannot close a stream another one
    // opened.
    if (smc2strm_t* s = smc2strm_Find(engine, id, conn, 0)) {
        smc2strm_Delete(engine, s);
        nsi_MsgFree(engine.If.nsi, hMsg);
        return;
    }
    sendShort(engine, hMsg, 0x2112, kBadStream, 12, id);
}

void smc2mon_HwFFT(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    using F = NsiHwFft;
    const uint8_t* q = recordOf(hMsg);
    if (nsi_RxLength(q) < F::length) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    const int32_t monId = (int32_t)nsi_Get32(q + F::bandId), newId = (int32_t)nsi_Get32(q + F::streamId);
    const uint32_t centre = nsi_Get32(q + F::centreKHz), span = nsi_Get32(q + F::spanKHz);
    const uint8_t type = q[F::form];
    const uint8_t avg = q[F::average] ? q[F::average] : 1;
    const uint32_t conn = nsi_MsgConnId(hMsg);

    uint16_t status = kOk;
    uint32_t count = 0, actCentre = 0, actSpan = 0;
    // The monitor may belong to another connection; only the new FFT stream is tied to the caller.
    smc2strm_t* ms = smc2strm_Find(engine, monId, smc2strm_conn_any, smc2strm_type_Monitor);
    if (!ms)
        status = kNoMonitor;
    else if (type >= 5)
        status = kBadValue;
    if (status == kOk) {
        auto* mon = static_cast<monRec_t*>(ms->Owner);
        const smc1sched_t* s = &mon->Sch;
        // F / G is the width of a bin in kHz; keeping it as a fraction avoids rounding in the
        // steps below. SampleRate 80 and DecRate 1 give 10000 / 128 = 78.125 kHz.
        const int64_t F = (int64_t)s->radio->SampleRate * 125, G = (int64_t)s->DecRate * 128;
        // Signed 64-bit, as half the span may be larger than the centre. The range is then cut to
        // the monitor's band.
        const int64_t l = (int64_t)centre - span / 2;
        const int64_t lo = l > s->LBE ? l : s->LBE;
        const int64_t hi = l + span < s->RBE ? l + span : s->RBE;
        // The request lies wholly outside the monitor's band. A range that only touches an edge
        // passes and ends up with one bin.
        if (hi < lo) {
            status = kBadFreq;
        } else {
            // The start rounds up and the end rounds down. With 78.125 kHz bins, a range from 100
            // to 1000 kHz above the lower edge gives first = 2 (from 1.28) and end = 12 (from
            // 12.8), so 10 bins.
            int64_t first = ((lo - s->LBE) * G + F - 1) / F;
            if (first > s->nBins - 1)
                first = s->nBins - 1;
            int64_t end = (hi - s->LBE) * G / F;
            // A request that reaches the upper edge takes in the last bin, which rounding down
            // could otherwise drop.
            if (end > s->nBins || hi >= s->RBE)
                end = s->nBins;
            // Guarantees at least one bin for a span narrower than a bin, so the accumulator count
            // is never 0.
            if (end < first + 1)
                end = first + 1;
            count = (uint32_t)(end - first);
            uint32_t bytes = sizeof(fftRec_t) + 4 * count;
            auto* f = static_cast<fftRec_t*>(recAlloc(engine, bytes));
            if (!f) {
                status = kNoRoom;
            } else {
                f->Mon = mon;
                f->Type = type;
                f->AvgCnt = avg;
                f->First = (int32_t)first;
                f->Count = (int32_t)count;
                // Opened with the monitor's stream as parent, which makes it end no later than the
                // monitor whose bins it reads.
                status = smc2strm_Open(engine, &f->Strm, smc2strm_type_HwFft, newId, conn, f, fftDelete, ms);
                if (status != kOk) {
                    recFree(engine, f);
                } else {
                    // Registered only after the stream exists, because fftEod sends on it.
                    watchDwells(&f->Eod, mon->Sch.sch, smc2eod_Last, f, fftEod);
                    // The rounded middle between the first and last bin: for bins 2 to 11 in the
                    // example, 6.5 * 78.125 gives 508 kHz above the lower edge. The span of 10
                    // bins comes out as 781 kHz.
                    actCentre = (uint32_t)(s->LBE + (G + (first + end - 1) * F) / (2 * G));
                    actSpan = (uint32_t)((F * count + (int64_t)s->DecRate * 64) / G);
                }
            }
        }
    }
    using A = F::Answer;
    uint8_t* r;
    peMsgHandle_t h = replyMsg(engine, hMsg, A::length, &r);
    if (!h)
        return;
    std::memset(r, 0, A::length);
    nsi_Put16(r, A::length);
    nsi_Put16(r + 2, A::type);
    nsi_Put16(r + A::status, status);
    // A refused request leaves these fields at 0, but the stream id is returned either way so that
    // the client can match the answer.
    if (status == kOk) {
        nsi_Put16(r + A::bins, (uint16_t)count);
        nsi_Put32(r + A::centreKHz, actCentre);
        nsi_Put32(r + A::spanKHz, actSpan);
    }
    nsi_Put32(r + A::streamId, (uint32_t)newId);
    nsi_Send(h, A::length);
}

// Accepts a 16-bit level either zero-extended or sign-extended: 0x0000D800 and 0xFFFFD800 both
// give -10240. Anything else, such as 0x00010000, returns false and leaves *level untouched.
bool smc2mon_TriggerLevel(uint32_t word, int32_t* level)
{
    if ((word >> 16) == 0)
        *level = (int16_t)(uint16_t)word;
    else if ((int32_t)word >= -32768 && (int32_t)word < 0)
        *level = (int32_t)word;
    else
        return false;
    return true;
}

void smc2mon_Snapshot(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    smc2monSnap_t*& snap = engine.mon.snap;
    using S = NsiSnapshot;
    const uint8_t* q = recordOf(hMsg);
    if (nsi_RxLength(q) < S::length) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    const int32_t id = (int32_t)nsi_Get32(q + S::streamId);
    const uint32_t freq = nsi_Get32(q + S::centreKHz), capUs = nsi_Get32(q + S::captureUs);
    const int8_t gain = (int8_t)q[S::gain];
    const uint8_t mode = q[S::triggerMode], ant = q[S::antenna];
    const uint32_t rerLvl = nsi_Get32(q + S::triggerLevel);
    const int32_t offUs = (int32_t)nsi_Get32(q + S::triggerDelayUs);
    const uint32_t conn = nsi_MsgConnId(hMsg);

    uint16_t status = kOk;
    smc1reg_t* radio = tuneRadio(engine, freq);
    smc2monSnap_t* r = nullptr;
    const uint32_t capTicks = hals0tmr_UsToTicks(*engine.If.hal, capUs);
    // A triggered dwell lasts 100 ms, the time during which the level may be reached.
    const uint32_t trigDwell = hals0tmr_UsToTicks(*engine.If.hal, 100000);
    int32_t offTicks = 0;
    int16_t thresh = SMC_LEVEL_NOT_SET;
    if (!radio) {
        status = kBadFreq;
    } else if (snap) {
        // One snapshot at a time; the slot is freed when its stream is deleted or its schedule
        // released.
        status = kUnspec;
    } else if (mode == 2 && !hals0sb_CanTrigger(engine.If.blocks)) {
        status = kBadValue;  // this chip's snapshot buffer does not wait for a trigger
    } else if (mode == 2) {
        // The level arrives as a 16-bit word (1/128 dB) in 32 bits; anything wider is refused
        // before it is narrowed, and the chip's threshold byte must hold it at full gain.
        int32_t lvl = INT32_MIN;
        // The result is not looked at: a refused word leaves lvl at INT32_MIN, which the test
        // below rejects.
        smc2mon_TriggerLevel(rerLvl, &lvl);
        // Negated in 64 bits because the most negative 32-bit value has no positive counterpart.
        // The sign is put back after the conversion to ticks, which works on the magnitude.
        const uint32_t offMag = offUs < 0 ? (uint32_t)(-(int64_t)offUs) : (uint32_t)offUs;
        const int64_t offT = (offUs < 0 ? -1 : 1) * (int64_t)hals0tmr_UsToTicks(*engine.If.hal, offMag);
        // The end of the capture relative to the trigger has to fall inside the trigger dwell. A
        // 10 ms capture with a delay of -20 ms ends at -10 ms and is refused; a delay of 5 ms ends
        // at 15 ms and passes.
        const int64_t at = offT + capTicks;
        // The limit of 16319 is the largest sum that still rounds to 127 whole dB. With a GainMax
        // of 5120 the level may be at most 11199.
        if (lvl == INT32_MIN || lvl == SMC_LEVEL_NOT_SET || lvl + (int32_t)radio->GainMax > 127 * 128 + 63)
            status = kBadValue;
        else if (at < 0 || at >= (int64_t)trigDwell)
            status = kBadValue;
        else {
            thresh = (int16_t)lvl;
            offTicks = (int32_t)offT;
        }
    }
    bool admitted = false;
    // Allocated after the value checks, so a request refused above has nothing to free.
    if (status == kOk && !(r = static_cast<smc2monSnap_t*>(recAlloc(engine, sizeof(smc2monSnap_t)))))
        status = kNoRoom;
    if (status == kOk) {
        smc1sched_t* s = &r->Sch;
        s->Flags = 0x86A;
        s->LBE = freq;
        s->RBE = freq;
        s->MinSweep = 1000000;
        s->MaxSweep = 2000000;
        s->radio = radio;
        s->sch = s;
        s->Owner = r;
        s->Release = snapRelease;
        r->Captured = 0;
        r->Released = 0;
        s->Antenna = wrap_AntennaSelect(radio->AntMask, ant);
        s->BW = 255;
        defaultDec(s, 0);
        s->ShortDwellTime = capTicks;
        s->RefLevel = SMC_LEVEL_NOT_SET;
        // A gain byte of 127 means no manual gain. Other values are negated, matching the
        // reference levels of the radio info: -40 becomes a gain of 5120.
        s->ManGain = gain == 127 ? SMC_LEVEL_NOT_SET : (int16_t)(-(int32_t)gain * 128);
        s->RerThresh = SMC_LEVEL_NOT_SET;
        if (mode == 2) {
            s->RerThresh = thresh;
            s->TrigOffset = offTicks;
            s->Flags &= ~(uint32_t)(smc1sched_flag_PD | smc1sched_flag_TDPD);
            // In trigger mode the dwell is the waiting time, while ShortDwellTime keeps the
            // capture length; without a trigger both equal the capture length.
            s->DwellTime = trigDwell;
        } else {
            s->DwellTime = capTicks;
        }
        status = admit(engine, s);
        admitted = status == kOk;
        if (admitted) {
            status = smc2strm_Open(engine, &r->Strm, smc2strm_type_Snapshot, id, conn, r, snapDelete);
            if (status == kOk) {
                r->StrmLive = 1;
                // The slot is taken only once schedule and stream both exist, so a failed request
                // does not block the next one.
                snap = r;
                watchDwells(&r->Eod, s, smc2eod_Every, r, snapEod);
            } else {
                cancelIfActive(engine, s);  // the scheduler may still read it: its release frees it
            }
        } else {
            recFree(engine, r);
        }
    }
    sendShort(engine, hMsg, S::answerType, status, 12, id);
}

void smc2mon_TestAntenna(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    const uint8_t* q = recordOf(hMsg);
    if (nsi_RxLength(q) < 20) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    const uint32_t centre = nsi_Get32(q + 4), span = nsi_Get32(q + 8), dwellUs = nsi_Get32(q + 12);
    const uint8_t ant = q[16];

    uint16_t status = kOk;
    smc1reg_t* radio = smc1reg_Find(engine, centre);
    antRec_t* a = nullptr;
    if (!radio || span / 2 > centre)
        status = kBadFreq;
    else if (!(a = static_cast<antRec_t*>(recAlloc(engine, sizeof(antRec_t)))))
        status = kNoRoom;
    if (status == kOk) {
        // Built in Input, which is never scheduled itself; sch therefore points at a->Sch, the
        // copy that runs.
        smc1sched_t* s = &a->Input;
        s->Flags = smc1sched_flag_Random | smc1sched_flag_RER;
        s->LBE = centre - span / 2;
        s->RBE = s->LBE + span;
        s->DwellTime = s->ShortDwellTime = hals0tmr_UsToTicks(*engine.If.hal, dwellUs);
        s->MinSweep = 100000;
        s->MaxSweep = 60000000;
        s->radio = radio;
        s->sch = &a->Sch;
        s->Owner = a;
        s->Release = antRelease;
        s->BW = 255;
        defaultDec(s, 0);
        s->RefLevel = s->ManGain = s->RerThresh = SMC_LEVEL_NOT_SET;
        a->TestAnt = wrap_AntennaSelect(radio->AntMask, ant);
        // Selection 0 stands for the reference antenna.
        a->RefAnt = wrap_AntennaSelect(radio->AntMask, 0);
        s->Antenna = a->TestAnt;
        a->MaxRef = a->MaxTest = SMC_LEVEL_NOT_SET;
        // If the radio maps both selections to the same antenna there is nothing to compare.
        // Dwells under 10 ms are refused as well.
        if (a->TestAnt == a->RefAnt || dwellUs < 10000) {
            status = kBadValue;
        } else {
            a->Sch = a->Input;
            status = admit(engine, &a->Sch);
        }
        if (status != kOk) {
            recFree(engine, a);
        } else {
            // The request is kept unanswered until both sweeps are over, so this path must neither
            // free nor reply to it.
            a->hReq = hMsg;
            a->Conn = nsi_MsgConnId(hMsg);
            watchDwells(&a->Eod, &a->Sch, smc2eod_Every, a, antEod);
            return;
        }
    }
    uint8_t* r;
    peMsgHandle_t h = replyMsg(engine, hMsg, 8, &r);
    if (!h)
        return;
    nsi_Put16(r, 8);
    nsi_Put16(r + 2, 0x211D);
    nsi_Put16(r + 4, status);
    // Same value as in a finished test without a result; here the status tells the client why.
    nsi_Put16(r + 6, 0x7FFF);
    nsi_Send(h, 8);
}

void smc2mon_Geiger(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    class_xgrp_t*& smc2plist_GrpHead = engine.plist.smc2plist_GrpHead;
    smc2monGeiger_t& geiger = engine.mon.geiger;
    using G = NsiGeiger;
    const uint8_t* q = recordOf(hMsg);
    if (nsi_RxLength(q) < G::length) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    const int32_t id = (int32_t)nsi_Get32(q + G::streamId);
    const uint32_t inst = nsi_Get32(q + G::instanceId);
    bool found = false;
    // The id is looked up only in groups that are not marked NoList, so a client cannot follow a
    // transmitter from a group left out of the lists.
    for (class_xgrp_t* g = smc2plist_GrpHead; g && !found; g = g->next) {
        if (g->Flags & class_xgrp_flag_NoList)
            continue;
        for (class_xmit_t* x = g->First; x; x = x->memLink)
            // Only a transmitter whose Up the clients have had can be followed.
            if (x->InstID == inst && inst != 0 && !(x->evtState & class_evt_need_up)) {
                found = true;
                break;
            }
    }
    uint16_t status = kOk;
    if (!found) {
        status = kNoXmit;
    } else if (geiger.Live) {
        status = kNoRoom;
    } else {
        // Counting from the request means a transmitter that is never heard also runs into the
        // inactivity limit of smc2mon_GeigerRecord.
        geiger.LastAct = hals0tmr_Now(*engine.If.hal);
        geiger.HasSample = 0;
        pdLvlTrackInit(&geiger.Trk);
        // The stream lives in engine.mon and is used again for each request, so leftovers of the
        // previous one are wiped before it is opened.
        geiger.Strm = smc2strm_t{};
        status = smc2strm_Open(engine, &geiger.Strm, smc2strm_type_Geiger, id, nsi_MsgConnId(hMsg), &geiger, geigerDelete);
        if (status == kOk) {
            // Live and Target are set after the open succeeded; until then smc2mon_GeigerDwell
            // ignores the dwells.
            geiger.Live = 1;
            geiger.Target = inst;
        }
    }
    sendShort(engine, hMsg, G::answerType, status, 12, id);
}

void smc2mon_GeigerDwell(smcEngine_t& engine, class_xmit_t* xmit, int16_t level, uint64_t dwellStart)
{
    smc2monGeiger_t& geiger = engine.mon.geiger;
    if (!geiger.Live || xmit->InstID != geiger.Target)
        return;
    pdLvlTrackUpdate(&geiger.Trk, level);
    // Marks the first dwell since the last record; its start becomes the time of the next record
    // and the base of the 250 ms interval.
    if (!geiger.HasSample) {
        geiger.HasSample = 1;
        geiger.FirstSample = dwellStart;
    }
    // Moves forward only, so a dwell that began before the request or before one already seen does
    // not shorten the timeout.
    if (dwellStart > geiger.LastAct)
        geiger.LastAct = dwellStart;
}

void smc2mon_GeigerDown(smcEngine_t& engine, class_xmit_t* xmit)
{
    smc2monGeiger_t& geiger = engine.mon.geiger;
    if (geiger.Live && xmit->InstID == geiger.Target)
        smc2strm_Delete(engine, &geiger.Strm);
}

void smc2mon_GeigerRecord(smcEngine_t& engine, uint64_t now)
{
    smc2monGeiger_t& geiger = engine.mon.geiger;
    if (!geiger.Live)
        return;
    // Ends the stream after 300 seconds without a dwell of the target. The first comparison keeps
    // the unsigned difference from wrapping when LastAct is ahead of now.
    if (now > geiger.LastAct && now - geiger.LastAct >= usToTicks64(engine, 300000000ull)) {
        smc2strm_Delete(engine, &geiger.Strm);
        return;
    }
    // At least 250 ms must have passed since the first dwell of the interval, which limits the
    // rate of records. No record is sent for an interval without a dwell.
    if (!geiger.HasSample || now < geiger.FirstSample || now - geiger.FirstSample < usToTicks64(engine, 250000))
        return;
    // Cleared before the allocation, so when no message can be had this record is skipped and a
    // new interval begins. The level tracker is not reset and runs on across records.
    geiger.HasSample = 0;
    using R = NsiGeiger::Record;
    using S = NsiGeiger::Sample;
    uint8_t* rec;
    peMsgHandle_t h = nsi_MsgAlloc(engine.If.nsi, geiger.Strm.Conn, NSI_MSG_DATA, R::length, SMC_L2_COMP, &rec);
    if (!h) {
        engine.demux.smc2_Cnt.NoBuf++;
        return;
    }
    std::memset(rec, 0, R::length);
    nsi_Put16(rec, R::length);
    nsi_Put16(rec + 2, R::type);
    nsi_Put32(rec + R::streamId, (uint32_t)geiger.Strm.Id);
    uint64_t us = hals0tmr_TicksToUs64(*engine.If.hal, geiger.FirstSample);
    nsi_Put32(rec + R::timeUs, (uint32_t)(us >> 32));
    nsi_Put32(rec + R::timeUs + 4, (uint32_t)us);
    rec[R::samplesAt] = R::headerBytes;
    rec[R::sampleCount] = 1;
    rec[R::sampleSize] = S::bytes;
    uint8_t* sample = rec + R::headerBytes;
    nsi_Put16(sample + S::level, (uint16_t)geiger.Trk.Level);
    nsi_Put16(sample + S::spread, (uint16_t)geiger.Trk.Spread);
    smc2_SendData(h, R::length);
}

namespace {

// Every group of a channel list lies inside the record (checked before anything is read from it).
bool channelGroupsFit(const uint8_t* q, uint32_t len, uint32_t hsize, uint32_t ngrp, uint32_t off)
{
    using G = NsiChannelList::Group;
    if (hsize <= 5 || ngrp > SMC2CHAN_MAX_GROUPS || off > len)
        return false;
    uint32_t at = off;
    for (uint32_t g = 0; g < ngrp; g++) {
        // The header has to fit before its channel count is read, and the centres are checked
        // right after. Since at never passes len, the next round starts from a valid offset.
        if (at + hsize > len)
            return false;
        uint32_t n = q[at + G::channels];
        if (at + hsize + G::centreBytes * n > len)
            return false;
        at += hsize + G::centreBytes * n;
    }
    return true;
}

// Group g of a channel list (its header `hsize` bytes, then the centres) appended to cs: kOk, or
// kBadFreq for an empty or too wide group, too many channels, or centres not rising.
uint16_t readChannelGroup(const uint8_t* p, uint32_t hsize, uint32_t g, smc2chan_t& cs)
{
    using G = NsiChannelList::Group;
    const uint32_t n = p[G::channels];
    const uint32_t width = nsi_Get32(p + G::widthKHz);
    // On failure cs may be left with a half-filled group; smc2mon_SetChannels throws the whole set
    // away in that case.
    if (n == 0 || cs.nChan + n > SMC2CHAN_MAX_CHANNELS || width > 0xFFFFF)
        return kBadFreq;
    smc2chanGrp_t& gr = cs.Grp[g];
    gr.Index = (uint8_t)g;
    gr.First = cs.nChan;
    gr.Cnt = (uint8_t)n;
    gr.Width = width;
    gr.Level = (int16_t)(((int8_t)p[G::level] - 48) * 128);
    // Shorter headers are accepted too; they get no hold time and the limits -12032 and -7936,
    // which are -94 and -62 dB.
    if (hsize >= G::bytes) {
        gr.Hold = nsi_Get16(p + G::holdMs);
        gr.LvlLo = (int16_t)(((int8_t)p[G::levelLow] - 48) * 128);
        gr.LvlHi = (int16_t)(((int8_t)p[G::levelHigh] - 48) * 128);
        // An upper limit below the lower one is raised to it, so LvlLo <= LvlHi holds for each
        // stored group.
        if (gr.LvlHi < gr.LvlLo)
            gr.LvlHi = gr.LvlLo;
    } else {
        gr.Hold = 0;
        gr.LvlLo = -12032;
        gr.LvlHi = -7936;
    }
    int64_t prev = -1;
    for (uint32_t i = 0; i < n; i++) {
        // Channels are stored by their lower edge: centre 2412000 with width 20000 gives 2402000.
        // Signed 64-bit lets a centre below half the width go negative and be refused.
        int64_t lo = (int64_t)nsi_Get32(p + hsize + G::centreBytes * i) - width / 2;
        if ((i == 0 && lo <= (int64_t)width) || lo <= prev)
            return kBadFreq;
        cs.Lo[cs.nChan + i] = (uint32_t)lo;
        prev = lo;
    }
    // The upper edge of the last channel, which is the highest one because the centres must rise.
    gr.End = (uint32_t)(prev + width);
    cs.nChan = (uint8_t)(cs.nChan + n);
    cs.nGrp = (uint8_t)(g + 1);
    return kOk;
}

}  // namespace

void smc2mon_SetChannels(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    smcCB_t& smcCB = engine.smcCB;
    const uint8_t* q = recordOf(hMsg);
    const uint32_t len = nsi_RxLength(q);
    if (len < 7) {
        nsi_SendStatus(engine.If.nsi, hMsg, kLength);
        return;
    }
    using L = NsiChannelList;
    using G = L::Group;
    const uint32_t hsize = q[L::groupHeaderSize], ngrp = q[L::groupCount], off = q[L::groupsAt];
    // The flags byte is optional: a shorter record counts as having none set.
    const uint8_t flags = len > L::flags ? q[L::flags] : 0;
    // A malformed record is refused here with the current channel set left as it is, unlike a bad
    // group below.
    if (!channelGroupsFit(q, len, hsize, ngrp, off)) {
        sendShort(engine, hMsg, L::answerType, kBadValue, L::Answer::length, 0);
        return;
    }

    uint16_t status = kOk;
    smc2chan_t cs{};
    cs.Flags = flags;
    cs.Conn = nsi_MsgConnId(hMsg);
    uint32_t at = off;
    for (uint32_t g = 0; g < ngrp && status == kOk; g++) {
        status = readChannelGroup(q + at, hsize, g, cs);
        // Steps by the same sum that channelGroupsFit checked, so the two must be changed
        // together.
        at += hsize + G::centreBytes * q[at + G::channels];
    }
    if (status != kOk) {
        // A refused group discards the groups read before it as well, and the empty set then
        // replaces the old one.
        cs = smc2chan_t{};
        cs.Conn = nsi_MsgConnId(hMsg);
    }
    // Stored before anything else, as smc2mon_SendChanList reads it from here. The old air-quality
    // streams and channel counts go next, before smc2aq_MonSet is called for the running
    // schedules.
    engine.mon.smc2_Chan = cs;
    smc2mon_SendChanList(engine, kAll);
    deleteAqStreams(engine);
    resetXmitChannels(engine);
    for (smc1sched_t* s = smcCB.Active; s; s = s->next)
        if (smc2aq_MonSet(engine, s) != 0 && status == kOk)
            status = kNoRoom;
    using A = L::Answer;
    uint8_t* r;
    peMsgHandle_t h = replyMsg(engine, hMsg, A::length, &r);
    if (!h)
        return;
    nsi_Put16(r, A::length);
    nsi_Put16(r + 2, L::answerType);
    nsi_Put16(r + A::status, status);
    nsi_Put16(r + A::status + 2, 0);
    smc2_SendData(h, A::length);
}

void smc2mon_SendMonList(smcEngine_t& engine, uint32_t conn)
{
    struct Ctx {
        uint8_t* rec;
        int n;
    } ctx{nullptr, 0};
    using L = NsiBandList;
    using E = L::Entry;
    uint8_t* rec;
    // Sized for the largest possible list because the number of monitors is known only after the
    // walk; the shorter real length is set at the end.
    peMsgHandle_t h =
        nsi_MsgAlloc(engine.If.nsi, conn, NSI_MSG_DATA, L::headerBytes + E::bytes * SMC2MON_MAX_MONITORS, SMC_L2_COMP, &rec);
    if (!h) {
        engine.demux.smc2_Cnt.NoBuf++;
        return;
    }
    ctx.rec = rec;
    smc2strm_ForEach(engine,
        [](smcEngine_t& engine, smc2strm_t* s, void* arg) {
            auto* c = static_cast<Ctx*>(arg);
            // Keeps the entries within the message allocated above.
            if (s->Type != smc2strm_type_Monitor || c->n >= SMC2MON_MAX_MONITORS)
                return;
            const smc1sched_t* sch = &static_cast<monRec_t*>(s->Owner)->Sch;
            uint8_t* e = c->rec + L::headerBytes + E::bytes * c->n++;
            nsi_Put32(e + E::streamId, (uint32_t)s->Id);
            nsi_Put32(e + E::centreKHz, (uint32_t)(((uint64_t)sch->LBE + sch->RBE) / 2));
            nsi_Put32(e + E::spanKHz, coveredKhz(sch));
            uint64_t per = (uint64_t)sch->CF1_Cnt * ((uint64_t)sch->MinSweep + sch->MaxSweep);
            uint64_t us = hals0tmr_TicksToUs64(*engine.If.hal, per);
            // A sweep time too large for the 32-bit field is sent as its maximum instead of being
            // cut off.
            nsi_Put32(e + E::sweepUs, us > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)us);
            nsi_Put16(e + E::points, (uint16_t)sch->nBins);
            e[E::antenna] = sch->Antenna;
            e[E::antenna + 1] = 0;
        },
        &ctx);
    const uint32_t len = L::headerBytes + E::bytes * ctx.n;
    nsi_Put16(rec, (uint16_t)len);
    nsi_Put16(rec + 2, L::type);
    rec[L::entriesAt] = L::headerBytes;
    rec[L::entryCount] = (uint8_t)ctx.n;
    rec[L::entrySize] = E::bytes;
    rec[L::entrySize + 1] = 0;
    smc2_SendData(h, len);
}

void smc2mon_SendChanList(smcEngine_t& engine, uint32_t conn)
{
    using L = NsiChannelList;
    using G = L::Group;
    const smc2chan_t& cs = engine.mon.smc2_Chan;
    // An empty set gives just the header with a group count of 0, which is how clients learn that
    // the channels were cleared.
    const uint32_t len = L::headerBytes + G::bytes * cs.nGrp + G::centreBytes * cs.nChan;
    uint8_t* rec;
    peMsgHandle_t h = nsi_MsgAlloc(engine.If.nsi, conn, NSI_MSG_DATA, len, SMC_L2_COMP, &rec);
    if (!h) {
        engine.demux.smc2_Cnt.NoBuf++;
        return;
    }
    nsi_Put16(rec, (uint16_t)len);
    nsi_Put16(rec + 2, L::type);
    // The full group header is sent even when the set arrived with short ones; the filled-in
    // limits are then visible to clients.
    rec[L::groupHeaderSize] = G::bytes;
    rec[L::groupCount] = cs.nGrp;
    rec[L::groupsAt] = L::headerBytes;
    rec[L::flags] = cs.Flags;
    uint8_t* p = rec + L::headerBytes;
    for (int g = 0; g < cs.nGrp; g++) {
        const smc2chanGrp_t& gr = cs.Grp[g];
        p[G::channels] = gr.Cnt;
        // Reverses readChannelGroup: -10240 / 128 + 48 = -32.
        p[G::level] = (uint8_t)(int8_t)(gr.Level / 128 + 48);
        nsi_Put32(p + G::widthKHz, gr.Width);
        nsi_Put16(p + G::holdMs, gr.Hold);
        p[G::levelLow] = (uint8_t)(int8_t)(gr.LvlLo / 128 + 48);
        p[G::levelHigh] = (uint8_t)(int8_t)(gr.LvlHi / 128 + 48);
        p += G::bytes;
        // The stored lower edge plus half the width restores the centre the client sent, also for
        // an odd width, as both directions use the same truncated half.
        for (int c = gr.First; c < gr.First + gr.Cnt; c++, p += G::centreBytes)
            nsi_Put32(p, cs.Lo[c] + gr.Width / 2);
    }
    smc2_SendData(h, len);
}

void smc2mon_Tick500(smcEngine_t& engine)
{
    // A countdown of 0 means idle. Set to 2, it sends the list on the second tick after the first
    // change.
    if (engine.mon.smc2mon_ListDelay && --engine.mon.smc2mon_ListDelay == 0)
        smc2mon_SendMonList(engine, kAll);
}

void smc2mon_ConnUp(smcEngine_t& engine, uint32_t conn)
{
    // A master connection gets neither list.
    if (nsi_IsMaster(engine.If.nsi, conn))
        return;
    smc2mon_SendMonList(engine, conn);
    smc2mon_SendChanList(engine, conn);
}

void smc2mon_ConnDown(smcEngine_t& engine, uint32_t conn)
{
    smc2chan_t& smc2_Chan = engine.mon.smc2_Chan;
    // Only the connection that set the channels takes them along when it goes. An empty set is
    // left alone, so no needless list is sent.
    if (smc2_Chan.Conn != conn || (smc2_Chan.nGrp == 0 && smc2_Chan.nChan == 0))
        return;
    // Also clears Conn, and must come before the send, which reads the set from engine.mon.
    smc2_Chan = smc2chan_t{};
    resetXmitChannels(engine);
    smc2mon_SendChanList(engine, kAll);
}

