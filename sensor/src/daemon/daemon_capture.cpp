#include "sensor/src/daemon/daemon_capture.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_class.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

// What a capture knows of an engine dwell; lives until the capture completes.
struct CaptureView {
    smc0dwell_t* dwell;
    dspmtest_dwell_t view;
    dspmtest_req_t* req;
    uintptr_t id;
};

// Captures still running, by id: an abort may come after a capture has finished, and a finished
// request's memory may already hold a new one, so the engine holds ids, not requests.
struct LiveCaptures {
    std::mutex lock;                                // guards the two below
    std::map<uintptr_t, dspmtest_req_t*> requests;  // running captures by id
    uintptr_t lastId = 0;                           // the id handed out last
};
LiveCaptures live;

CaptureView* viewOf(smc0dwell_t* d) {
    auto* v = new CaptureView{};
    v->dwell = d;
    dspmtest_dwell_t& w = v->view;
    w.rer = &d->Rer;
    w.number = d->Nr;
    w.CF = static_cast<int32_t>(d->CF);
    w.rateByte = d->radio ? d->radio->SampleRate : 160;
    w.dec = d->DecRate ? d->DecRate : 1;
    w.rateNum = d->Blk.Radio ? d->Blk.Radio->RateNum : 1;
    w.rateDen = d->Blk.Radio ? d->Blk.Radio->RateDen : 1;
    w.gain = d->Blk.Gain;
    w.refLvl = d->Blk.RefLvl;
    w.antenna = d->Antenna;
    w.flags = d->Flags;
    w.owner = v;
    return v;
}

// The dwell's snapshot-buffer channels as streams 0 and 1.
void addSnapshot(dspmtest_req_t* req, smc0dwell_t* d) {
    for (int c = 0; c < 2; ++c) {
        const smc0blk_t* blk = d->Sb[c];
        const uint8_t width = c ? d->Bps2 : d->Bps;
        const uint32_t valid = c ? d->Blk.SbValidB : d->Blk.SbValidA;
        if (!blk || !width || !valid)
            continue;
        // A ring that wrapped counts its whole block and the part written again; its oldest
        // word follows the newest.
        const bool wrapped = valid >= blk->Size;
        const uint32_t samples = (wrapped ? blk->Size : valid) * 8 / (2u * width);
        if (blk->Kind == smc0blk_kind_Host)
            dspmtest_SetStream(req, c, reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(blk->Addr)), blk->Size / 4, 0,
                               samples, width, false);
        else
            dspmtest_SetChipStream(req, c, blk->Addr, blk->Size / 4, 0, samples, width, false);
        if (wrapped)
            dspmtest_SetRing(req, c, true, (valid - blk->Size) / 4 % (blk->Size / 4));
    }
}

void* start(CaptureView* v, dspmtest_req_t* req) {
    if (!req) {
        delete v;
        return nullptr;
    }
    v->req = req;
    addSnapshot(req, v->dwell);
    uintptr_t id = 0;
    {
        std::lock_guard g(live.lock);
        id = v->id = ++live.lastId;
        live.requests.emplace(id, req);
    }
    if (!dspmtest_Start(*v->dwell->Engine->If.dspm, req))
        return nullptr;  // released already
    // Also a capture the call manager has finished meanwhile: it started, and aborting it does nothing.
    return reinterpret_cast<void*>(id);
}

void* captureDwell(smc0dwell_t* d, smc2strm_t* target, const char* name) {
    dspmtestState_t& captures = d->Engine->If.dwell->test;
    if (target)
        dspmtest_SetPendingStream(captures, static_cast<uint32_t>(target->Id), target->Conn);
    CaptureView* v = viewOf(d);
    return start(v, dspmtest_CaptureDwell(captures, &v->view, target ? "" : name));
}

void* capture(smc0dwell_t* d, int32_t at, int32_t length, const char* name) {
    CaptureView* v = viewOf(d);
    return start(v, dspmtest_Capture(d->Engine->If.dwell->test, &v->view, at, length, name));
}

void* capturePulse(smc0dwell_t* d, int pulse, const char* name) {
    if (!d->Pulses || pulse < 0 || pulse >= d->nPulses)
        return nullptr;
    const pdPulse_t& p = d->Pulses[pulse];
    CaptureView* v = viewOf(d);
    return start(v, dspmtest_CapturePulse(d->Engine->If.dwell->test, &v->view, p.Tstmp, p.Dur, static_cast<uint32_t>(pulse + 1), name));
}

void abortCapture(void* capture) {
    dspm_call_t* call = nullptr;
    {
        std::lock_guard g(live.lock);
        const auto it = live.requests.find(reinterpret_cast<uintptr_t>(capture));
        if (it == live.requests.end())
            return;  // finished already
        call = it->second->host;
    }
    if (call && !(call->Flags & (dspm_call_ABORT | dspm_call_FREE)))
        dspm_CanSingle(call);
}

void release(void* owner) {
    auto* v = static_cast<CaptureView*>(owner);
    {
        std::lock_guard g(live.lock);
        live.requests.erase(v->id);
    }
    halCtx_t& hal = *v->dwell->Engine->If.hal;
    const int sr = wrap_Lock(hal, "dspmtest_Done");
    smc1sched_DwellFree(v->dwell);
    wrap_Unlock(hal, sr);
    delete v;
}

void hold(void* owner) {
    smc0dwell_t* dwell = static_cast<CaptureView*>(owner)->dwell;
    halCtx_t& hal = *dwell->Engine->If.hal;
    const int sr = wrap_Lock(hal, "dspmtest_Start");
    smc1sched_DwellAddRef(dwell);
    wrap_Unlock(hal, sr);
}

bool streamSend(void* capture, uint32_t conn, const uint8_t* record, uint32_t length) {
    smcEngine_t& engine = *static_cast<CaptureView*>(capture)->dwell->Engine;
    // The capture writes on whichever task runs it (SMC L2, or the call manager's for a capture
    // that waited for its samples): the record belongs to that task's component.
    const peComponentId_t active = *peGetActiveCompIdPtr();
    const peComponentId_t owner = active == SMC_L2_COMP || active == DSPM_COMP_ID ? active : DSPM_COMP_ID;
    uint8_t* p = nullptr;
    nsiMsgHandle_t h = nsi_MsgAlloc(engine.If.nsi, conn, NSI_MSG_DATA, length, owner, &p);
    if (!h) {
        engine.demux.smc2_Cnt.NoBuf++;
        return false;
    }
    std::memcpy(p, record, length);
    smc2_SendData(h, length);
    return true;
}

}  // namespace

dspmtest_env_t daemonCaptureEnv() {
    dspmtest_env_t env;
    env.callAlloc = [] { return new dspm_call_t{}; };
    env.holdDwell = hold;
    env.releaseDwell = release;
    env.streamSend = streamSend;
    env.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return env;
}

void daemonCaptureRequests(smc2monIf_t* mon) {
    mon->captureDwell = captureDwell;
    mon->capture = capture;
    mon->capturePulse = capturePulse;
    mon->abort = abortCapture;
}
