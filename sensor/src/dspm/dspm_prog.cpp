/*
 * Holds the fixed descriptors of the engine programs and turns them into function-table entries of
 * a call manager. Installing a program copies its ports, code image and sizes from a table checked
 * at compile time, then settles whether its calls go to the engine or run on the host. That choice
 * rests on the manager's progsOnEngine mask, and changing the mask settles it again for programs
 * already installed. For engine calls, one shared configuration hook packs the words of the
 * program's fill routine into the frame.
 */
#include "sensor/src/dspm/dspm_prog.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPorts[] = {0x04000200, 0x08000180, 0x08000100};

// Programs 6 and 7 are larger than a descriptor can size; their code is loaded by their owner.
constexpr std::array<dspm_prog_t, DSPM_NFUNC> kTable = {{
    {},                                                                // 0: host program
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x807410B6, 728},              // 1: FSK receive
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x00600770, 448},              // 2: correlation
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x8060052E, 184},              // 3: DECT resampling
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x80600F5C, 496},              // 4: video capture
    {{0x04000200, 0x0A0001C0, 0x0A000180}, 0x80780CB4, 848},           // 5: microwave-oven track
    {{}, 0, 2708},                                                     // 6: Wi-Fi detector
    {{}, 0, 1752},                                                     // 7: Wi-Fi offset
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x80601064, 412},              // 8: tone frequency estimate
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x80601396, 600},              // 9
    {{0x04000200, 0x08000184, 0x08000100}, 0x8060118C, 560},           // 10: modulation pre-processing
    {{0x04000200, 0x08000180, 0x06000100}, 0x805812B0, 960},           // 11: ZB correlation
    {{0x04000200, 0x08000080, 0x08000100}, 0x80600640, 292},           // 12: ZB reception
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x80000762, 392},              // 13: jammer detector
    {{0x06000200, 0x08000180, 0x08000080}, 0x807C14A6, 664},           // 14: WiMAX analysis
    {{0x06000100, 0x0A000040, 0x0A0000C0}, 0x807C0DC0, 768},           // 15: Canopy analysis
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x80000452, 328},              // 16: radar envelope
    {{kPorts[0], kPorts[1], kPorts[2]}, 0x80000452, 328},              // 17: radar frequency track
    {}, {}, {}, {},                                                    // 18-21: power pre-processing
    {},                                                                // 22: the jammer's sweep search
}};

// From the low byte up, desc packs code words, configuration words, the constants' place and
// flags. Program 1's 0x807410B6 gives 182 code words (728 bytes), 16 configuration words, place
// 0x74 and flags 0x80.
constexpr uint8_t codeWords(const dspm_prog_t& p) { return uint8_t(p.desc); }
constexpr uint8_t cnfWords(const dspm_prog_t& p) { return uint8_t(p.desc >> 8); }
constexpr uint8_t cnfDest(const dspm_prog_t& p) { return uint8_t(p.desc >> 16); }

constexpr bool tableSound() {
    for (const dspm_prog_t& p : kTable) {
        // The place counts 8-byte units, so a multiple of 4 is a 32-byte boundary.
        if (cnfDest(p) & 3)
            return false;
        // A unit is two words: place 0x74 leaves 232 words for code, and program 1 needs 182.
        if (cnfDest(p) && codeWords(p) > cnfDest(p) * 2)
            return false;
        if (codeWords(p) * 4 > p.codeBytes)
            return false;
    }
    return true;
}
static_assert(tableSound(), "constants lie behind the code, in whole 32-byte lines");

// The microcode is the engine's; the images stand for it: a header word naming the program and
// its words, then filler the engine treats as opaque.
struct Images {
    // The code size is one byte, so 256 words hold the largest image.
    std::array<std::array<uint32_t, 256>, DSPM_NFUNC> words{};
    Images() {
        for (int prog = 0; prog < DSPM_NFUNC; ++prog) {
            const int n = codeWords(kTable[prog]);
            uint32_t x = 0x2545F491u * uint32_t(prog + 1);
            words[prog][0] = 0x4D4B0000u | uint32_t(prog) << 8 | uint32_t(n);
            for (int k = 1; k < n; ++k) {
                x = x * 1664525u + 1013904223u;
                words[prog][k] = x;
            }
        }
    }
};

