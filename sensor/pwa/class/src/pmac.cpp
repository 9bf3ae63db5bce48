/*
 * Keeps transmitter instances and their groups in two pools and encodes the PMAC bytes of a device
 * event. Instances hang on a doubly linked list in order of creation; groups are on no list and
 * live by a reference count. pmac_XmitCreate and pmac_InstDrop keep pools, list and counts in
 * step, while pmac_InstFree alone leaves the group untouched. pmac_EvtPmac picks an encoding by
 * the instance's template and reads the other event fields, so these must be filled in first.
 */
#include "sensor/pwa/class/src/pmac.h"

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_plist.h"

// The text of the condition becomes the fatal message, so PMAC_ASSERT(0) reports "0".
#define PMAC_ASSERT(cond)                                   \
    do {                                                    \
        if (!(cond))                                        \
            peFatalError("pmac", __LINE__, 0, #cond);       \
    } while (0)

namespace {

constexpr uint64_t kYoungUs = 30000000;  // a transmitter younger than 30 s is marked in the PMAC

// b0 = 0x10, b1 and b2 the centre in units of 256 kHz to the nearest unit.
void freqCode(uint8_t* b, uint32_t cf)
{
    b[0] = 0x10;
    // Adding 128 rounds to the nearest unit. 2437000 gives 2437128 >> 8 = 9520, stored as 0x25 and
    // 0x30; the mask leaves 15 bits for the unit count.
    b[1] = static_cast<uint8_t>(((cf + 128) >> 16) & 0x7F);
    b[2] = static_cast<uint8_t>(((cf + 128) >> 8) & 0xFF);
}

uint8_t usByte(const halCtx_t& hal, uint32_t ticks)
{
    uint32_t us = hals0tmr_TicksToUs(hal, ticks);
    // Saturates, so a long time reads 255 instead of wrapping to a small one.
    return static_cast<uint8_t>(us > 255 ? 255 : us);
}

bool young(const halCtx_t& hal, const class_xmit_t* x)
{
    // Age is the span over which the transmitter was heard, not the time since now. The test keeps
    // the unsigned difference from wrapping; a transmitter heard once has age 0 and is young.
    uint64_t age = x->LastSeen > x->FirstSeen ? x->LastSeen - x->FirstSeen : 0;
    return hals0tmr_TicksToUs64(hal, age) < kYoungUs;
}

void put32(uint8_t* b, uint32_t v)
{
    // Most significant byte first, whatever the host's byte order.
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

}  // namespace

void pmac_Init(classCtx_t& c)
{
    // The entry size is rounded up to a multiple of 8, which keeps neighbouring entries 8-byte
    // aligned relative to each other.
    smc0pool_create(*c.hal, &c.pool_L2_INST, (sizeof(class_inst_t) + 7) & ~7u, PMAC_NINST, "L2_INST");
    c.pool_L2_INST.Triage = instTriage;
    smc0pool_create(*c.hal, &c.pool_L2_XGRP, (sizeof(class_xgrp_t) + 7) & ~7u, PMAC_NXGRP, "L2_XGRP");
    c.pool_L2_XGRP.Triage = xgrpTriage;
    c.instHead = c.instTail = nullptr;
    c.nInst = 0;
}

void pmac_Release(classCtx_t& c)
{
    smc0pool_destroy(&c.pool_L2_INST);
    smc0pool_destroy(&c.pool_L2_XGRP);
    // The list is only forgotten, not walked: instances still on it do not give up their group
    // references one by one.
    c.instHead = c.instTail = nullptr;
    c.nInst = 0;
}

class_inst_t* pmac_InstAlloc(classCtx_t& c)
{
    auto* inst = static_cast<class_inst_t*>(smc0pool_alloc(&c.pool_L2_INST, 0));
    if (!inst)
        return nullptr;
    inst->next = nullptr;
    // Joining at the tail keeps the list oldest first. An empty list has a null tail, and then the
    // head must be set as well.
    inst->prev = c.instTail;
    if (c.instTail)
        c.instTail->next = inst;
    else
        c.instHead = inst;
    c.instTail = inst;
    c.nInst++;
    return inst;
}

class_inst_t* pmac_InstFree(classCtx_t& c, class_inst_t* inst)
{
    // Read before the entry goes back to the pool, and returned so that a caller walking the list
    // can free as it goes.
    class_inst_t* following = inst->next;
    if (inst->prev)
        inst->prev->next = following;
    else
        c.instHead = following;
    if (following)
        following->prev = inst->prev;
    else
        c.instTail = inst->prev;
    c.nInst--;
    smc0pool_free(&c.pool_L2_INST, inst);
    return following;
}

class_xgrp_t* pmac_XgrpAlloc(classCtx_t& c) { return static_cast<class_xgrp_t*>(smc0pool_alloc(&c.pool_L2_XGRP, 0)); }

void pmac_XgrpFree(classCtx_t& c, class_xgrp_t* grp) { smc0pool_free(&c.pool_L2_XGRP, grp); }

class_inst_t* pmac_InstFirst(const classCtx_t& c) { return c.instHead; }

int pmac_InstCount(const classCtx_t& c) { return c.nInst; }

class_inst_t* pmac_XmitCreate(classCtx_t& c, class_xgrp_t* grp, int32_t tmpl, const char* name, uint8_t grpFlags)
{
    // Set only for a group made here, so that a failed instance allocation gives back that group
    // and never the caller's.
    class_xgrp_t* own = nullptr;
    if (!grp) {
        own = grp = pmac_XgrpAlloc(c);
        if (!grp)
            return nullptr;
        grp->Template = tmpl;
        grp->Name = name;
        grp->Flags = grpFlags;
    }
    class_inst_t* inst = pmac_InstAlloc(c);
    if (!inst) {
        if (own)
            pmac_XgrpFree(c, own);
        return nullptr;
    }
    // Counted only once both allocations have succeeded, so no failure path has to undo it.
    grp->refCnt++;
    inst->class_xmit.Group = grp;
    // The back pointer leads from the transmitter record to the instance that holds it.
    inst->class_xmit.Owner = inst;
    inst->Template = tmpl;
    inst->State = class_inst_Candidate;
    return inst;
}

class_inst_t* pmac_InstDrop(classCtx_t& c, class_inst_t* inst)
{
    class_xgrp_t* grp = inst->class_xmit.Group;
    if (grp) {
        // Checked before the decrement, so a count already at 0 is reported instead of going below
        // it.
        if (!(grp->refCnt > 0))
            peFatalError("class2_kfh", __LINE__, 0, "pInst->class_xmit.Group->refCnt > 0");
        // Other instances may still share the group; only the last one out frees it.
        if (--grp->refCnt == 0)
            pmac_XgrpFree(c, grp);
    }
    inst->State = class_inst_Leaving;
    return pmac_InstFree(c, inst);
}

namespace {

// The fields a PMAC reads, 0 (or false) where the event does not report them.
struct PmacFields {
    uint32_t cf, bw, dur, period;
    bool hasMod, hasAddr;
};

PmacFields reported(const class_evtFields_t* f)
{
    PmacFields r{};
    r.cf = (f->Present & class_evt_CF) ? f->CF : 0;
    r.bw = (f->Present & class_evt_BW) ? f->BW : 0;
    r.dur = (f->Present & class_evt_Dur) ? f->Dur : 0;
    r.period = (f->Present & class_evt_Period) ? f->Period : 0;
    r.hasMod = f->Present & class_evt_Mod;
    // An address flagged present but of length 0 counts as no address.
    r.hasAddr = (f->Present & class_evt_NetAddr) && f->NetAddrLen != 0;
    return r;
}

// Units of 256, to the nearest: 20000 gives 20128 >> 8 = 78.
uint8_t bwByte(uint32_t bw) { return static_cast<uint8_t>((bw + 128) >> 8); }

// Centre, width, pulse length and period, then the modulation when known.
uint8_t pulsedPmac(const halCtx_t& hal, uint8_t* b, const class_evtFields_t* f, const PmacFields& r)
{
    freqCode(b, r.cf);
    b[3] = bwByte(r.bw);
    // Dividing the ticks by 64 first makes each count worth 64 us, so 10 ms reads about 156 and
    // the byte tops out near 16 ms.
    b[4] = usByte(hal, r.dur >> 6);
    b[5] = usByte(hal, r.period >> 6);
    if (!r.hasMod)
        return 6;
    b[6] = f->Mod;
    return 7;
}

uint8_t jammerPmac(uint8_t* b, const class_evtFields_t* f, const PmacFields& r)
{
    // The jammer's bandwidth is not reported, but the field still holds it for this byte.
    freqCode(b, r.cf);
    // Read from f, since r.bw is 0 when the width is not flagged present. The unit is 1024, to the
    // nearest: 40000 gives 40512 >> 10 = 39.
    uint32_t v = (f->BW + 512) >> 10;
    b[3] = static_cast<uint8_t>(v > 255 ? 255 : v);
    return 4;
}

// Centre and width, then the modulation; without one a young transmitter is marked.
uint8_t modulatedPmac(const halCtx_t& hal, uint8_t* b, const class_xmit_t* xmit, const class_evtFields_t* f, const PmacFields& r)
{
    freqCode(b, r.cf);
    b[3] = bwByte(r.bw);
    if (r.hasMod) {
        b[4] = f->Mod;
        return 5;
    }
    if (young(hal, xmit))
        b[0] |= 0x08;
    return 4;
}

// Slot length, then the address heard, else the identity decoded, else a young mark; byte 2
// carries which of them, the sync polarity and the reference slot.
uint8_t dectPmac(const halCtx_t& hal, uint8_t* b, const class_inst_t* inst, const class_xmit_t* xmit, const class_evtFields_t* f,
                 const PmacFields& r)
{
    b[0] = 0x10;
    // Dividing by 32 first gives steps of 32 us. The count is held to 63 and shifted up two bits,
    // so the low two bits of byte 1 stay 0.
    uint32_t us = hals0tmr_TicksToUs(hal, r.dur >> 5);
    b[1] = static_cast<uint8_t>(us > 63 ? 252 : 4 * us);
    b[3] = 0;
    uint8_t b2;
    uint8_t len;
    if (r.hasAddr) {
        for (int i = 0; i < 5; i++)
            b[4 + i] = f->NetAddr[i];
        b2 = 0x40;
        len = 9;
    } else if (inst->dectIdKnown) {
        put32(b + 4, inst->dectId[0]);
        put32(b + 8, inst->dectId[1]);
        b2 = 0xC0;
        len = 12;
    } else {
        b2 = 0;
        len = 4;
        if (young(hal, xmit))
            b[0] |= 0x08;
    }
    // The values of b2 so far use only bits 6 and 7, so adding 32 for a negative polarity and then
    // the five-bit slot cannot carry into them. An address, negative polarity and slot 3 give 0x40
    // + 0x20 + 3 = 0x63.
    if (inst->syncPol < 0)
        b2 = static_cast<uint8_t>(b2 + 32);
    b2 = static_cast<uint8_t>(b2 + (inst->refIndex & 0x1F));
    b[2] = b2;
    return len;
}

// Centre, width and the address heard with its length; without one a young transmitter is marked.
uint8_t addressedPmac(const halCtx_t& hal, uint8_t* b, const class_xmit_t* xmit, const class_evtFields_t* f, const PmacFields& r)
{
    freqCode(b, r.cf);
    b[3] = bwByte(r.bw);
    // The length byte is written even when it is 0, so the result has at least five bytes; a
    // seven-byte address makes twelve.
    const uint8_t n = r.hasAddr ? f->NetAddrLen : 0;
    b[4] = n;
    for (uint8_t i = 0; i < n; i++)
        b[5 + i] = f->NetAddr[i];
    if (n == 0 && young(hal, xmit))
        b[0] |= 0x08;
    return static_cast<uint8_t>(n + 5);
}

// Centre, then the channel width's code with the modulation above it.
uint8_t wifiPmac(uint8_t* b, const class_inst_t* inst, const PmacFields& r)
{
    freqCode(b, r.cf);
    const uint32_t bw = r.bw;
    // A width not listed gets code 0. Width 40000 with Mod 6 gives 4 | (3 << 3) = 0x1C.
    uint8_t code = bw == 5000 ? 1 : bw == 10000 ? 2 : bw == 20000 ? 3 : bw == 40000 ? 4 : 0;
    b[3] = static_cast<uint8_t>(code | ((inst->Mod >> 1) & 7) << 3);
    return 4;
}

}  // namespace

void pmac_EvtPmac(const classCtx_t& c, class_xmit_t* xmit, class_evtFields_t* f)
{
    class_inst_t* inst = class_InstOf(xmit);
    uint8_t* b = f->Pmac;
    const PmacFields r = reported(f);
    uint8_t len = 0;
    switch (inst->Template) {
    case 1:
    case 17:
        b[0] = 0x10;
        b[1] = f->NetAddr[0];
        b[2] = f->NetAddr[1];
        b[3] = f->NetAddr[2];
        len = 4;
        break;
    case 8:
    case 34:
        freqCode(b, r.cf);
        b[3] = bwByte(r.bw);
        len = 4;
        break;
    case 10:
        b[0] = 0x10;
        // The length alone tells whether an address follows: 1 without, 7 with.
        len = 1;
        if (r.hasAddr) {
            for (int i = 0; i < 6; i++)
                b[1 + i] = f->NetAddr[i];
            len = 7;
        }
        break;
    case 18:
        len = pulsedPmac(*c.hal, b, f, r);
        break;
    case 19:
        len = jammerPmac(b, f, r);
        break;
    case 25:
        len = modulatedPmac(*c.hal, b, xmit, f, r);
        break;
    case 26:
        len = dectPmac(*c.hal, b, inst, xmit, f, r);
        break;
    case 27:
        freqCode(b, r.cf);
        b[3] = static_cast<uint8_t>(bwByte(r.bw) * 4);
        len = 4;
        break;
    case 28:
        len = addressedPmac(*c.hal, b, xmit, f, r);
        break;
    case 29:
    case 30:
    case 31:
    case 32:
        len = wifiPmac(b, inst, r);
        break;
    case 35:
        b[0] = 0x10;
        len = 1;
        break;
    case 36:
    case 37:
        freqCode(b, r.cf);
        b[3] = 0;
        b[4] = 0;
        len = 5;
        break;
    case 33:
        // The radar kind builds its own.
        b[0] = 0x10;
        b[1] = static_cast<uint8_t>(xmit->Group ? (xmit->Group->Flags & class_xgrp_flag_FixedChan) : 0);
        len = 2;
        break;
    default:
        // A template without an encoding is a programming error and ends in the fatal handler, so
        // a new kind needs a case here.
        PMAC_ASSERT(0);
    }
    f->PmacLen = len;
    f->Present |= class_evt_Pmac;
}

int instTriage(void*, int pri, int need)
{
    deLog2Printf(class_Log(), CLASS_LOG_TRIAGE, "$$$$$$$instTriage: Pri=%d Need=%d", static_cast<uint8_t>(pri),
                 static_cast<uint16_t>(need));
    return 0;
}

int xgrpTriage(void*, int pri, int need)
{
    deLog2Printf(class_Log(), CLASS_LOG_TRIAGE, "$$$$$$$xgrpTriage: Pri=%d Need=%d", static_cast<uint8_t>(pri),
                 static_cast<uint16_t>(need));
    return 0;
}
