#include "sensor/pwa/kfh/src/kfh_fh.h"

#include <algorithm>
#include <vector>

#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_gfsk.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/kfh_tag.h"

namespace {

constexpr int32_t kMaxBits1M = 19200;     // 1 Mbit/s payload, bits
constexpr int32_t kMaxSymbols2M = 9600;   // 2 Mbit/s payload, symbols

// Byte k of a frame sent least significant bit first.
uint32_t byteAt(const uint32_t* bits, int32_t k)
{
    uint32_t v = 0;
    for (int b = 0; b < 8; b++)
        v |= uint32_t(kfhBit(bits, 8 * k + b)) << b;
    return v;
}

// An address at byte offset o as the classifier keeps it: its 48 bits in the order received,
// the first 32 in one word and the last 16 at the top of the next.
void addressAt(const uint32_t* bits, int32_t o, uint32_t* pair)
{
    pair[0] = pair[1] = 0;
    for (int b = 0; b < 32; b++)
        pair[0] = pair[0] << 1 | uint32_t(kfhBit(bits, 8 * o + b));
    for (int b = 0; b < 16; b++)
        pair[1] |= uint32_t(kfhBit(bits, 8 * o + 32 + b)) << (31 - b);
}

// 1 Mbit/s: one bit a symbol, sliced against the DC estimate (the last block against 0).
bool payload1M(const int16_t* s, int32_t avail, int16_t dc, int32_t nBits, uint32_t* out)
{
    const int32_t blocks = (nBits + 31) / 32;
    if (2 * int64_t(nBits + blocks) > avail)
        return false;
    for (int32_t b = 0, pos = 0; b < blocks; b++) {
        const int32_t len = std::min(32, nBits - 32 * b);
        const int16_t th = (len < 32) ? int16_t(0) : dc;
        const bool invert = s[2 * pos] > th;
        pos++;
        for (int32_t k = 0; k < len; k++, pos++)
            kfhSetBit(out, 32 * b + k, (s[2 * pos] > th) != invert);
    }
    return true;
}

// 1 Mbit/s from decided bits: each block's first bit says whether the rest goes inverted.
bool payloadBits(const uint32_t* seq, int32_t have, int32_t nBits, uint32_t* out)
{
    const int32_t blocks = (nBits + 31) / 32;
    if (nBits + blocks > have)
        return false;
    for (int32_t b = 0, pos = 0; b < blocks; b++) {
        const int32_t len = std::min(32, nBits - 32 * b);
        const int invert = kfhBit(seq, pos++);
        for (int32_t k = 0; k < len; k++, pos++)
            kfhSetBit(out, 32 * b + k, kfhBit(seq, pos) ^ invert);
    }
    return true;
}

// The frame's bits after its sync from the complex samples by the sequence detector: the sync's
// 32 bits and up to 16 of the preamble's alternating ones before them as the known start.
// `bits` after the sync: the header alone, or the header and a 1 Mbit/s payload (a 2 Mbit/s
// payload is no binary stream, and samples past the frame would blur the timing and frequency
// the detector takes from its decisions).
int32_t sequenceBits(const uint32_t* iq, int32_t n, int16_t dc, int32_t peak, int32_t bits, std::vector<uint32_t>& seq)
{
    constexpr double kPi = 3.14159265358979323846;
    uint8_t known[48];
    // Bit k of the sync starts half a sample before the phase step its correlation read.
    const double syncStart = peak - 0.5;
    const int32_t pre = std::clamp(static_cast<int32_t>((syncStart - 2) / 2), 0, 16);
    for (int32_t k = 0; k < pre; k++)
        known[k] = static_cast<uint8_t>((pre - k) & 1 ? kfhRefFh[0] < 0 : kfhRefFh[0] > 0);
    for (int32_t k = 0; k < 32; k++)
        known[pre + k] = kfhRefFh[k] > 0;
    kfhGfskReq_t r;
    r.iq = iq;
    r.n = n;
    r.start = syncStart - 2 * pre;
    r.known = known;
    r.nKnown = pre + 32;
    r.bitPhase = 2 * kPi * 160e3 / 1e6;  // +-160 kHz at 1 Mbit/s
    r.freq = dc * kPi / 32767;
    r.nBits = bits;
    seq.assign(size_t(r.nBits / 32 + 2), 0);
    return kfhGfskBits(r, seq.data());
}

// 2 Mbit/s: two bits a symbol from four levels, split at the DC estimate (the last block at F)
// and at the upper and lower levels found among the first samples on either side of F. The
// pulse is mixed down by the detector's centre estimate, which can be off by more than the inner
// levels' distance from the carrier; a split at zero would then read inner symbols on the
// wrong side.
bool payload2M(const int16_t* s, int32_t avail, int16_t dc, int32_t nSymbols, uint32_t* out)
{
    const int32_t blocks = (nSymbols + 31) / 32;
    const int32_t span = 2 * (nSymbols + blocks);
    if (span > avail || avail < 128)
        return false;
    int64_t sum = 0;
    for (int32_t k = 2; k <= 126; k += 2)
        sum += s[k];
    const int32_t F = 2 * static_cast<int32_t>(sum / 128);
    int64_t su = 0, sl = 0;
    int32_t nu = 0, nl = 0;
    for (int32_t k = 0; k < span && (nu < 32 || nl < 32); k += 2) {
        if (s[k] >= F && nu < 32) {
            su += s[k];
            nu++;
        } else if (s[k] < F && nl < 32) {
            sl += s[k];
            nl++;
        }
    }
    // With no sample on a side, that side's level is F itself.
    const int32_t upper = nu ? 2 * static_cast<int32_t>(su / (2 * nu)) : F;
    const int32_t lower = nl ? 2 * static_cast<int32_t>(sl / (2 * nl)) : F;
    for (int32_t b = 0, pos = 0; b < blocks; b++) {
        const int32_t len = std::min(32, nSymbols - 32 * b);
        const bool last = len < 32;
        const bool invert = s[2 * pos] > dc;
        pos++;
        for (int32_t k = 0; k < len; k++, pos++) {
            const int32_t N = s[2 * pos];
            int hi, lo;
            if (N >= (last ? F : dc + 1)) {
                hi = 1;
                lo = N <= upper ? 1 : 0;
            } else {
                hi = 0;
                lo = N >= lower ? 1 : 0;
            }
            if (invert)
                hi ^= 1;  // each symbol's first bit
            kfhSetBit(out, 2 * (32 * b + k), hi);
            kfhSetBit(out, 2 * (32 * b + k) + 1, lo);
        }
    }
    return true;
}

}  // namespace

