#include "sensor/pwa/kfh/src/kfh.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_dect.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"

namespace {

constexpr uint64_t kStaleAlways = 4800000000ull;  // 120 s: stale whatever the counts say
constexpr int kPulsePri = 5;
// Fewer access-code errors than this make a slice a Bluetooth access code (as few as a Bluetooth
// device is matched with); a controller's packets show ten or more wherever they are sliced.
constexpr int16_t kBtCodeErrors = 10;
// A sender's packets carry their sync at one distance from the packet's start; the detector's
// start estimate moves it by a sample or two (at 2 Msample/s). A stretch of other data that
// happens to correlate lies anywhere in the search.
constexpr int kSyncSlack = 3;

// A controller instance's own working value.
struct kfhXboxInst_t {
    int16_t syncAt;  // its first packet's sync, samples from the pulse's start
};

// The senders of the packets a pending inquiry counts (access-code words 0 and 1).
constexpr int kBtiSenders = 8;
struct kfhBtiInst_t {
    uint16_t n;
    uint32_t code[kBtiSenders][2];
};

deLog2Module_t* L() { return class_Log(); }

bool ourTemplate(int32_t t) { return t == 1 || t == 10 || t == 17 || t == 26 || t == 28 || t == 35; }

int32_t absDiff16(uint32_t a, uint32_t b) { return std::abs(int32_t(int16_t(uint16_t(a) - uint16_t(b)))); }

}  // namespace

bool kfhQualifies(const kfhKind_t& k, const pdPulse_t& p)
{
    if (!(absDiff16(*k.ExpBw, static_cast<uint32_t>(p.BW)) < k.BwTol))
        return false;
    if (p.Dur < k.MinDur || p.Dur > k.MaxDur)
        return false;
    const int64_t cf = p.CF;
    if (k.RangeMode) {
        for (int i = 0; i + 1 < k.TabCount; i += 2)
            if (cf >= k.FreqTab[i] && cf <= k.FreqTab[i + 1])
                return true;
        return false;
    }
    for (int i = 0; i < k.TabCount; i++) {
        const int64_t d = cf - int64_t(k.FreqTab[i]);
        if ((d < 0 ? -d : d) < k.CfTol)
            return true;
    }
    return false;
}

namespace {

// A pulse inside (or touching) the band of a waveform or GPFF transmitter is theirs.
bool nearFixedBand(const classCtx_t& cls, const pdPulse_t& p)
{
    const int64_t lo = int64_t(p.CF) - p.BW / 2, hi = int64_t(p.CF) + p.BW / 2;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 25 && i->Template != 18)
            continue;
        const int64_t a = int64_t(i->CF) - i->BW / 2 - 500, b = int64_t(i->CF) + i->BW / 2 + 500;
        if ((lo >= a && lo <= b) || (hi >= a && hi <= b))
            return true;
    }
    return false;
}

bool followed(const smcEngine_t& engine, const class_xmit_t* x)
{
    const smc2monGeiger_t& g = engine.mon.geiger;
    return g.Live && g.Target == x->InstID && x->InstID != 0;
}

bool stale(const class_inst_t* inst, uint64_t start)
{
    const kfhKind_t* k = inst->KindDesc;
    const uint64_t last = inst->class_xmit.LastSeen;
    if (start <= last)
        return false;
    const uint64_t age = start - last;
    const uint32_t timeout = inst->State == class_inst_Up ? k->UpTimeout : k->PendTimeout;
    return age > kStaleAlways || (age > timeout && inst->nDwellNoPls > k->NoPlsLimit);
}

void goDown(smcEngine_t& engine, class_inst_t* inst)
{
    if (followed(engine, &inst->class_xmit))
        return;
    smc2plist_XmitEvent(engine, &inst->class_xmit, class_evt_need_down);
    inst->State = class_inst_Leaving;
}

// The creation level of the pulse's schedule (its RER threshold level; not set: any level).
bool creationLevelPassed(const pdPulse_t* p)
{
    const smc0dwell_t* d = p->Dwell;
    const smc1sched_t* s = d ? d->sch : nullptr;
    return !s || s->RerThresh == SMC_LEVEL_NOT_SET || p->PwrPk > s->RerThresh;
}

uint32_t lowEdge(const pdPulse_t* p) { return static_cast<uint32_t>(p->CF - p->BW / 2); }
uint32_t highEdge(const pdPulse_t* p) { return static_cast<uint32_t>(p->CF + p->BW / 2); }

struct ClaimHow {
    bool countPending = true;  // a pending instance counts the hit
    bool take = true;          // an up instance takes the pulse
    bool setLast = true;       // the transmitter's last time moves to the pulse
    bool seen = true;          // the claim marks the instance seen (not for Xbox)
};

