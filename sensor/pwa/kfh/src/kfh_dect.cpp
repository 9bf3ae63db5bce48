#include "sensor/pwa/kfh/src/kfh_dect.h"

#include <algorithm>
#include <cstring>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/class/src/class_inst.h"
#include "sensor/pwa/kfh/src/kfh.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/src/dspm/dspm_main.h"

static_assert(sizeof(kfhResampParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");

namespace {

deLog2Module_t* L() { return class_Log(); }

const int16_t* halves(const dspm_slot_t& s)
{
    return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint32_t*>(s.data->Addr) + s.offset);
}

}  // namespace

kfhResampParams_t* kfhResampParams(dspm_call_t* call) { return reinterpret_cast<kfhResampParams_t*>(call->Param); }

// ---- program 3: resampling ----

int kfhResampPre(dspm_call_t* call)
{
    kfhResampParams_t* p = kfhResampParams(call);
    if (!call->slot[0].data || !(call->slot[2].flags & dspm_slot_OUT) || p->rateIn == 0)
        return -1;
    const int64_t n2 = 2 * int64_t(call->slot[0].count);
    const int64_t m = (int64_t(p->rateOut) * n2 / p->rateIn) & ~int64_t(1);
    if (m <= 0)
        return -2;
    call->slot[2].count = static_cast<int32_t>(m / 2);
    p->taps = 2;
    return 0;
}

int kfhResampFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const uint16_t words[] = {8703,  8450, static_cast<uint16_t>(2 * call->slot[2].count - 1), 16575, 2049, 15873,
                              static_cast<uint16_t>((2000 * 16384) / 1152), 0, 0x3FFF, 3454};
    std::memcpy(w, words, sizeof words);
    work[0] = 0;
    work[1] = 16;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

void kfhResampHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t*)
{
    const kfhResampParams_t* p = kfhResampParams(call);
    if (!in || !out2 || p->rateOut == 0)
        return;
    const auto* x = reinterpret_cast<const int16_t*>(in);
    const int32_t n2 = 2 * call->slot[0].count;
    auto* y = reinterpret_cast<int16_t*>(out2);
    const int32_t m = 2 * call->slot[2].count;
    // Two-tap (linear) interpolation at the output's sample times.
    for (int32_t k = 0; k < m; k++) {
        const int64_t pos = int64_t(k) * p->rateIn * 65536 / p->rateOut;  // Q16 input index
        const int32_t i = static_cast<int32_t>(pos >> 16);
        const int32_t frac = static_cast<int32_t>(pos & 0xFFFF);
        const int32_t a = x[std::min(i, n2 - 1)], b = x[std::min(i + 1, n2 - 1)];
        y[k] = static_cast<int16_t>(a + ((int64_t(b - a) * frac) >> 16));
    }
}

// ---- the A-field ----

void kfhDecodeDect(const kfhKind_t* K, const int16_t* s, int32_t n, int16_t dc, int32_t syncPos, kfhTagData_t* t)
{
    const int32_t first = K->PktOffset + syncPos - 6 + 1;
    for (int pass = 0; pass < 12; pass++) {
        const int32_t at = first + pass;
        if (at < 0 || at >= n)
            continue;
        uint32_t bits[4] = {};
        kfhSliceReq_t r{s + at, n - at, 2, 1, std::min<int32_t>(K->BitCount, 128), dc, 1, bits};
        const int32_t got = kfhBitSlice(r);
        if (got < 64)
            continue;
        deLog2Printf(L(), 6, "numD = %d ", static_cast<int>(got));
        const uint32_t crc = kfhCrc(48, 16, bits, 0, KFH_CRC_DECT);
        const uint32_t sent = (bits[1] & 0xFFFF) ^ 1u;
        if (crc == sent) {
            deLog2Printf(L(), 9, "#### kfhResampDone: DECT_CRC_GOOD !!! offset1=%d offset2=%d sync=%d pwr=%d %8X %8X", pass, at,
                         static_cast<int>(t->SyncPol), 0, bits[0], bits[1]);
            t->Status = 1;
            t->AField[0] = bits[0];
            t->AField[1] = bits[1];
            return;
        }
        if (pass == 6) {
            t->Status = -1;
            t->AField[0] = bits[0];
            t->AField[1] = bits[1];
        }
    }
    deLog2Puts(L(), 9, "#### kfhResampDone: DECT_CRC_BAD !!!");
}

// ---- the instance ----

bool kfhDectIdentityHeardTwice(class_inst_t* inst, const pdPulse_t* p, const kfhTagData_t* t)
{
    auto* d = class_InstData<kfhDectInst_t>(inst);
    if (d->heard[0] != 0 && d->heardAt != p->Tstmp && d->heard[0] == t->AField[0] && d->heard[1] == t->AField[1]) {
        d->confirmed[0] = t->AField[0];
        d->confirmed[1] = t->AField[1];
        return true;
    }
    d->heard[0] = t->AField[0];
    d->heard[1] = t->AField[1];
    d->heardAt = p->Tstmp;
    return false;
}