bool kfhFhAddresses(const uint32_t* bits, int32_t nBits, uint32_t pairs[4])
{
    std::fill(pairs, pairs + 4, 0u);
    if (nBits < 16 * 8)
        return false;
    const uint32_t fc0 = byteAt(bits, 0), fc1 = byteAt(bits, 1);
    const uint32_t type = (fc0 >> 2) & 3, subtype = fc0 >> 4;
    const int32_t bytes = nBits / 8;
    if (type == 0 && bytes >= 24) {  // management: the second and third addresses
        addressAt(bits, 10, pairs);
        addressAt(bits, 16, pairs + 2);
        return true;
    }
    if (type == 2 && (fc1 & 3) == 0 && bytes >= 24) {  // data, no DS bits: the second address
        addressAt(bits, 10, pairs);
        return true;
    }
    if (type == 1 && (subtype == 10 || subtype == 11 || subtype == 14 || subtype == 15)) {
        addressAt(bits, 4, pairs);  // PS-Poll and RTS: both; CF-End: receiver and BSSID
        addressAt(bits, 10, pairs + 2);
        return true;
    }
    return false;
}

void kfhDecodeFh(const int16_t* s, int32_t n, int16_t dc, int32_t peak, kfhTagData_t* t, const int16_t* wide, int16_t wideDc,
                 const uint32_t* iq, int32_t nIq)
{
    const int32_t at = peak + 64;
    if (at < 0 || at >= n)
        return;
    uint32_t hdr[1] = {};
    std::vector<uint32_t> seq;
    if (iq) {
        if (sequenceBits(iq, nIq, dc, peak, 32, seq) < 32)
            return;
        hdr[0] = seq[0];
    } else {
        kfhSliceReq_t r{s + at, n - at, 2, 1, 32, dc, 1, hdr};
        if (kfhBitSlice(r) < 32)
            return;
    }
    const uint32_t crc = kfhCrc(16, 16, hdr, 0xFFFF, KFH_CRC_CCITT);
    if ((hdr[0] & 0xFFFF) != (~crc & 0xFFFF))
        return;
    t->Status = 1;
    // Length in octets, least significant bit first; the signalling field's pattern 0010 is
    // the 2 Mbit/s mode.
    uint32_t plw = 0;
    for (int b = 0; b < 12; b++)
        plw |= uint32_t(kfhBit(hdr, b)) << b;
    const bool twoM = ((hdr[0] >> 16) & 0xF) == 0x2;
    int32_t nBits = static_cast<int32_t>(plw) * 8;
    const int32_t p0 = at + 64;
    if (p0 >= n || nBits < 64)
        return;
    std::vector<uint32_t> bits(size_t((kMaxBits1M + 31) / 32) + 1, 0);
    bool ok;
    if (twoM) {
        const int32_t symbols = std::min(nBits / 2, kMaxSymbols2M);
        nBits = 2 * symbols;
        ok = wide ? payload2M(wide + p0, n - p0, wideDc, symbols, bits.data()) : payload2M(s + p0, n - p0, dc, symbols, bits.data());
    } else {
        nBits = std::min(nBits, kMaxBits1M);
        if (iq) {
            // Header and payload again as one stream: the frame's whole length gives the
            // detector its timing and frequency.
            const int32_t blocks = (nBits + 31) / 32;
            const int32_t have = sequenceBits(iq, nIq, dc, peak, 32 + nBits + blocks, seq);
            ok = have >= 32 && seq[0] == hdr[0] && payloadBits(seq.data() + 1, have - 32, nBits, bits.data());
        } else {
            ok = payload1M(s + p0, n - p0, dc, nBits, bits.data());
        }
    }
    if (!ok)
        return;
    kfhWhiten(nBits, 0xFF, bits.data());
    const uint32_t fcs = ~kfhCrc(nBits - 32, 32, bits.data(), 0xFFFFFFFFu, KFH_CRC_32);
    uint32_t sent = 0;
    for (int32_t b = nBits - 32; b < nBits; b++)
        sent = sent << 1 | uint32_t(kfhBit(bits.data(), b));
    if (sent != fcs)
        return;
    kfhFhAddresses(bits.data(), nBits - 32, t->FhAddr);
    t->Status = static_cast<int16_t>(t->FhAddr[0] >> 31);  // the group bit, first received
}
