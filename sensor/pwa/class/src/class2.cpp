/*
 * Runs a set of classifier kinds over radio dwells and links their transmitter instances to the
 * engine around them. The engine enters through the table built by classPlugin, whose entries
 * forward to the class_ functions with the framework as self. class_Init must come first: it
 * stores the chip layer and call manager, creates the engine-call pool, hooks the triage callbacks
 * and starts the kinds. After that class_Dwell hands a dwell to the kinds in turn, and
 * class_DwellFree lets some of them work on it once more at release. The instance list feeds event
 * fields, band-change handling and the detector's known transmitters.
 */
#include "sensor/pwa/class/src/class2.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "sensor/pwa/class/src/class_progs.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"

#define CLASS_ASSERT(cond)                                  \
    do {                                                    \
        if (!(cond))                                        \
            peFatalError("class2", __LINE__, 0, #cond);     \
    } while (0)

namespace {

const char* const kLevels[] = {"Err", "Triage", "Inst", "L3", "L4", "L5", "L6", "L7", "L8", "L9", nullptr};

// Bit 0 becomes bit 7 and so on.
uint8_t rev8(uint32_t b)
{
    // Only the low eight bits count, so callers may pass a shifted word unmasked. The swaps go by
    // nibbles, pairs, then single bits: 0x01 becomes 0x10, 0x40, 0x80.
    uint8_t v = static_cast<uint8_t>(b);
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    v = static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
    return v;
}

// The member pointer picks which hook of the kind to call, so one helper serves dwell, dwell2 and
// dwellFree. An unset hook returns before the stage byte is written, so the trace keeps the stage
// of the last hook that really ran.
void run(const classCtx_t& c, const classKind_t& k, void (*const classKind_t::*step)(void*, smc0dwell_t*), uint8_t stage, smc0dwell_t* d)
{
    void (*fn)(void*, smc0dwell_t*) = k.*step;
    if (!fn)
        return;
    class_Stage(c, stage);
    fn(k.self, d);
}

// These templates are the ones whose duty and pulse rate shareOf20MHz scales by the range between
// lowest and highest frequency seen.
bool hoppingTemplate(int32_t t) { return t == 1 || t == 10 || t == 17 || t == 26 || t == 35; }

// bin(f) on the dwell's 256-bin grid: half-way values move away from the centre.
int16_t binOf(int64_t f, int64_t centre, int64_t w)
{
    // Integer division truncates towards zero, so the two signs are rounded separately to stay
    // symmetric about bin 128. With w = 78, an offset of +39 gives 129 and -39 gives 127. The
    // caller must ensure w is above zero.
    const int64_t d = f - centre;
    if (d >= 0)
        return static_cast<int16_t>(128 + (d + w / 2) / w);
    return static_cast<int16_t>(128 - (-d + w / 2) / w);
}

// The line must already be a terminated string, since its length decides where the text is added.
// A null line or zero capacity is skipped, and snprintf cuts the addition at the capacity.
void appendLast(char* logLine, int cap, uint64_t last)
{
    if (logLine && cap > 0) {
        size_t used = std::strlen(logLine);
        if (used < static_cast<size_t>(cap))
            std::snprintf(logLine + used, static_cast<size_t>(cap) - used, " Last=%" PRIu64 ";", last);
    }
}

// Asks the framework's call manager to abort calls below the requester: 1 when something was freed.
int abortBelow(const void* self, int pri)
{
    const auto* c = static_cast<const classCtx_t*>(self);
    // At priority 0 or less there is nothing lower to cancel, and without a call manager there is
    // nobody to ask; both report that nothing was freed.
    if (pri <= 0 || !c || !c->dspm)
        return 0;
    // The limit passed is one under the requester's, so priority 5 passes 4 and calls of equal
    // rank are spared. The result is read as a signed byte: a negative value means no success.
    int8_t r = static_cast<int8_t>(dspm_CanPriSingle(*c->dspm, pri - 1));
    return r >= 0 ? 1 : 0;
}

}  // namespace

// The table of kinds is copied, but nothing is started: pools, log and hooks wait for class_Init.
classCtx_t* classCreate(const classKinds_t& kinds)
{
    auto* c = new classCtx_t{};
    c->kinds = kinds;
    return c;
}

void classDestroy(classCtx_t* c)
{
    if (!c)
        return;
    const classKinds_t& k = c->kinds;
    // The reverse of the order in class_Init, and ahead of the pool release below, so a kind can
    // still hand back records while it ends. This also runs for a framework that was never
    // started.
    for (const classKind_t* kind : {&k.radar, &k.canopy, &k.wimax, &k.jam, &k.wifi, &k.kfh, &k.gpff, &k.gc})
        if (kind->destroy)
            kind->destroy(kind->self);
    // The chip layer outlives the framework: its pools stop asking this one.
    for (smc0poolV_t* pool : c->chipPools)
        if (pool && pool->TriageSelf == c) {
            // Cleared only where the pool still names this framework, so hooks that another one
            // has since installed survive.
            pool->Triage = nullptr;
            pool->TriageSelf = nullptr;
        }
    // The engine-call pool exists only after class_Init, so an unstarted framework has none to
    // destroy.
    if (c->inited) {
        pmac_Release(*c);
        smc0pool_destroy(&c->pool_L2_CALLS);
    }
    delete c;
}

deLog2Module_t* class_Log()
{
    // Process-wide, like every module log of the daemon: the log list keeps it.
    static deLog2Module_t log = {"Class", kLevels, {7, 2, 0, 0, 0, 0, 0, 0}, {0}, 0, nullptr};
    return &log;
}

// Dereferences the chip layer without a check, so it may be called only after class_Init has
// stored it.
void class_Stage(const classCtx_t& c, uint8_t code) { c.hal->wrap.trace[3] = code; }

// ---- start-up ----------------------------------------------------------------------------------

void class_Init(classCtx_t& c, smcEngine_t& engine)
{
    // A repeated call changes nothing, even with a different engine: the first one stays bound.
    if (c.inited)
        return;
    // The call manager may be null, in which case its programs are not set up and triage frees
    // nothing. The chip layer must be present, as its pools are used below.
    c.dspm = engine.If.dspm;
    c.hal = engine.If.hal;
    // The log is shared by the whole process and outlives a framework, so a second framework must
    // not register it again.
    if (!class_Log()->registered)
        deLog2Register(class_Log());
    if (c.dspm)
        class_ProgsInit(*c.dspm);
    // The pulse lists' pools are the engine's (created with its pulse lists); the framework
    // installs their triage hooks and creates the engine-call pool.
    smc2plistState_t& pl = engine.plist;
    // No self pointer is set for these three pools here; their hooks ignore that argument.
    pl.pool_L2_TAGS.Triage = tagsTriage;
    pl.pool_L2_PENT.Triage = pentTriage;
    pl.pool_L2_PHDR.Triage = phdrTriage;
    // The block size is rounded up to a multiple of 8 to keep consecutive records aligned; a size
    // of 100 would become 104.
    smc0pool_create(*c.hal, &c.pool_L2_CALLS, (sizeof(dspm_call_t) + 7) & ~7u, CLASS_NCALLS, "L2_CALLS");
    c.pool_L2_CALLS.Triage = callsTriage;
    c.pool_L2_CALLS.TriageSelf = &c;
    smc0poolV_t& host = c.hal->wrap.L2_Host;
    smc0poolV_t& zurn = c.hal->wrap.L2_ZUrN;
    host.Triage = class_HostTriage;
    host.TriageSelf = &c;
    zurn.Triage = class_ZurnTriage;
    zurn.TriageSelf = &c;
    // Remembered so that classDestroy can unhook these pools, which live longer than the
    // framework.
    c.chipPools[0] = &host;
    c.chipPools[1] = &zurn;
    // Set before the kinds start, so class_CallOwned already recognises call records while their
    // init hooks run.
    c.inited = true;
    pmac_Init(c);
    const classKinds_t& k = c.kinds;
    // Last step, because each kind receives the framework and may rely on its pools, log and hooks
    // being in place.
    for (const classKind_t* kind : {&k.gc, &k.gpff, &k.kfh, &k.wifi, &k.jam, &k.wimax, &k.canopy, &k.radar})
        if (kind->init)
            kind->init(kind->self, c, engine);
}

void class_HwInit(const classCtx_t& c)
{
    // Only the radar slot is consulted; a hwInit entry set on another kind is not called from
    // here.
    const classKind_t& r = c.kinds.radar;
    if (r.hwInit)
        r.hwInit(r.self);
}

// ---- per dwell ---------------------------------------------------------------------------------

void class_Dwell(const classCtx_t& c, smc0dwell_t* d)
{
    const classKinds_t& k = c.kinds;
    // The two flags are tested independently: a dwell carrying both goes through radar first and
    // then through the pulse kinds.
    if (d->Flags & smc1sched_flag_TDPD)
        run(c, k.radar, &classKind_t::dwell, CLASS_STAGE_RADAR, d);
    if (!(d->Flags & smc1sched_flag_PD))
        return;
    // A demanded dwell serves only the waveform, WiMAX and Canopy kinds and the release hooks.
    const bool demanded = (d->Flags & smc1dwell_flag_Demanded) != 0;
    run(c, k.gc, &classKind_t::dwell, CLASS_STAGE_GC, d);
    // The oven's one or two bursts are listed before the kinds that list every short pulse: on a
    // busy band those take all the pulse-list entries while the engine is behind, and the oven's
    // dwells would pass without an analysis.
    if (!demanded)
        run(c, k.gc, &classKind_t::dwell2, CLASS_STAGE_GCINST, d);
    run(c, k.wimax, &classKind_t::dwell, CLASS_STAGE_WIMAX, d);
    run(c, k.canopy, &classKind_t::dwell, CLASS_STAGE_CANOPY, d);
    if (demanded)
        return;
    run(c, k.kfh, &classKind_t::dwell, CLASS_STAGE_KFH, d);
    run(c, k.wifi, &classKind_t::dwell, CLASS_STAGE_WIFI, d);
    run(c, k.jam, &classKind_t::dwell, CLASS_STAGE_JAM, d);
    // The second Wi-Fi step comes after the kind's own first step and after the jammer kind, so
    // both have already handled this dwell.
    run(c, k.wifi, &classKind_t::dwell2, CLASS_STAGE_WIFINET, d);
}

void class_DwellFree(classCtx_t& c, smc0dwell_t* d)
{
    if (!(d->Flags & smc1sched_flag_PD))
        return;
    const classKinds_t& k = c.kinds;
    // The three release hooks share one stage code, so the trace byte does not tell which of them
    // was running.
    run(c, k.gpff, &classKind_t::dwellFree, CLASS_STAGE_GPFF, d);
    run(c, k.jam, &classKind_t::dwellFree, CLASS_STAGE_GPFF, d);
    run(c, k.wimax, &classKind_t::dwellFree, CLASS_STAGE_GPFF, d);
    // Marks are dropped only after the hooks above, which can still ask class_Unanalysed about
    // this dwell's pulses. The slot is the low three bits of the index: 10 uses slot 2.
    classUnanalysed_t& u = c.unanalysed[d->Index & 7];
    // Dwells whose indexes differ by a multiple of 8 share a slot, so it is emptied only when it
    // belongs to this one.
    if (u.dwell == d)
        u = classUnanalysed_t{};
}

void class_MarkUnanalysed(classCtx_t& c, const pdPulse_t* p)
{
    const smc0dwell_t* d = p->Dwell;
    if (!d)
        return;
    classUnanalysed_t& u = c.unanalysed[d->Index & 7];
    // The record holds another dwell now: the marks were of one since released.
    if (u.dwell != d || u.nr != d->Nr) {
        // The slot is taken over and old pulse pointers are discarded before any new one is added,
        // so a list never mixes two dwells.
        u.dwell = d;
        u.nr = d->Nr;
        u.pulses.clear();
    }
    // Duplicates are not filtered; the lookup only asks whether the pulse is present.
    u.pulses.push_back(p);
}

bool class_Unanalysed(const classCtx_t& c, const pdPulse_t* p)
{
    const smc0dwell_t* d = p->Dwell;
    if (!d)
        return false;
    const classUnanalysed_t& u = c.unanalysed[d->Index & 7];
    // The dwell number is compared as well as the pointer, because a reused dwell record has the
    // same address but a new number, and its pulses must not match old marks.
    return u.dwell == d && u.nr == d->Nr && std::find(u.pulses.begin(), u.pulses.end(), p) != u.pulses.end();
}

void class_DspmIdle() {}

// ---- device events -----------------------------------------------------------------------------

namespace {

// Duty and rate are scaled by the 20 MHz a hopper or a wide sender covers, in sixteenths (16: one
// 20 MHz share or less).
uint32_t shareOf20MHz(const class_inst_t* inst, const class_xmit_t* xmit)
{
    const int32_t t = inst->Template;
    uint32_t m = 16;
    if (hoppingTemplate(t)) {
        // For 2402000 to 2480000 kHz this is 78625 * 16 / 20000 = 62, just under four shares of 20
        // MHz. The floor of 16 keeps a narrow range from scaling the figures down.
        m = ((inst->maxFreq - inst->minFreq + 625u) * 16u) / 20000u;
        if (m < 16)
            m = 16;
        deLog2Printf(class_Log(), CLASS_LOG_INST, "PULL: tmplId=%u instId=%u nPls=%u tm=%u minF=%u maxF=%u multFact=%u",
                     static_cast<unsigned>(t), xmit->InstID, inst->nPls, static_cast<unsigned>(inst->tm), inst->minFreq,
                     inst->maxFreq, m);
    } else if (t == 8) {
        // Template 8 takes its width from its own LoF and HiF range instead of the frequencies
        // seen.
        m = ((inst->HiF - inst->LoF + 625u) * 16u) / 20000u;
        if (m < 16)
            m = 16;
    }
    return m;
}

// Duty, mean pulse length and pulses a second from what the instance counted over its dwells.
void activityFields(const class_inst_t* inst, class_evtFields_t* f, uint32_t m)
{
    // No observation time means no rates can be formed, and the divisions below would be by zero.
    if (inst->cDwell == 0)
        return;
    // Full duty is 25600, so 256 units are one percent. Pulses filling a quarter of the time give
    // 6400; with m = 62 that becomes 6400 * 62 / 16 = 24800. Scaling can pass full duty, hence the
    // cap.
    uint32_t duty = static_cast<uint16_t>((inst->cDur * 25600u + inst->cDwell / 2) / inst->cDwell);
    duty = (duty * m) >> 4;
    f->Duty = static_cast<uint16_t>(duty > 25600 ? 25600 : duty);
    f->Present |= class_evt_Duty;
    if (inst->nPls != 0) {
        f->Dur = static_cast<uint32_t>((inst->cDur + inst->nPls / 2) / inst->nPls);
        f->Present |= class_evt_Dur;
    }
    // Microseconds are rounded to milliseconds. Under 500 the result is 0 and the pulse rate is
    // left out rather than divided by zero.
    const uint64_t ms = (inst->tm + 500) / 1000;
    if (ms != 0) {
        // 30 pulses in 200 ms give 150 a second, rounded to nearest; with m = 32, two shares, 300
        // is reported.
        uint32_t pps = static_cast<uint16_t>((uint64_t(inst->nPls) * 1000u + ms / 2) / ms);
        f->PPS = static_cast<uint16_t>((pps * m) >> 4);
        f->Present |= class_evt_PPS;
    }
}

// The network address as each template reports it, built from the identity words.
void addressFields(const class_inst_t* inst, const class_xmit_t* xmit, class_evtFields_t* f, char* logLine, int cap)
{
    const int32_t t = inst->Template;
    if (t == 28) {
        // A long (64-bit) address is cut to the seven bytes the field holds.
        uint32_t len = inst->NetAddrBits / 8u;
        if (len > sizeof f->NetAddr)
            len = sizeof f->NetAddr;
        f->NetAddrLen = static_cast<uint8_t>(len);
        if (len != 0) {
            // Both words are laid end to end in host byte order and only the address's own length
            // is copied, so a 16-bit address consists of the first two bytes of addr0.
            uint8_t bytes[8];
            std::memcpy(bytes, &inst->addr0, 4);
            std::memcpy(bytes + 4, &inst->addr1, 4);
            std::memcpy(f->NetAddr, bytes, len);
            f->Present |= class_evt_NetAddr;
        }
    }
    if (t == 1 || t == 17) {
        // The 24 address bits sit at bits 2 to 25 of addr1. The lowest byte is stored first with
        // its bits reversed: addr1 = 4 gives v = 1 and a first byte of 0x80.
        const uint32_t v = (inst->addr1 >> 2) & 0xFFFFFF;
        f->NetAddrLen = 3;
        f->NetAddr[0] = rev8(v);
        f->NetAddr[1] = rev8(v >> 8);
        f->NetAddr[2] = rev8(v >> 16);
        f->Present |= class_evt_NetAddr;
    }
    if (t == 10) {
        f->NetAddrLen = 6;
        // Taken from the top byte of addr0 downwards and on into the upper half of addr1; the low
        // 16 bits of addr1 play no part.
        f->NetAddr[0] = rev8(inst->addr0 >> 24);
        f->NetAddr[1] = rev8(inst->addr0 >> 16);
        f->NetAddr[2] = rev8(inst->addr0 >> 8);
        f->NetAddr[3] = rev8(inst->addr0);
        f->NetAddr[4] = rev8(inst->addr1 >> 24);
        f->NetAddr[5] = rev8(inst->addr1 >> 16);
        f->Present |= class_evt_NetAddr;
        appendLast(logLine, cap, xmit->LastSeen);
    }
    if (t == 26) {
        // A zero addr0 means no address is known yet: the address is left out, but the last-seen
        // time is still appended below.
        if (inst->addr0 != 0) {
            f->NetAddrLen = 5;
            f->NetAddr[0] = rev8(inst->addr0 >> 16);
            f->NetAddr[1] = rev8(inst->addr0 >> 8);
            f->NetAddr[2] = rev8(inst->addr0);
            f->NetAddr[3] = rev8(inst->addr1 >> 24);
            f->NetAddr[4] = rev8(inst->addr1 >> 16);
            f->Present |= class_evt_NetAddr;
        }
        appendLast(logLine, cap, xmit->LastSeen);
    }
}

}  // namespace

void class_EvtFields(const classCtx_t& c, class_xmit_t* xmit, class_evtFields_t* f, char* logLine, int cap)
{
    class_inst_t* inst = class_InstOf(xmit);
    const int32_t t = inst->Template;
    // The radar kind fills its whole event by itself, so none of the common fields below apply.
    // Without its hook the fields stay as the caller passed them.
    if (t == CLASS_TMPL_DFS) {
        const classKind_t& r = c.kinds.radar;
        if (r.evtFields)
            r.evtFields(r.self, inst, f, logLine, cap);
        return;
    }
    const uint32_t m = shareOf20MHz(inst, xmit);
    f->BW = inst->BW;
    f->Pwr = inst->Pwr;
    f->Present |= class_evt_BW | class_evt_Pwr;
    if (t == 19) {
        // The jammer reports its centre, power and a fixed modulation code; BW stays for the PMAC.
        f->Present = class_evt_CF | class_evt_Pwr | class_evt_Mod;
        f->CF = (inst->minFreq + inst->maxFreq) / 2;
        f->Mod = 10;
    }
    // The templates in hoppingTemplate are absent here: they move about, so no single centre is
    // reported for them.
    if ((t >= 29 && t <= 32) || t == 8 || t == 18 || t == 25 || t == 27 || t == 28 || t == 34 || t == 36 || t == 37) {
        f->CF = inst->CF;
        f->Present |= class_evt_CF;
    }
    if (t == 18 || t == 26) {
        f->Period = inst->pllLast;
        f->Present |= class_evt_Period;
    }
    if (t == 25 || t == 27) {
        // Full duty is a starting value: activityFields replaces it as soon as the instance has
        // observation time.
        f->Duty = 25600;
        f->Present |= class_evt_Duty;
    }
    activityFields(inst, f, m);
    addressFields(inst, xmit, f, logLine, cap);
    // Comes after the fixed code of template 19, so a modulation held by the instance wins over
    // it.
    if (inst->ModValid != 0) {
        f->Mod = static_cast<uint8_t>(inst->Mod);
        f->Present |= class_evt_Mod;
    }
    // Runs last, when the other fields are filled in and BW can be read.
    pmac_EvtPmac(c, xmit, f);
}

void class_DoneXmit(classCtx_t& c, class_xmit_t* xmit)
{
    class_inst_t* inst = class_InstOf(xmit);
    class_xgrp_t* grp = xmit->Group;
    deLog2Printf(class_Log(), CLASS_LOG_INST, "class_DoneXmit %8X %8X %8X %u %u %u %u %u",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(inst)),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(xmit)),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(grp)), static_cast<unsigned>(inst->Template),
                 static_cast<unsigned>(grp->Template), xmit->InstID, static_cast<unsigned>(grp->InstID), grp->refCnt);
    // Checked before the decrement, since a count already at zero would mean the group was
    // released more often than it was taken.
    CLASS_ASSERT(xmit->Group->refCnt > 0);
    grp->refCnt--;
    // Freed last: the transmitter record is embedded in the instance, so neither may be touched
    // afterwards. The group itself stays until class_DoneXgrp.
    pmac_InstFree(c, inst);
}