void kfhDectChannelEdges(pdPulse_t* p)
{
    constexpr int32_t kHalfChannel = 864;  // kHz
    p->FreqLo = std::max(p->FreqLo, p->CF - kHalfChannel);
    p->FreqHi = std::min(p->FreqHi, p->CF + kHalfChannel);
}

// ---- the chain's DECT steps ----

void kfhDectStartResamp(dspm_call_t* corr, int32_t peak, const kfhTagData_t* res)
{
    kfhCtx_t& c = kfhOf(static_cast<const smc2plistHdr_t*>(corr->List));
    dspm_call_t* rx = corr->parent;
    auto* pd = static_cast<pdPulse_t*>(corr->Pulse);
    if (!rx || !rx->slot[1].data)
        return;
    dspm_call_t* rc = class_CallAlloc(*c.cls, rx->Pri);
    if (!rc) {
        deLog2Puts(L(), 9, "$$$$ Cancle 1");
        return;
    }
    deLog2Printf(L(), 9, "$$$$ classCallR = %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(rc)));
    c.nResampCalls++;
    kfhResampParams_t* p = kfhResampParams(rc);
    p->rateIn = 2000;
    p->rateOut = 1152;
    p->syncPos = static_cast<int32_t>(int64_t(peak) * 1152 / 2000);
    p->ref = res->Ref;
    p->refIndex = res->RefIndex;
    rc->Func = KFH_PROG_RESAMP;
    rc->Flags = 0;
    rc->Pri = rx->Pri;
    rc->parent = rx;
    rc->entry = corr->entry;
    rc->List = corr->List;
    rc->Pulse = corr->Pulse;
    rc->TmplId = corr->TmplId;
    rc->InstId = corr->InstId;
    rc->Callback = kfhResampDone;
    // The demodulated samples the correlation read: the FSK call's output 1.
    rc->slot[0] = dspm_slot_t{rx->slot[1].data, nullptr, rx->slot[1].offset, rx->slot[1].count, 16, dspm_slot_IN, 0, 0};
    rc->slot[2] = dspm_slot_t{nullptr, nullptr, 0, 0, 16, static_cast<uint8_t>(dspm_slot_OUT | dspm_slot_HOST), 0, 0};
    if (!dspm_Req(dspm_Of(corr), rc)) {
        deLog2Puts(L(), 9, "$$$$ Cancle 1");
        return;  // completed as aborted: its completion leaves the abort tag
    }
    smc2plistTag_t* t273 = kfhAddTag(static_cast<const smc2plistHdr_t*>(corr->List), pd, KFH_TAG_RS_OUT, corr->TmplId, rc);
    if (!t273) {
        deLog2Puts(L(), 9, "$$$$ Cancle 2");
        dspm_CanSingle(rc);
        return;
    }
    deLog2Printf(L(), 9, "$$$$ freeCall4 = %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(rc)));
    kfhTag(t273)->SyncPol = res->SyncPol;
    kfhTag(t273)->RefIndex = res->RefIndex;
    rc->Tag = t273;
}

void kfhResampDone(dspm_call_t* call)
{
    auto* pd = static_cast<pdPulse_t*>(call->Pulse);
    auto* list = static_cast<smc2plistHdr_t*>(call->List);
    kfhCtx_t& c = kfhOf(list);
    int16_t pol = 0;
    for (smc2plistTag_t* t = pd->Tags; t && t->Key <= KFH_TAG_RS_OUT; t = t->next)
        if (t->Key == KFH_TAG_RS_OUT && kfhTag(t)->Call == call)
            pol = kfhTag(t)->SyncPol;
    kfhDropCallTag(pd, KFH_TAG_RS_OUT, call);
    c.nResampCalls--;
    if (call->Flags & dspm_call_ABORT) {
        deLog2Puts(L(), 9, "kfhResampDone: ABORT");
        dspm_Free(call);
        return;
    }
    const kfhResampParams_t* p = kfhResampParams(call);
    smc2plistTag_t* tag = kfhAddTag(list, pd, KFH_TAG_RS_DONE, call->TmplId, nullptr);
    const kfhKind_t* K = kfhKindOfList(list);
    if (tag && K) {
        kfhTagData_t* t = kfhTag(tag);
        t->SyncPol = pol;
        t->Ref = p->ref;
        t->RefIndex = static_cast<int16_t>(p->refIndex);
        t->InstId = call->InstId;
        if (call->slot[2].data && call->slot[0].data && call->slot[0].count > 0) {
            // The FSK call's DC estimate closes the demodulated samples the resampling read.
            const int16_t* in = halves(call->slot[0]);
            const int16_t dc = in[2 * call->slot[0].count - 1];
            kfhDecodeDect(K, halves(call->slot[2]), 2 * call->slot[2].count, dc, p->syncPos, t);
        }
    }
    kfhClassify(list, pd);
    dspm_Free(call);
}
