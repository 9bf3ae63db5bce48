/*
 * Links the pulses of a dwell to the lists that analyse them and turns what those pulses say of
 * their transmitters into device-event records. Each entry hangs in two chains, its pulse's Lists
 * (SameNext) and its header's queue (next), and is counted by priority in the dwell. A deletion
 * waits while a walk holds the entry or a DSP call stands on it. When a dwell is released, its
 * remaining tags and entries go and its pulses' levels and frequencies are folded into their
 * transmitters. The report pass then drains the event list, due transmitters first, into messages
 * shared by several records. The pools must be created before any header, entry or tag is
 * requested.
 */
#include "common/NsiDeviceEvent.h"
#include "sensor/src/smc/smc2_plist.h"

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_fmt.h"
#include "sensor/src/smc/smc_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The do/while shell makes the check a single statement, so it can stand in an unbraced if/else;
// the condition's text and line number go into the fatal error.
#define PLIST_ASSERT(cond)                                  \
    do {                                                    \
        if (!(cond))                                        \
            peFatalError("smc2_plist", __LINE__, 0, #cond); \
    } while (0)


namespace {

// Tags and list entries: as many as the classifiers' engine-call records (1024). The engine's
// programs run as host routines that complete a call a pass later, so the analyses of several
// dwells wait at once, each pulse on several kinds' lists with a tag per call; with 256 a busy
// Bluetooth band ran out of entries every few dwells.
constexpr int kTags = 1024;
constexpr int kEntries = 1024;

constexpr peComponentId_t kL2Comp = 9;
constexpr uint16_t kEvtType = NsiDeviceEvent::type;


// The multiplication is done in 64 bits because in 32 bits it would overflow from 4,295 seconds
// on.
uint64_t secondsToTicks(const smcEngine_t& engine, uint32_t s) { return hals0tmr_UsToTicks64(*engine.If.hal, (uint64_t)s * 1000000u); }

// ---------------------------------------------------------------------------------------------
// Entries.

// Priority counts of the entry's dwell move by delta; returns the dwell when PriMask became 0.
smc0dwell_t* countPri(smc2plistEnt_t* ent, int pri, int delta)
{
    // A pulse without a dwell is not counted anywhere, and its entry can never cause a wake.
    smc0dwell_t* dwell = ent->Pulse->Dwell;
    if (!dwell)
        return nullptr;
    // Kept so that the return value tells a change from busy to idle from a mask that was 0
    // already. With PriMask 0b0100 and PriCnt[2] = 1, taking one off priority 2 clears the mask
    // and returns the dwell; taking one off again returns null.
    uint8_t before = dwell->PriMask;
    if (delta > 0) {
        // Bit pri of the mask is set exactly while PriCnt[pri] is above 0, so only the steps 0 to
        // 1 and 1 to 0 touch it. Priorities must lie in 0 to 7 to fit the 8-bit mask.
        if (dwell->PriCnt[pri]++ == 0)
            dwell->PriMask |= (uint8_t)(1u << pri);
    } else if (dwell->PriCnt[pri] > 0 && --dwell->PriCnt[pri] == 0) {
        dwell->PriMask &= (uint8_t)~(1u << pri);
    }
    return before != 0 && dwell->PriMask == 0 ? dwell : nullptr;
}

// Steps 3 to 5 of a deletion on an entry already marked and not walked.
void finishDelete(smcEngine_t& engine, smc2plistEnt_t* ent)
{
    if (ent->Calls) {
        // The raised Walk makes entryHeld answer true during the cancellation, and an entryDel
        // arriving from it then only marks the entry instead of freeing it under this function.
        ent->Walk++;
        dspm_CanList(dspm_Of(ent->Calls), ent);  // the entry's calls share their manager
        ent->Walk--;
        // Until then the entry stays in both chains and in the dwell's priority counts, with
        // Deleted set so that ForEach and the tag hooks pass over it.
        if (ent->Calls)
            return;  // the call's completion deletes the entry again
    }
    pdPulse_t* pd = ent->Pulse;
    smc2plistHdr_t* hdr = ent->Hdr;
    for (smc2plistEnt_t** l = &pd->Lists; *l; l = &(*l)->SameNext)
        if (*l == ent) {
            *l = ent->SameNext;
            break;
        }
    // This chain is searched with a trailing pointer because removing the tail must move hdr->Last
    // back to the predecessor, or to null when the list becomes empty.
    smc2plistEnt_t* prev = nullptr;
    for (smc2plistEnt_t* e = hdr->First; e; prev = e, e = e->next)
        if (e == ent) {
            if (prev)
                prev->next = ent->next;
            else
                hdr->First = ent->next;
            if (hdr->Last == ent)
                hdr->Last = prev;
            hdr->Count--;
            break;
        }
    // A dwell is returned only when this was its last counted entry; the L2 task is then woken,
    // under the lock.
    if (countPri(ent, ent->Pri, -1)) {
        int sr = wrap_Lock(*engine.If.hal, "smc2plist_Del");
        smc0sched_WakeL2(engine);
        wrap_Unlock(*engine.If.hal, sr);
    }
    // Walk stays at 1 from here to the free, so an entryDel made out of the hook finds the entry
    // held and returns rather than freeing it a second time. The hook still sees Pulse and Hdr,
    // but the entry is in neither chain any more.
    ent->Walk = 1;
    if (hdr->DelHook)
        hdr->DelHook(hdr, ent);
    smc0pool_free(&engine.plist.pool_L2_PENT, ent);
}

// Marks an entry deleted and deletes it unless something stands on it.
void deleteEntry(smcEngine_t& engine, smc2plistEnt_t* ent)
{
    // The mark is set before the Walk test, because walkEnd looks for it when the last walker
    // leaves and then finishes the deletion.
    ent->Deleted = 1;
    if (ent->Walk)
        return;
    finishDelete(engine, ent);
}

// A walker leaves an entry: a deletion that waited for the walk finishes now, with the entry the
// walk goes on to held meanwhile.
void walkEnd(smcEngine_t& engine, smc2plistEnt_t* ent, smc2plistEnt_t* following)
{
    // Walks can nest, so only the last one to leave finishes the deletion.
    if (--ent->Walk != 0 || !ent->Deleted)
        return;
    // The delete hook or a cancelled call may delete the neighbour as well; the hold turns that
    // into a mere mark, so the caller's pointer to it stays valid.
    if (following)
        following->Walk++;
    finishDelete(engine, ent);
    // A plain decrement is enough even if the neighbour was marked meanwhile: the caller steps to
    // it next, and its own walkEnd there finishes the deletion.
    if (following)
        following->Walk--;
}

// Calls a tag hook of every list that holds the tag's pulse.
void tagHooks(smcEngine_t& engine, smc2plistTag_t* tag, bool added)
{
    smc2plistEnt_t* ent = tag->Pulse->Lists;
    while (ent) {
        // Holds the entry while the hook runs, since a hook may delete it.
        ent->Walk++;
        if (!ent->Deleted) {
            smc2plistHook_t hook = added ? ent->Hdr->TagAddHook : ent->Hdr->TagDelHook;
            if (hook)
                hook(ent->Hdr, tag);
        }
        // Read after the hook, which may have changed the chain, and before walkEnd, which may
        // free the entry.
        smc2plistEnt_t* following = ent->SameNext;
        walkEnd(engine, ent, following);
        ent = following;
    }
}

// ---------------------------------------------------------------------------------------------
// Event and group lists.

void evtUnlink(smcEngine_t& engine, class_xmit_t* xmit)
{
    // Searches from the head because the list is singly linked. A transmitter that is not on the
    // list leaves everything unchanged.
    class_xmit_t*& smc2plist_EvtHead = engine.plist.smc2plist_EvtHead;
    class_xmit_t*& evtTail = engine.plist.evtTail;
    class_xmit_t* prev = nullptr;
    for (class_xmit_t* x = smc2plist_EvtHead; x; prev = x, x = x->evtLink)
        if (x == xmit) {
            if (prev)
                prev->evtLink = xmit->evtLink;
            else
                smc2plist_EvtHead = xmit->evtLink;
            // Without this the next append would link behind a removed transmitter; prev is null
            // when it was the only one.
            if (evtTail == xmit)
                evtTail = prev;
            xmit->evtLink = nullptr;
            return;
        }
}

// Puts a transmitter that is due at once (NextUpd 0) ahead of the waiting ones. The report pass
// stops at the first one not yet due, so the list has to stay ordered by NextUpd.
void evtPushHead(smcEngine_t& engine, class_xmit_t* xmit)
{
    class_xmit_t*& smc2plist_EvtHead = engine.plist.smc2plist_EvtHead;
    class_xmit_t*& evtTail = engine.plist.evtTail;
    xmit->evtLink = smc2plist_EvtHead;
    smc2plist_EvtHead = xmit;
    if (!evtTail)
        evtTail = xmit;
}

// Used for a transmitter just rescheduled a minute ahead: its time is the latest on the list, so
// the tail keeps the order.
void evtAppend(smcEngine_t& engine, class_xmit_t* xmit)
{
    class_xmit_t*& smc2plist_EvtHead = engine.plist.smc2plist_EvtHead;
    class_xmit_t*& evtTail = engine.plist.evtTail;
    xmit->evtLink = nullptr;
    if (evtTail)
        evtTail->evtLink = xmit;
    else
        smc2plist_EvtHead = xmit;
    evtTail = xmit;
}

void grpListAdd(smcEngine_t& engine, class_xgrp_t* grp)
{
    class_xgrp_t*& smc2plist_GrpHead = engine.plist.smc2plist_GrpHead;
    grp->next = smc2plist_GrpHead;
    smc2plist_GrpHead = grp;
}

// Walks the links themselves, so the head needs no special case; a group not on the list is
// ignored.
void grpListDel(smcEngine_t& engine, class_xgrp_t* grp)
{
    class_xgrp_t*& smc2plist_GrpHead = engine.plist.smc2plist_GrpHead;
    for (class_xgrp_t** l = &smc2plist_GrpHead; *l; l = &(*l)->next)
        if (*l == grp) {
            *l = grp->next;
            grp->next = nullptr;
            return;
        }
}

// Joins a group's members; a group that had none joins the group list.
void memberAdd(smcEngine_t& engine, class_xgrp_t* grp, class_xmit_t* xmit)
{
    // Tested before the member is linked, so a group is on the group list exactly while it has
    // members. The transmitter must not be a member of any group at this point, as memLink is
    // overwritten.
    if (!grp->First)
        grpListAdd(engine, grp);
    xmit->memLink = grp->First;
    grp->First = xmit;
}

// Leaves a group's members; a group left empty leaves the group list and is finished.
void memberDel(smcEngine_t& engine, class_xgrp_t* grp, class_xmit_t* xmit)
{
    for (class_xmit_t** l = &grp->First; *l; l = &(*l)->memLink)
        if (*l == xmit) {
            *l = xmit->memLink;
            break;
        }
    xmit->memLink = nullptr;
    // The classifier is told last, after the group is off the list; callers must not use the group
    // after this, as doneXgrp may dispose of it.
    if (!grp->First) {
        grpListDel(engine, grp);
        const smcClassifiers_t& cls = engine.If.plugins.cls;
        if (cls.doneXgrp)
            cls.doneXgrp(cls.self, grp);
    }
}

// The range reported as fRange: 0 / 0 when none is known.
void xmitRange(const class_xmit_t* xmit, int32_t* lo, int32_t* hi)
{
    // Channelised groups report the smoothed dwell means; SmHi 0 means that no dwell has been
    // averaged yet.
    if (xmit->Group && (xmit->Group->Flags & class_xgrp_flag_Channelised)) {
        *lo = xmit->SmHi ? xmit->SmLo : 0;
        *hi = xmit->SmHi;
        return;
    }
    // Other groups report the widest span of the running window and the three before it, each
    // giving its second-lowest and second-highest edge so that one stray pulse does not widen the
    // range. Zeros count as unset: WinLo2 = 500 with OldLo = {480, 0, 0} gives 480.
    int32_t l = xmit->WinLo2, h = xmit->WinHi2;
    for (int i = 0; i < 3; i++) {
        if (xmit->OldLo[i] && (l == 0 || xmit->OldLo[i] < l))
            l = xmit->OldLo[i];
        if (xmit->OldHi[i] > h)
            h = xmit->OldHi[i];
    }
    *lo = l;
    *hi = h;
}

// An upper edge of 0 is the sign for an unknown range, here and in writeEvent.
bool rangeKnown(const class_xmit_t* xmit)
{
    int32_t lo, hi;
    xmitRange(xmit, &lo, &hi);
    return hi != 0;
}

// Rounds to the nearest integer with halves away from zero, for positive b: 7/2 gives (7 + 1)/2 =
// 4 and -7/2 gives -4. A zero divisor yields 0.
int32_t roundDiv(int64_t a, int64_t b)
{
    if (b == 0)
        return 0;
    int64_t q = a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
    return (int32_t)q;
}

// ---------------------------------------------------------------------------------------------
// Device-event records.

// Room for one more record; false when no message can be had.
bool evtRoom(smcEngine_t& engine)
{
    uint32_t& evtNext = engine.plist.evtNext;
    uint32_t& evtUsed = engine.plist.evtUsed;
    uint8_t*& evtData = engine.plist.evtData;
    peMsgHandle_t& evtMsg = engine.plist.evtMsg;
    // Room is tested against the largest record, because a record's length is known only after it
    // has been written in place.
    if (evtMsg && SMC2PLIST_MSG_SIZE - evtNext >= (uint32_t)SMC2PLIST_EVT_MAX)
        return true;
    // The full message goes out with evtUsed, which leaves out the alignment padding behind its
    // last record.
    if (evtMsg)
        nsi_Send(evtMsg, evtUsed);
    evtMsg = nsi_MsgAlloc(engine.If.nsi, NSI_ID_ALL, NSI_MSG_DATA, SMC2PLIST_MSG_SIZE, kL2Comp, &evtData);
    evtUsed = evtNext = 0;
    if (!evtMsg) {
        // The message handle is now null, so the next call tries a fresh allocation.
        engine.demux.smc2_Cnt.NoBuf++;
        return false;
    }
    return true;
}

// Appends fields to a record and, in parallel, text to its log line. A field is a tag byte, a
// length byte that counts the value only, and the value, so tlv16 advances len by 4. The writer
// does not check for room: evtRoom must have reserved a full record beforehand.
struct EvtWriter {
    uint8_t* rec;
    uint32_t len;
    char* line;
    int cap;

    void tlv(uint8_t tag, const uint8_t* value, uint8_t n)
    {
        rec[len] = tag;
        rec[len + 1] = n;
        std::memcpy(rec + len + 2, value, n);
        len += 2u + n;
    }
    void tlv32(uint8_t tag, uint32_t v)
    {
        uint8_t b[4];
        nsi_Put32(b, v);
        tlv(tag, b, 4);
    }
    void tlv16(uint8_t tag, uint16_t v)
    {
        uint8_t b[2];
        nsi_Put16(b, v);
        tlv(tag, b, 2);
    }
    void tlv8(uint8_t tag, uint8_t v) { tlv(tag, &v, 1); }
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // The length is measured anew each time because the classifier also writes straight into
        // this line. Text that does not fit is cut off; the record itself is unaffected.
        size_t used = std::strlen(line);
        if ((int)used >= cap - 1)
            return;
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line + used, cap - used, fmt, ap);
        va_end(ap);
    }
};

