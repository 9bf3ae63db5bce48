/*
 * Rates the air quality of radio channels from a monitor schedule's dwells and reports it to
 * subscribed clients. A monitor attached to the schedule maps the channel set onto schedule bins
 * and owns two period buffers. Each dwell contributes twice: first its bin statistics, collected
 * between smc2aq_StatsBegin and smc2aq_StatsEnd and added by smc2aq_DwellStats, later its pulses
 * through smc2aq_DwellPulses. A period is delivered once it is closed and the pulses of its last
 * dwell are in; its blocks are then merged into a ring of slots in each stream on that schedule. A
 * stream reports the merged ring whenever its countdown runs out.
 */
#include "sensor/src/smc/smc2_aq.h"

#include "common/NsiAirQuality.h"
#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_aqmath.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_class.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_log.h"

#include <algorithm>
#include <set>
#include <vector>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kPeriodUs = 5000000;
constexpr int32_t kFullWeight = 25344;  // 99 × 256
constexpr int32_t kLowWeight = 792;
constexpr int32_t kScaleSpan = 50282496;  // (25,344 − 792) << 11
constexpr uint16_t kErrMonitor = 0x2F11;
constexpr uint16_t kErrFreq = 0x2F12;
constexpr uint16_t kErrResources = 0x2F13;
constexpr uint16_t kErrValue = 0x2F14;
constexpr int kTypeUnclassified = 2;
constexpr int kTypeOther = 3;
constexpr int kType80211 = 29;

struct aqGrp_t {
    uint32_t Width;      // kHz
    uint32_t End;        // upper end of its last channel, kHz
    int16_t WidthBins;   // width in schedule bins
    int16_t EndBins;     // upper end in schedule bins
    int16_t Level;       // 1/128 dB
    uint32_t Hold;       // ticks
    int16_t Lo, Hi, Diff;  // severity levels
    uint16_t Mant;       // severity scale: (level − Lo) × Mant >> Shift spans 0..24,552
    uint8_t Shift;
    uint8_t Index;       // in the channel set
    uint8_t nChan;
};

struct aqChan_t {
    uint8_t Grp;         // index into the monitor's groups
    uint32_t Lo;         // lower edge, kHz
    int16_t FirstBin;    // first schedule bin
    uint8_t Ord;         // ordinal within the monitor
    uint8_t SetIdx;      // index in the channel set
};

// Dwells find their period again by number, not by time: a dwell belongs here when its number
// minus FirstNr is at most Span. The buffer may be reused once State is back at 0.
struct aqPer_t {
    uint64_t Start;      // ticks
    uint32_t FirstNr;    // first dwell number
    uint32_t Span;       // dwell numbers since the first
    uint8_t Pending;     // open + dwells whose pulses are still to come
    uint8_t State;       // 0 free, 1 collecting, 2 closing
    smc2aqBlk_t* Blk;    // per channel
};

// The monitor and its blocks are one allocation. The struct already holds one block, so 2 × nChan
// − 1 more are added behind it; the first nChan serve Per[0], the rest Per[1].
struct aqMon_t {
    smc1sched_t* Sch;
    uint32_t Gen;        // tells monitors apart for dwells in flight
    int nGrp, nChan;
    aqGrp_t Grp[SMC2CHAN_MAX_GROUPS];
    aqChan_t Chan[SMC2CHAN_MAX_CHANNELS];
    aqPer_t Per[2];
    uint8_t Cur;         // current period buffer
    uint64_t End;        // end of the current period, ticks
    smc2aqBlk_t Blocks[1];  // 2 × nChan follow
};

struct aqStrm_t {
    smc2strm_t Strm;
    smc1sched_t* Sch;
    uint32_t Mask;
    int nSel;                  // selected channels
    // A slot gathers G periods, the window is a ring of B1 slots, and a report goes out after
    // every A1 completed slots. GCount counts the periods in the open slot, Ring names that slot,
    // and N limits the device types listed per channel.
    uint8_t A1, Countdown, B1, G, GCount, Ring, N;
    int8_t SelOf[SMC2CHAN_MAX_CHANNELS];     // monitor ordinal → selected index, -1 none
    uint8_t SetIdx[SMC2CHAN_MAX_CHANNELS];   // selected index → channel-set index
    uint64_t* SlotStart;       // B1
    smc2aqBlk_t* Slots;        // B1 × nSel, slot-major
};


// Record memory: the engine's interface, else the SMC pool.
void* aqAlloc(smcEngine_t& engine, uint32_t bytes) {
    const smc2aqIf_t& aq = engine.If.aq;
    return aq.alloc ? aq.alloc(bytes) : kiMemAlloc(bytes, 8);
}
// The hook for freeing is tested on its own, so an engine that supplies alloc must supply free as
// well, or memory would go back to the wrong pool.
void aqFree(smcEngine_t& engine, void* p) {
    const smc2aqIf_t& aq = engine.If.aq;
    if (aq.free)
        aq.free(p);
    else
        kiMemFree(p);
}

aqMon_t* monOf(smc1sched_t* sch) { return static_cast<aqMon_t*>(sch->AqMon); }

// Both helpers need b > 0. C++ division truncates towards zero, so negative values are handled
// apart: ceilDiv(-7, 2) is -3, and roundDiv rounds halves away from zero, giving -1 for
// roundDiv(-64, 128).
int64_t ceilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
int64_t roundDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

void clearBlock(smc2aqBlk_t* b)
{
    // Sums start at zero, but the maxima need the lowest 16-bit value: a zero would beat every
    // negative level, and reports use -32768 to say that no level was seen.
    std::memset(b, 0, sizeof *b);
    b->MaxPower = -32768;
    b->MaxPulse = -32768;
    for (smc2aqType_t& t : b->Type)
        t.Max = -32768;
}

// Keeps a power sum's upper 32 bits within 256..65,535 (8 bits, 3,083 exponent units at a time).
void normalise(uint64_t* all, uint64_t* busy, int32_t* exp)
{
    // Zero can never be shifted up into the range, so the first loop below would not end.
    if (*all == 0)
        return;
    // The busy sum moves with the total, since both share one exponent. Shifting up raises the
    // exponent because meanPower subtracts it again.
    while ((*all >> 32) < 256) {
        *all <<= 8;
        *busy <<= 8;
        *exp += 3083;
    }
    while ((*all >> 32) > 65535) {
        *all >>= 8;
        *busy >>= 8;
        *exp -= 3083;
    }
}

uint64_t scaleDown(uint64_t v, int32_t db)
{
    // Callers pass a difference of at most zero. The product is formed in 128 bits because a
    // 64-bit sum times the mantissa would overflow before the shift; a zero mantissa means the sum
    // is too small to contribute.
    smc2aq_lin_t f = smc2aq_DbToLin(db);
    if (f.Mant == 0)
        return 0;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(v) * f.Mant) >> f.Shift);
}

