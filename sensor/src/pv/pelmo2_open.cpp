// The four requests of the glue (open PvF, open PvT, hold, arm), the parameter records they carry
// and the life of a stream: registration, stream control, deletion and the schedule's release.

#include "sensor/src/pv/pelmo2.h"

#include "common/NsiPvOpen.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc_engine.h"

#include <climits>
#include <cstring>

namespace {

// Turns the four stream requests into replies and governs how long a stream lives. pelmo2Request
// picks the handler by message type; an open is read, checked, given a slot, configured, scheduled
// and then registered, while hold and arm only change the state of a stream already registered.
// Ownership changes hands at the schedule: before it succeeds an error closes the instance
// directly, afterwards the schedule is cancelled and its release function deletes the instance.
// Changes to the engine's schedules are made under the wrap lock.
constexpr uint16_t kOk = 0x0000;
// Also stands in the reply while an open is under way; success or the error's own status replaces
// it before sending.
constexpr uint16_t kUnknown = 0x0F00;
constexpr uint16_t kUnspec = 0x0F03;
constexpr uint16_t kLength = 0x0F07;
constexpr uint16_t kBadStream = 0x2F10;
constexpr uint16_t kBadFreq = 0x2F12;
constexpr uint16_t kNoRoom = 0x2F13;
constexpr uint16_t kBadValue = 0x2F14;

// The reference level travels as a signed byte: 0xEC means -20.
int8_t s8(uint8_t v) { return static_cast<int8_t>(v); }

// Trigger fields shared by both requests: mode and types from the flags and the trigger type.
void triggerFields(uint8_t flags, uint8_t type, int32_t* mode, int32_t* hw, int32_t* video)
{
    // 2 is a single shot, 1 a trigger that repeats; pelmo2Arm looks for the 2.
    const int32_t shot = (flags & NsiPvOpen::flagSingleShot) ? 2 : 1;
    // A single-shot hardware trigger gives mode 3 and both types 2; a repeating video trigger
    // gives mode 1, hardware type 0 and video type 1. Other trigger types give 0 throughout. The
    // dwell intake tests bit 1 of the mode to find hardware captures.
    const bool byVideo = type == NsiPvOpen::triggerVideo, byCard = type == NsiPvOpen::triggerHardware;
    *mode = byVideo ? 1 : byCard ? 3 : 0;
    *hw = byCard ? shot : 0;
    *video = (byVideo || byCard) ? shot : 0;
}

// The trigger level in 0.1 dBm, from 1/128 dBm; a word wider than 16 bits reads as far below
// any level (refused when a trigger uses it).
int64_t levelTenths(const uint8_t* at)
{
    int32_t level = 0;
    // Far below INT16_MIN, so triggerLevelOk refuses it whenever a trigger is in use.
    if (!smc2mon_TriggerLevel(nsi_Get32(at), &level))
        return INT64_MIN / 2;
    // -80 dBm arrives as -10240, and -102400 >> 7 gives -800. The shift rounds downwards, so -1
    // becomes -1 and not 0.
    return (int64_t(level) * 10) >> 7;
}

// Clamps where a plain cast would wrap: 40000 becomes 32767 instead of a negative level.
int16_t saturate16(int64_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// The trigger level must lie below the reference amplitude and fit the record's 16 bits; checked
// on the full value, before it is narrowed.
bool triggerLevelOk(int32_t mode, int64_t tenths, int32_t refAmp)
{
    // Without a trigger the level is not used, so any value passes.
    if (!(mode & 3))
        return true;
    // The reference is in whole dBm, hence the factor of 10. With a reference of -20 the limit is
    // -200: a level of -201 passes, -200 itself is refused.
    return tenths < int64_t(refAmp) * 10 && tenths >= INT16_MIN;
}

// Fills the whole record, padding included, because the caller's buffer starts out uninitialised.
// An open calls it up to three times, as the values become final.
void putReply(uint8_t* r, uint16_t type, uint16_t status, uint8_t usage, int32_t id, uint32_t centre, uint32_t third,
              uint16_t points)
{
    using A = NsiPvOpen::Answer;
    nsi_Put16(r, A::length);
    nsi_Put16(r + 2, type);
    nsi_Put16(r + A::status, status);
    r[A::usage] = usage;
    r[A::usage + 1] = 0;
    nsi_Put32(r + A::streamId, static_cast<uint32_t>(id));
    nsi_Put32(r + A::centreKHz, centre);
    nsi_Put32(r + A::spanKHz, third); // span (PvF) or resolution bandwidth (PvT)
    nsi_Put16(r + A::points, points);
    nsi_Put16(r + A::points + 2, 0);
}

// Rounds the load up to units of 32, so a small load never shows as none: 1 and 32 give 1, 33
// gives 2.
uint8_t usage(const pelmo2Inst_t* inst) { return static_cast<uint8_t>((uint32_t(inst->sch.Load) + 31) >> 5); }

// Sends the reply record that was written over the request (or a fresh one when the request
// was too short for it).
void sendReply(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg, const uint8_t* reply, uint32_t len)
{
    uint8_t* rec = nullptr;
    peMsgHandle_t h = hMsg;
    // The request's own buffer is used again when the reply fits into it.
    if (peMsgGetDataLen(hMsg) >= len) {
        rec = static_cast<uint8_t*>(peMsgGetDataPtr(hMsg));
    } else {
        h = nsi_MsgAlloc(ctx->env.nsi, nsi_MsgConnId(hMsg), NSI_MSG_REPLY, len, SMC_L2_COMP, &rec);
        // Freed only now, since the allocation above still reads the connection id from the
        // request. It goes even when no new buffer was had; the client then gets no reply and only
        // the counter shows it.
        nsi_MsgFree(ctx->env.nsi, hMsg);
        if (!h) {
            ctx->engine->demux.smc2_Cnt.NoBuf++;
            return;
        }
    }
    std::memmove(rec, reply, len);
    nsi_Send(h, len);
}

// Common tail of an open after the slot is taken: schedule, registration, reply.
int finishOpen(pelmo2Inst_t* inst, bool probe, uint32_t conn, uint32_t type, int rc)
{
    if (rc != PELMO2_OK)
        return rc;
    // A probe only asks whether the schedule would fit and what load it brings, so it is cancelled
    // again without registering a stream or a dwell callback.
    if (probe) {
        // The scheduler's clean-up of a cancelled schedule reads its record: the probe's release
        // frees the instance once that has run.
        const int sr = wrap_Lock(*inst->ctx->engine->If.hal, "pelmo2Probe");
        smc1sched_Cancel(*inst->ctx->engine, &inst->sch);
        wrap_Unlock(*inst->ctx->engine->If.hal, sr);
        return PELMO2_OK;
    }
    // A refusal comes when the schedule already exists, so it is undone by cancelling. strmLive
    // and eod.User are still unset then, which makes pelmo2RiuSBClose skip the stream and callback
    // steps.
    if (smc2strm_Open(*inst->ctx->engine, &inst->strm, type, inst->streamId, conn, inst, pelmo2StrmDelete) != 0) {
        const int sr = wrap_Lock(*inst->ctx->engine->If.hal, "pelmo2Open");
        smc1sched_Cancel(*inst->ctx->engine, &inst->sch);
        wrap_Unlock(*inst->ctx->engine->If.hal, sr);
        return PELMO2_ERR_ID;  // the release closes the instance
    }
    inst->strm.CtrlCb = pelmo2StrmCtrl;
    inst->strmLive = true;
    // The record is complete before it is added, as pelmo2DwellCb takes the instance from User. A
    // User that is not null also tells pelmo2RiuSBClose that there is a callback to remove.
    inst->eod = smc2eod_t{nullptr, &inst->sch, smc2eod_Every, inst, pelmo2DwellCb};
    smc2eod_regAdd(&inst->eod);
    return PELMO2_OK;
}

}  // namespace

// Several causes share one status, so the client cannot tell a bad sweep from a bad trigger,
// filter or decimation. Results not listed, such as PELMO2_ERR_SCRATCH, become kUnspec.
uint16_t pelmo2Status(int result)
{
    switch (result) {
    case PELMO2_OK: return kOk;
    case PELMO2_ERR_FREQ: return kBadFreq;
    case PELMO2_ERR_SWEEP: return kBadValue;
    case PELMO2_ERR_ID: return kBadStream;
    case PELMO2_ERR_TRIGGER: return kBadValue;
    case PELMO2_ERR_FILTER: return kBadValue;
    case PELMO2_ERR_DECIMATION: return kBadValue;
    case PELMO2_ERR_NOMEM: return kNoRoom;
    case PELMO2_ERR_SCHED: return kNoRoom;
    default: return kUnspec;
    }
}

// Reads at fixed offsets without any bounds check: the caller must have compared the length with
// minLength. The level comes back twice, in full through tenths for the check and clamped to 16
// bits in the record.
void pelmo2ReadPvF(const uint8_t* q, pelmo2ParamsPvF_t* p, int64_t* tenths)
{
    using F = NsiPvOpen::Pvf;
    *p = pelmo2ParamsPvF_t{};
    // Read as signed, since an id of 0 or below asks for a probe: 0xFFFFFFFF is -1.
    p->streamId = static_cast<int32_t>(nsi_Get32(q + F::streamId));
    p->centre = nsi_Get32(q + F::centreKHz);
    p->span = nsi_Get32(q + F::spanKHz);
    p->minUpdate = nsi_Get32(q + F::updateUs);
    p->points = nsi_Get16(q + F::points);
    p->decimation = q[F::decimation];
    p->refAmp = s8(q[F::refLevel]);
    p->videoAlpha = nsi_Get16(q + F::videoAlpha);
    const uint8_t flags = q[F::flags];
    p->videoAvgMode = (flags & NsiPvOpen::flagPeakVideo) ? 0 : 1;
    p->windowKind = 2;
    triggerFields(flags, q[F::trigger], &p->trigMode, &p->hwTrigType, &p->videoTrigType);
    *tenths = levelTenths(q + F::triggerLevel);
    p->hwTrigLevel = p->videoTrigLevel = saturate16(*tenths);
    p->userPref = (flags & NsiPvOpen::flagNoPreference) ? 0 : 1;
}

// Same contract as pelmo2ReadPvF: the length is checked beforehand, and fields not read stay 0.
void pelmo2ReadPvT(const uint8_t* q, pelmo2ParamsPvT_t* p, int64_t* tenths)
{
    using T = NsiPvOpen::Pvt;
    *p = pelmo2ParamsPvT_t{};
    p->streamId = static_cast<int32_t>(nsi_Get32(q + T::streamId));
    p->centre = nsi_Get32(q + T::centreKHz);
    p->sweepTime = nsi_Get32(q + T::sweepUs);
    p->minUpdate = nsi_Get32(q + T::updateUs);
    p->rbw = nsi_Get32(q + T::resolutionHz);
    p->points = nsi_Get16(q + T::points);
    p->decimation = q[T::decimation];
    p->refAmp = s8(q[T::refLevel]);
    p->videoAlpha = nsi_Get16(q + T::videoAlpha);
    const uint8_t flags = q[T::flags];
    p->videoAvgMode = (flags & NsiPvOpen::flagPeakVideo) ? 0 : 1;
    p->windowKind = 0;
    triggerFields(flags, q[T::trigger], &p->trigMode, &p->hwTrigType, &p->videoTrigType);
    *tenths = levelTenths(q + T::triggerLevel);
    p->hwTrigLevel = p->videoTrigLevel = saturate16(*tenths);
    // Signed, so a negative delay survives: 0xFFFFFF9C is -100.
    p->trigDelay = static_cast<int32_t>(nsi_Get32(q + T::triggerDelayUs));
    p->userPref = (flags & NsiPvOpen::flagNoPreference) ? 0 : 1;
}

namespace {

// What differs between the two kinds of stream on the way through an open.
template <class Params>
struct OpenKind {
    int kind;                       // 1 PvF, 2 PvT
    uint16_t replyType;
    uint32_t streamType;            // smc2strm_type_Pvf / _Pvt
    uint32_t antennaAt;             // the antenna byte follows the record's fixed part
    void (*read)(const uint8_t*, Params*, int64_t*);
    // May change the parameters, which is why the reply is written again after it.
    int (*configure)(pelmo2Inst_t*, Params*);
    // The flag tells the scheduler side that this is a probe.
    int (*schedule)(pelmo2Inst_t*, bool);
    void (*paramsShow)(const Params*, const char*);
    void (*instShow)(const pelmo2Inst_t*);
    void (*geometry)(pelmo2Inst_t*);  // after the schedule, or none
    uint32_t (*third)(const Params&);  // the reply's third value: span or bandwidth
};

const OpenKind<pelmo2ParamsPvF_t> kPvf = {1, NsiPvOpen::Answer::pvfType, smc2strm_type_Pvf, NsiPvOpen::Pvf::antenna,
                                          pelmo2ReadPvF, pelmo2PvfConfigure,
                                          pelmo2PvfSchedule, pelmo2PvfParamsShow, pelmo2PvfInstShow,
                                          pelmo2PvfRxGeometry, [](const pelmo2ParamsPvF_t& p) { return p.span; }};
// PvT has no geometry step, so openStream tests that pointer before calling it.
const OpenKind<pelmo2ParamsPvT_t> kPvt = {2, NsiPvOpen::Answer::pvtType, smc2strm_type_Pvt, NsiPvOpen::Pvt::antenna,
                                          pelmo2ReadPvT, pelmo2PvtConfigure,
                                          pelmo2PvtSchedule, pelmo2PvtParamsShow, pelmo2PvtInstShow, nullptr,
                                          [](const pelmo2ParamsPvT_t& p) { return p.rbw; }};

// The checks that need no resources come first, so their errors leave nothing to clean up. From
// the slot on, an error has to close the instance, and once the schedule stands, that is left to
// its release.
template <class Params>
int openStream(const OpenKind<Params>& k, pelmo2Ctx_t* ctx, const uint8_t* q, uint32_t length, uint32_t conn,
               uint8_t* reply)
{
    Params p;
    int64_t tenths = 0;
    k.read(q, &p, &tenths);
    // The antenna byte is optional: a record that ends before it gets 0.
    const uint8_t antenna = length > k.antennaAt ? q[k.antennaAt] : 0;
    const bool probe = p.streamId <= 0;
    // Written before the first check, so that every early return leaves a complete reply with the
    // request's values, in which openReq sets only the status.
    putReply(reply, k.replyType, kUnknown, 0, p.streamId, p.centre, k.third(p), p.points);
    if (smc2strm_Find(*ctx->engine, p.streamId, conn, k.streamType))
        return PELMO2_ERR_ID;
    if (!triggerLevelOk(p.trigMode, tenths, p.refAmp))
        return PELMO2_ERR_TRIGGER;
    if (!pelmo2DecimationSupported(p.decimation))
        return PELMO2_ERR_DECIMATION;
    int slot = -1;
    int rc = pelmo2SlotAlloc(ctx, p.streamId, &slot);
    if (rc != 1)
        return rc;
    pelmo2Inst_t* inst = ctx->slots[slot].inst;
    inst->conn = conn;
    inst->sch.Antenna = antenna;
    rc = pelmo2InstInit(ctx, inst, k.kind);
    if (rc == 1) {
        k.paramsShow(&p, "Rcv");
        rc = k.configure(inst, &p);
    }
    if (rc == 1) {
        // Carries the values as configured, so a refusal by the scheduler also shows what was
        // tried.
        putReply(reply, k.replyType, kUnknown, 0, p.streamId, p.centre, k.third(p), p.points);
        rc = k.schedule(inst, probe);
    }
    if (rc != 1) {
        // No schedule stands at this point, so the instance is deleted here and its slot is free
        // again.
        pelmo2InstClose(inst);
        return rc;
    }
    if (k.geometry)
        k.geometry(inst);
    // Read before finishOpen, because cancelling a probe may already have deleted the instance.
    const uint8_t use = usage(inst);
    rc = finishOpen(inst, probe, conn, k.streamType, rc);
    // The instance is not closed here: finishOpen has cancelled the schedule, and the release
    // would otherwise delete it a second time.
    if (rc != PELMO2_OK)
        return rc;
    putReply(reply, k.replyType, kOk, use, p.streamId, p.centre, k.third(p), p.points);
    // A probe's instance may be gone by now; the parameters shown below are a local copy.
    if (!probe)
        k.instShow(inst);
    k.paramsShow(&p, "Ret");
    return PELMO2_OK;
}

}  // namespace

int pelmo2PvfOpen(pelmo2Ctx_t* ctx, const uint8_t* q, uint32_t length, uint32_t conn, uint8_t* reply)
{
    return openStream(kPvf, ctx, q, length, conn, reply);
}

int pelmo2PvtOpen(pelmo2Ctx_t* ctx, const uint8_t* q, uint32_t length, uint32_t conn, uint8_t* reply)
{
    return openStream(kPvt, ctx, q, length, conn, reply);
}

// State 0 can be neither held nor armed. From the others a hold leads to 1 and arming to 2, also
// when repeated.
int pelmo2Hold(pelmo2Inst_t* inst)
{
    if (inst->state == 0)
        return PELMO2_ERR_STATE;
    inst->state = 1;
    return 1;
}

int pelmo2Arm(pelmo2Inst_t* inst)
{
    if (inst->state == 0)
        return PELMO2_ERR_STATE;
    inst->state = 2;
    // Only a single shot needs its trigger state set again; a repeating trigger keeps the one it
    // has.
    if (inst->videoTrigType == 2)
        inst->videoTrigState = 2;
    return 1;
}

namespace {

void openReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg, bool pvt)
{
    const uint8_t* q = static_cast<const uint8_t*>(peMsgGetDataPtr(hMsg));
    const uint32_t length = nsi_RxLength(q);
    // Two checks: the record must reach its minimum length, and the message must really hold the
    // length the record claims, as the antenna byte is read on the strength of that claim.
    if (length < (pvt ? NsiPvOpen::Pvt::minLength : NsiPvOpen::Pvf::minLength) || peMsgGetDataLen(hMsg) < length) {
        nsi_SendStatus(ctx->env.nsi, hMsg, kLength);
        return;
    }
    uint8_t reply[NsiPvOpen::Answer::length];
    const uint32_t conn = nsi_MsgConnId(hMsg);
    const int rc = pvt ? pelmo2PvtOpen(ctx, q, length, conn, reply) : pelmo2PvfOpen(ctx, q, length, conn, reply);
    // Only the status changes; the other fields stay as openStream last wrote them.
    if (rc != PELMO2_OK)
        nsi_Put16(reply + 4, pelmo2Status(rc));
    sendReply(ctx, hMsg, reply, sizeof reply);
}

void holdArmReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg, bool arm)
{
    const uint8_t* q = static_cast<const uint8_t*>(peMsgGetDataPtr(hMsg));
    // Four bytes of header and the four of the stream id at offset 4 make the 8 that are read.
    if (nsi_RxLength(q) < 8 || peMsgGetDataLen(hMsg) < 8) {
        nsi_SendStatus(ctx->env.nsi, hMsg, kLength);
        return;
    }
    const int32_t id = static_cast<int32_t>(nsi_Get32(q + 4));
    pelmo2Inst_t* inst = pelmo2FindInst(ctx, id, nsi_MsgConnId(hMsg));
    // An id unknown on this connection and a stream in state 0 give the same status.
    uint16_t status = kBadStream;
    if (inst && (arm ? pelmo2Arm(inst) : pelmo2Hold(inst)) == 1)
        status = kOk;
    uint8_t reply[12];
    nsi_Put16(reply, 12);                                 // length
    // The reply type is the request's plus 0x100: 0x2022 is answered by 0x2122, 0x2023 by 0x2123.
    nsi_Put16(reply + 2, arm ? 0x2123 : 0x2122);          // type
    nsi_Put16(reply + 4, status);                         // status
    nsi_Put16(reply + 6, 0);
    nsi_Put32(reply + 8, static_cast<uint32_t>(id));      // stream id
    sendReply(ctx, hMsg, reply, sizeof reply);
}

}  // namespace