// Channel statistics of a transmitter against the channel set: per channel value, per group
// indication; false when no group was evaluated.
bool chanStats(smcEngine_t& engine, class_xmit_t* xmit, uint32_t* value, uint32_t* ind)
{
    // Needs a transmitter with a group; value and ind must have room for all channels and groups
    // of the set.
    const smc2chan_t& cs = engine.mon.smc2_Chan;
    bool chz = xmit->Group->Flags & class_xgrp_flag_Channelised;
    bool any = false;
    for (int g = 0; g < cs.nGrp; g++) {
        ind[g] = 0;
        const smc2chanGrp_t& gr = cs.Grp[g];
        // Cleared before the due test, so channels of a group that is not evaluated stay out of
        // the channel map.
        for (int c = gr.First; c < gr.First + gr.Cnt; c++)
            value[c] = 0;
        // A group is evaluated once it has enough samples of its own or the transmitter has been
        // counted long enough. ChanCnt counts dwells for channelised groups and pulses for others,
        // hence the limits 10 and 500.
        bool due = xmit->ChanStat.GrpSamples[g] >= (chz ? 4u : 8u) || xmit->ChanCnt >= (chz ? 10u : 500u);
        if (!due)
            continue;
        any = true;
        // Starts at 1 rather than 0, so an evaluated group gets an indication of at least 2 and 0
        // is left to mean "not evaluated".
        uint32_t m = 1;
        for (int c = gr.First; c < gr.First + gr.Cnt; c++) {
            const class_chanAcc_t& a = xmit->ChanStat.Chan[c];
            uint64_t v = 0;
            if (xmit->Group->Template == CLASS_TMPL_DFS) {
                v = a.Samples;
            } else if (a.Samples >= 2 && a.Weight) {
                // The weighted mean in 1/65536 steps, rounded up and capped at 32 bits: Sum 3 over
                // Weight 2 gives 98,304, which is 1.5. The product can exceed 64 bits, hence the
                // 128-bit type.
                unsigned __int128 num = (unsigned __int128)a.Sum * 65536u;
                unsigned __int128 q = (num + a.Weight - 1) / a.Weight;
                v = q > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint64_t)q;
            }
            value[c] = (uint32_t)v;
            if (value[c] > m)
                m = value[c];
        }
        // Rounds the group's largest value up to whole units of 2^24 and adds 1: a maximum of 1
        // gives 2, and 0x1000001 gives 3.
        ind[g] = (uint32_t)(((uint64_t)m + 0xFFFFFF) >> 24) + 1;
        // Channels below a quarter of the group's strongest are dropped: with m = 400, a value of
        // 99 becomes 0 and 100 stays.
        for (int c = gr.First; c < gr.First + gr.Cnt; c++)
            if (value[c] < m / 4)
                value[c] = 0;
    }
    return any;
}