void claim(const kfhKind_t* K, class_inst_t* inst, pdPulse_t* p, const ClaimHow& how)
{
    smc2plist_Claim(K->List, p);
    const uint32_t lo = lowEdge(p), hi = highEdge(p);
    if (inst->minFreq == 0 || lo < inst->minFreq)
        inst->minFreq = lo;
    if (hi > inst->maxFreq)
        inst->maxFreq = hi;
    inst->cDur += p->Dur;
    inst->nPls++;
    if (how.setLast)
        inst->class_xmit.LastSeen = p->Tstmp;
    inst->BW = static_cast<uint32_t>(p->BW);
    inst->Pwr = static_cast<int16_t>((int32_t(p->PwrAvg) * 3277 + int32_t(inst->Pwr) * 29490) / 32767);
    if (inst->State == class_inst_Candidate) {
        if (!how.countPending)
            return;
        inst->nHits++;
        if (how.seen)
            inst->Seen = 1;
        if (inst->nHits >= K->UpCount) {
            p->Xmit = &inst->class_xmit;
            inst->State = class_inst_Up;
            smc2plist_XmitEvent(*K->List->Engine, &inst->class_xmit, class_evt_need_up);
        }
    } else if (inst->State == class_inst_Up) {
        inst->nHits++;
        if (how.seen)
            inst->Seen = 1;
        if (how.take)
            p->Xmit = &inst->class_xmit;
    }
}

// A new instance for the pulse (the pulse is claimed from the other lists first). Null when a
// pool is empty; a group taken for it is given back.
class_inst_t* create(classCtx_t& cls, const kfhKind_t* K, pdPulse_t* p, class_xgrp_t* grp, uint8_t grpFlags)
{
    smc2plist_Claim(K->List, p);
    class_inst_t* inst = pmac_XmitCreate(cls, grp, static_cast<int32_t>(K->Template), K->Name, grpFlags);
    if (!inst)
        return nullptr;
    inst->KindDesc = K;
    smc2plist_SetInstId(*K->List->Engine, &inst->class_xmit);
    inst->class_xmit.FirstSeen = inst->class_xmit.LastSeen = p->Tstmp;
    inst->BW = static_cast<uint32_t>(p->BW);
    inst->CF = static_cast<uint32_t>(p->CF);
    inst->Pwr = p->PwrAvg;
    inst->cDur = p->Dur;
    inst->nPls = 1;
    inst->cDwell = inst->tm = 0;
    inst->nHits = 1;
    inst->Seen = K->Template == 35 ? 0 : 1;
    inst->minFreq = lowEdge(p);
    inst->maxFreq = highEdge(p);
    return inst;
}

void finishCreate(const kfhKind_t* K, class_inst_t* inst, pdPulse_t* p)
{
    if (K->UpCount == 1) {
        p->Xmit = &inst->class_xmit;
        inst->State = class_inst_Up;
        smc2plist_XmitEvent(*K->List->Engine, &inst->class_xmit, class_evt_need_up);
    } else {
        inst->State = class_inst_Candidate;
    }
}

void pllStart(class_inst_t* inst, const kfhKind_t* K, uint64_t t)
{
    inst->pllNext = t;
    inst->pllLast = K->Period;
    inst->pllPer = uint64_t(K->Period) << 44;
    inst->pllInt = 0;
}

// A short packet with a Bluetooth device's access code is that device's, whether the device is up
// yet or still collecting its first packets: until it is up its short packets would otherwise make
// an inquiry of their own.
bool btWithAddress(const classCtx_t& cls, const uint32_t* code, int* instId)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i->Template == 1 && i->State != class_inst_Leaving && i->addr0 == code[0] && i->addr1 == code[1]) {
            *instId = static_cast<int>(i->class_xmit.InstID);
            return true;
        }
    return false;
}

bool overlaps(uint32_t cf, uint32_t bw, const pdPulse_t* p)
{
    const int64_t a = int64_t(cf) - bw / 2, b = int64_t(cf) + bw / 2;
    return int64_t(lowEdge(p)) <= b && int64_t(highEdge(p)) >= a;
}

// ---- matching and creation per kind ----

void classifyBt(classCtx_t& cls, const kfhKind_t* K, pdPulse_t* p, kfhTagData_t* t, bool& matched)
{
    if (t->Status >= 10)
        return;
    p->TmplId = 1;
    // An access code is one piconet: both sides of a link and every slot phase send it, so the
    // instance whose code is nearest takes the packet (on its slot grid first when two are as
    // near). A second instance for the same code would show one headset as two devices.
    const int32_t per = static_cast<int32_t>(K->Period);
    class_inst_t* best = nullptr;
    int bestDist = 5;
    bool bestOnGrid = false;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 1 || i->State == class_inst_Leaving)
            continue;
        int32_t m = static_cast<int32_t>(static_cast<uint32_t>(p->Tstmp - i->class_xmit.LastSeen) % (2u * K->Period));
        if (m > per)
            m -= 2 * per;
        const int dist = __builtin_popcount(i->addr0 ^ t->Code[0]) + __builtin_popcount(i->addr1 ^ t->Code[1]) +
                         __builtin_popcount((i->addr2 ^ t->Code[2]) & 0xFF000000u);
        deLog2Printf(L(), 9, "BT_STAT: %u %d %d %u %u %d %d %d %d", i->class_xmit.InstID, m, dist,
                     static_cast<unsigned>(p->Tstmp), p->Dur, p->CF, t->Status, t->SyncPol, i->nHits);
        const bool onGrid = (m < 0 ? -m : m) < static_cast<int32_t>(K->PeriodTol);
        if (dist < bestDist || (dist == bestDist && best && onGrid && !bestOnGrid)) {
            best = i;
            bestDist = dist;
            bestOnGrid = onGrid;
        }
    }
    if (best) {
        claim(K, best, p, ClaimHow{});
        matched = true;
        return;
    }
    if (t->Status > 1)
        return;
    class_inst_t* inst = create(cls, K, p, nullptr, 0);
    if (!inst)
        return;
    pllStart(inst, K, p->Tstmp);
    inst->Ref = t->Ref ? t->Ref : inst->Ref;
    inst->addr0 = t->Code[0];
    inst->addr1 = t->Code[1];
    inst->addr2 = t->Code[2];
    finishCreate(K, inst, p);
}