void class_DoneXgrp(classCtx_t& c, class_xgrp_t* grp)
{
    deLog2Printf(class_Log(), CLASS_LOG_INST, "class_DoneXgrp %8X %u %u %u",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(grp)), static_cast<unsigned>(grp->Template),
                 static_cast<unsigned>(grp->InstID), grp->refCnt);
    // A group that transmitters still refer to is left alone.
    if (grp->refCnt == 0)
        pmac_XgrpFree(c, grp);
}

// ---- band changes ------------------------------------------------------------------------------

void class_SchCancelled(classCtx_t& c, smcEngine_t& engine)
{
    class_inst_t* inst = pmac_InstFirst(c);
    while (inst) {
        uint32_t lo = inst->minFreq, hi = inst->maxFreq;
        class_xgrp_t* grp = inst->class_xmit.Group;
        // A channelised group is judged by its nominal channel, not by the extremes seen: CF
        // 5200000 and BW 20000 give 5190000 to 5210000 kHz.
        if (grp && (grp->Flags & class_xgrp_flag_Channelised)) {
            lo = inst->CF - inst->BW / 2;
            hi = inst->CF + inst->BW / 2;
        }
        if (smc2plist_BandOverlap(engine, lo, hi) > 0) {
            inst = inst->next;
            continue;
        }
        // A reported instance cannot simply vanish: it raises need_down and stays listed as
        // Leaving. That state matches neither branch on a later pass, so the event is not raised
        // twice.
        if (inst->State == class_inst_Up) {
            smc2plist_XmitEvent(engine, &inst->class_xmit, class_evt_need_down);
            inst->State = class_inst_Leaving;
        } else if (inst->State == class_inst_Candidate) {
            // The walk goes on from the pointer returned by the drop, because the dropped record's
            // own next link can no longer be relied on.
            inst = pmac_InstDrop(c, inst);
            continue;
        }
        inst = inst->next;
    }
}