void freeMonitor(smcEngine_t& engine, smc1sched_t* sch)
{
    aqMon_t* mon = monOf(sch);
    // The monitor is unlinked under the lock before its memory goes. Dwells still in flight carry
    // blocks numbered for the old monitor, so they are counted as older, and smc2aq_DwellStats
    // rates nothing while that count is above zero.
    int sr = wrap_Lock(*engine.If.hal, "smc2aq_MonSet");
    sch->AqMon = nullptr;
    sch->AqBufs = nullptr;
    sch->AqOlder = sch->AqInFlight;
    wrap_Unlock(*engine.If.hal, sr);
    aqFree(engine, mon);
}

// ---- Reporting -------------------------------------------------------------------------------

struct ranked_t {
    uint8_t Type;
    uint64_t Sev;
};

// Insertion sort by falling severity over all types seen except type 0. Equal severities keep the
// scan order, higher type number first: severities 10, 20 and 10 for types 5, 3 and 2 give 3, 5,
// 2. All of them are written before the count is cut to n, so out needs room for SMC2AQ_TYPES
// entries whatever n is.
int rankTypes(const smc2aqBlk_t* b, int n, ranked_t* out)
{
    int cnt = 0;
    for (int t = SMC2AQ_TYPES - 1; t >= 1; --t) {
        if (!(b->TypeMask >> t & 1))
            continue;
        ranked_t r{static_cast<uint8_t>(t), b->Type[t].Sev};
        int pos = cnt;
        while (pos > 0 && out[pos - 1].Sev < r.Sev)
            --pos;
        std::memmove(out + pos + 1, out + pos, (cnt - pos) * sizeof *out);
        out[pos] = r;
        ++cnt;
    }
    return std::min(cnt, n);
}

// Turns 1/128 dB into whole dB, so -8000 (-62.5 dB) becomes -63. The unset mark is mapped to -128
// explicitly, and the clamp keeps extreme levels from wrapping in the byte.
int8_t levelByte(int32_t level)
{
    if (level == -32768)
        return -128;
    return static_cast<int8_t>(std::clamp<int64_t>(roundDiv(level, 128), -128, 127));
}

uint8_t typeCode(int t) { return t == kTypeUnclassified ? 0xFF : t == kTypeOther ? 0xFE : static_cast<uint8_t>(t); }

