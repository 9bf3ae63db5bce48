/*
 * Keeps the engine's list of radio descriptors and answers lookups in it. smc1reg_AddRad fills one
 * of two records held in the engine from the radio module's description and passes it to
 * smc1reg_Add, which checks the ranges, links the record and, for the first radio, sets the tick
 * conversion that later radios must match. The list is newest first while Index counts in
 * registration order, so lookups go by Index, not by position.
 */
#include "sensor/src/smc/smc1_reg.h"

#include <cstring>

#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/smc/smc_engine.h"


namespace {
constexpr const char* SRC = "smc1_reg";

#define REG_ASSERT(hal, cond)                      \
    do {                                           \
        if (!(cond))                               \
            halFatal(hal, SRC, __LINE__, #cond);   \
    } while (0)

// Chip gain tables of the decimation filters; the chip's filter number is DecRate - 1 (0: no
// decimation). The chip model takes the coefficients as they are.
const halsDf_t dfHw[6] = {
    {0, 0, 0, {}, 0}, {1, -385, 0, {}, 0}, {2, -611, 0, {}, 0},
    {3, -771, 0, {}, 0}, {4, -895, 0, {}, 0}, {5, -996, 0, {}, 0},
};
// Largest usable bins, pulse-detector width, default bits per sample, level corrections.
const smc1regDf_t dfTable[6] = {
    {0, 107, 131, 0, 10, 0, 0, &dfHw[0]},    {1, 185, 207, 0, 12, -385, 0, &dfHw[1]},
    {2, 181, 211, 0, 12, -611, 0, &dfHw[2]}, {3, 187, 217, 0, 12, -771, 0, &dfHw[3]},
    {4, 175, 209, 0, 12, -895, 0, &dfHw[4]}, {5, 165, 201, 0, 12, -996, 0, &dfHw[5]},
};

}  // namespace

int smc1reg_Count(smcEngine_t& engine) {
    int n = 0;
    for (smc1reg_t* r = engine.reg.smc1reg_List; r; r = r->next)
        ++n;
    return n;
}

smc1reg_t* smc1reg_Get(smcEngine_t& engine, int n) {
    for (smc1reg_t* r = engine.reg.smc1reg_List; r; r = r->next)
        if (r->Index == n)
            return r;
    return nullptr;
}

smc1reg_t* smc1reg_Find(smcEngine_t& engine, uint32_t freqKhz) {
    // Walking by Index lets the earliest registered radio win where two bands overlap; going
    // straight down the list would favour the newest.
    for (int n = 0;; ++n) {
        smc1reg_t* r = smc1reg_Get(engine, n);
        if (!r)
            return nullptr;
        if (freqKhz >= r->LBE && freqKhz <= r->RBE)
            return r;
    }
}

void smc1reg_Add(smcEngine_t& engine, smc1reg_t* radio) {
    halCtx_t* hal = engine.If.hal;
    smc1reg_t*& smc1reg_List = engine.reg.smc1reg_List;
    halsext_t& halsext = hal->halsext;
    REG_ASSERT(*hal, radio->LBE <= radio->TuneLBE && radio->TuneLBE <= radio->TuneRBE && radio->TuneRBE <= radio->RBE);
    REG_ASSERT(*hal, radio->RBE - radio->LBE < 0x02000000 / 6);
    if (!smc1reg_List) {
        // The first radio fixes the conversion for the whole hal context. With SampleRate 160 and
        // both fft factors 1 the pair is 4 and 160, so kMaxUs is 0x7FFFFFFF / 160 = 13421772, the
        // largest count whose product with 160 still fits 31 bits.
        halsext.kTmrCvtMul = radio->fftDiv * 4u;
        halsext.kTmrCvtDiv = uint32_t(radio->SampleRate) * radio->fftMult;
        REG_ASSERT(*hal, halsext.kTmrCvtMul > 0 && halsext.kTmrCvtDiv > 0 && halsext.kTmrCvtDiv < 64 * halsext.kTmrCvtMul);
        halsext.kMaxUs = 0x7FFFFFFF / halsext.kTmrCvtDiv;
        halsext.kMaxTicks = 0x7FFFFFFF / halsext.kTmrCvtMul;
    }
    REG_ASSERT(*hal, halsext.kTmrCvtMul == radio->fftDiv * 4 && halsext.kTmrCvtDiv == radio->SampleRate * radio->fftMult);
    REG_ASSERT(*hal, radio->TuneErr < radio->TuneStep);
    // A tuning limit may lie above a multiple of TuneStep by at most TuneErr.
    REG_ASSERT(*hal, (radio->TuneLBE % radio->TuneStep) <= radio->TuneErr &&
               (radio->TuneRBE % radio->TuneStep) <= radio->TuneErr);
    REG_ASSERT(*hal, radio->GainMin < radio->GainMax);
    halLog(*hal, "SMC", 1, "Radio: %d:%d-%d:%d", radio->LBE, radio->TuneLBE, radio->TuneRBE, radio->RBE);
    // Converted in place, so this must follow the setting of the conversion factors, and a
    // descriptor must not be registered twice.
    radio->TuneTime = hals0tmr_UsToTicks(*engine.If.hal, radio->TuneTime);
    // Counted before linking, so the first radio gets 0.
    radio->Index = static_cast<int8_t>(smc1reg_Count(engine));
    radio->Hw.RateNum = 1;
    radio->Hw.RateDen = 1;
    // Df is indexed by DecRate itself, DecFilt by DecRate - 1.
    for (int d = 1; d <= 8; ++d)
        radio->Hw.Df[d] = radio->DecFilt[d - 1] ? radio->DecFilt[d - 1]->Hw : nullptr;
    radio->next = smc1reg_List;
    smc1reg_List = radio;
}

void smc1reg_AddRad(smcEngine_t& engine, radDesc_t* rad) {
    int& radRegCount = engine.reg.radRegCount;
    // A third radio is ignored without an error, as there are only two records.
    if (radRegCount >= 2)
        return;
    smc1reg_t* r = &engine.reg.radRegs[radRegCount++];
    *r = smc1reg_t{};
    r->SampleRate = 160;
    r->fftMult = 1;
    r->fftDiv = 1;
    r->LBE = rad->LBE;
    r->RBE = rad->RBE;
    r->TuneLBE = rad->TuneLBE;
    r->TuneRBE = rad->TuneRBE;
    r->TuneStep = rad->TuneStep;
    r->TuneErr = rad->TuneErr;
    r->TuneTime = rad->TuneUs;
    r->DefDec = 1;
    // Entries 6 and 7 stay null from the reset above, so schedules with DecRate 7 or 8 fail their
    // geometry check.
    for (int d = 0; d < 6; ++d)
        r->DecFilt[d] = &dfTable[d];
    r->Spurs = nullptr;  // the simulated chip has no spurs of its own
    r->nSpurs = 0;
    r->GainMin = 0;
    // Without a positive reference level the limit is 95 dB, stored as 95 * 128 = 12160.
    r->GainMax = static_cast<int16_t>(rad->RefLvl > 0 ? rad->RefLvl : 95 * 128);
    r->AntMask = rad->AntMask;
    r->HwBytes[0] = rad->PcbType;
    r->HwBytes[1] = rad->HwRev1;
    r->HwBytes[2] = rad->HwRev2;
    r->HwBytes[3] = rad->CalVer;
    r->HwBytes[4] = rad->RadioType;
    r->HwBytes[5] = rad->Dual;
    for (int k = 0; k < 4; ++k)  // calibration date, big-endian: the radio list's hardware value
        r->HwBytes[6 + k] = static_cast<uint8_t>(rad->Date >> (24 - 8 * k));
    std::memcpy(r->SerNr, rad->SerNr, sizeof r->SerNr);
    r->Hw.Mimo = rad->Dual;
    smc1reg_Add(engine, r);
}

int smc1reg_RadSpurs(smcEngine_t& engine, const int32_t (**list)[2]) {
    auto& spurPairs = engine.reg.spurPairs;
    int n = 0;
    for (int k = 0;; ++k) {
        const smc1reg_t* r = smc1reg_Get(engine, k);
        if (!r)
            break;
        // The cap of 64 counts across all radios. The buffer belongs to the engine and is
        // rewritten by the next call; pairs are grouped by radio, so the whole list need not
        // ascend in frequency.
        for (int i = 0; i < r->nSpurs && n < 64; ++i, ++n) {
            spurPairs[n][0] = r->Spurs[i].Freq;
            spurPairs[n][1] = r->Spurs[i].Level;
        }
    }
    *list = spurPairs;
    return n;
}