// ---- the pulse detector's known transmitters ---------------------------------------------------

int class_PdKnownXmits(const classCtx_t& c, smc0dwell_t* d, pdFbb_t* items)
{
    // Width of one bin in whole kHz; 20000 kHz gives 78. A bandwidth under 256 gives 0, which
    // would divide by zero in binOf, so nothing is listed.
    const int32_t w = static_cast<int32_t>(d->BW) / 256;
    if (w <= 0)
        return 0;
    const int64_t centre = d->CF;
    // Turns the detector's edge bins back into frequencies around bin 128. With centre 5200000, w
    // = 78 and left edge 28, low is 5200000 - 7800 = 5192200.
    const int64_t low = centre + (int64_t(d->pdLBE) - 128) * w;
    const int64_t high = centre + (int64_t(d->pdRBE) - 128) * w;
    int n = 0;
    // Stops at three entries, so the caller's array must hold three. The list runs oldest first,
    // so older instances take the places.
    for (class_inst_t* inst = pmac_InstFirst(c); inst && n < 3; inst = inst->next) {
        const int32_t t = inst->Template;
        if (t != 18 && t != 25 && t != 27)
            continue;
        // Widened to signed 64 bits so that comparisons with low and high are not done in unsigned
        // arithmetic.
        const int64_t L = uint32_t(inst->CF - (inst->BW >> 1));
        const int64_t H = uint32_t(inst->CF + (inst->BW >> 1));
        if (!((low < L && H < high) || (low < H && H < high) || (low < L && L < high)))
            continue;
        pdFbb_t& it = items[n++];
        it = pdFbb_t{};
        // These bins come from the frequencies actually seen; the other pair, set below for
        // templates 25 and 27, comes from the nominal centre and width.
        it.lpe = binOf(inst->minFreq, centre, w);
        it.rpe = binOf(inst->maxFreq, centre, w);
        if (t == 18) {
            it.type = 1;
            // Template 18 keeps its on-time in Aux0 and its off-time in Aux1; both are narrowed to
            // 16 bits here.
            it.dur = static_cast<uint16_t>(inst->Aux0);
            it.sifs = static_cast<uint16_t>(inst->Aux1);
        } else {
            it.type = t == 25 ? 5 : 3;
            const int64_t half = static_cast<int32_t>(inst->BW) / 2;
            it.lpeP = binOf(int64_t(inst->CF) - half, centre, w);
            it.rpeP = binOf(int64_t(inst->CF) + half, centre, w);
            it.pwrPk = inst->Pwr;
        }
    }
    return n;
}

