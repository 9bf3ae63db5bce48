#include "sensor/src/dwell/hals_rer.h"

#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal_env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kGatherBytes = 0x20000;

struct RawEvent {
    int64_t time;   // ticks from the dwell's base
    uint32_t w1;    // type and data
    size_t at;      // word index in the raw buffer (for the death dump)
};

int32_t sext(uint32_t v, int bits) { return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits); }

// The cumulative counters of one dwell's processing.
struct Counter {
    bool set = false;
    uint32_t saved = 0;
    int32_t lastTime = 0;  // time of the last count update
};

}  // namespace

int hals1rer_Process(halsRerDwell_t* dwell) {
    // 1. Gather.
    halsRerState_t& state = dwell_Ctx().rer;
    const halsRerEnv_t& halsRerEnv = state.env;
    std::vector<uint8_t>& gather = state.gather;
    gather.clear();
    bool orun = false, logged = false;
    const uint8_t* piece = nullptr;
    for (uint32_t len; (len = halsRerEnv.pull(dwell->RerData, &piece)) != 0;) {
        uint32_t take = std::min<uint32_t>(len, kGatherBytes - static_cast<uint32_t>(gather.size()));
        gather.insert(gather.end(), piece, piece + take);
        if (take < len && !orun) {
            orun = logged = true;
            halLog("hals1_rer", 0, "RER Death3 CF=%d T=%d F=%08X st=%X pd=%X", dwell->CF, dwell->DwellTime, dwell->Flags,
                   dwell->StLength, dwell->PdLength);
        }
    }
    halsRerEnv.pull(dwell->RerData, &piece);  // frees the host copy
    if (orun && !(dwell->Flags & hals_rer_flag_RER))
        gather.clear();

    // 2. No data.
    if (gather.size() < 4) {
        if (!(dwell->Flags & hals_rer_flag_RER))
            return 0;
        if (!logged)
            halLog("hals1_rer", 0, "RER Death2 CF=%d T=%d F=%08X st=%X pd=%X", dwell->CF, dwell->DwellTime, dwell->Flags,
                   dwell->StLength, dwell->PdLength);
        dwell->Flags &= ~hals_rer_flag_Data;
        return 0;
    }
    std::vector<uint32_t> raw(gather.size() / 4);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = gather[4 * i] | gather[4 * i + 1] << 8 | gather[4 * i + 2] << 16 | static_cast<uint32_t>(gather[4 * i + 3]) << 24;

    // 3. Walk the records.
    uint8_t initState = 0;
    size_t i = 0;
    while (i + 1 < raw.size() && (raw[i] & 0x80000000u) && (raw[i + 1] >> 28) == 6) {
        initState = (raw[i + 1] >> 3) & 0x0F;
        i += 2;
    }
    const uint32_t base31 = static_cast<uint32_t>(dwell->BaseTime) & 0x7FFFFFFF;
    std::vector<RawEvent> list;
    while (i < raw.size()) {
        if (raw[i] == 0) {
            ++i;
            continue;
        }
        if (!(raw[i] & 0x80000000u))
            halFatal("hals1_rer", __LINE__, "rawPtr[0] == 0");
        if (i + 1 >= raw.size())
            break;
        uint32_t type = raw[i + 1] >> 28;
        if (type == 0)
            halFatal("hals1_rer", __LINE__, "utmp != 0");
        if (type != 7 && type != 8)
            list.push_back({sext(((raw[i] & 0x7FFFFFFF) - base31) & 0x7FFFFFFF, 31), raw[i + 1], i});
        i += 2;
    }
    if (i < raw.size() && !orun)
        halFatal("hals1_rer", __LINE__, "rawLen == 0 || orun");
    while (!list.empty() && (list.back().w1 >> 28) == 6)
        list.pop_back();

    // 4. A dwell without events gets one at time 0 (type 0 here: no record to apply).
    if (list.empty())
        list.push_back({0, 0, 0});

    // 5. Time order; the first time is the base.
    std::stable_sort(list.begin(), list.end(), [](const RawEvent& a, const RawEvent& b) { return a.time < b.time; });
    const int64_t base = list.front().time;
    if (base < 0)
        halFatal("hals1_rer", __LINE__, "Base >= 0");
    dwell->BaseTime += static_cast<uint64_t>(base);
    int32_t distinct = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        list[k].time -= base;
        if (k == 0 || list[k].time != list[k - 1].time)
            ++distinct;
    }
    dwell->nEvents = distinct;

    // 6. The table.
    auto* table = static_cast<halsRerEvent_t*>(std::calloc(static_cast<size_t>(distinct), sizeof(halsRerEvent_t)));
    if (!table)
        halFatal("hals1_rer", __LINE__, "blk != 0");
    dwell->Events = table;
    halsRerEvent_t* cur = table;
    cur->Flags = hals1rer_flag_First | hals1rer_flag_CountA;
    cur->State = static_cast<uint8_t>(hals1rer_state_CountB | initState);
    cur->Gain = static_cast<int16_t>(0x8000);
    Counter ctr[2];
    const uint32_t num = std::max<uint32_t>(dwell->RateNum, 1), den = std::max<uint32_t>(dwell->RateDen, 1);
    dwell->Guard = static_cast<int32_t>((static_cast<uint64_t>(den) * 251 + num / 2) / num) + 553;

    auto death = [&](size_t at) {
        size_t from = at >= 16 ? at - 16 : 0, to = std::min(raw.size(), at + 18);
        for (size_t k = from; k + 1 < to; k += 2)
            halLog("hals1_rer", 0, "DEATH %08X %08X", raw[k], raw[k + 1]);
        halFatal("hals1_rer", __LINE__, "cnt >= 0");
    };
    // 8. Count update of receiver r with the counter value c.
    auto count = [&](int r, uint32_t c, const RawEvent& ev, bool wasOn) {
        c &= 0x3F;
        Counter& k = ctr[r];
        if (!k.set) {
            k.set = true;
            k.saved = c;
            k.lastTime = cur->Tstmp;
        }
        int32_t expected = wasOn ? static_cast<int32_t>(static_cast<int64_t>(cur->Tstmp - k.lastTime) * num / den) : 0;
        int32_t delta = expected + sext((c - k.saved - static_cast<uint32_t>(expected)) & 0x3F, 6);
        bool valid = r == 0 ? (cur->Flags & hals1rer_flag_CountA) : (cur->State & hals1rer_state_CountB);
        if (delta < 0) {
            if (delta == -1 && valid)
                return;
            death(ev.at);
        }
        int32_t& mine = r == 0 ? cur->countA : cur->countB;
        int32_t& other = r == 0 ? cur->countB : cur->countA;
        bool otherOn = r == 0 ? (cur->Flags & hals1rer_flag_RxValid_B) : (cur->Flags & hals1rer_flag_RxValid_A);
        if (otherOn && mine == other)
            other += delta;
        mine += delta;
        k.saved = c;
        k.lastTime = cur->Tstmp;
        if (r == 0)
            cur->Flags |= hals1rer_flag_CountA;
        else
            cur->State |= hals1rer_state_CountB;
    };

    // 7. Apply the records in time order.
    int32_t lastGain = INT32_MIN;
    for (const RawEvent& ev : list) {
        if (ev.time != cur->Tstmp) {
            halsRerEvent_t* next = cur + 1;
            *next = *cur;
            next->Tstmp = static_cast<int32_t>(ev.time);
            next->Flags &= static_cast<uint8_t>(~(hals1rer_flag_First | hals1rer_flag_GainChanged));
            if (!(next->Flags & hals1rer_flag_RxValid_A))
                next->offTimeA += next->Tstmp - cur->Tstmp;
            else
                next->Flags &= static_cast<uint8_t>(~hals1rer_flag_CountA);
            if (next->Flags & hals1rer_flag_RxValid_B)
                next->State &= static_cast<uint8_t>(~hals1rer_state_CountB);
            cur = next;
        }
        uint32_t w = ev.w1, type = w >> 28;
        int16_t lvlA = static_cast<int16_t>(sext((w >> 8) & 0x3FF, 10) * 32);
        int16_t lvlB = static_cast<int16_t>(sext((w >> 18) & 0x1FF, 9) * 32);
        uint32_t c = (w >> 2) & 0x3F;
        switch (type) {
        case 0:
            break;
        case 1:
            count(0, c, ev, cur->Flags & hals1rer_flag_RxValid_A);
            cur->Flags &= static_cast<uint8_t>(~hals1rer_flag_RxValid_A);
            break;
        case 2:
            count(1, c, ev, cur->Flags & hals1rer_flag_RxValid_B);
            cur->Flags &= static_cast<uint8_t>(~hals1rer_flag_RxValid_B);
            break;
        case 5: {
            int32_t level = sext((w >> 8) & 0xFF, 8) * 128 - dwell->Gain;
            if (lastGain != INT32_MIN && std::abs(level - lastGain) > 512) {
                cur->Flags |= hals1rer_flag_GainChanged;
                ++cur->gainChanges;
            }
            lastGain = level;
            cur->Gain = static_cast<int16_t>(level);
            break;
        }
        case 6:
            cur->State = static_cast<uint8_t>((cur->State & 0xF0) | ((w >> 3) & 0x0F));
            break;
        case 12:
        case 13:
            cur->A = lvlA;
            cur->A2 = lvlB;
            count(0, c, ev, cur->Flags & hals1rer_flag_RxValid_A);
            cur->Flags |= hals1rer_flag_RxValid_A;
            break;
        case 14:
        case 15:
            cur->B = lvlA;
            cur->B2 = lvlB;
            count(1, c, ev, cur->Flags & hals1rer_flag_RxValid_B);
            cur->Flags |= hals1rer_flag_RxValid_B;
            break;
        default:
            halLog("hals1_rer", 0, "RER %08X", w);
            halFatal("hals1_rer", __LINE__, "hals1rer_Process: Bad Record");
        }
    }

    // 9. Finish.
    int32_t stmp = static_cast<int32_t>(cur - table) + 1;
    if (dwell->nEvents != stmp)
        halFatal("hals1_rer", __LINE__, "dwell->nEvents == stmp");
    cur->Flags = static_cast<uint8_t>((cur->Flags & 0xC7) | 0x41);
    cur->State |= hals1rer_state_CountB;
    if (dwell->Flags & hals_rer_flag_RER) {
        int32_t utmp = static_cast<int32_t>(static_cast<int64_t>(dwell->DwellTime) * 39 / 131072) + 7;
        if (dwell->DwellTime + utmp < cur->Tstmp)
            halFatal("hals1_rer", __LINE__, "dwell->DwellTime + utmp >= out->Tstmp");
    }
    dwell->DwellTime = cur->Tstmp;

    // 10. Counts of stretches without a valid count A, interpolated in time and capped by the next valid count.
    for (int32_t k = 1; k < dwell->nEvents; ++k) {
        halsRerEvent_t& e = table[k];
        if (e.Flags & hals1rer_flag_CountA)
            continue;
        const halsRerEvent_t& prev = table[k - 1];
        int32_t v = prev.countA;
        if (prev.Flags & hals1rer_flag_RxValid_A)
            v += static_cast<int32_t>(static_cast<int64_t>(e.Tstmp - prev.Tstmp) * num / den);
        for (int32_t n = k + 1; n < dwell->nEvents; ++n)
            if (table[n].Flags & hals1rer_flag_CountA) {
                v = std::min(v, table[n].countA);
                break;
            }
        e.countA = v;
    }
    dwell->nPulses = 0;
    return 0;
}