// The event's signal fields (tags 0 to 6) that the classifier filled in.
void writeSignalFields(const halCtx_t& hal, EvtWriter& w, const class_evtFields_t& f)
{
    // Fields whose Present bit is clear write nothing, so a record has no fixed layout and a
    // reader has to go by the tags.
    const uint32_t p = f.Present;
    if (p & class_evt_CF) {
        w.tlv32(NsiDeviceEvent::centreKHz, f.CF);
        w.log(" CF=%u;", f.CF);
    }
    if (p & class_evt_BW) {
        w.tlv32(NsiDeviceEvent::bandwidthKHz, f.BW);
        w.log(" BW=%u;", f.BW);
    }
    if (p & class_evt_Dur) {
        uint32_t us = hals0tmr_TicksToUs(hal, f.Dur);
        w.tlv32(NsiDeviceEvent::durationUs, us);
        w.log(" Dur=%u;", us);
    }
    if (p & class_evt_PllErr) {
        w.tlv32(NsiDeviceEvent::pllError, (uint32_t)f.PllErr);
        w.log(" pllErr=%d;", f.PllErr);
    }
    if (p & class_evt_Pwr) {
        char b[SMC_FMT_LEN];
        w.tlv16(NsiDeviceEvent::power, (uint16_t)f.Pwr);
        w.log(" Pwr=%s;", smcFmtFix(f.Pwr, 7, b));
    }
    if (p & class_evt_Duty) {
        char b[SMC_FMT_LEN];
        w.tlv16(NsiDeviceEvent::duty, f.Duty);
        w.log(" Duty=%s;", smcFmtFix(f.Duty, 8, b));
    }
    if (p & class_evt_PPS) {
        w.tlv16(NsiDeviceEvent::pulsesPerSec, f.PPS);
        w.log(" PPS=%u;", f.PPS);
    }
}