// ---- engine-call records -----------------------------------------------------------------------

dspm_call_t* class_CallAlloc(classCtx_t& c, int pri)
{
    // A short pool can call callsTriage with this priority, so an allocation may cancel
    // lower-priority calls before it succeeds or returns null.
    void* blk = smc0pool_alloc(&c.pool_L2_CALLS, pri);
    return blk ? new (blk) dspm_call_t{} : nullptr;
}

bool class_CallOwned(const classCtx_t* c, const dspm_call_t* call)
{
    // Before class_Init the pool has no range to compare with, so no record can belong to it.
    if (!c || !c->inited)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(call);
    // A plain address range test with End excluded; it does not tell whether the block is
    // currently allocated.
    return p >= c->pool_L2_CALLS.Start && p < c->pool_L2_CALLS.End;
}

void class_CallFree(classCtx_t& c, dspm_call_t* call) { smc0pool_free(&c.pool_L2_CALLS, call); }

// ---- triage ------------------------------------------------------------------------------------

int pentTriage(void*, int pri, int need)
{
    // Logs the shortage and gives nothing back, so the requester has to cope with a failed
    // allocation.
    deLog2Printf(class_Log(), CLASS_LOG_TRIAGE, "$$$$$$$pentTriage: Pri=%d Need=%d", static_cast<uint8_t>(pri),
                 static_cast<uint16_t>(need));
    return 0;
}

