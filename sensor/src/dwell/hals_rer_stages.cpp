/*
 * Turns raw record words into a filled event table. The walk pairs the words into events timed
 * against the dwell's base, the ordering sorts them, shifts them to start at 0 and counts the
 * distinct times that size the table, and the apply step writes one entry per distinct time. It
 * opens an entry whenever the time changes, so unsorted events would run past the table. Entries
 * opened while receiver A is on lose their count's valid mark, and the fill step estimates those
 * still without one.
 */
#include "sensor/src/dwell/hals_rer_stages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Sign-extends the low bits of v by moving their top bit to bit 31 and shifting back: sext(0x3F,
// 6) is -1 and sext(0x1F, 6) is 31. bits must be 1 to 32.
int32_t sext(uint32_t v, int bits) { return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits); }

// The cumulative counter of one receiver over a dwell's processing.
struct Counter {
    bool set = false;
    // Six-bit counter value at the last count update.
    uint32_t saved = 0;
    int32_t lastTime = 0;  // time of the last count update
};

// Count update of receiver r (its counter k) at the entry cur with the counter value c; false
// when the count went back.
bool countUpdate(halsRerEvent_t& cur, Counter& k, int r, uint32_t c, bool wasOn, uint32_t num, uint32_t den) {
    c &= 0x3F;
    // The first value only sets the reference: time and counter differences are both 0, so the
    // count stays and is marked valid.
    if (!k.set) {
        k.set = true;
        k.saved = c;
        k.lastTime = cur.Tstmp;
    }
    int32_t expected = wasOn ? static_cast<int32_t>(static_cast<int64_t>(cur.Tstmp - k.lastTime) * num / den) : 0;
    // Six bits wrap every 64 samples, so the elapsed time predicts the advance and the counter
    // corrects it by -32 to 31. With saved 10, c 13 and expected 130, the difference -127 is 1
    // modulo 64, which makes delta 131.
    int32_t delta = expected + sext((c - k.saved - static_cast<uint32_t>(expected)) & 0x3F, 6);
    bool valid = r == 0 ? (cur.Flags & hals1rer_flag_CountA) : (cur.State & hals1rer_state_CountB);
    // One sample back is accepted if this entry already has a valid count, and then changes
    // neither the count nor the reference; any other step back fails the dwell.
    if (delta < 0)
        return delta == -1 && valid;
    int32_t& mine = r == 0 ? cur.countA : cur.countB;
    int32_t& other = r == 0 ? cur.countB : cur.countA;
    bool otherOn = r == 0 ? (cur.Flags & hals1rer_flag_RxValid_B) : (cur.Flags & hals1rer_flag_RxValid_A);
    if (otherOn && mine == other)
        other += delta;
    mine += delta;
    k.saved = c;
    k.lastTime = cur.Tstmp;
    if (r == 0)
        cur.Flags |= hals1rer_flag_CountA;
    else
        cur.State |= hals1rer_state_CountB;
    return true;
}

// The table's next entry at time, carrying cur's state over.
halsRerEvent_t* nextEntry(halsRerEvent_t* cur, int64_t time) {
    halsRerEvent_t* next = cur + 1;
    *next = *cur;
    next->Tstmp = static_cast<int32_t>(time);
    next->Flags &= static_cast<uint8_t>(~(hals1rer_flag_First | hals1rer_flag_GainChanged));
    // With receiver A off, the copied count still holds and only the off-time grows. With it on,
    // samples have passed since the copy, so the count is no longer valid until a record renews
    // it.
    if (!(next->Flags & hals1rer_flag_RxValid_A))
        next->offTimeA += next->Tstmp - cur->Tstmp;
    else
        next->Flags &= static_cast<uint8_t>(~hals1rer_flag_CountA);
    if (next->Flags & hals1rer_flag_RxValid_B)
        next->State &= static_cast<uint8_t>(~hals1rer_state_CountB);
    return next;
}

}  // namespace

halsRerWalk_t hals1rer_Walk(const uint32_t* raw, size_t n, uint64_t baseTime, bool orun) {
    halsRerWalk_t out{0, {}, nullptr};
    size_t i = 0;
    // Leading state records make no events; the last of them decides the initial state.
    while (i + 1 < n && (raw[i] & 0x80000000u) && (raw[i + 1] >> 28) == 6) {
        out.initState = (raw[i + 1] >> 3) & 0x0F;
        i += 2;
    }
    // Time words carry 31 bits, so the difference is taken modulo 2^31 and sign-extended. With a
    // base of 0x7FFFFFF0, a time of 0x10 gives 32 ticks although the clock wrapped, and a time one
    // tick before the base gives -1.
    const uint32_t base31 = static_cast<uint32_t>(baseTime) & 0x7FFFFFFF;
    while (i < n) {
        if (raw[i] == 0) {
            ++i;
            continue;
        }
        if (!(raw[i] & 0x80000000u)) {
            out.failed = "rawPtr[0] == 0";
            return out;
        }
        if (i + 1 >= n)
            break;
        const uint32_t type = raw[i + 1] >> 28;
        if (type == 0) {
            out.failed = "utmp != 0";
            return out;
        }
        if (type != 7 && type != 8)
            out.events.push_back({sext(((raw[i] & 0x7FFFFFFF) - base31) & 0x7FFFFFFF, 31), raw[i + 1], i});
        i += 2;
    }
    if (i < n && !orun) {
        out.failed = "rawLen == 0 || orun";
        return out;
    }
    // Left in, these could add entries at the end of the table, whose last time hals1rer_Process
    // takes as the dwell time.
    while (!out.events.empty() && (out.events.back().w1 >> 28) == 6)
        out.events.pop_back();
    return out;
}