// The channels the transmitter covers (its frequency range on a channelised group, else the
// channels and groups its statistics name), tag 7.
void writeChannelMap(EvtWriter& w, const class_xmit_t* xmit, const smc2chan_t& cs, const uint32_t* value,
                     const uint32_t* ind)
{
    const bool chz = xmit->Group->Flags & class_xgrp_flag_Channelised;
    uint8_t bits[(SMC2CHAN_MAX_CHANNELS + SMC2CHAN_MAX_GROUPS + 7) / 8] = {};
    // Channel bits come first and group bits follow directly, without alignment. With 13 channels
    // and 2 groups the map takes 2 bytes, and group 0 is bit 13, that is byte 1, bit 5.
    int nb = (cs.nChan + cs.nGrp + 7) / 8;
    int set = 0;
    auto mark = [&](int i) {
        bits[i / 8] |= (uint8_t)(1u << (i % 8));
        set++;
    };
    if (chz) {
        int32_t lo = xmit->SmLo, hi = xmit->SmHi;
        for (int g = 0; g < cs.nGrp; g++) {
            const smc2chanGrp_t& gr = cs.Grp[g];
            mark(cs.nChan + g);
            int64_t width = gr.Width;
            // Skips a group whose span lies wholly outside the transmitter's range. The
            // comparisons are made in 64 bits so that signed edges and the subtraction of the
            // width below cannot wrap.
            if (!((int64_t)hi >= (int64_t)cs.Lo[gr.First] && (int64_t)lo < (int64_t)gr.End))
                continue;
            // A channel spans its lower edge plus the group's width and is marked when that span
            // meets lo to hi. With width 1000 and a range of 2500 to 3500, a channel at 1500 ends
            // where the range begins and is left out; those at 2000 and 3500 are marked.
            for (int c = gr.First; c < gr.First + gr.Cnt; c++)
                if ((int64_t)cs.Lo[c] > (int64_t)lo - width && (int64_t)cs.Lo[c] <= (int64_t)hi)
                    mark(c);
        }
    } else {
        // Only evaluated groups have a nonzero indication, and only channels that passed the
        // quarter threshold still have a value.
        for (int g = 0; g < cs.nGrp; g++)
            if (ind[g])
                mark(cs.nChan + g);
        for (int c = 0; c < cs.nChan; c++)
            if (value[c])
                mark(c);
    }
    w.tlv(NsiDeviceEvent::channelMap, bits, (uint8_t)nb);
    w.log(" %s=%d;", chz ? "ChanF" : "ChanH", set);
}

// The event's addresses and modulation fields (tags 8 to 18) that the classifier filled in.
void writeTransmitterFields(const halCtx_t& hal, EvtWriter& w, const class_evtFields_t& f)
{
    const uint32_t p = f.Present;
    if (p & class_evt_NetAddr) {
        // The length comes from the classifier, so it is limited to the array it describes; the
        // other address fields are treated alike.
        uint8_t n = f.NetAddrLen > sizeof f.NetAddr ? (uint8_t)sizeof f.NetAddr : f.NetAddrLen;
        w.tlv(NsiDeviceEvent::networkAddress, f.NetAddr, n);
        w.log(" NetAddr=%d;", n);
    }
    if (p & class_evt_FDEV) {
        uint8_t b[8];
        nsi_Put32(b, f.FDev[0]);
        nsi_Put32(b + 4, f.FDev[1]);
        w.tlv(NsiDeviceEvent::deviation, b, 8);
        w.log(" FDEV=%u/%u;", f.FDev[0], f.FDev[1]);
    }
    if (p & class_evt_SymRate) {
        w.tlv32(NsiDeviceEvent::symbolRate, f.SymRate);
        w.log(" SYMRAT=%u;", f.SymRate);
    }
    if (p & class_evt_BpSym) {
        w.tlv8(NsiDeviceEvent::bitsPerSymbol, f.BpSym);
        w.log(" BPSYM=%u;", f.BpSym);
    }
    if (p & class_evt_Guard) {
        w.tlv32(NsiDeviceEvent::guard, f.Guard);
        w.log(" Guard=%u;", f.Guard);
    }
    if (p & class_evt_PAPR) {
        // Scaled down by 8 with rounding, then limited to -128 to 0 so that it fits the signed
        // byte: -100 becomes -13, and anything positive becomes 0.
        int32_t v = roundDiv(f.PAPR, 8);
        v = v < -128 ? -128 : (v > 0 ? 0 : v);
        w.tlv8(NsiDeviceEvent::peakToAverage, (uint8_t)(int8_t)v);
        w.log(" PAPR=%d;", v);
    }
    if (p & class_evt_Mod) {
        w.tlv8(NsiDeviceEvent::modulation, f.Mod);
        w.log(" MOD=%u;", f.Mod);
    }
    if (p & class_evt_Period) {
        uint32_t us = hals0tmr_TicksToUs(hal, f.Period);
        w.tlv32(NsiDeviceEvent::periodUs, us);
        w.log(" PERIOD=%u;", us);
    }
    if (p & class_evt_Phase) {
        // The tick conversion takes unsigned values, so the magnitude is converted and the sign
        // put back afterwards. Negating in 64 bits also covers the most negative 32-bit value.
        uint32_t mag = hals0tmr_TicksToUs(hal, f.Phase < 0 ? (uint32_t)(-(int64_t)f.Phase) : (uint32_t)f.Phase);
        int32_t us = f.Phase < 0 ? -(int32_t)mag : (int32_t)mag;
        w.tlv32(NsiDeviceEvent::phaseUs, (uint32_t)us);
        w.log(" PHASE=%d;", us);
    }
    if (p & class_evt_TxType) {
        w.tlv8(NsiDeviceEvent::transmitterType, f.TxType);
        w.log(" TxType=%u;", f.TxType);
    }
    if (p & class_evt_DevAddr) {
        uint8_t n = f.DevAddrLen > sizeof f.DevAddr ? (uint8_t)sizeof f.DevAddr : f.DevAddrLen;
        w.tlv(NsiDeviceEvent::deviceAddress, f.DevAddr, n);
        w.log(" DevAddr=%d;", n);
    }
}