void pelmo2PvfOpenReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg) { openReq(ctx, hMsg, false); }
void pelmo2PvtOpenReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg) { openReq(ctx, hMsg, true); }
void pelmo2HoldReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg) { holdArmReq(ctx, hMsg, false); }
void pelmo2ArmReq(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg) { holdArmReq(ctx, hMsg, true); }

void pelmo2Request(pelmo2Ctx_t* ctx, peMsgHandle_t hMsg)
{
    const uint8_t* q = static_cast<const uint8_t*>(peMsgGetDataPtr(hMsg));
    switch (nsi_RxType(q)) {
    case 0x2020: pelmo2PvfOpenReq(ctx, hMsg); break;
    case 0x2021: pelmo2PvtOpenReq(ctx, hMsg); break;
    case 0x2022: pelmo2HoldReq(ctx, hMsg); break;
    case 0x2023: pelmo2ArmReq(ctx, hMsg); break;
    default: nsi_SendStatus(ctx->env.nsi, hMsg, kUnknown); break;
    }
}

void pelmo2StrmDelete(smcEngine_t& engine, smc2strm_t* strm)
{
    // Close request or connection loss: the schedule goes, and its release frees the id and
    // the instance once no dwell of it is left.
    auto* inst = static_cast<pelmo2Inst_t*>(strm->Owner);
    // Held over the search and the cancel together, so the schedule cannot leave the active list
    // in between.
    const int sr = wrap_Lock(*engine.If.hal, "pelmo2StrmDelete");
    bool active = false;
    // The schedule may have ended already, as when pelmo2RiuSBClose deletes the stream; then there
    // is nothing to cancel.
    for (smc1sched_t* s = engine.smcCB.Active; s && !active; s = s->next)
        active = s == &inst->sch;
    if (active)
        smc1sched_Cancel(engine, &inst->sch);
    wrap_Unlock(*engine.If.hal, sr);
}