// Before a pending inquiry counts a packet: packets of senders that have since become Bluetooth
// devices were theirs (the device's first packets can reach the inquiry before the device exists),
// and no longer count. Then the packet's sender is remembered.
void btiCount(const classCtx_t& cls, class_inst_t* inst, const uint32_t* code)
{
    auto* d = class_InstData<kfhBtiInst_t>(inst);
    int cmp = 0;
    for (int k = 0; k < d->n;) {
        if (btWithAddress(cls, d->code[k], &cmp)) {
            d->code[k][0] = d->code[d->n - 1][0];
            d->code[k][1] = d->code[d->n - 1][1];
            d->n--;
            if (inst->nHits > 0)
                inst->nHits--;
        } else {
            k++;
        }
    }
    if (d->n < kBtiSenders) {
        d->code[d->n][0] = code[0];
        d->code[d->n][1] = code[1];
        d->n++;
    }
}

void classifyBti(classCtx_t& cls, const kfhKind_t* K, pdPulse_t* p, kfhTagData_t* t, bool& matched)
{
    if (t->Status == 0)
        p->TmplId = 17;
    int cmp = 0;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 17 || i->State == class_inst_Leaving)
            continue;
        if (btWithAddress(cls, t->Code, &cmp)) {
            deLog2Printf(L(), 9, "BTi_COMPARE1: InstId=%d InstIdCmp=%d", static_cast<int>(i->class_xmit.InstID), cmp);
            continue;
        }
        if (t->SyncPol != 0 && t->Status < 2) {
            if (i->State == class_inst_Candidate)
                btiCount(cls, i, t->Code);
            deLog2Printf(L(), 9, "BTi_CLAIM: InstId=%d Dur=%u", static_cast<int>(i->class_xmit.InstID), p->Dur / 40);
            claim(K, i, p, ClaimHow{});
            matched = true;
            return;
        }
    }
    if (t->SyncPol == 0 || t->Status >= 5)
        return;
    if (btWithAddress(cls, t->Code, &cmp)) {
        deLog2Printf(L(), 9, "BTi_COMPARE 2: InstIdCmp=%d", cmp);
        return;
    }
    if (!creationLevelPassed(p))
        return;
    class_inst_t* inst = create(cls, K, p, nullptr, 0xA0);
    if (!inst)
        return;
    inst->addr0 = t->Code[0];
    inst->addr1 = t->Code[1];
    inst->addr2 = t->Code[2];
    btiCount(cls, inst, t->Code);
    finishCreate(K, inst, p);
}

void classifyFh(classCtx_t& cls, const kfhKind_t* K, pdPulse_t* p, kfhTagData_t* t, bool& matched)
{
    if (t->Status == 0 || t->Status == 1)
        p->TmplId = 10;
    if (t->SyncPol != 0 && t->Status == 0)
        for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
            if (i->Template == 10 && i->State != class_inst_Leaving && i->addr0 == t->FhAddr[0] &&
                i->addr1 == t->FhAddr[1]) {
                claim(K, i, p, ClaimHow{});
                matched = true;
                return;
            }
    if (t->SyncPol == 0 || t->Status != 0 || !creationLevelPassed(p))
        return;
    class_inst_t* inst = create(cls, K, p, nullptr, 0xA0);
    if (!inst)
        return;
    inst->addr0 = t->FhAddr[0];
    inst->addr1 = t->FhAddr[1];
    finishCreate(K, inst, p);
}

void dectVote(smcEngine_t& engine, class_inst_t* inst, const uint32_t af[2])
{
    if (inst->nDectCand < 10) {
        inst->dectCand[inst->nDectCand][0] = af[0];
        inst->dectCand[inst->nDectCand][1] = af[1];
        inst->nDectCand++;
    }
    if (inst->nDectCand < 10)
        return;
    for (int i = 0; i < 10 && !inst->dectIdKnown; i++) {
        int same = 0;
        for (int j = i + 1; j < 10; j++)
            if (inst->dectCand[j][0] == inst->dectCand[i][0] && inst->dectCand[j][1] == inst->dectCand[i][1])
                same++;
        deLog2Printf(L(), 6, "DECT PS_MAC nMatch=%d/%d %8X %8X", same, i, inst->dectCand[i][0], inst->dectCand[i][1]);
        if (same >= 3) {
            inst->dectIdKnown = 1;
            inst->dectIdRaw[0] = inst->dectCand[i][0];
            inst->dectIdRaw[1] = inst->dectCand[i][1];
            inst->dectId[0] = kfhRev32(inst->dectCand[i][0]);
            inst->dectId[1] = kfhRev32(inst->dectCand[i][1]);
            if (inst->State == class_inst_Up)
                smc2plist_XmitEvent(engine, &inst->class_xmit, class_evt_update);
        }
    }
    inst->nDectCand = 0;
}