bool onEngine(const dspmCtx_t& m, uint8_t prog) { return prog < 32 && (m.progsOnEngine >> prog & 1u); }

const Images& images() {
    static const Images i;
    return i;
}

}  // namespace

// Null for numbers past the table and entries without code bytes; programs 6 and 7 do get a
// descriptor, with zero sizes.
const dspm_prog_t* dspm_ProgOf(uint8_t prog) {
    return prog < DSPM_NFUNC && kTable[prog].codeBytes ? &kTable[prog] : nullptr;
}

// Also null for programs 6 and 7. The images are built once, on first use, and the pointer stays
// valid afterwards.
const uint32_t* dspm_ProgCode(uint8_t prog) {
    const dspm_prog_t* p = dspm_ProgOf(prog);
    return p && codeWords(*p) ? images().words[prog].data() : nullptr;
}

void dspm_ProgInstall(dspmCtx_t& m, uint8_t prog, dspm_host_t host, dspm_pre_t pre, dspm_fill_t fill) {
    if (prog >= DSPM_NFUNC)
        return;
    dspm_func_t& f = m.dspm_FuncTab[prog];
    f.pfnHost = host;
    f.pfnPre = pre;
    f.pfnFill = fill;
    f.pfnCnf = nullptr;
    // Without a descriptor the earlier ports, code and sizes stay. For programs 6 and 7 this
    // resets pCode and the sizes, so values set before installing are lost.
    if (const dspm_prog_t* p = dspm_ProgOf(prog)) {
        std::memcpy(f.iPort, p->port, sizeof f.iPort);
        f.pCode = dspm_ProgCode(prog);
        f.iCodeSize = codeWords(*p);
        f.iCnfSize = cnfWords(*p);
        f.iCnfDest = cnfDest(*p);
        f.iFlags = uint8_t(p->desc >> 24);
        f.iCnfOff = 0;
    }
    // Without a host routine the engine is the only choice; with both, the program's bit and a
    // non-zero configuration size decide.
    if (fill && (!host || (onEngine(m, prog) && f.iCnfSize)))
        f.pfnCnf = dspm_FillConfig;
}

void dspm_ProgsOnEngine(dspmCtx_t& m, uint32_t progs) {
    m.progsOnEngine = progs;
    for (int prog = 0; prog < DSPM_NFUNC; ++prog) {
        dspm_func_t& f = m.dspm_FuncTab[prog];
        if (f.pfnHost && f.pfnFill)
            f.pfnCnf = onEngine(m, uint8_t(prog)) && f.iCnfSize ? dspm_FillConfig : nullptr;
    }
}

int16_t dspm_NcoWord(int32_t offsetKhz, uint32_t rateKhz) {
    if (rateKhz == 0)
        return 0;
    // An offset of 65536 kHz, once scaled, would already overflow 32 bits.
    const int64_t o = int64_t(offsetKhz) * 32768, r = rateKhz;
    // Division truncates, so half the rate is added away from zero: -500 kHz at 2000 kHz gives
    // -8192, returned as 8192.
    const int64_t q = (o >= 0 ? o + r / 2 : o - r / 2) / r;
    return static_cast<int16_t>(-q);
}

// The call must have been queued, since its manager supplies the function entry.
void dspm_FillConfig(dspm_call_t* call, uint32_t* frame) {
    const dspm_func_t& f = dspm_Of(call).dspm_FuncTab[call->Func];
    uint16_t words[DSPM_FILL_MAX] = {};
    uint8_t work[2] = {};
    int n = f.pfnFill ? f.pfnFill(call, words, work) : 0;
    const int room = 2 * (int(f.iCnfSize) - int(f.iCnfOff));
    if (n > room)
        n = room > 0 ? room : 0;  // a fill never writes past its frame
    // The words are ORed in below, and those a short fill leaves out must read as zero.
    for (int k = 0; k < f.iCnfSize - f.iCnfOff; ++k)
        frame[f.iCnfOff + k] = 0;
    // Even words take the low half: word 3 lands in the high half of the second frame word.
    for (int k = 0; k < n; ++k)
        frame[f.iCnfOff + k / 2] |= uint32_t(words[k]) << (k & 1 ? 16 : 0);
    call->slot[0].pre = work[0];
    call->slot[0].post = work[1];
}