int phdrTriage(void*, int pri, int need)
{
    deLog2Printf(class_Log(), CLASS_LOG_TRIAGE, "$$$$$$$phdrTriage: Pri=%d Need=%d", static_cast<uint8_t>(pri),
                 static_cast<uint16_t>(need));
    return 0;
}

int tagsTriage(void*, int, int) { return 0; }

int callsTriage(void* self, int pri, int need)
{
    deLog2Printf(class_Log(), CLASS_LOG_TRIAGE, "$$$$$$$callsTriage: Pri=%d Need=%d", static_cast<uint8_t>(pri),
                 static_cast<uint16_t>(need));
    // The priority is cut to its low byte before use, and the amount needed is only logged:
    // success means some call was cancelled, not that enough was freed.
    return abortBelow(self, static_cast<uint8_t>(pri));
}

int class_HostTriage(void* self, int pri, uint32_t) { return abortBelow(self, static_cast<uint8_t>(pri)); }

int class_ZurnTriage(void* self, int pri, uint32_t) { return abortBelow(self, static_cast<uint8_t>(pri)); }

// ---- the plug-in -------------------------------------------------------------------------------

smcClassifiers_t classPlugin(classCtx_t* ctx)
{
    smcClassifiers_t p{};
    // The functions below capture nothing, as plain function pointers require, and recover the
    // framework from self. The context must therefore outlive the engine's use of this table.
    p.self = ctx;
    p.init = [](void* self, smcEngine_t& engine) { class_Init(*static_cast<classCtx_t*>(self), engine); };
    p.hwInit = [](void* self) { class_HwInit(*static_cast<const classCtx_t*>(self)); };
    p.dwell = [](void* self, smc0dwell_t* d) { class_Dwell(*static_cast<const classCtx_t*>(self), d); };
    // The cancelled schedule is ignored: instances are tested against the bands the engine still
    // has.
    p.schCancelled = [](void* self, smcEngine_t& engine, smc1sched_t*) { class_SchCancelled(*static_cast<classCtx_t*>(self), engine); };
    p.dwellFree = [](void* self, smc0dwell_t* d) { class_DwellFree(*static_cast<classCtx_t*>(self), d); };
    p.evtFields = [](void* self, class_xmit_t* x, class_evtFields_t* f, char* line, int cap) {
        class_EvtFields(*static_cast<const classCtx_t*>(self), x, f, line, cap);
    };
    p.doneXmit = [](void* self, class_xmit_t* x) { class_DoneXmit(*static_cast<classCtx_t*>(self), x); };
    p.doneXgrp = [](void* self, class_xgrp_t* g) { class_DoneXgrp(*static_cast<classCtx_t*>(self), g); };
    return p;
}

int classKnownXmits(void* self, smc0dwell_t* dwell, pdFbb_t* items)
{
    const auto* c = static_cast<const classCtx_t*>(self);
    // The detector may ask before class_Init has run or with no framework at all; it then gets
    // zero entries and its array is left untouched.
    return c && c->inited ? class_PdKnownXmits(*c, dwell, items) : 0;
}