// An A-field that passed its check and whose header says it carries identities (first three bits
// 010 or 011) holds its sender's 40-bit identity in its tail: the words the event's network
// address is read from.
bool dectCarriesIdentity(const kfhTagData_t* t) { return t->Status == 1 && (t->AField[0] >> 30) == 1u; }

// The pulse is a twin's, made by another reference or polarity of an up instance's slots: that
// instance has heard this identity twice (its address may have been cleared since), or the pulse
// lies on its slot grid within the span of its slots.
bool dectTwinOfUp(const classCtx_t& cls, const class_inst_t* self, const pdPulse_t* p, const uint32_t af[2])
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i == self || i->Template != 26 || i->State != class_inst_Up)
            continue;
        const uint32_t* id = class_InstData<kfhDectInst_t>(i)->confirmed;
        if (af[0] != 0 && id[0] == af[0] && id[1] == af[1])
            return true;
        const uint32_t cf = static_cast<uint32_t>(p->CF);
        if (cf >= i->minFreq && cf <= i->maxFreq && kfhPhaseOk(i, p, 1))
            return true;
    }
    return false;
}

// An instance already took the pulse (through an earlier result tag: another reference that its
// slot passed).
bool dectPulseTaken(const classCtx_t& cls, const pdPulse_t* p)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i->Template == 26 && i->State != class_inst_Leaving && class_InstData<kfhDectInst_t>(i)->tookAt == p->Tstmp &&
            class_InstData<kfhDectInst_t>(i)->tookCf == p->CF)
            return true;
    return false;
}

void dectTook(class_inst_t* inst, const pdPulse_t* p)
{
    class_InstData<kfhDectInst_t>(inst)->tookAt = p->Tstmp;
    class_InstData<kfhDectInst_t>(inst)->tookCf = p->CF;
}

void classifyDect(classCtx_t& cls, kfhKind_t* K, pdPulse_t* p, kfhTagData_t* t, bool& matched)
{
    if (t->Status == 0 || t->Status == 1)
        p->TmplId = 26;
    else
        kfhClaimLimit(K, p, t);
    class_inst_t* cand[PMAC_NINST];
    int n = 0;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 26 || i->State == class_inst_Leaving)
            continue;
        if (p->CF > 2600000 && i->maxFreq <= 2599999)
            continue;
        if (p->CF < 2600000 && i->minFreq >= 2600001)
            continue;
        deLog2Printf(L(), 9, "InstId=%d last=%u tstmp=%u", static_cast<int>(i->class_xmit.InstID),
                     static_cast<unsigned>(i->class_xmit.LastSeen), static_cast<unsigned>(p->Tstmp));
        int d = -1;
        if (i->dectIdKnown && t->AField[0] != 0)
            d = kfhAddrDist(t->AField, i->dectIdRaw, 5);
        if (d < 0) {
            if (t->SyncPol != 0 && t->SyncPol == i->syncPol && t->RefIndex == i->refIndex && kfhPhaseOk(i, p, 1))
                cand[n++] = i;
        } else if (t->SyncPol == i->syncPol && kfhPhaseOk(i, p, 5)) {
            cand[0] = i;
            n = 1;
            break;
        }
    }
    const bool one = n == 1;
    for (int c = 0; c < n; c++) {
        class_inst_t* i = cand[c];
        int32_t err = 0;
        kfhPll(i, p->Tstmp, &err, K->PeriodTol);
        if (i->State == class_inst_Up || one)
            i->pllNext = p->Tstmp;
        ClaimHow how;
        how.countPending = one;
        how.take = one;
        how.setLast = i->State == class_inst_Up || one;
        // Nor does a twin that has heard the up one's identity reach its dozen.
        if (one && i->State == class_inst_Candidate && i->nHits + 1 >= K->UpCount &&
            dectTwinOfUp(cls, i, p, class_InstData<kfhDectInst_t>(i)->confirmed))
            how.countPending = false;
        claim(K, i, p, how);
        dectTook(i, p);
        matched = true;
    }
    if (one) {
        class_inst_t* i = cand[0];
        if ((t->AField[0] & 0xE0000000u) == 0xA0000000u) {
            i->ModValid = 1;
            i->addr0 = i->addr1 = 0;
        } else if (dectCarriesIdentity(t) && kfhDectIdentityHeardTwice(i, p, t)) {
            const bool changed = i->addr0 != t->AField[0] || i->addr1 != t->AField[1];
            i->addr0 = t->AField[0];
            i->addr1 = t->AField[1];
            if (i->State == class_inst_Candidate && !dectTwinOfUp(cls, i, p, t->AField)) {
                // Two slots on its grid with the same checked identity are a DECT sender: no
                // need to wait for the up count's dozen (six sweeps of a wide monitor). A twin
                // made by another reference of the first slot never goes up beside it.
                p->Xmit = &i->class_xmit;
                i->State = class_inst_Up;
                smc2plist_XmitEvent(*K->List->Engine, &i->class_xmit, class_evt_need_up);
            } else if (changed && i->State == class_inst_Up) {
                smc2plist_XmitEvent(*K->List->Engine, &i->class_xmit, class_evt_update);
            }
        }
        if (!i->dectIdKnown && t->AField[0] != 0)
            dectVote(*K->List->Engine, i, t->AField);
        if (p->Xmit == &i->class_xmit)
            kfhDectChannelEdges(p);
    }
    // One slot is one sender: each reference its sync passed would otherwise make a copy of it,
    // and each copy would follow the slots through its own reference.
    if (matched || t->SyncPol == 0 || !creationLevelPassed(p) || dectPulseTaken(cls, p))
        return;
    class_xgrp_t* grp = nullptr;
    for (class_inst_t* i = pmac_InstFirst(cls); i && !grp; i = i->next)
        if (i->Template == 26 && i->State != class_inst_Leaving && i->dectIdKnown && i->dectIdRaw[0] == t->AField[0] &&
            i->dectIdRaw[1] == t->AField[1])
            grp = i->class_xmit.Group;
    class_inst_t* inst = create(cls, K, p, grp, 0);
    if (!inst)
        return;
    dectTook(inst, p);
    pllStart(inst, K, p->Tstmp);
    inst->syncPol = t->SyncPol;
    if (t->Ref)
        inst->Ref = t->Ref;
    inst->refIndex = t->RefIndex;
    if ((t->AField[0] & 0xE0000000u) == 0xA0000000u)
        inst->ModValid = 1;
    if (dectCarriesIdentity(t))
        kfhDectIdentityHeardTwice(inst, p, t);
    finishCreate(K, inst, p);
}