// Writes one device-event record at the message's next place; returns its length.
uint32_t writeEvent(smcEngine_t& engine, class_xmit_t* xmit, uint8_t code, uint64_t now)
{
    uint32_t& evtNext = engine.plist.evtNext;
    uint8_t*& evtData = engine.plist.evtData;
    static const char* const words[] = {"Up  ", "Updt", "Down"};
    class_xgrp_t* grp = xmit->Group;
    uint8_t* rec = evtData + evtNext;
    // The length in the first two bytes is filled in last, when all fields are written.
    nsi_Put16(rec + 2, kEvtType);
    using E = NsiDeviceEvent;
    nsi_Put32(rec + E::instanceId, xmit->InstID);
    // An Up record carries the time the transmitter was first seen, an update or Down record the
    // time it was last seen.
    uint64_t t = hals0tmr_TicksToUs64(*engine.If.hal, code == 0 ? xmit->FirstSeen : xmit->LastSeen);
    nsi_Put32(rec + E::timeUs, (uint32_t)(t >> 32));
    nsi_Put32(rec + E::timeUs + 4, (uint32_t)t);
    nsi_Put32(rec + E::templateId, (uint32_t)grp->Template);
    rec[E::event] = code;
    // Tells the reader where the first field starts, counted from the start of the record.
    rec[E::valuesAt] = E::headerBytes;

    char line[MAXLOGLINE];
    char tbuf[SMC_FMT_LEN];
    // Gives 0 instead of a huge unsigned number when LastSeen is not later than FirstSeen.
    uint64_t seen = xmit->LastSeen > xmit->FirstSeen ? xmit->LastSeen - xmit->FirstSeen : 0;
    std::snprintf(line, sizeof line, "%s I=%d/%d; T=%s; Cnt=%d;", words[code], (int)xmit->InstID, (int)grp->InstID,
                  smcFmtTime(*engine.If.hal, seen, tbuf), (int)xmit->Cnt);
    EvtWriter w{rec, E::headerBytes, line, (int)sizeof line};
    if (grp->Name)
        w.log(" %s;", grp->Name);

    // Zeroed, so without a classifier callback no Present bit is set and the record holds only
    // what is derived here.
    class_evtFields_t f{};
    const smcClassifiers_t& cls = engine.If.plugins.cls;
    if (cls.evtFields) {
        // The classifier appends its own text behind what the line already holds and is told how
        // much space is left.
        size_t used = std::strlen(line);
        cls.evtFields(cls.self, xmit, &f, line + used, (int)(sizeof line - used));
    }
    uint32_t p = f.Present;

    const smc2chan_t& cs = engine.mon.smc2_Chan;
    bool chz = grp->Flags & class_xgrp_flag_Channelised;
    uint32_t value[SMC2CHAN_MAX_CHANNELS] = {};
    uint32_t ind[SMC2CHAN_MAX_GROUPS] = {};
    // The tests run left to right, so chanStats is entered only with a channel set and something
    // counted; otherwise value and ind keep their zeros.
    bool stats = cs.nChan > 0 && xmit->ChanCnt != 0 && chanStats(engine, xmit, value, ind);

    writeSignalFields(*engine.If.hal, w, f);
    if (cs.nChan > 0 && (chz || stats))
        writeChannelMap(w, xmit, cs, value, ind);
    writeTransmitterFields(*engine.If.hal, w, f);
    if (!(grp->Flags & class_xgrp_flag_NoGroupId)) {
        w.tlv32(NsiDeviceEvent::groupId, (uint32_t)grp->InstID);
    } else {
        // New members are linked at the group's head, so a null memLink shows that this
        // transmitter did not join a group that already had members; such groups have to stay
        // single.
        PLIST_ASSERT(xmit->memLink == 0);
    }
    int32_t lo, hi;
    xmitRange(xmit, &lo, &hi);
    if (hi != 0) {
        uint8_t b[8];
        nsi_Put32(b, (uint32_t)lo);
        nsi_Put32(b + 4, (uint32_t)hi);
        w.tlv(NsiDeviceEvent::frequencyRange, b, 8);
        w.log(" fRange=%d:%d;", lo, hi);
    }
    if (p & class_evt_Pmac) {
        uint8_t n = f.PmacLen > sizeof f.Pmac ? (uint8_t)sizeof f.Pmac : f.PmacLen;
        w.tlv(NsiDeviceEvent::pmac, f.Pmac, n);
        w.log(" PMAC=%d;", n);
    }
    if (stats) {
        uint8_t isi[SMC2CHAN_MAX_GROUPS];
        // The indication can reach 257, which a byte would wrap, so it is capped at 100. Groups
        // with a fixed channel send a constant instead.
        for (int g = 0; g < cs.nGrp; g++)
            isi[g] = (grp->Flags & class_xgrp_flag_FixedChan) ? 228 : (uint8_t)(ind[g] > 100 ? 100 : ind[g]);
        w.tlv(NsiDeviceEvent::interference, isi, cs.nGrp);
        w.log(" ISI=%d;", cs.nGrp);
        xmit->ChanStat.Sent = 1;
    }
    deLog2Printf(smc_LogModule(), 5, "%s", line);
    // Cnt thus counts the pulses since the previous record; DwellFree adds to it.
    xmit->Cnt = 0;
    PLIST_ASSERT(w.len <= SMC2PLIST_EVT_MAX);
    // Includes the header but not the padding that the report pass puts between records.
    nsi_Put16(rec, (uint16_t)w.len);
    (void)now;
    return w.len;
}

// ---------------------------------------------------------------------------------------------
// The DSP call manager's view of entries.

dspm_call_t** entryCalls(void* entry) { return &static_cast<smc2plistEnt_t*>(entry)->Calls; }
bool entryHeld(void* entry) { return static_cast<smc2plistEnt_t*>(entry)->Walk != 0; }
// Calls can only raise an entry's priority this way, never lower it.
void entrySetPri(void* entry, int pri)
{
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    if (pri > ent->Pri)
        smc2plist_SetPri(ent, pri);
}
void entryDel(void* entry)
{
    auto* ent = static_cast<smc2plistEnt_t*>(entry);
    smcEngine_t& engine = *ent->Hdr->Engine;
    // An entry already marked was waiting for its calls, and deleteEntry takes its deletion up
    // again. It must not go through smc2plist_Del, which treats a marked entry under a walk as a
    // fatal error.
    if (ent->Deleted)
        deleteEntry(engine, ent);
    else
        smc2plist_Del(ent->Hdr, ent->Pulse);
}
uint8_t dwellPriMask(void* dwell) { return static_cast<smc0dwell_t*>(dwell)->PriMask; }
// Numbers the entries of all pulses through, pulse by pulse, and returns null past the last. With
// two entries on pulse 0 and one on pulse 1, index 2 is the entry of pulse 1. A deletion shifts
// the numbers behind it.
void* dwellEntry(void* dwell, int idx)
{
    auto* d = static_cast<smc0dwell_t*>(dwell);
    for (int i = 0; i < d->nPulses; i++)
        for (smc2plistEnt_t* e = d->Pulses[i].Lists; e; e = e->SameNext)
            if (idx-- == 0)
                return e;
    return nullptr;
}
void countTriage(void* dwell) { static_cast<smc0dwell_t*>(dwell)->Engine->demux.smc2_Cnt.Triage2++; }

}  // namespace

// -------------------------------------------------------------------------------------------------

void smc2plist_Init(smcEngine_t& engine)
{
    // Pools that already exist are kept, so a repeated call does no harm to records in use.
    if (!engine.plist.pool_L2_TAGS.Start)
        smc0pool_create(*engine.If.hal, &engine.plist.pool_L2_TAGS, sizeof(smc2plistTag_t), kTags, "L2_TAGS");
    if (!engine.plist.pool_L2_PENT.Start)
        smc0pool_create(*engine.If.hal, &engine.plist.pool_L2_PENT, sizeof(smc2plistEnt_t), kEntries, "L2_PENT");
    if (!engine.plist.pool_L2_PHDR.Start)
        smc0pool_create(*engine.If.hal, &engine.plist.pool_L2_PHDR, sizeof(smc2plistHdr_t), 256, "L2_PHDR");
}

// The list functions find their engine through the header alone, so headers have to come from
// here. The result is null when the pool is exhausted; the caller sets the hooks.
smc2plistHdr_t* smc2plist_NewHdr(smcEngine_t& engine)
{
    auto* h = static_cast<smc2plistHdr_t*>(smc0pool_alloc(&engine.plist.pool_L2_PHDR, 0));
    if (h)
        h->Engine = &engine;
    return h;
}