int64_t hals1rer_Order(std::vector<halsRerRaw_t>* events, int32_t* distinct) {
    std::vector<halsRerRaw_t>& list = *events;
    // The placeholder has record type 0, which hals1rer_Apply passes over, so even an empty dwell
    // gets a table of one entry.
    if (list.empty())
        list.push_back({0, 0, 0});
    // The sort must be stable: records with equal times share an entry and are applied in their
    // recorded order, so a later one overwrites an earlier one.
    std::stable_sort(list.begin(), list.end(), [](const halsRerRaw_t& a, const halsRerRaw_t& b) { return a.time < b.time; });
    const int64_t base = list.front().time;
    int32_t d = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        list[k].time -= base;
        // Times 50, 50 and 80 become 0, 0 and 30 with a base of 50 and two distinct entries.
        if (k == 0 || list[k].time != list[k - 1].time)
            ++d;
    }
    *distinct = d;
    return base;
}

halsRerEvent_t* hals1rer_Apply(const std::vector<halsRerRaw_t>& events, uint8_t initState, int16_t dwellGain,
                               uint32_t num, uint32_t den, halsRerEvent_t* table, halsRerFault_t* fault) {
    *fault = halsRerFault_t{};
    halsRerEvent_t* cur = table;
    // The zeroed first entry has time 0, the same as the first ordered event, so that event fills
    // this entry instead of opening another.
    cur->Flags = hals1rer_flag_First | hals1rer_flag_CountA;
    cur->State = static_cast<uint8_t>(hals1rer_state_CountB | initState);
    cur->Gain = static_cast<int16_t>(0x8000);
    Counter ctr[2];

    auto count = [&](int r, uint32_t c, bool wasOn) { return countUpdate(*cur, ctr[r], r, c, wasOn, num, den); };
    auto countWentBack = [&](const halsRerRaw_t& ev) {
        *fault = {"cnt >= 0", ev.at, ev.w1, false};
        return cur;
    };

    int32_t lastGain = INT32_MIN;
    for (const halsRerRaw_t& ev : events) {
        if (ev.time != cur->Tstmp)
            cur = nextEntry(cur, ev.time);
        const uint32_t w = ev.w1, type = w >> 28;
        // A signed field in quarter dB, scaled to 1/128 dB: 0x3FC is -4, which gives -128, or -1
        // dB.
        const int16_t lvlA = static_cast<int16_t>(sext((w >> 8) & 0x3FF, 10) * 32);
        const int16_t lvlB = static_cast<int16_t>(sext((w >> 18) & 0x1FF, 9) * 32);
        const uint32_t c = (w >> 2) & 0x3F;
        switch (type) {
        case 0:
            break;
        case 1:
            // Counts before the flag is cleared, because the elapsed time adds samples only if the
            // receiver was on until now.
            if (!count(0, c, cur->Flags & hals1rer_flag_RxValid_A))
                return countWentBack(ev);
            cur->Flags &= static_cast<uint8_t>(~hals1rer_flag_RxValid_A);
            break;
        case 2:
            if (!count(1, c, cur->Flags & hals1rer_flag_RxValid_B))
                return countWentBack(ev);
            cur->Flags &= static_cast<uint8_t>(~hals1rer_flag_RxValid_B);
            break;
        case 5: {
            const int32_t level = sext((w >> 8) & 0xFF, 8) * 128 - dwellGain;
            // Only a step of more than 512, or 4 dB, from the previous gain record counts as a
            // change; the first gain record never does.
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
            if (!count(0, c, cur->Flags & hals1rer_flag_RxValid_A))
                return countWentBack(ev);
            cur->Flags |= hals1rer_flag_RxValid_A;
            break;
        case 14:
        case 15:
            cur->B = lvlA;
            cur->B2 = lvlB;
            if (!count(1, c, cur->Flags & hals1rer_flag_RxValid_B))
                return countWentBack(ev);
            cur->Flags |= hals1rer_flag_RxValid_B;
            break;
        // Stops with the table only partly filled, so the caller must check the fault before using
        // it.
        default:
            *fault = {"hals1rer_Process: Bad Record", ev.at, w, true};
            return cur;
        }
    }
    return cur;
}

// Works from left to right, so an estimate can build on the one before it; entry 0 is skipped
// because hals1rer_Apply marks its count valid. With num 1 and den 4, a count of 100 grows to 200
// after 400 ticks, or to 190 if that is the next valid count. The filled entries keep their flag
// clear.
void hals1rer_FillCountA(halsRerEvent_t* table, int32_t n, uint32_t num, uint32_t den) {
    for (int32_t k = 1; k < n; ++k) {
        halsRerEvent_t& e = table[k];
        if (e.Flags & hals1rer_flag_CountA)
            continue;
        const halsRerEvent_t& prev = table[k - 1];
        int32_t v = prev.countA;
        if (prev.Flags & hals1rer_flag_RxValid_A)
            v += static_cast<int32_t>(static_cast<int64_t>(e.Tstmp - prev.Tstmp) * num / den);
        for (int32_t m = k + 1; m < n; ++m)
            if (table[m].Flags & hals1rer_flag_CountA) {
                v = std::min(v, table[m].countA);
                break;
            }
        e.countA = v;
    }
}