void classifyZb(classCtx_t& cls, const kfhKind_t* K, pdPulse_t* p, kfhTagData_t* t, bool& matched)
{
    if (t->Status == 0)
        p->TmplId = 28;
    class_inst_t* sel = nullptr;
    class_xgrp_t* remembered = nullptr;
    for (class_inst_t* i = pmac_InstFirst(cls); i && !sel; i = i->next) {
        if (i->Template != 28 || i->State == class_inst_Leaving)
            continue;
        deLog2Printf(L(), 9, "ZB Inst found: inst=%u", i->class_xmit.InstID);
        if (t->ZbAddrLen != 0) {
            if (i->NetAddrBits == 0 && overlaps(i->CF, i->BW, p)) {
                i->addr0 = t->ZbAddr[0];
                i->addr1 = t->ZbAddr[1];
                i->NetAddrBits = static_cast<uint16_t>(t->ZbAddrLen);
                sel = i;
            } else if (i->NetAddrBits != 0 && i->addr0 == t->ZbAddr[0] && i->addr1 == t->ZbAddr[1]) {
                sel = i;
            }
        } else if (t->Status == 0 && overlaps(i->CF, i->BW, p)) {
            sel = i;
        }
    }
    if (sel) {
        claim(K, sel, p, ClaimHow{});
        sel->CF = static_cast<uint32_t>((int64_t(p->CF) * 3277 + int64_t(sel->CF) * 29490) / 32767);
        matched = true;
        return;
    }
    if (t->Status != 0)
        return;
    class_inst_t* inst = create(cls, K, p, remembered, 0);
    if (!inst)
        return;
    if (t->ZbAddrLen != 0) {
        inst->addr0 = t->ZbAddr[0];
        inst->addr1 = t->ZbAddr[1];
        inst->NetAddrBits = static_cast<uint16_t>(t->ZbAddrLen);
    }
    inst->CF = static_cast<uint32_t>(p->CF);
    finishCreate(K, inst, p);
}

void classifyXbox(classCtx_t& cls, kfhKind_t* K, pdPulse_t* p, kfhTagData_t* t, bool& matched)
{
    // A packet that opens with a Bluetooth access code is Bluetooth's: one in fifty Bluetooth
    // packets holds a stretch that correlates with the controller's sync as well as 0.8.
    if (t->Status < kBtCodeErrors) {
        deLog2Printf(L(), 9, "XBOX_BT: Tstmp=%u CF=%u errors=%d", static_cast<unsigned>(p->Tstmp), p->CF, t->Status);
        return;
    }
    // The limiter only marks the pulse; it does not keep it from the instance (a controller
    // that sends steadily would otherwise never reach its up count).
    kfhClaimLimit(K, p, t);
    if (t->SyncPol == 0)
        return;
    // A controller's sync always arrives with one polarity and at one place in its packet: an
    // instance takes only pulses whose sync is like its first packet's.
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next)
        if (i->Template == 35 && i->State != class_inst_Leaving && i->syncPol == t->SyncPol &&
            std::abs(class_InstData<kfhXboxInst_t>(i)->syncAt - t->SyncAt) <= kSyncSlack) {
            deLog2Printf(L(), 9, "XBOX_CLAIM: InstId=%d Dur=%u claimCnt=%d", static_cast<int>(i->class_xmit.InstID),
                         p->Dur / 40, K->ClaimCnt[p->CF > 2499999 ? 1 : 0]);
            ClaimHow how;
            how.seen = false;
            claim(K, i, p, how);
            matched = true;
            return;
        }
    if (!creationLevelPassed(p))
        return;
    class_inst_t* inst = create(cls, K, p, nullptr, 0xA0);
    if (!inst)
        return;
    inst->syncPol = t->SyncPol;
    class_InstData<kfhXboxInst_t>(inst)->syncAt = t->SyncAt;
    deLog2Printf(L(), 9, "XBOX_CLAIM: InstId=%d Dur=%u claimCnt=%d", static_cast<int>(inst->class_xmit.InstID),
                 p->Dur / 40, K->ClaimCnt[p->CF > 2499999 ? 1 : 0]);
    finishCreate(K, inst, p);
}