int16_t meanPower(uint64_t S, uint64_t n, int frac, int32_t exp2)
{
    if (S == 0 || n == 0)
        return -32768;
    // Sixteen fraction bits are added before the rounded division, so small means keep their
    // precision in the logarithm; the matching offset is already in the block's exponent. The
    // exponent must be in the unit of the result, which is why the caller asking for 8 fraction
    // bits passes it doubled.
    unsigned __int128 x = (static_cast<unsigned __int128>(S) * 65536 + n / 2) / n;
    uint64_t v = x > ~0ull ? ~0ull : static_cast<uint64_t>(x);
    int64_t r = static_cast<int64_t>(smc2aq_Db64(v, frac)) - exp2;
    return r < -32768 ? -32768 : static_cast<int16_t>(std::min<int64_t>(r, 32767));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void report(smcEngine_t& engine, aqStrm_t* s)
{
    // The scratch blocks belong to the engine and are overwritten by each report, so two reports
    // of one engine must not run at the same time.
    auto& scratch = engine.aq.scratch;
    const int n = s->nSel;
    // Per selected channel: the window's blocks merged.
    for (int c = 0; c < n; ++c) {
        clearBlock(&scratch[c]);
        for (int k = 0; k < s->B1; ++k)
            smc2aq_Merge(&scratch[c], &s->Slots[k * n + c]);
    }
    ranked_t ranked[SMC2CHAN_MAX_CHANNELS][SMC2AQ_TYPES];
    int listed[SMC2CHAN_MAX_CHANNELS];
    int totalListed = 0;
    for (int c = 0; c < n; ++c) {
        listed[c] = rankTypes(&scratch[c], s->N, ranked[c]);
        totalListed += listed[c];
    }
    int perType = smc2aq_BitCount(s->Mask & 0x3C00);
    using R = NsiAirQuality::Record;
    // Upper bound for the message: ten per-channel fields of at most two bytes per channel plus a
    // pad byte each, so 3 channels reserve 70 bytes, and one byte per listed type for each type
    // field asked for. The real length is set at the end.
    uint32_t cap = R::headerBytes + 10 * (2 * n + 1) + perType * totalListed;

    uint8_t* rec = nullptr;
    peMsgHandle_t h = nsi_MsgAlloc(engine.If.nsi, s->Strm.Conn, NSI_MSG_DATA, cap, SMC_L2_COMP, &rec);
    // Without a buffer this report is lost and counted. The countdown was restarted before the
    // call, so the next report comes at its usual time and covers the then current window.
    if (!h) {
        engine.demux.smc2_Cnt.NoBuf++;
        return;
    }
    // Ring has already moved on, so it names the oldest slot of a full window. While the ring is
    // still filling, that slot's start is zero and the window began at slot 0.
    uint64_t start = s->SlotStart[s->Ring] ? s->SlotStart[s->Ring] : s->SlotStart[0];
    uint64_t us = hals0tmr_TicksToUs64(*engine.If.hal, start);
    nsi_Put16(rec + 2, R::type);
    nsi_Put32(rec + R::streamId, static_cast<uint32_t>(s->Strm.Id));
    nsi_Put32(rec + R::timeUs, static_cast<uint32_t>(us >> 32));
    nsi_Put32(rec + R::timeUs + 4, static_cast<uint32_t>(us));
    rec[R::valuesAt] = R::headerBytes;
    uint32_t p = R::headerBytes;
    const uint64_t second = hals0tmr_UsToTicks64(*engine.If.hal, 1000000);
    for (int bit = 0; bit < 10; ++bit) {
        uint32_t m = 1u << bit;
        if (!(s->Mask & m))
            continue;
        // Two-byte fields start at an even offset in the record. One pad byte before the field is
        // enough, because its values then keep the offset even.
        bool wide = m == 0x002 || m == 0x008 || m == 0x010 || m == 0x040 || m == 0x080;
        if (wide && (p & 1))
            rec[p++] = 0;
        for (int c = 0; c < n; ++c) {
            const smc2aqBlk_t& b = scratch[c];
            const uint64_t obs = b.Observed;
            switch (m) {
            case 0x001: rec[p++] = static_cast<uint8_t>(levelByte(b.MaxPower)); break;
            case 0x002: put16(rec + p, static_cast<uint16_t>(meanPower(b.SumAll, b.nSamples, 8, 2 * b.Exp))); p += 2; break;
            // Half percents, rounded up: 1 busy sample in 1000 gives 1 rather than 0, and a fully
            // busy channel gives 200.
            case 0x004: rec[p++] = static_cast<uint8_t>(b.nSamples ? ceilDiv(static_cast<int64_t>(b.nBusy * 200), static_cast<int64_t>(b.nSamples)) : 0); break;
            case 0x008: put16(rec + p, static_cast<uint16_t>(obs ? std::min<uint64_t>((b.Events * second + obs / 2) / obs, 0xFFFF) : 0)); p += 2; break;
            case 0x010: put16(rec + p, static_cast<uint16_t>(b.Events ? std::min<uint64_t>(hals0tmr_TicksToUs64(*engine.If.hal, b.DurSum / b.Events), 0xFFFF) : 0)); p += 2; break;
            case 0x020: rec[p++] = static_cast<uint8_t>(levelByte(b.MaxPulse)); break;
            // Percent in 1/256 steps, rounded up, so a channel occupied for the whole observed
            // time gives 25600.
            case 0x040: put16(rec + p, static_cast<uint16_t>(obs ? std::min<uint64_t>((b.BusyTime * 25600 + obs - 1) / obs, 0xFFFF) : 0)); p += 2; break;
            case 0x080: put16(rec + p, static_cast<uint16_t>(meanPower(b.SumBusy, b.nBusy, 7, b.Exp))); p += 2; break;
            case 0x100: {
                // SevInt is weight × time, and weights are severities × 256. Full weight
                // throughout gives 99 and so a quality of 1; the low weight 792 throughout gives
                // 792 / 256, rounded up to 4, and a quality of 96. Quality needs seven bits, which
                // leaves the top bit for the flag.
                uint64_t sev = obs ? (b.SevInt + obs * 256 - 1) / (obs * 256) : 0;
                rec[p++] = static_cast<uint8_t>((100 - std::min<uint64_t>(sev, 100)) | (b.Flag ? 0x80 : 0));
                break;
            }
            case 0x200: rec[p++] = static_cast<uint8_t>(listed[c]); break;
            }
        }
    }
    // Type fields hold one run of listed[c] bytes per channel with no separators, so a reader
    // needs the counts of field 0x200 to split them. Each field walks the same ranking, which
    // keeps entry k of every type field on the same type.
    for (int bit = 10; bit < 14; ++bit) {
        uint32_t m = 1u << bit;
        if (!(s->Mask & m))
            continue;
        for (int c = 0; c < n; ++c) {
            const smc2aqBlk_t& b = scratch[c];
            const uint64_t obs = b.Observed;
            for (int k = 0; k < listed[c]; ++k) {
                const smc2aqType_t& t = b.Type[ranked[c][k].Type];
                switch (m) {
                case 0x400: rec[p++] = typeCode(ranked[c][k].Type); break;
                case 0x800: rec[p++] = static_cast<uint8_t>(levelByte(t.Max)); break;
                case 0x1000: rec[p++] = static_cast<uint8_t>(obs ? std::min<uint64_t>((t.Occ * 200 + obs - 1) / obs, 255) : 0); break;
                // One is added after rounding up, so a listed type lies at 1 or above and full
                // weight over the whole observed time gives 100.
                case 0x2000: rec[p++] = static_cast<uint8_t>(obs ? std::min<uint64_t>((t.Sev + obs * 256 - 1) / (obs * 256) + 1, 255) : 1); break;
                }
            }
        }
    }
    nsi_Put16(rec, static_cast<uint16_t>(p));
    smc2_SendData(h, p);
}

struct finishArg_t {
    smc1sched_t* Sch;
    aqMon_t* Mon;
    aqPer_t* Per;
};

void finishStream(smcEngine_t& engine, smc2strm_t* strm, void* arg)
{
    // Runs for each stream of the engine when a period is complete; streams of another type or on
    // another schedule are passed over.
    auto* a = static_cast<finishArg_t*>(arg);
    if (strm->Type != smc2strm_type_Aq)
        return;
    auto* s = static_cast<aqStrm_t*>(strm->Owner);
    if (s->Sch != a->Sch)
        return;
    smc2aqBlk_t* slot = &s->Slots[s->Ring * s->nSel];
    // The first period of a slot wipes what the previous turn of the ring left there and gives the
    // slot its start time.
    if (s->GCount == 0) {
        s->SlotStart[s->Ring] = a->Per->Start;
        for (int c = 0; c < s->nSel; ++c)
            clearBlock(&slot[c]);
    }
    for (int o = 0; o < a->Mon->nChan; ++o)
        if (s->SelOf[o] >= 0)
            smc2aq_Merge(&slot[s->SelOf[o]], &a->Per->Blk[o]);
    // With G = 2, B1 = 3 and A1 = 2 a slot is full after two periods and a report follows every
    // fourth period, merging up to six. Ring advances before the report, which relies on that to
    // find the oldest slot.
    if (++s->GCount < s->G)
        return;
    s->GCount = 0;
    s->Ring = static_cast<uint8_t>((s->Ring + 1) % s->B1);
    if (--s->Countdown == 0) {
        s->Countdown = s->A1;
        report(engine, s);
    }
}

void finishPeriod(smcEngine_t& engine, aqMon_t* mon, aqPer_t* per)
{
    // The streams take their copy before State returns to 0, because a free buffer may be opened
    // and cleared by the next dwell.
    finishArg_t a{mon->Sch, mon, per};
    smc2strm_ForEach(engine, finishStream, &a);
    per->State = 0;
    per->Pending = 0;
}

void dropPending(smcEngine_t& engine, aqMon_t* mon, aqPer_t* per)
{
    if (per->Pending > 0 && --per->Pending == 0)
        finishPeriod(engine, mon, per);
}

void deleteStream(smcEngine_t& engine, smc2strm_t* strm)
{
    // The stream header is a member of the owner's record, so that memory must outlive the call
    // that takes the stream out.
    smc2strm_Free(engine, strm);
    aqFree(engine, strm->Owner);
}

// ---- Pulses ----------------------------------------------------------------------------------

int deviceType(const pdPulse_t& pd, uint32_t chanCentre)
{
    // The best evidence wins: the template of the transmitter's group, then the pulse's own
    // template, then the detector's type bit. A pulse with none of these is unclassified, which
    // still counts against the channel, unlike a pulse rated as other.
    int t = 0;
    if (pd.Xmit && pd.Xmit->Group)
        t = pd.Xmit->Group->Template;
    else if (pd.TmplId)
        t = pd.TmplId;
    else if (pd.Type & 0x02)
        t = kType80211;
    if (t == 0)
        return kTypeUnclassified;
    if (t == kType80211) {
        // The recorded 802.11 centre or edge names the channel; without edges the pulse's own
        // centre does, and a pulse wider than one channel matches every channel it meets.
        const bool edges = pd.ChirpF1 >= 0;
        const bool match = static_cast<uint32_t>(pd.CF) == chanCentre ||
                           (edges ? (pd.ChirpF0 > 0 && static_cast<uint32_t>(pd.ChirpF0) == chanCentre) ||
                                        (pd.ChirpF1 > 0 && static_cast<uint32_t>(pd.ChirpF1) == chanCentre)
                                  : pd.BW > 20000);
        if (!match)
            return kTypeOther;
    }
    // The type indexes the block's table and becomes a bit in its mask, so numbers beyond the
    // table are folded into other.
    return t < SMC2AQ_TYPES ? t : kTypeOther;
}

void integrateInto(smc2aqIv_t* iv, int n, uint64_t* sev, uint64_t* covered)
{
    uint64_t i = 0, c = 0;
    smc2aq_Integrate(iv, n, &i, &c);
    *sev += i;
    *covered += c;
}

// Channel statistics of the transmitters for one channel of a released dwell.
void xmitChannel(smcEngine_t& engine, smc0dwell_t* d, const aqGrp_t& g, uint32_t lo, uint32_t hi, int setIdx, uint64_t* marked, class_xmit_t** marks,
                 int* nMarks)
{
    const uint64_t twoSeconds = hals0tmr_UsToTicks64(*engine.If.hal, 2000000);
    const uint32_t dt = d->DwellTime;
    const int gi = g.Index;
    // The position in the transmitter list doubles as the bit number in marked. It advances for
    // skipped transmitters too, so a bit means the same transmitter in each channel of the dwell.
    int idx = 0;
    for (class_xmit_t* x = engine.plist.smc2plist_EvtHead; x; x = x->evtLink, ++idx) {
        if (x->ChanCnt == 0 || setIdx >= SMC2CHAN_MAX_CHANNELS || gi >= SMC2CHAN_MAX_GROUPS)
            continue;
        const bool chz = x->Group && (x->Group->Flags & class_xgrp_flag_Channelised);
        class_chanAcc_t& acc = x->ChanStat.Chan[setIdx];
        smc2aqIv_t iv[64];
        int n = 0, count = 0;
        for (int i = 0; d->Pulses && i < d->nPulses; ++i) {
            const pdPulse_t& pd = d->Pulses[i];
            if (pd.Xmit != x || pd.FreqHi < static_cast<int32_t>(lo) || pd.FreqLo >= static_cast<int32_t>(hi))
                continue;
            const int64_t rel = static_cast<int64_t>(pd.Tstmp) - static_cast<int64_t>(d->Start);
            const int64_t st = std::max<int64_t>(rel, 0), en = std::min<int64_t>(rel + pd.Dur + g.Hold, dt);
            // Each matching pulse is counted, even when its clipped interval is empty or the 64
            // intervals are used up; just the integral is limited to those 64.
            ++count;
            if (en > st && n < 64)
                iv[n++] = {static_cast<uint32_t>(st), static_cast<uint32_t>(en), smc2aq_Weight(pd.PwrPk, g.Lo, g.Hi, g.Mant, g.Shift)};
        }
        if (count > 0) {
            uint64_t integral = 0, covered = 0;
            smc2aq_Integrate(iv, n, &integral, &covered);
            acc.Sum += integral;
            // A channelised group earns one sample per dwell however many pulses it sent, others
            // one per pulse. The count saturates at 65,535 instead of wrapping.
            acc.Samples = static_cast<uint16_t>(std::min<uint32_t>(acc.Samples + (chz ? 1u : count), 0xFFFF));
        }
        // Time is added even when the transmitter sent nothing here, so silence lowers its share
        // of Sum to Weight on this channel.
        acc.Weight += dt;
        acc.Adds++;
        x->ChanStat.GrpObs[gi] = std::max(x->ChanStat.GrpObs[gi], acc.Weight);
        const uint32_t before = x->ChanStat.GrpSamples[gi];
        x->ChanStat.GrpSamples[gi] = std::max<uint32_t>(before, acc.Samples);
        const uint32_t due = chz ? 8 : 16;
        // Sends the update when the group's sample count crosses the limit, for example from 7 to
        // 8 for a channelised group; with before already at the limit it is not repeated.
        if (before < due && x->ChanStat.GrpSamples[gi] >= due && !x->ChanStat.Sent)
            smc2plist_XmitEvent(engine, x, class_evt_update);
        bool mark = x->ChanCnt >= 1000;
        // After 100 dwells or two seconds of observation, a channel without samples decays by
        // itself, its sum faster than its weight. With samples the whole transmitter is marked
        // instead, so that its channels are scaled down together and stay comparable.
        if (acc.Adds >= 100 || acc.Weight >= twoSeconds) {
            if (acc.Samples == 0) {
                acc.Weight /= 2;
                acc.Sum /= 4;
                acc.Adds = 0;
            } else {
                mark = true;
            }
        }
        // The test for idx < 64 must come before the shift, which is undefined from 64 on. The bit
        // keeps a transmitter from being listed twice when several channels of one dwell mark it.
        if (mark && idx < 64 && !(*marked >> idx & 1) && *nMarks < 64) {
            *marked |= 1ull << idx;
            marks[(*nMarks)++] = x;
        }
    }
}

void ageXmit(class_xmit_t* x)
{
    class_chanStat_t& cs = x->ChanStat;
    for (class_chanAcc_t& a : cs.Chan) {
        // Reads Samples and Adds before they are reduced below: a channel with recent samples
        // keeps its ratio of sum to weight, the others lose half of it.
        a.Sum /= (a.Samples && a.Adds) ? 2 : 4;
        a.Weight /= 2;
        a.Samples /= 2;
        a.Adds = 0;
    }
    for (int g = 0; g < SMC2CHAN_MAX_GROUPS; ++g) {
        cs.GrpObs[g] /= 2;
        cs.GrpSamples[g] /= 2;
    }
    // Drops the count below the 1000 that triggers marking, where possible: 1200 becomes 600, and
    // a transmitter marked earlier by its channel limits restarts at 500.
    x->ChanCnt = x->ChanCnt >= 1000 ? x->ChanCnt / 2 : 500;
}

}  // namespace