void pelmo2StrmCtrl(smcEngine_t& engine, smc2strm_t* strm, uint8_t ctrl)
{
    auto* inst = static_cast<pelmo2Inst_t*>(strm->Owner);
    // Without a radio the mask passed is 0. The choice is written straight into the schedule's
    // record.
    inst->sch.Antenna = wrap_AntennaSelect(inst->radio ? inst->radio->AntMask : 0, ctrl);
}

// Release of a stream's schedule, and the place where the stream ends. The dwell callback goes
// first, then the stream and its id, and the instance last, because all these records lie inside
// it.
void pelmo2RiuSBClose(smcEngine_t& engine, smc1sched_t* sch)
{
    auto* inst = static_cast<pelmo2Inst_t*>(sch->Owner);
    deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "pelmo2RiuSBClose(%d)", inst->streamId);
    // Null when the open failed before its callback was registered.
    if (inst->eod.User) {
        smc2eod_regDel(&inst->eod);
        inst->eod.User = nullptr;
        deLog2Puts(pelmo2Log(), PELMO2_LOG_DEBUG, "Del EOD cb & unreg streamID @pelmo2RiuSBClose");
    } else {
        deLog2Puts(pelmo2Log(), PELMO2_LOG_DEBUG, "eodNotify.User==NULL! @pelmo2RiuSBClose");
    }
    if (inst->strmLive) {
        // A schedule the engine shed still has its stream: delete it first (the schedule is
        // gone, so the deletion cancels nothing), then report the id closed.
        inst->strmLive = false;
        // A close request or a lost connection has already marked the stream as deleted; only its
        // id is left to free then.
        if (inst->strm.Type != smc2strm_reg_delete)
            smc2strm_Delete(engine, &inst->strm);
        smc2strm_Free(engine, &inst->strm);
    }
    pelmo2InstClose(inst);
}

// A probe has neither a stream nor a dwell callback, so closing the instance is all its release
// has to do.
void pelmo2ProbeRelease(smcEngine_t&, smc1sched_t* sch) { pelmo2InstClose(static_cast<pelmo2Inst_t*>(sch->Owner)); }