// The result tags a kind decides on. A cancelled call leaves none: nothing is decided on it.
bool processed(uint32_t key, uint32_t tmpl)
{
    switch (tmpl) {
    case 1:
    case 17:
    case 10:
    case 35:
        return key == KFH_TAG_CORR_DONE;
    case 26:
        return key == KFH_TAG_RS_DONE;
    case 28:
        return key == 269 || key == KFH_TAG_ZB_DONE;
    default:
        return false;
    }
}

}  // namespace

// ---- context ------------------------------------------------------------------------------------

kfhCtx_t* kfhCreate() { return new kfhCtx_t{}; }

void kfhDestroy(kfhCtx_t* ctx) { delete ctx; }

classKind_t kfhKind(kfhCtx_t* ctx)
{
    classKind_t k;
    k.self = ctx;
    k.destroy = [](void* self) { kfhDestroy(static_cast<kfhCtx_t*>(self)); };
    k.init = [](void* self, classCtx_t& framework, smcEngine_t& engine) {
        kfhInit(*static_cast<kfhCtx_t*>(self), framework, engine);
    };
    k.dwell = [](void* self, smc0dwell_t* d) { kfhDwell(*static_cast<kfhCtx_t*>(self), d); };
    return k;
}

kfhKind_t* kfhKindOfList(const smc2plistHdr_t* list)
{
    kfhCtx_t& c = kfhOf(list);
    for (int i = 0; i < KFH_NKIND; i++)
        if (c.lists[i] == list)
            return &c.kinds[i];
    return nullptr;
}

kfhKind_t* kfhKindOf(kfhCtx_t& c, uint32_t tmpl)
{
    for (kfhKind_t& k : c.kinds)
        if (k.Template == tmpl)
            return &k;
    return nullptr;
}

void kfhInit(kfhCtx_t& c, classCtx_t& framework, smcEngine_t& engine)
{
    c.cls = &framework;
    c.engine = &engine;
    c.nRxCalls = c.nCorrCalls = c.nResampCalls = 0;
    kfhParamsInit(c.kinds, 40000, 40000);
    for (int i = 0; i < KFH_NKIND; i++) {
        auto* h = smc2plist_NewHdr(engine);
        if (!h)
            peFatalError("class2_kfh", __LINE__, 0, "pulse-list header");
        h->AddHook = kfhListAddPulse;
        h->TagDelHook = kfhListDelTag;
        h->Owner = c.kinds[i].Template;
        h->Self = &c;
        c.lists[i] = h;
        c.kinds[i].List = h;
    }
    kfhCallsInit(*engine.If.dspm);
}

// ---- per dwell ----------------------------------------------------------------------------------