// ---- Helpers ---------------------------------------------------------------------------------

int32_t smc2aq_Weight(int32_t level, int32_t lo, int32_t hi, uint16_t mant, uint8_t shift)
{
    if (level <= lo)
        return kLowWeight;
    if (level >= hi)
        return kFullWeight;
    // Linear between the two levels. With lo = -12800 and hi = -6400 the factor is 7856 with shift
    // 11, so -9600 gives 3200 × 7856 >> 11 = 12275 and a weight of 13067, about midway between 792
    // and 25344.
    return kLowWeight + static_cast<int32_t>((static_cast<int64_t>(level - lo) * mant) >> shift);
}

void smc2aq_Integrate(smc2aqIv_t* iv, int n, uint64_t* integral, uint64_t* covered)
{
    // A sweep over the interval ends: between two ends the highest weight still open counts.
    std::vector<std::pair<uint32_t, int>> ends;  // (time, +1 + index at a start, -1 - index at an end)
    ends.reserve(2 * static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        // Empty intervals are left out, so a start sorts before its own end and the lookup at the
        // end finds its weight still open.
        if (iv[i].End <= iv[i].Start)
            continue;
        // The sign tells a start from an end; the offset of one gives index 0 a sign too.
        ends.emplace_back(iv[i].Start, 1 + i);
        ends.emplace_back(iv[i].End, -1 - i);
    }
    std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::multiset<int32_t> open;
    for (size_t k = 0; k < ends.size();) {
        const uint32_t t = ends[k].first;
        // All ends at one time are applied before the stretch to the next time is measured. Weight
        // 792 over 0..100 and 25344 over 50..80 give 50 × 792 + 30 × 25344 + 20 × 792 = 815,760,
        // with 100 ticks covered, not 130.
        for (; k < ends.size() && ends[k].first == t; ++k) {
            const int e = ends[k].second;
            if (e > 0)
                open.insert(iv[e - 1].W);
            else
                open.erase(open.find(iv[-e - 1].W));
        }
        if (open.empty() || k == ends.size())
            continue;
        const uint64_t len = ends[k].first - t;
        *integral += len * static_cast<uint64_t>(*open.rbegin());
        *covered += len;
    }
}