const halsRerEvent_t* hals1rer_Find(const halsRerDwell_t* dwell, int32_t t) {
    int32_t lo = 0, hi = dwell->nEvents - 1;
    while (lo < hi) {
        int32_t mid = (lo + hi + 1) / 2;
        if (dwell->Events[mid].Tstmp <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return &dwell->Events[lo];
}

int32_t hals1rer_OffTime(const halsRerDwell_t* dwell, int32_t t0, int32_t t1, int* changed) {
    t0 = std::max(t0, 0);
    t1 = std::min(t1, dwell->DwellTime);
    *changed = 0;
    if (t0 >= t1 || dwell->nEvents == 0)
        return 0;
    const halsRerEvent_t* e0 = hals1rer_Find(dwell, t0);
    int32_t r = (e0->Flags & hals1rer_flag_RxValid_A) ? 0 : e0->Tstmp - t0;
    const halsRerEvent_t* e1 = e0;
    if (e0 + 1 < dwell->Events + dwell->nEvents && e0[1].Tstmp <= t1) {
        e1 = hals1rer_Find(dwell, t1);
        r += e1->offTimeA - e0->offTimeA;
        *changed = e0->gainChanges != e1->gainChanges;
    }
    if (!(e1->Flags & hals1rer_flag_RxValid_A))
        r += t1 - e1->Tstmp;
    return r;
}

int32_t hals1rer_FindSamples(const halsRerDwell_t* dwell, halsRerSamples_t* req) {
    if (!dwell->SbA || (req->both && !dwell->SbB) || req->length <= 0 || req->length > req->maximum || dwell->nEvents == 0)
        return -1;
    const uint8_t need = static_cast<uint8_t>(hals1rer_flag_RxValid_A | (req->both ? hals1rer_flag_RxValid_B : 0));
    const int32_t limit = std::min(req->end, dwell->DwellTime);
    const int64_t num = std::max<uint32_t>(dwell->RateNum, 1), den = std::max<uint32_t>(dwell->RateDen, 1);
    const halsRerEvent_t* end = dwell->Events + dwell->nEvents;
    for (const halsRerEvent_t* e = hals1rer_Find(dwell, req->start); e < end; ++e) {
        int32_t start = std::max(e->Tstmp, req->start);
        if (start + req->length * den / num > limit)
            break;
        if ((e->Flags & need) != need)
            continue;
        // Extend over following events that keep the receivers valid.
        const halsRerEvent_t* last = e;
        int16_t level = e->Gain;
        while (last + 1 < end && (last[1].Flags & need) == need) {
            ++last;
            level = std::max(level, last->Gain);
        }
        int32_t stretchEnd = last + 1 < end ? last[1].Tstmp : limit;
        stretchEnd = std::min(stretchEnd, limit);
        int64_t have = (stretchEnd - start) * num / den;
        if (have < req->length)
            continue;
        req->resStart = start;
        req->countA = e->countA + static_cast<int32_t>(((start - e->Tstmp) * num + den / 2) / den);
        req->countB = e->countB + static_cast<int32_t>(((start - e->Tstmp) * num + den / 2) / den);
        req->level = level;
        req->levelA = e->A;
        req->samples = static_cast<int32_t>(std::min<int64_t>(have, req->maximum));
        return req->samples;
    }
    return -1;
}

void hals1rer_Free(halsRerDwell_t* dwell) {
    if (dwell->Events) {
        std::free(dwell->Events);
        dwell->Events = nullptr;
        dwell->nEvents = 0;
        dwell->nPulses = 0;
    }
}