void kfhDwell(kfhCtx_t& c, smc0dwell_t* d)
{
    const int64_t binW = int64_t(d->BW) / 256;
    const int64_t lbe = int64_t(d->CF) + (int64_t(d->binLBE) - 128) * binW;
    const int64_t rbe = int64_t(d->CF) + (int64_t(d->binRBE) - 128) * binW;

    // 1. Screening.
    for (int n = 0; n < d->nPulses; n++) {
        pdPulse_t* p = &d->Pulses[n];
        if (nearFixedBand(*c.cls, *p))
            continue;
        if ((p->Type & 0x03) || (p->Flags & 0xF0) || p->Xmit)
            continue;
        for (kfhKind_t* k = &c.kinds[0]; k; k = k->next) {
            if (!kfhQualifies(*k, *p))
                continue;
            if (k->RangeMode)
                deLog2Printf(L(), 9, "DECT_STAT_TIME: %u %u %u %u", p->CF, p->BW, static_cast<unsigned>(p->Tstmp), p->Dur);
            else if (k->Template == 28)
                deLog2Printf(L(), 9, "ADD_KFH: %u %u %u %u %u %d", p->CF, p->BW, static_cast<unsigned>(p->Tstmp), p->Dur,
                             k->Template, p->PwrPk);
            else if (k->Template == 35)
                deLog2Printf(L(), 9, "ADD_XBOX: %u %u %u %u %d", p->CF, p->BW, static_cast<unsigned>(p->Tstmp), p->Dur,
                             p->PwrPk);
            smc2plist_Add(k->List, p, kPulsePri);
            if (p->Xmit)
                break;  // an add hook's analysis already attributed it
        }
    }

    // 2. Observation and time-outs.
    const int64_t D = rbe - lbe;
    class_inst_t* inst = pmac_InstFirst(*c.cls);
    while (inst) {
        if (!ourTemplate(inst->Template) || !inst->KindDesc) {
            inst = inst->next;
            continue;
        }
        const int64_t mn = inst->minFreq, mx = inst->maxFreq;
        if (rbe >= mn && mx >= lbe &&
            ((mn < lbe && rbe < mx) || (lbe < mn && mx < rbe) || (mn < lbe && 4 * (mx - lbe) > D) ||
             (mn >= lbe && rbe < mx && 4 * (rbe - mn) > D))) {
            inst->cDwell += d->DwellTime;
            inst->tm += hals0tmr_TicksToUs(*c.cls->hal, d->DwellTime);
            if (inst->cDwell > 0x7FFFFFFull) {
                inst->cDwell >>= 1;
                inst->cDur >>= 1;
                inst->tm >>= 1;
                inst->nPls >>= 1;
            }
            deLog2Printf(L(), 9, "tmplId=%u instId=%u nPls=%u tm=%u cDwell=%u, cDur=%u", static_cast<unsigned>(inst->Template),
                         inst->class_xmit.InstID, inst->nPls, static_cast<unsigned>(inst->tm),
                         static_cast<unsigned>(inst->cDwell), static_cast<unsigned>(inst->cDur));
        }
        if (inst->Seen) {
            inst->nDwellNoPls = 0;
        } else {
            const int64_t lo = lbe > mn ? lbe : mn, hi = rbe < mx ? rbe : mx;
            const int64_t W = hi > lo ? hi - lo : 0;
            const int64_t H = (D < mx - mn ? D : mx - mn) / 2;
            if (W >= H && inst->nDwellNoPls < 0xFFFF)
                inst->nDwellNoPls++;
        }
        inst->Seen = 0;
        if (inst->State == class_inst_Up)
            inst->nHits = 0;
        if (inst->Template == 10)
            deLog2Printf(L(), 9, "ID=%d nPls=%d lbe=%d rbe=%d minFreq=%d maxFreq=%d nDwellNoPls=%d",
                         static_cast<int>(inst->class_xmit.InstID), static_cast<int>(inst->nPls), static_cast<int>(lbe),
                         static_cast<int>(rbe), static_cast<int>(mn), static_cast<int>(mx), inst->nDwellNoPls);
        if (d->Start > inst->class_xmit.LastSeen) {
            if (inst->State == class_inst_Up) {
                bool down = stale(inst, d->Start);
                if (down && inst->Template == 1) {
                    // A Bluetooth device goes when every transmitter of its group is stale.
                    for (class_inst_t* o = pmac_InstFirst(*c.cls); o && down; o = o->next)
                        if (o != inst && o->class_xmit.Group == inst->class_xmit.Group && o->KindDesc &&
                            o->State != class_inst_Leaving && !stale(o, d->Start))
                            down = false;
                }
                if (down)
                    goDown(*c.engine, inst);
            } else if (inst->State == class_inst_Candidate && stale(inst, d->Start)) {
                inst = pmac_InstDrop(*c.cls, inst);
                continue;
            }
        }
        inst = inst->next;
    }
    deLog2Printf(L(), 7, "Calls outstanding [%d %u %d %d %d %d %d %d %d]", static_cast<int>(d->Nr), d->DwellTime / 1000,
                 static_cast<int>(d->nPulses), c.nRxCalls, c.nCorrCalls, c.nResampCalls,
                 c.engine->plist.pool_L2_PENT.Free, c.engine->plist.pool_L2_TAGS.Free, c.cls->pool_L2_CALLS.Free);
}

// ---- list hooks ---------------------------------------------------------------------------------

void kfhListAddPulse(smc2plistHdr_t* list, void* entry)
{
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    pdPulse_t* p = ent->Pulse;
    deLog2Printf(L(), 9, "#### kfhListAddPulse: pd=%8X list=%8X CF=%u BW=%u T=%u Dur=%u",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)), static_cast<unsigned>(reinterpret_cast<uintptr_t>(list)),
                 p->CF, p->BW, static_cast<unsigned>(p->Tstmp), p->Dur);
    if (p->Flags & 0xC0) {
        smc2plist_Del(list, p);
        return;
    }
    kfhStartCalls(list, ent, p);
    // Calls refused or cancelled within this add have completed already, and an entry's last
    // completion leaves it in the list while the add stands on it: with no call left, nothing
    // would ever take it out before its dwell's hold runs out.
    if (!ent->Calls && !ent->Deleted)
        smc2plist_Del(list, p);
}

void kfhListDelTag(smc2plistHdr_t*, void* obj)
{
    auto* tag = static_cast<smc2plistTag_t*>(obj);
    if (tag->Key < KFH_TAG_RX_OUT || tag->Key > KFH_TAG_RS_DONE)
        return;
    kfhTagData_t* t = kfhTag(tag);
    dspm_call_t* call = t->Call;
    t->Call = nullptr;
    if (call && !(call->Flags & (dspm_call_DONE | dspm_call_ABORT))) {
        deLog2Printf(L(), 9, "DEL_TAG: %u %u %u %u %u %u", tag->Key, call->Func, call->Flags, call->Pri, t->TmplId,
                     call->InstId);
        call->DelMark = 2;
        call->Tag = nullptr;
        dspm_CanSingle(call);
    }
}