void smc2aq_Merge(smc2aqBlk_t* a, const smc2aqBlk_t* b)
{
    a->Events += b->Events;
    a->Observed += b->Observed;
    a->nSamples += b->nSamples;
    a->nBusy += b->nBusy;
    a->MaxPower = std::max(a->MaxPower, b->MaxPower);
    a->DurSum += b->DurSum;
    // A block without power has no meaningful exponent, so it leaves the target's alone, and an
    // empty target takes over the other's exponent unscaled. Otherwise both sums are brought to
    // the lower exponent: a difference of 3083 divides by about 256.
    if (b->SumAll != 0) {
        if (a->SumAll == 0) {
            a->SumAll = b->SumAll;
            a->SumBusy = b->SumBusy;
            a->Exp = b->Exp;
        } else if (a->Exp <= b->Exp) {
            // b counts at a higher exponent: its sums shrink to a's.
            a->SumAll += scaleDown(b->SumAll, a->Exp - b->Exp);
            a->SumBusy += scaleDown(b->SumBusy, a->Exp - b->Exp);
        } else {
            a->SumAll = scaleDown(a->SumAll, b->Exp - a->Exp) + b->SumAll;
            a->SumBusy = scaleDown(a->SumBusy, b->Exp - a->Exp) + b->SumBusy;
            a->Exp = b->Exp;
        }
        // Keeping the total below 2^56 leaves eight bits of headroom for the next addition.
        while (a->SumAll >> 56) {
            a->SumAll >>= 8;
            a->SumBusy >>= 8;
            a->Exp -= 3083;
        }
    }
    a->SevInt += b->SevInt;
    a->BusyTime += b->BusyTime;
    a->MaxPulse = std::max(a->MaxPulse, b->MaxPulse);
    a->Flag |= b->Flag;
    a->TypeMask |= b->TypeMask;
    for (int t = 0; t < SMC2AQ_TYPES; ++t) {
        a->Type[t].Sev += b->Type[t].Sev;
        a->Type[t].Occ += b->Type[t].Occ;
        a->Type[t].Max = std::max(a->Type[t].Max, b->Type[t].Max);
    }
}

// ---- Monitor ---------------------------------------------------------------------------------

int smc2aq_MonSet(smcEngine_t& engine, smc1sched_t* sch)
{
    smc2chan_t& smc2_Chan = engine.mon.smc2_Chan;
    uint32_t& nextGen = engine.aq.nextGen;
    // Ratings need both bin statistics and pulses, and long dwells are not rated. Returning 0 does
    // not promise a monitor: unsuitable schedules also return 0, and 1 is returned just when the
    // memory cannot be had.
    const uint32_t need = smc1sched_flag_Stats | smc1sched_flag_PD;
    if ((sch->Flags & need) != need || (sch->Flags & smc1sched_flag_Long))
        return 0;
    if (sch->AqMon)
        freeMonitor(engine, sch);
    // The old monitor is gone by now, so calling with a zero Load or an empty channel set detaches
    // it without building a new one.
    if (smc2_Chan.nChan == 0 || sch->Load == 0 || !sch->radio)
        return 0;
    const smc1regDf_t* df = sch->DecRate >= 1 && sch->DecRate <= 8 ? sch->radio->DecFilt[sch->DecRate - 1] : nullptr;
    if (!df)
        return 0;
    // F / G is the width of a schedule bin in kHz. With SampleRate 40 and DecRate 1 it is 5000 /
    // 128, about 39.06 kHz, so a 20,000 kHz channel spans 512 bins.
    const int64_t F = sch->radio->SampleRate * 125, G = sch->DecRate * 128;
    const int64_t W = roundDiv(static_cast<int64_t>(df->PdWidth) * F, G);
    const bool single = sch->CF1_Cnt == 1 || sch->CF2_Cnt == 1;

    aqGrp_t grps[SMC2CHAN_MAX_GROUPS];
    aqChan_t chans[SMC2CHAN_MAX_CHANNELS];
    int nGrp = 0, nChan = 0;
    for (int g = 0; g < smc2_Chan.nGrp && g < SMC2CHAN_MAX_GROUPS; ++g) {
        const smc2chanGrp_t& cg = smc2_Chan.Grp[g];
        // A sixth of the width, rounded, is the tolerance: 20,000 kHz allows 3,333. A group may
        // exceed the detector's width W by that much, and with a single position or fine offset
        // its channels may also stick out of the band by it.
        const int64_t width = cg.Width, tolW = (width + 3) / 6;
        if (width > W + tolW)
            continue;
        const int64_t widthBins = roundDiv(width * G, F);
        if (widthBins < 2)
            continue;
        const int64_t tol = single ? tolW : 0;
        int taken = 0;
        int64_t prev = INT64_MIN;
        for (int i = 0; i < cg.Cnt && cg.First + i < SMC2CHAN_MAX_CHANNELS; ++i) {
            const int64_t lo = smc2_Chan.Lo[cg.First + i];
            if (lo < static_cast<int64_t>(sch->LBE) - tol || lo > static_cast<int64_t>(sch->RBE) - width + tol)
                continue;
            const int64_t fb = ceilDiv((lo - static_cast<int64_t>(sch->LBE)) * G, F);
            // Rounding can put neighbouring channels on one bin; keeping just the first makes
            // FirstBin rise strictly within the group. A channel accepted by the tolerance may
            // start below the band, with a negative bin.
            if (fb <= prev)
                continue;
            prev = fb;
            aqChan_t& c = chans[nChan];
            c.Grp = static_cast<uint8_t>(nGrp);
            c.Lo = static_cast<uint32_t>(lo);
            c.FirstBin = static_cast<int16_t>(fb);
            c.Ord = static_cast<uint8_t>(nChan);
            c.SetIdx = static_cast<uint8_t>(cg.First + i);
            ++nChan;
            ++taken;
        }
        if (taken == 0)
            continue;
        aqGrp_t& a = grps[nGrp++];
        a.Width = cg.Width;
        a.End = cg.End;
        a.WidthBins = static_cast<int16_t>(widthBins);
        a.EndBins = static_cast<int16_t>(ceilDiv((static_cast<int64_t>(cg.End) - sch->LBE) * G, F));
        a.Level = cg.Level;
        a.Hold = hals0tmr_UsToTicks(*engine.If.hal, cg.Hold);
        a.Lo = cg.LvlLo;
        a.Hi = std::max(cg.LvlHi, cg.LvlLo);
        a.Diff = static_cast<int16_t>(a.Hi - a.Lo);
        // Picks the largest factor that fits 15 bits. A span of 640 gives 78,566, halved twice to
        // 19,641 with shift 9; the top then maps to 24,551 of 24,552. With Diff = 0 the factor is
        // never used, since smc2aq_Weight returns at one of its limits.
        uint32_t scale = a.Diff > 0 ? static_cast<uint32_t>(kScaleSpan / a.Diff) : 0x7FFF;
        uint8_t shift = 11;
        while (scale > 0x7FFF && shift > 0) {
            scale >>= 1;
            --shift;
        }
        a.Mant = static_cast<uint16_t>(std::min<uint32_t>(scale, 0x7FFF));
        a.Shift = shift;
        a.Index = static_cast<uint8_t>(g);
        a.nChan = static_cast<uint8_t>(taken);
    }
    if (nChan == 0)
        return 0;

    const uint32_t bytes = static_cast<uint32_t>(sizeof(aqMon_t) + (2 * nChan - 1) * sizeof(smc2aqBlk_t));
    void* mem = aqAlloc(engine, bytes);
    if (!mem)
        return 1;
    std::memset(mem, 0, bytes);
    auto* mon = new (mem) aqMon_t;
    mon->Sch = sch;
    mon->Gen = nextGen++;
    // Generation 0 is skipped on wrap, because smc2aq_DwellPulses writes 0 for a dwell that has no
    // rating.
    if (nextGen == 0)
        nextGen = 1;
    mon->nGrp = nGrp;
    mon->nChan = nChan;
    std::memcpy(mon->Grp, grps, sizeof(aqGrp_t) * nGrp);
    std::memcpy(mon->Chan, chans, sizeof(aqChan_t) * nChan);
    mon->Per[0].Blk = &mon->Blocks[0];
    mon->Per[1].Blk = &mon->Blocks[nChan];
    // The monitor is linked to the schedule once it is completely filled in, so no dwell can meet
    // a half-built one.
    int sr = wrap_Lock(*engine.If.hal, "smc2aq_MonSet");
    sch->AqMon = mon;
    sch->AqBufs = mon->Per;
    wrap_Unlock(*engine.If.hal, sr);
    deLog2Printf(smc_LogModule(), 4, "AQ: %d-%d Groups=%d Chans=%d", static_cast<int>(sch->LBE), static_cast<int>(sch->RBE),
                 nGrp, nChan);
    return 0;
}