// The caller fills in Key before smc2plist_TagAdd, which sorts by it.
smc2plistTag_t* smc2plist_NewTag(smcEngine_t& engine)
{
    return static_cast<smc2plistTag_t*>(smc0pool_alloc(&engine.plist.pool_L2_TAGS, 0));
}

// Null means either that the pool gave no entry or that the add hook had the new entry deleted; in
// both cases the caller has nothing to keep.
smc2plistEnt_t* smc2plist_Add(smc2plistHdr_t* hdr, pdPulse_t* pd, int pri)
{
    smcEngine_t& engine = *hdr->Engine;
    auto* ent = static_cast<smc2plistEnt_t*>(smc0pool_alloc(&engine.plist.pool_L2_PENT, pri));
    if (!ent)
        return nullptr;
    ent->Pulse = pd;
    ent->Hdr = hdr;
    ent->Pri = (uint8_t)pri;
    // New entries go to the front of the pulse's chain but to the end of the header's, so a list
    // is walked in the order in which its pulses were added.
    ent->SameNext = pd->Lists;
    pd->Lists = ent;
    ent->next = nullptr;
    if (hdr->Last)
        hdr->Last->next = ent;
    else
        hdr->First = ent;
    hdr->Last = ent;
    hdr->Count++;
    countPri(ent, pri, +1);
    // Holds the entry during the hook, so a deletion from inside it only sets the mark and is
    // carried out below.
    ent->Walk = 1;
    if (hdr->AddHook)
        hdr->AddHook(hdr, ent);
    ent->Walk = 0;
    if (ent->Deleted) {
        finishDelete(engine, ent);
        return nullptr;
    }
    return ent;
}

// The pulse must be on this list; asking for one that is not is fatal. The first matching entry is
// taken, so a pulse should be on a list only once.
void smc2plist_Del(smc2plistHdr_t* hdr, pdPulse_t* pd)
{
    PLIST_ASSERT(hdr != 0 && pd != 0);
    smcEngine_t& engine = *hdr->Engine;
    smc2plistEnt_t* curr = pd->Lists;
    while (curr && curr->Hdr != hdr)
        curr = curr->SameNext;
    PLIST_ASSERT(curr != 0);
    // Marked and still walked means a second deletion before the first could finish. Marked
    // without a walk is allowed: that entry waits for its calls, and the cancellation is simply
    // tried again.
    if (curr->Deleted && curr->Walk) {
        deLog2Printf(smc_LogModule(), 0, "DEL: Hdr=%X Val=%d/%d", (unsigned)(uintptr_t)hdr, curr->Deleted, curr->Walk);
        peFatalError("smc2_plist", __LINE__, 0, "DEL: entry deleted twice during a walk");
    }
    deleteEntry(engine, curr);
}

// Takes the pulse off every list but hdr's. Entries that an outer walk stands on are only marked
// here and go when that walk leaves them.
void smc2plist_Claim(smc2plistHdr_t* hdr, pdPulse_t* pd)
{
    smcEngine_t& engine = *hdr->Engine;
    smc2plistEnt_t* ent = pd->Lists;
    while (ent) {
        ent->Walk++;
        if (ent->Hdr != hdr)
            ent->Deleted = 1;
        smc2plistEnt_t* following = ent->SameNext;
        walkEnd(engine, ent, following);
        ent = following;
    }
}

// Returns the pulse's dwell if the priority changed and null if it was the same already.
smc0dwell_t* smc2plist_SetPri(smc2plistEnt_t* ent, int pri)
{
    if (ent->Pri == pri)
        return nullptr;
    smc0dwell_t* dwell = ent->Pulse->Dwell;
    // Between the two counts the mask may pass through 0; the result is ignored on purpose, since
    // the entry stays listed and no wake is due.
    countPri(ent, ent->Pri, -1);
    countPri(ent, pri, +1);
    ent->Pri = (uint8_t)pri;
    return dwell;
}

// The callback may delete the entry it is given or others. Entries it appends to the list are
// visited too, since the next link is read only after it returns.
void smc2plist_ForEach(smc2plistHdr_t* hdr, void (*fn)(smc2plistHdr_t* hdr, smc2plistEnt_t* ent))
{
    smcEngine_t& engine = *hdr->Engine;
    smc2plistEnt_t* ent = hdr->First;
    while (ent) {
        ent->Walk++;
        if (!ent->Deleted)
            fn(hdr, ent);
        smc2plistEnt_t* following = ent->next;
        walkEnd(engine, ent, following);
        ent = following;
    }
}

void smc2plist_TagAdd(smcEngine_t& engine, pdPulse_t* pd, smc2plistTag_t* tag)
{
    tag->Pulse = pd;
    // Keeps the tags in ascending key order. A tag with an equal key goes in front of the older
    // one, so smc2plist_FindTag returns the newest.
    smc2plistTag_t** l = &pd->Tags;
    while (*l && (*l)->Key < tag->Key)
        l = &(*l)->next;
    tag->next = *l;
    *l = tag;
    // Runs after linking, so hooks can already find the tag by its key.
    tagHooks(engine, tag, true);
}

void smc2plist_TagDel(smcEngine_t& engine, smc2plistTag_t* tag)
{
    pdPulse_t* pd = tag->Pulse;
    for (smc2plistTag_t** l = &pd->Tags; *l; l = &(*l)->next)
        if (*l == tag) {
            *l = tag->next;
            break;
        }
    // The tag is out of the pulse's chain by now but still allocated, so hooks may read it; they
    // must not keep the pointer, as it is freed next.
    tagHooks(engine, tag, false);
    smc0pool_free(&engine.plist.pool_L2_TAGS, tag);
}

smc2plistTag_t* smc2plist_FindTag(pdPulse_t* pd, uint32_t key)
{
    // The ascending order lets the search stop at the first larger key.
    for (smc2plistTag_t* t = pd->Tags; t && t->Key <= key; t = t->next)
        if (t->Key == key)
            return t;
    return nullptr;
}

// Returns the widest overlap with any single active schedule that has the class flag; overlaps are
// not added up. For 100 to 200 against a schedule of 150 to 400 it is 50, and bands that merely
// touch give 0.
uint32_t smc2plist_BandOverlap(smcEngine_t& engine, uint32_t lo, uint32_t hi)
{
    smcCB_t& smcCB = engine.smcCB;
    uint32_t best = 0;
    int sr = wrap_Lock(*engine.If.hal, "smc2plist_BandOverlap");
    for (smc1sched_t* s = smcCB.Active; s; s = s->next) {
        if (!(s->Flags & smc1sched_flag_Class))
            continue;
        uint32_t l = lo > s->LBE ? lo : s->LBE;
        uint32_t h = hi < s->RBE ? hi : s->RBE;
        // The order test comes first because the unsigned difference of disjoint bands would wrap
        // to a huge width.
        if (h > l && h - l > best)
            best = h - l;
    }
    wrap_Unlock(*engine.If.hal, sr);
    return best;
}