// ---- classification -----------------------------------------------------------------------------

void kfhClassify(smc2plistHdr_t* list, pdPulse_t* p)
{
    if (p->Xmit)
        return;
    kfhKind_t* K = kfhKindOfList(list);
    if (!K)
        return;
    classCtx_t& cls = *kfhOf(list).cls;
    // A claim deletes the pulse's other entries and cancels their calls, whose completions delete
    // their call tags (a ZB or resampling one lies among the results): no link is kept across a
    // classification; the next result is looked up from the pulse again.
    for (;;) {
        smc2plistTag_t* tag = p->Tags;
        while (tag && tag->Key <= KFH_TAG_RS_DONE &&
               (tag->Key < KFH_TAG_CORR_DONE || !processed(tag->Key, K->Template) || kfhTag(tag)->TmplId != K->Template))
            tag = tag->next;
        if (!tag || tag->Key > KFH_TAG_RS_DONE)
            return;
        kfhTagData_t* t = kfhTag(tag);
        bool matched = false;
        if (!p->Xmit) {
            switch (K->Template) {
            case 1: classifyBt(cls, K, p, t, matched); break;
            case 17: classifyBti(cls, K, p, t, matched); break;
            case 10: classifyFh(cls, K, p, t, matched); break;
            case 26: classifyDect(cls, K, p, t, matched); break;
            case 28: classifyZb(cls, K, p, t, matched); break;
            case 35: classifyXbox(cls, K, p, t, matched); break;
            default: peFatalError("class2_kfh", __LINE__, 0, "0");
            }
        }
        smc2plist_TagDel(*list->Engine, tag);
    }
}

// ---- timing -------------------------------------------------------------------------------------

void kfhPll(class_inst_t* inst, uint64_t t, int32_t* err, uint32_t tol)
{
    if (t < inst->pllNext)
        return;
    int64_t e = static_cast<int32_t>(static_cast<uint32_t>(t - inst->pllNext));
    const int64_t P = static_cast<int64_t>(inst->pllPer >> 44);
    deLog2Printf(L(), 9, "PLL 1: Id=%u e=%d locPer=%u", inst->class_xmit.InstID, static_cast<int>(e), static_cast<unsigned>(P));
    int64_t n = 0;
    while (P > 0 && (e < 0 ? -e : e) > P / 2) {
        e += e > 0 ? -P : P;
        if (n < 65536)
            n++;
    }
    *err = static_cast<int32_t>(e);
    const int64_t cmp = n ? e / n : e;
    deLog2Printf(L(), 9, "PLL 2: Id=%u err=%d errCmp=%d absErrCmp=%u numPer=%u", inst->class_xmit.InstID, static_cast<int>(e),
                 static_cast<int>(cmp), static_cast<unsigned>(cmp < 0 ? -cmp : cmp), static_cast<unsigned>(n));
    if ((cmp < 0 ? -cmp : cmp) >= tol)
        return;
    if (n > 0)
        inst->pllNext += static_cast<uint64_t>((n - 1) * P);
    if (n > 2)
        inst->pllNext = t - static_cast<uint64_t>(P);
    const int64_t g = (e * 687140) >> 18;
    inst->pllInt += static_cast<uint64_t>(g * 171812);
    inst->pllPer += static_cast<uint64_t>(e * 687140 * 8192) + inst->pllInt;
    const uint64_t P2 = inst->pllPer >> 44;
    inst->pllNext += P2;
    inst->pllLast = static_cast<uint32_t>(P2);
}

bool kfhPhaseOk(const class_inst_t* inst, const pdPulse_t* p, uint32_t factor)
{
    const kfhKind_t* K = inst->KindDesc;
    const int32_t per = static_cast<int32_t>(K->Period);
    if (per <= 0)
        return true;
    int32_t c = static_cast<int32_t>(static_cast<uint32_t>(p->Tstmp - inst->pllNext)) % per;
    if (c > per / 2)
        c -= per;
    else if (c < -per / 2)
        c += per;
    return static_cast<uint32_t>(c < 0 ? -c : c) < factor * K->PeriodTol;
}

int kfhAddrDist(const uint32_t a[2], const uint32_t b[2], int max)
{
    if (a[0] == 0 || b[0] == 0)
        return -1;
    const int d = __builtin_popcount(a[0] ^ b[0]) + __builtin_popcount(a[1] ^ b[1]);
    return d <= max ? d : -1;
}

bool kfhClaimLimit(kfhKind_t* K, pdPulse_t* p, const kfhTagData_t* t)
{
    if (t->SyncPol == 0)
        return false;
    const int band = p->CF > 2499999 ? 1 : 0;
    if (p->Tstmp - K->ClaimLast[band] < K->ClaimWindow && p->Tstmp >= K->ClaimLast[band]) {
        if (K->ClaimLimit && K->ClaimCnt[band] >= K->ClaimLimit) {
            K->ClaimLast[band] = p->Tstmp;
            p->TmplId = static_cast<uint8_t>(K->Template);
            return true;
        }
        K->ClaimCnt[band]++;
    } else {
        K->ClaimLast[band] = p->Tstmp;
        K->ClaimCnt[band] = 1;
    }
    p->Flags |= 0x01;
    return false;
}
