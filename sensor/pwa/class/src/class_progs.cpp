/*
 * Prepares and encodes the calls of three engine programs. Each has a setup hook, which checks the
 * call and stores derived values in it, and a fill hook, which turns the call into 16-bit block
 * words and two work bytes. Fill checks nothing itself, so it relies on a setup that returned 0.
 * Programs 8 and 10 share one front end and one parameter record laid over the call's Param words;
 * program 9 uses neither.
 */
#include "sensor/pwa/class/src/class_progs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/kernel/de_log2.h"

// The record is laid over Param by a cast, so a field added to it must still fit there and keep
// its alignment.
static_assert(sizeof(classProgParams_t) <= sizeof(dspm_call_t::Param), "parameters fit a call");
static_assert(offsetof(dspm_call_t, Param) % alignof(classProgParams_t) == 0, "parameters sit aligned in a call");

namespace {

const classProgParams_t* paramsOf(const dspm_call_t* call) { return reinterpret_cast<const classProgParams_t*>(call->Param); }

// Looks only at the input pointer and the output flag; lengths are left to each setup.
bool buffersFit(const dspm_call_t* call) { return call->slot[0].data && (call->slot[2].flags & dspm_slot_OUT); }

// Program 1's filters: 20 taps at decimation 20, 40 at 40, else 8 (decimation 1 uses rate 2's).
uint32_t tapsFor(uint32_t dec) { return dec == 20 ? 20 : dec == 40 ? 40 : 8; }

// The decimating front end the filtering programs share: mix, filter and keep every dec-th sample.
void frontEnd(const classProgParams_t* p, uint16_t* w) {
    // Both come from the call, and taps is valid only once setup has stored it. With 20 taps at
    // decimation 20, word 3 is 4 x 20 + 6 = 86 and word 14 is 2 x (10240 + 1024 + 20) = 22568.
    const uint32_t T = p->taps, D = p->dec;
    const uint16_t words[] = {0x8010,
                              static_cast<uint16_t>(dspm_NcoWord(p->offset, p->rate)),
                              static_cast<uint16_t>(p->out - 1),
                              static_cast<uint16_t>(4 * T + 6),
                              static_cast<uint16_t>(D - 2),
                              static_cast<uint16_t>(T - 2),
                              16,
                              static_cast<uint16_t>(2 * T + 2),
                              8702,
                              16639,
                              16574,
                              16510,
                              3534,
                              15,
                              static_cast<uint16_t>(2 * (512 * T + 1024 + D))};
    std::memcpy(w, words, sizeof words);
}
// Must equal the number of words frontEnd writes: the tone program appends its own words from this
// index.
constexpr int kFrontWords = 15;

}  // namespace

classProgParams_t* classProgParams(dspm_call_t* call) { return reinterpret_cast<classProgParams_t*>(call->Param); }

void class_ProgsInit(dspmCtx_t& m)
{
    dspm_ProgInstall(m, CLASS_PROG_TONE, nullptr, classToneSetup, classToneFill);
    dspm_ProgInstall(m, CLASS_PROG_9, nullptr, classProg9Setup, classProg9Fill);
    dspm_ProgInstall(m, CLASS_PROG_MODPRE, nullptr, classModPreSetup, classModPreFill);
}

int classToneSetup(dspm_call_t* call)
{
    classProgParams_t* p = classProgParams(call);
    deLog2Printf(class_Log(), CLASS_LOG_TRACE, "molkToneFreqEstSetup");
    if (!buffersFit(call) || (p->rate != 40000 && p->rate != 20000))
        return -2;
    // Shortest input for each transform size, largest first.
    static constexpr int32_t kAt40[3] = {41681, 21201, 10961}, kAt20[3] = {20841, 10601, 5481};
    // The rate was checked above, so anything but 40000 is 20000 here.
    const int32_t* least = p->rate == 40000 ? kAt40 : kAt20;
    const int32_t n = call->slot[0].count;
    int k = 0;
    // Stops at the first size the input can feed: 21201 samples at 40000 give k = 1, a transform
    // of 2^9. k = 3 means too short for the smallest.
    while (k < 3 && n < least[k])
        k++;
    if (k == 3)
        return -2;
    if (p->dec != 20 && p->dec != 40)
        return -4;
    p->fftLog2 = static_cast<uint32_t>(10 - k);
    p->taps = p->dec;
    p->out = 1u << p->fftLog2;
    call->slot[2].count = static_cast<int32_t>(p->out);
    return 0;
}

int classToneFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const classProgParams_t* p = paramsOf(call);
    frontEnd(p, w);
    // Has to follow frontEnd, which puts 16 in this word.
    w[6] = static_cast<uint16_t>(p->fftLog2);
    w[kFrontWords] = static_cast<uint16_t>(16 - p->fftLog2);
    w[kFrontWords + 1] = 0;
    work[0] = static_cast<uint8_t>(p->taps);
    work[1] = static_cast<uint8_t>(p->taps + p->dec + 4);
    deLog2Printf(class_Log(), CLASS_LOG_TRACE, "molkToneFreqEstFill");
    return kFrontWords + 2;
}

int classProg9Setup(dspm_call_t* call)
{
    // Refusing an empty input keeps the n - 1 in the fill from going below zero.
    if (!buffersFit(call) || call->slot[0].count <= 0)
        return -1;
    call->slot[2].count = call->slot[0].count;
    return 0;
}

int classProg9Fill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const int32_t n = call->slot[0].count;
    const uint16_t words[] = {0x8010, static_cast<uint16_t>(n - 1), static_cast<uint16_t>(n >> 16), 3454, 16575, 15};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

int classModPreSetup(dspm_call_t* call)
{
    classProgParams_t* p = classProgParams(call);
    const uint32_t D = p->dec;
    // Comes before the division by D below, so a decimation of 0 never reaches it.
    if (!(D >= 1 && D <= 10) && D != 20 && D != 40) {
        deLog2Printf(class_Log(), CLASS_LOG_ERR, "Err! modPreProcSetup invalid decRate=%d", static_cast<int>(D));
        return -4;
    }
    if (!buffersFit(call))
        return -1;
    p->taps = tapsFor(D);
    // Signed arithmetic lets an input shorter than the filter come out as 0 or less: 30 samples at
    // decimation 40 give -10 / 40 = 0, which is refused. 1000 samples at 3 give 992 / 3 = 330.
    const int32_t n = (call->slot[0].count - static_cast<int32_t>(p->taps)) / static_cast<int32_t>(D);
    if (n <= 0)
        return -2;
    p->out = static_cast<uint32_t>(std::min(n, 1024));
    call->slot[2].count = static_cast<int32_t>(p->out);
    return 0;
}

int classModPreFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const classProgParams_t* p = paramsOf(call);
    frontEnd(p, w);
    work[0] = static_cast<uint8_t>(p->taps);
    work[1] = static_cast<uint8_t>(p->taps + p->dec + 4);
    deLog2Printf(class_Log(), CLASS_LOG_TRACE, "molkModPreProcFill done I=%p", static_cast<const void*>(call->slot[0].data));
    return kFrontWords;
}