// Id 0 stands for "none", so the counter has to start above 0 and running round to it is fatal. A
// group without an id takes that of the first transmitter numbered in it.
void smc2plist_SetInstId(smcEngine_t& engine, class_xmit_t* xmit)
{
    uint32_t& nextInstId = engine.plist.nextInstId;
    xmit->InstID = nextInstId++;
    PLIST_ASSERT(xmit->InstID != 0);
    class_xgrp_t* xgrp = xmit->Group;
    if (xgrp && xgrp->InstID == 0) {
        xgrp->InstID = (int32_t)xmit->InstID;
        PLIST_ASSERT(xgrp->InstID != 0);
    }
}

void smc2plist_XmitEvent(smcEngine_t& engine, class_xmit_t* xmit, uint8_t event)
{
    // State 0 means the transmitter is neither on the event list nor among its group's members, so
    // its first event must be an Up; this is where it joins both.
    if (xmit->evtState == 0) {
        PLIST_ASSERT(event == class_evt_need_up);
        class_xgrp_t* grp = xmit->Group;
        if (xmit->InstID == 0)
            smc2plist_SetInstId(engine, xmit);
        else if (grp->InstID == 0)
            grp->InstID = (int32_t)xmit->InstID;
        xmit->evtState = class_evt_need_up | class_evt_reported;
        // Zero means due at once, which matches its place at the head.
        xmit->NextUpd = 0;
        PLIST_ASSERT(grp->Template > 0);
        PLIST_ASSERT(grp->Template < CLASS_TMPL_max);
        memberAdd(engine, grp, xmit);
        evtPushHead(engine, xmit);
        return;
    }
    // An Up while a Down is still waiting cancels the Down. The receiver never heard of the gap,
    // so it gets a plain update.
    if (event == class_evt_need_up) {
        PLIST_ASSERT(xmit->evtState & class_evt_need_down);
        xmit->evtState &= (uint8_t)~class_evt_need_down;
        event = class_evt_update;
    } else if (event == class_evt_update) {
        // A pending Down will carry the final state anyway, so an update adds nothing.
        if (xmit->evtState & class_evt_need_down)
            return;
    } else {
        PLIST_ASSERT(event == class_evt_need_down);
    }
    xmit->evtState |= event;
    // Only a transmitter waiting for its next minute has to move; one with NextUpd 0 is already
    // among the due ones in front.
    if (xmit->NextUpd != 0) {
        xmit->NextUpd = 0;
        evtUnlink(engine, xmit);
        evtPushHead(engine, xmit);
    }
}

void smc2plist_XmitSetGroup(smcEngine_t& engine, class_xmit_t* xmit, class_xgrp_t* grp)
{
    class_xgrp_t* old = xmit->Group;
    if (old == grp)
        return;
    // Group membership exists only while the transmitter is on the event list; before that the
    // first Up event adds it. Leaving may finish the old group, so it is not touched afterwards.
    if (xmit->evtState != 0) {
        if (old)
            memberDel(engine, old, xmit);
        memberAdd(engine, grp, xmit);
    }
    xmit->Group = grp;
    if (grp->InstID == 0 && xmit->InstID != 0)
        grp->InstID = (int32_t)xmit->InstID;
    if (xmit->evtState != 0)
        smc2plist_XmitEvent(engine, xmit, class_evt_update);
}

bool smc2plist_CanReport(smcEngine_t& engine, class_xmit_t* xmit)
{
    smcCB_t& smcCB = engine.smcCB;
    // An Up can go out as soon as a frequency range is known. Without one, it waits for held
    // dwells that may still supply it.
    if (!(xmit->evtState & class_evt_need_down) && rangeKnown(xmit))
        return true;
    bool held = false;
    int sr = wrap_Lock(*engine.If.hal, "smc2plist_CanReport");
    // A Down always takes this path: releasing a held dwell still writes to the transmitters of
    // its pulses and asserts that they are on the event list, so none may be finished while such a
    // dwell remains.
    for (smc0dwell_t* d = smcCB.HoldList; d && !held; d = d->next)
        for (int i = 0; i < d->nPulses; i++)
            if (d->Pulses[i].Xmit == xmit) {
                held = true;
                break;
            }
    wrap_Unlock(*engine.If.hal, sr);
    return !held;
}

void smc2plist_DwellFree(smc0dwell_t* dwell)
{
    smcEngine_t& engine = *dwell->Engine;
    // Entries still listed at release mean that analyses were cut short; this is counted in the
    // same counter the call manager uses.
    if (dwell->PriMask != 0)
        engine.demux.smc2_Cnt.Triage2++;
    class_xmit_t* touched = nullptr;
    const uint64_t window = secondsToTicks(engine, 45);
    for (int i = 0; i < dwell->nPulses; i++) {
        pdPulse_t* pd = &dwell->Pulses[i];
        // Tags go before the entries, so the lists still holding the pulse get their tag-delete
        // hooks.
        while (pd->Tags)
            smc2plist_TagDel(engine, pd->Tags);
        while (smc2plistEnt_t* pent = pd->Lists) {
            smc2plist_Del(pent->Hdr, pd);
            // The loop ends only if each deletion really unlinks its entry; one kept by a walk or
            // an uncancelled call would repeat forever and is caught here.
            PLIST_ASSERT(pd->Lists != pent);
        }
        class_xmit_t* xmit = pd->Xmit;
        if (!xmit)
            continue;
        PLIST_ASSERT(xmit->evtState != 0);
        // Sets the flag without touching NextUpd, so new pulses do not bring the next report
        // forward.
        xmit->evtState |= class_evt_update;
        // The first pulse of each transmitter in this dwell links it into the touched chain, so
        // the second loop handles it once however many pulses it has.
        if (xmit->DwellPls++ == 0) {
            xmit->touchLink = touched;
            touched = xmit;
        }
        xmit->DwellLvl += pd->PwrPk;
        if (xmit->Group && (xmit->Group->Flags & class_xgrp_flag_Channelised)) {
            xmit->SumLo += pd->FreqLo;
            xmit->SumHi += pd->FreqHi;
        } else if (pd->Tstmp <= xmit->WinEnd) {
            // Keeps the two lowest and, below, the two highest edges. Lower edges 100, 90, 95 end
            // with WinLo 90 and WinLo2 95, and only the second value is ever reported.
            if (pd->FreqLo < xmit->WinLo) {
                xmit->WinLo2 = xmit->WinLo;
                xmit->WinLo = pd->FreqLo;
            } else if (pd->FreqLo < xmit->WinLo2) {
                xmit->WinLo2 = pd->FreqLo;
            }
            if (pd->FreqHi > xmit->WinHi) {
                xmit->WinHi2 = xmit->WinHi;
                xmit->WinHi = pd->FreqHi;
            } else if (pd->FreqHi > xmit->WinHi2) {
                xmit->WinHi2 = pd->FreqHi;
            }
        } else {
            // The new window of 45 seconds starts at this pulse, not at the end of the old one, so
            // silent times use up no windows.
            xmit->WinEnd = pd->Tstmp + window;
            // Shifts from the oldest slot down so that no value is overwritten before it is
            // copied; the oldest window drops out.
            for (int k = 2; k > 0; k--) {
                xmit->OldLo[k] = xmit->OldLo[k - 1];
                xmit->OldHi[k] = xmit->OldHi[k - 1];
            }
            xmit->OldLo[0] = xmit->WinLo2;
            xmit->OldHi[0] = xmit->WinHi2;
            // Both values start from the same pulse, so a window with a single pulse still has a
            // range.
            xmit->WinLo = xmit->WinLo2 = pd->FreqLo;
            xmit->WinHi = xmit->WinHi2 = pd->FreqHi;
        }
    }
    while (class_xmit_t* xmit = touched) {
        touched = xmit->touchLink;
        xmit->touchLink = nullptr;
        bool chz = xmit->Group && (xmit->Group->Flags & class_xgrp_flag_Channelised);
        if (chz) {
            int32_t mLo = roundDiv(xmit->SumLo, xmit->DwellPls);
            int32_t mHi = roundDiv(xmit->SumHi, xmit->DwellPls);
            // Later dwells move the smoothed edges by an eighth of the difference: from 1000 with
            // a dwell mean of 1080 to 1010. The first dwell is taken as it is, since starting from
            // 0 would take many dwells to settle.
            if (xmit->SmHi != 0) {
                xmit->SmLo += roundDiv((int64_t)mLo - xmit->SmLo, 8);
                xmit->SmHi += roundDiv((int64_t)mHi - xmit->SmHi, 8);
            } else {
                xmit->SmLo = mLo;
                xmit->SmHi = mHi;
            }
            xmit->SumLo = xmit->SumHi = 0;
        }
        smc2mon_GeigerDwell(engine, xmit, (int16_t)roundDiv(xmit->DwellLvl, xmit->DwellPls), dwell->Start);
        // A count of 0 begins a new stretch of channel statistics, so the old sums are cleared
        // before this dwell is counted.
        if (xmit->ChanCnt == 0)
            xmit->ChanStat = class_chanStat_t{};
        // One per dwell for channelised groups, one per pulse for others; the limits in chanStats
        // depend on this.
        xmit->ChanCnt += chz ? 1 : xmit->DwellPls;
        xmit->Cnt += xmit->DwellPls;
        // Both must return to 0 here, as the next dwell recognises a transmitter's first pulse by
        // DwellPls being 0.
        xmit->DwellLvl = 0;
        xmit->DwellPls = 0;
    }
}