// ---- Statistics --------------------------------------------------------------------------------

void smc2aq_StatsBegin(smcEngine_t& engine, smc0dwell_t* dwell)
{
    smc0dwell_t*& statsDwell = engine.aq.statsDwell;
    // smc2aq_Channels acts only on the dwell remembered here, so it must run between this call and
    // smc2aq_StatsEnd. Clearing the count and pointer stops blocks of an earlier dwell from being
    // used again.
    statsDwell = dwell;
    dwell->nAq = 0;
    dwell->AqBlocks = nullptr;
}

void smc2aq_StatsEnd(smcEngine_t& engine, smc0dwell_t* dwell)
{
    smc0dwell_t*& statsDwell = engine.aq.statsDwell;
    statsDwell = nullptr;
    if (dwell->nAq == 0 || !dwell->sch)
        return;
    int sr = wrap_Lock(*engine.If.hal, "smc2aq_DwellStats");
    // Just dwells that carry blocks are counted in flight; freeMonitor relies on this count to
    // know how many old dwells are outstanding.
    dwell->sch->AqInFlight++;
    wrap_Unlock(*engine.If.hal, sr);
}

// Condenses the bin statistics into one small block per monitored channel that overlaps the dwell.
// The blocks sit in the engine's row for the dwell's index, so they last until that index is
// processed again.
void smc2aq_Channels(halsStDwell_t* st, const halsStBins_t* bins)
{
    smcEngine_t& engine = *smc0dwell_OfSt(st)->Engine;
    smc0dwell_t*& statsDwell = engine.aq.statsDwell;
    auto& dwellStats = engine.aq.dwellStats;
    smc0dwell_t* d = statsDwell;
    if (!d || !d->sch || !d->sch->AqMon || d->Index >= SMC0_NDWELL)
        return;
    aqMon_t* mon = monOf(d->sch);
    // Bins Lo up to but excluding Hi are valid, and FirstBin is the schedule bin of Lo. With
    // FirstBin 100 and Lo 10, schedule bin 103 is array bin 13. A channel partly outside this
    // range is rated on the bins it shares with it.
    const int firstSb = bins->FirstBin, lastSb = bins->FirstBin + (bins->Hi - bins->Lo) - 1;
    int n = 0;
    for (int o = 0; o < mon->nChan; ++o) {
        const aqChan_t& c = mon->Chan[o];
        const int cLo = c.FirstBin, cHi = c.FirstBin + mon->Grp[c.Grp].WidthBins - 1;
        const int lo = std::max(cLo, firstSb), hi = std::min(cHi, lastSb);
        if (lo > hi)
            continue;
        smc2aqStat_t& s = dwellStats[d->Index][n++];
        s = smc2aqStat_t{};
        s.Ord = static_cast<uint8_t>(o);
        s.MaxPower = -32768;
        s.Exp = bins->Ref;
        for (int sb = lo; sb <= hi; ++sb) {
            const int b = bins->Lo + (sb - firstSb);
            s.nSamples += bins->SumFFT;
            s.nBusy += bins->Duty[b];
            s.SumAll += bins->Sum[b];
            // A bin's power is counted as busy power when it was active at all: the busy FFTs
            // carry nearly all of it.
            if (bins->Duty[b] > 0)
                s.SumBusy += bins->Sum[b];
            int32_t m = bins->Max[b] == INT32_MIN ? -32768 : bins->Max[b] / 2 - bins->SA;
            s.MaxPower = static_cast<int16_t>(std::clamp<int32_t>(std::max<int32_t>(s.MaxPower, m), -32768, 32767));
        }
    }
    d->nAq = static_cast<uint8_t>(n);
    d->AqBlocks = n ? dwellStats[d->Index] : nullptr;
}

