/*
 * Turns a dwell's raw receiver records into an event table and answers time queries over it.
 * hals1rer_Process gathers the bytes, runs the stages, and leaves the table with the corrected
 * base and dwell times in the dwell record. The queries search that table by time, so they need
 * its ascending order, and hals1rer_FindSamples also reads the counts that the last stage
 * completes. The table stays allocated until hals1rer_Free.
 */
#include "sensor/src/dwell/hals_rer.h"

#include "sensor/src/dwell/hals_rer_stages.h"
#include "sensor/src/hal/hal_env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kGatherBytes = 0x20000;

}  // namespace

int hals1rer_Process(halCtx_t& hal, halsRerState_t& state, halsRerDwell_t* dwell) {
    // 1. Gather.
    const halsRerEnv_t& halsRerEnv = state.env;
    std::vector<uint8_t>& gather = state.gather;
    gather.clear();
    bool orun = false, logged = false;
    const uint8_t* piece = nullptr;
    for (uint32_t len; (len = halsRerEnv.pull(dwell->RerData, &piece)) != 0;) {
        // The gather never exceeds kGatherBytes, so the subtraction cannot wrap. Once it is full,
        // take is 0 and the loop goes on pulling until the source is empty.
        uint32_t take = std::min<uint32_t>(len, kGatherBytes - static_cast<uint32_t>(gather.size()));
        gather.insert(gather.end(), piece, piece + take);
        if (take < len && !orun) {
            orun = logged = true;
            halLog(hal, "hals1_rer", 0, "RER Death3 CF=%d T=%d F=%08X st=%X pd=%X", dwell->CF, dwell->DwellTime, dwell->Flags,
                   dwell->StLength, dwell->PdLength);
        }
    }
    halsRerEnv.pull(dwell->RerData, &piece);  // frees the host copy
    // Without the RER flag an overrun discards the whole gather and ends in the plain return
    // below; with it the truncated records are still processed.
    if (orun && !(dwell->Flags & hals_rer_flag_RER))
        gather.clear();

    // 2. No data.
    if (gather.size() < 4) {
        // Both returns leave Events and nEvents as the caller set them.
        if (!(dwell->Flags & hals_rer_flag_RER))
            return 0;
        if (!logged)
            halLog(hal, "hals1_rer", 0, "RER Death2 CF=%d T=%d F=%08X st=%X pd=%X", dwell->CF, dwell->DwellTime, dwell->Flags,
                   dwell->StLength, dwell->PdLength);
        dwell->Flags &= ~hals_rer_flag_Data;
        return 0;
    }
    std::vector<uint32_t> raw(gather.size() / 4);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = gather[4 * i] | gather[4 * i + 1] << 8 | gather[4 * i + 2] << 16 | static_cast<uint32_t>(gather[4 * i + 3]) << 24;

    // 3. Walk the records.
    halsRerWalk_t walk = hals1rer_Walk(raw.data(), raw.size(), dwell->BaseTime, orun);
    if (walk.failed)
        halFatal(hal, "hals1_rer", __LINE__, walk.failed);

    // 4., 5. Time order; the first time is the base.
    int32_t distinct = 0;
    const int64_t base = hals1rer_Order(&walk.events, &distinct);
    // Event times are signed distances from BaseTime, so a negative first time means a record
    // older than the dwell's base.
    if (base < 0)
        halFatal(hal, "hals1_rer", __LINE__, "Base >= 0");
    dwell->BaseTime += static_cast<uint64_t>(base);
    dwell->nEvents = distinct;

    // 6., 7., 8. The table.
    auto* table = static_cast<halsRerEvent_t*>(std::calloc(static_cast<size_t>(distinct), sizeof(halsRerEvent_t)));
    if (!table)
        halFatal(hal, "hals1_rer", __LINE__, "blk != 0");
    dwell->Events = table;
    const uint32_t num = std::max<uint32_t>(dwell->RateNum, 1), den = std::max<uint32_t>(dwell->RateDen, 1);
    // 251 samples converted to ticks and rounded, plus 553: with num 1 and den 4 that is 1004 +
    // 553 = 1557.
    dwell->Guard = static_cast<int32_t>((static_cast<uint64_t>(den) * 251 + num / 2) / num) + 553;
    halsRerFault_t fault{};
    halsRerEvent_t* cur = hals1rer_Apply(walk.events, walk.initState, dwell->Gain, num, den, table, &fault);
    if (fault.failed) {
        if (fault.badRecord) {
            halLog(hal, "hals1_rer", 0, "RER %08X", fault.word);
        } else {
            // Dumps up to eight records before the failing one, the record itself and up to eight
            // after it, clipped to the data.
            const size_t from = fault.at >= 16 ? fault.at - 16 : 0, to = std::min(raw.size(), fault.at + 18);
            for (size_t k = from; k + 1 < to; k += 2)
                halLog(hal, "hals1_rer", 0, "DEATH %08X %08X", raw[k], raw[k + 1]);
        }
        halFatal(hal, "hals1_rer", __LINE__, fault.failed);
    }

    // 9. Finish.
    int32_t stmp = static_cast<int32_t>(cur - table) + 1;
    if (dwell->nEvents != stmp)
        halFatal(hal, "hals1_rer", __LINE__, "dwell->nEvents == stmp");
    // Closes the table: the mask turns both receivers off, so no valid stretch runs past this
    // entry, and both counts are marked valid, so hals1rer_FillCountA takes this count as it
    // stands.
    cur->Flags = static_cast<uint8_t>((cur->Flags & 0xC7) | 0x41);
    cur->State |= hals1rer_state_CountB;
    if (dwell->Flags & hals_rer_flag_RER) {
        // The allowance grows with the dwell: 1000000 ticks give 297 + 7 = 304.
        int32_t utmp = static_cast<int32_t>(static_cast<int64_t>(dwell->DwellTime) * 39 / 131072) + 7;
        if (dwell->DwellTime + utmp < cur->Tstmp)
            halFatal(hal, "hals1_rer", __LINE__, "dwell->DwellTime + utmp >= out->Tstmp");
    }
    dwell->DwellTime = cur->Tstmp;

    // 10. Counts of stretches without a valid count A.
    hals1rer_FillCountA(table, dwell->nEvents, num, den);
    dwell->nPulses = 0;
    return 0;
}

// Binary search for the last event at or before t; a t before the first event gives the first.
// Rounding mid up keeps lo = mid from looping forever when two entries are left. With times 0, 100
// and 250, t = 120 finds entry 1. The table must not be empty.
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

// Takes the difference of the cumulative off-times at the two ends and corrects it for the partial
// stretches there. With receiver A off from 100 to 300, the window 150 to 400 gives 100 - 150 =
// -50, then + 200, so 150 ticks.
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
        // Later events only start later, so once the wanted length passes the limit no further
        // event can fit.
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
        // Carries the event's counts forward to the start time, rounded: 10 ticks after the event
        // at num 1 and den 4 add (10 + 2) / 4 = 3 samples.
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