void smc2plist_Report(smcEngine_t& engine, uint64_t now)
{
    class_xmit_t*& smc2plist_EvtHead = engine.plist.smc2plist_EvtHead;
    uint32_t& evtNext = engine.plist.evtNext;
    uint32_t& evtUsed = engine.plist.evtUsed;
    uint8_t*& evtData = engine.plist.evtData;
    peMsgHandle_t& evtMsg = engine.plist.evtMsg;
    const uint64_t minute = secondsToTicks(engine, 60);
    while (class_xmit_t* xmit = smc2plist_EvtHead) {
        // The list is ordered by NextUpd, so nothing behind this one is due either.
        if (xmit->NextUpd > now)
            break;
        // Ends the pass instead of skipping ahead; the transmitter stays at the head and is tried
        // again on the next call.
        if ((xmit->evtState & (class_evt_need_up | class_evt_need_down)) && !smc2plist_CanReport(engine, xmit))
            break;
        // Tested before evtState changes, so a failed allocation loses no event.
        if (!evtRoom(engine))
            break;
        uint8_t code;
        // Up goes before Down. If both are waiting, the Down flag survives this round, the
        // transmitter stays at the head and the next turn of the loop writes its Down record.
        if (xmit->evtState & class_evt_need_up) {
            code = 0;
            xmit->evtState &= class_evt_need_down | class_evt_reported;
        } else if (xmit->evtState & class_evt_need_down) {
            code = 2;
            xmit->evtState = 0;
        } else {
            // Reached whenever the minute has run out, even with no update flag set, so a live
            // transmitter is reported regularly.
            code = 1;
            xmit->evtState = class_evt_reported;
        }
        uint32_t len = writeEvent(engine, xmit, code, now);
        evtUsed = evtNext + len;
        // The next record starts on a 4-byte boundary: a record of 45 bytes at offset 0 gives
        // evtUsed 45 and evtNext 48.
        evtNext = (evtUsed + 3u) & ~3u;
        if (xmit->evtState == 0) {
            // After a Down record the transmitter leaves the event list, the Geiger counter and
            // its group before doneXmit, which may dispose of it. The group was fetched beforehand
            // and is finished last, if this was its final member.
            evtUnlink(engine, xmit);
            smc2mon_GeigerDown(engine, xmit);
            class_xgrp_t* grp = xmit->Group;
            for (class_xmit_t** l = &grp->First; *l; l = &(*l)->memLink)
                if (*l == xmit) {
                    *l = xmit->memLink;
                    break;
                }
            xmit->memLink = nullptr;
            const smcClassifiers_t& cls = engine.If.plugins.cls;
            if (cls.doneXmit)
                cls.doneXmit(cls.self, xmit);
            if (!grp->First) {
                grpListDel(engine, grp);
                if (cls.doneXgrp)
                    cls.doneXgrp(cls.self, grp);
            }
        } else if (!(xmit->evtState & class_evt_need_down)) {
            // The latest time on the list belongs at the tail, which keeps the order that the
            // early exit above relies on.
            xmit->NextUpd = now + minute;
            evtUnlink(engine, xmit);
            evtAppend(engine, xmit);
        }
    }
    // Sends the partly filled message at the end of each pass, so no record waits for a later one
    // to fill it.
    if (evtMsg) {
        nsi_Send(evtMsg, evtUsed);
        evtMsg = 0;
        evtData = nullptr;
        evtUsed = evtNext = 0;
    }
}

// Hands the call manager its view of entries and dwells as callbacks on untyped pointers, so it
// needs none of the list types.
void smc2plist_DspmEnv(dspm_env_t* env)
{
    env->entryCalls = entryCalls;
    env->entryHeld = entryHeld;
    env->entrySetPri = entrySetPri;
    env->entryDel = entryDel;
    env->dwellPriMask = dwellPriMask;
    env->dwellEntry = dwellEntry;
    env->countTriage = countTriage;
}

void smc2plist_Release(smcEngine_t& engine)
{
    peMsgHandle_t& evtMsg = engine.plist.evtMsg;
    // Records not yet sent are dropped with their message. Destroying the pools then invalidates
    // any header, entry or tag still held elsewhere, so the lists must be out of use by now.
    if (evtMsg)
        nsi_MsgFree(engine.If.nsi, evtMsg);
    evtMsg = 0;
    for (smc0pool_t* p : {&engine.plist.pool_L2_TAGS, &engine.plist.pool_L2_PENT, &engine.plist.pool_L2_PHDR})
        if (p->Start)
            smc0pool_destroy(p);
}