// Puts the dwell into the current period, closing or opening one as its start time demands, and
// adds its channel blocks. The dwell then holds the period open until smc2aq_DwellPulses has run
// for it.
void smc2aq_DwellStats(smcEngine_t& engine, smc0dwell_t* dwell)
{
    uint64_t& periodTicks = engine.aq.periodTicks;
    auto& dwellGen = engine.aq.dwellGen;
    smc1sched_t* sch = dwell->sch;
    aqMon_t* mon = monOf(sch);
    if (!mon || sch->AqOlder > 0 || dwell->Index >= SMC0_NDWELL)
        return;
    aqPer_t* cur = &mon->Per[mon->Cur];
    // Closing gives up the period's own hold. If no dwell is waiting for pulses the period is
    // delivered at once, otherwise by the last of them, while new dwells go to the other buffer.
    if (dwell->Start > mon->End && cur->State == 1) {
        cur->State = 2;
        dropPending(engine, mon, cur);
        mon->Cur ^= 1;
        cur = &mon->Per[mon->Cur];
    }
    if (cur->State == 1) {
        cur->Pending++;
        cur->Span = dwell->Nr - cur->FirstNr;
    } else if (cur->State == 0) {
        // The end never moves back, and a dwell that comes after a gap gets a full period counted
        // from its own start.
        mon->End = std::max(mon->End + periodTicks, dwell->Start + periodTicks);
        cur->Start = dwell->Start;
        cur->FirstNr = dwell->Nr;
        cur->Span = 0;
        // One hold for the open period and one for this dwell. Three dwells take the count to 4,
        // their pulses bring it to 1, and closing brings it to 0 and delivers.
        cur->Pending = 2;
        cur->State = 1;
        for (int c = 0; c < mon->nChan; ++c)
            clearBlock(&cur->Blk[c]);
    } else {
        return;  // both buffers still closing: the dwell is not rated
    }
    // Ties the dwell to this monitor, so that its pulses are ignored if the monitor is replaced
    // before they arrive.
    dwellGen[dwell->Index] = mon->Gen;

    const smc2aqStat_t* st = static_cast<const smc2aqStat_t*>(dwell->AqBlocks);
    for (int k = 0; k < dwell->nAq && st; ++k) {
        smc2aqBlk_t b;
        clearBlock(&b);
        b.nSamples = st[k].nSamples;
        b.nBusy = st[k].nBusy;
        b.MaxPower = st[k].MaxPower;
        b.SumAll = st[k].SumAll;
        b.SumBusy = st[k].SumBusy;
        b.Exp = st[k].Exp;
        normalise(&b.SumAll, &b.SumBusy, &b.Exp);
        // 6165 is 16 bits in exponent units, twice the 3,083 per 8 bits before rounding; it
        // cancels the factor 65536 that meanPower applies.
        b.Exp += 6165;
        smc2aq_Merge(&cur->Blk[st[k].Ord], &b);
    }
}

// ---- Pulses ----------------------------------------------------------------------------------

void smc2aq_DwellPulses(smc0dwell_t* dwell)
{
    smcEngine_t& engine = *dwell->Engine;
    auto& dwellGen = engine.aq.dwellGen;
    smc1sched_t* sch = dwell->sch;
    if (!sch || dwell->Index >= SMC0_NDWELL)
        return;
    aqMon_t* mon = monOf(sch);
    uint32_t gen = dwellGen[dwell->Index];
    // The mark is used up here, so a dwell cannot release its hold on the period twice. A mismatch
    // means the dwell was not rated or belongs to a replaced monitor.
    dwellGen[dwell->Index] = 0;
    if (!mon || gen != mon->Gen)
        return;
    aqPer_t* per = nullptr;
    for (aqPer_t& p : mon->Per)
        if (p.State != 0 && dwell->Nr - p.FirstNr <= p.Span)
            per = &p;
    if (!per)
        return;

    const uint32_t dt = dwell->DwellTime;
    const smc2aqStat_t* st = static_cast<const smc2aqStat_t*>(dwell->AqBlocks);
    const int nPulses = dwell->Pulses ? dwell->nPulses : 0;
    uint64_t marked = 0;
    class_xmit_t* marks[64];
    int nMarks = 0;
    // Every pulse of the dwell counts, however many there are.
    std::vector<smc2aqIv_t> chanIv;
    std::vector<smc2aqIv_t> typeIv[SMC2AQ_TYPES];
    for (int k = 0; k < dwell->nAq && st; ++k) {
        const aqChan_t& c = mon->Chan[st[k].Ord];
        const aqGrp_t& g = mon->Grp[c.Grp];
        smc2aqBlk_t& b = per->Blk[c.Ord];
        const uint32_t lo = c.Lo, hi = c.Lo + g.Width, centre = c.Lo + g.Width / 2;
        chanIv.clear();
        for (auto& v : typeIv)
            v.clear();
        uint64_t typesSeen = 0;
        // A dwell with nRER at zero is rated as occupied throughout at full weight, without
        // looking at its pulses.
        if (dwell->nRER == 0) {
            chanIv.push_back({0, dt, kFullWeight});
        } else {
            for (int i = 0; i < nPulses; ++i) {
                const pdPulse_t& pd = dwell->Pulses[i];
                if (pd.FreqHi < static_cast<int32_t>(lo) || pd.FreqLo >= static_cast<int32_t>(hi))
                    continue;
                bool classified = (pd.Xmit && pd.Xmit->Group) || pd.TmplId;
                // Flagged detector records (the detector's flag word: flags << 8 | type) without class.
                if (!classified && ((static_cast<uint32_t>(pd.Flags) << 8 | pd.Type) & 0xF101))
                    continue;
                int t = deviceType(pd, centre);
                int32_t w = smc2aq_Weight(pd.PwrPk, g.Lo, g.Hi, g.Mant, g.Shift);
                // Times become relative to the dwell and are cut to it, with the hold time added
                // at the end. A pulse that began 100 ticks before the dwell, lasting 300 with a
                // hold of 50, counts as 0..250.
                const int64_t rel = static_cast<int64_t>(pd.Tstmp) - static_cast<int64_t>(dwell->Start);
                const int64_t s = std::max<int64_t>(rel, 0);
                const int64_t e = std::min<int64_t>(rel + pd.Dur + g.Hold, dt);
                if (e <= s)
                    continue;
                smc2aqIv_t iv{static_cast<uint32_t>(s), static_cast<uint32_t>(e), w};
                // Pulses rated as other appear in the type lists but not in the channel's
                // severity, events or pulse maximum.
                if (t != kTypeOther)
                    chanIv.push_back(iv);
                typeIv[t].push_back(iv);
                typesSeen |= 1ull << t;
                if (t != kTypeOther) {
                    b.Events++;
                    b.DurSum += pd.Dur;
                    b.MaxPulse = std::max(b.MaxPulse, pd.PwrPk);
                }
                b.Type[t].Max = std::max(b.Type[t].Max, pd.PwrPk);
                if (pd.Xmit && pd.Xmit->Group && pd.Xmit->Group->Template == CLASS_TMPL_DFS &&
                    (pd.Xmit->Group->Flags & class_xgrp_flag_FixedChan))
                    b.Flag = 1;
            }
        }
        // Overlapping pulses count once here, at the highest weight, so a channel's busy time
        // grows by at most the dwell time, while DurSum above adds up each pulse in full.
        integrateInto(chanIv.data(), static_cast<int>(chanIv.size()), &b.SevInt, &b.BusyTime);
        for (int t = 0; t < SMC2AQ_TYPES; ++t)
            if (typesSeen >> t & 1)
                integrateInto(typeIv[t].data(), static_cast<int>(typeIv[t].size()), &b.Type[t].Sev, &b.Type[t].Occ);
        b.TypeMask |= typesSeen;
        b.Observed += dt;
        xmitChannel(engine, dwell, g, lo, hi, c.SetIdx, &marked, marks, &nMarks);
    }
    // Ageing waits until all channels of the dwell have been added, so none of them adds to
    // counters already scaled down by the same dwell.
    for (int i = 0; i < nMarks; ++i)
        ageXmit(marks[i]);
    // Comes last because it may deliver the period, and runs for dwells without channel blocks
    // too, since they took a hold as well.
    dropPending(engine, mon, per);
}

// ---- Request ---------------------------------------------------------------------------------

namespace {

// The answer over the request's record: status, stream id, the fields granted and, when opened,
// the channels chosen. Its length.
uint32_t writeAqAnswer(smcEngine_t& engine, uint8_t* rec, uint16_t status, int32_t newId, uint32_t mask, const uint8_t* bitmap)
{
    using A = NsiAirQuality::Answer;
    uint32_t out = A::length;
    nsi_Put16(rec + 2, A::type);
    nsi_Put16(rec + A::status, status);
    rec[A::status + 2] = 0;
    rec[A::bitmapAt] = status == 0 ? A::length : 0;
    nsi_Put32(rec + A::streamId, static_cast<uint32_t>(newId));
    nsi_Put32(rec + A::fields, mask);
    if (status == 0) {
        // One bit per channel of the set, rounded up to whole bytes: 20 channels take 3. The
        // bitmap follows the fixed part just when the stream was opened.
        const uint32_t nb = (engine.mon.smc2_Chan.nChan + 7u) / 8;
        std::memcpy(rec + A::length, bitmap, nb);
        out += nb;
    }
    nsi_Put16(rec, static_cast<uint16_t>(out));
    return out;
}

}  // namespace

void smc2aq_Request(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    using Q = NsiAirQuality;
    uint8_t* rec = static_cast<uint8_t*>(peMsgGetDataPtr(hMsg));
    const uint16_t len = nsi_RxLength(rec);
    if (len < Q::minLength) {
        nsi_SendStatus(engine.If.nsi, hMsg, NSI_ERR_LENGTH);
        return;
    }
    // Everything needed is read out now, because the answer is written over the same record.
    const uint32_t conn = nsi_MsgConnId(hMsg);
    const int32_t monId = static_cast<int32_t>(nsi_Get32(rec + Q::bandId));
    const int32_t newId = static_cast<int32_t>(nsi_Get32(rec + Q::streamId));
    uint32_t mask = nsi_Get32(rec + Q::fields) & SMC2AQ_FIELDS;
    const uint8_t A = rec[Q::reportPeriods], B = rec[Q::windowPeriods];
    const uint16_t r1 = nsi_Get16(rec + Q::reserved), r2 = nsi_Get16(rec + Q::reserved + 2);
    const uint16_t bmOff = nsi_Get16(rec + Q::selectionAt);
    const uint8_t bmLen = rec[Q::selectionSize], N = rec[Q::devices];
    // With no devices to list, the type count and all per-type fields are dropped; a mask left
    // empty by this is refused below.
    if ((mask & 0x200) && N == 0)
        mask &= 0x1FF;

    uint16_t status = 0;
    aqStrm_t* s = nullptr;
    uint8_t bitmap[SMC2CHAN_MAX_CHANNELS / 8] = {};
    smc2strm_t* monStrm = smc2strm_Find(engine, monId, smc2strm_conn_any, smc2strm_type_Monitor);
    smc1sched_t* sch = monStrm ? static_cast<smc1sched_t*>(monStrm->Owner) : nullptr;
    if (!sch) {
        status = kErrMonitor;
    } else if (A == 0 || A > B || r1 != 0 || r2 != 0 || mask == 0 || N > SMC2AQ_MAX_DEVICES ||
               (bmLen != 0 && (bmOff < Q::devices + 1 || static_cast<uint32_t>(bmOff) + bmLen > len))) {
        // The bitmap must lie inside the request, after its fixed fields.
        status = kErrValue;
    } else {
        aqMon_t* mon = monOf(sch);
        int8_t selOf[SMC2CHAN_MAX_CHANNELS];
        uint8_t setIdx[SMC2CHAN_MAX_CHANNELS];
        int nSel = 0;
        for (int o = 0; mon && o < mon->nChan; ++o) {
            const int idx = mon->Chan[o].SetIdx;
            bool sel = true;
            // An absent selection means all of the monitor's channels. Otherwise set index 10 is
            // bit 2 of byte 1, and channels past the end of the bitmap count as not selected.
            if (bmLen != 0) {
                const int byte = idx / 8;
                sel = byte < bmLen && (rec[bmOff + byte] >> (idx % 8) & 1);
            }
            selOf[o] = sel ? static_cast<int8_t>(nSel) : -1;
            if (sel) {
                setIdx[nSel++] = static_cast<uint8_t>(idx);
                bitmap[idx / 8] |= static_cast<uint8_t>(1 << (idx % 8));
            }
        }
        // Also reached when the schedule has no monitor, as no channel can then be chosen.
        if (nSel == 0) {
            status = kErrFreq;
        } else {
            // Dividing by the common factor keeps the ring small: reports every A = 4 periods over
            // a window of B = 6 give slots of 2 periods, 3 slots and a report every 2 slots.
            const uint32_t g = smc2aq_Gcd(A, B);
            const uint8_t B1 = static_cast<uint8_t>(B / g);
            // The slot starts and then the blocks, B1 rows of nSel, follow the record in the same
            // allocation, so one free releases all three.
            const uint32_t bytes = static_cast<uint32_t>(sizeof(aqStrm_t) + 8 * B1 + sizeof(smc2aqBlk_t) * B1 * nSel);
            void* mem = aqAlloc(engine, bytes);
            if (!mem) {
                status = kErrResources;
            } else {
                std::memset(mem, 0, bytes);
                s = new (mem) aqStrm_t;
                s->Sch = sch;
                s->Mask = mask;
                s->nSel = nSel;
                s->A1 = static_cast<uint8_t>(A / g);
                s->Countdown = s->A1;
                s->B1 = B1;
                s->G = static_cast<uint8_t>(g);
                s->N = N;
                std::memcpy(s->SelOf, selOf, sizeof selOf);
                std::memcpy(s->SetIdx, setIdx, nSel);
                s->SlotStart = reinterpret_cast<uint64_t*>(s + 1);
                s->Slots = reinterpret_cast<smc2aqBlk_t*>(s->SlotStart + B1);
                for (int k = 0; k < B1 * nSel; ++k)
                    clearBlock(&s->Slots[k]);
                status = smc2strm_Open(engine, &s->Strm, smc2strm_type_Aq, newId, conn, s, deleteStream, monStrm);
                // A stream that was not opened never reaches deleteStream, so its record is freed
                // here.
                if (status != 0) {
                    aqFree(engine, mem);
                    s = nullptr;
                }
            }
        }
    }

    const uint32_t out = writeAqAnswer(engine, rec, status, newId, mask, bitmap);
    deLog2Printf(smc_LogModule(), 4, "AQ: Id=%d Mon=%d Mask=%04X A=%d B=%d N=%d St=%04X", newId, monId, mask, A, B, N, status);
    nsi_Send(hMsg, out);
}

void smc2aq_Init(smcEngine_t& engine)
{
    // Must run before dwells are rated: with a period of zero ticks almost every new dwell would
    // close the period of the one before.
    engine.aq.periodTicks = hals0tmr_UsToTicks64(*engine.If.hal, kPeriodUs);
}
