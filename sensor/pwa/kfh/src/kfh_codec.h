#pragma once
// The host's share of FSK packet analysis: hard-decision bit slicing, the bitwise CRCs, 802.11
// FH de-whitening, Bluetooth access codes, IEEE 802.15.4 chip decoding and addresses, and the
// refinement of a correlation peak. Bit streams are packed first-received-first into 32-bit
// words from the most significant bit.

#include <cstdint>

// ---- fixed-point operators (as the DSP library's) ----
// Q15 quotient of |num| < |den| by 15 shift-and-subtract steps; equal magnitudes give 0x7FFF,
// or -0x8000 with differing signs.
int16_t kfhDiv15(int16_t num, int16_t den);
// 0 for 0, 15 for -1, else the left shifts that bring x (complemented when negative) to 0x4000.
int16_t kfhNorm16(int16_t x);

// ---- bits ----
// The 32 bits of v in reverse order.
inline uint32_t kfhRev32(uint32_t v)
{
    v = (v >> 16) | (v << 16);
    v = ((v & 0xFF00FF00u) >> 8) | ((v & 0x00FF00FFu) << 8);
    v = ((v & 0xF0F0F0F0u) >> 4) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v & 0xCCCCCCCCu) >> 2) | ((v & 0x33333333u) << 2);
    return ((v & 0xAAAAAAAAu) >> 1) | ((v & 0x55555555u) << 1);
}

struct kfhSliceReq_t {
    const int16_t* samples;
    int32_t count;        // samples available from `samples`
    uint16_t rateNum;     // samples per bit = rateNum / rateDen
    uint16_t rateDen;
    int32_t bits;         // bits wanted
    int16_t threshold;
    int mode;             // only 1 is accepted
    uint32_t* out;        // (bits + 31) / 32 words
};
// Takes every (samples per bit)-th sample from the first: 1 at or above the threshold. Returns
// the bits written (the smaller of those wanted and count / samples per bit), -1 for a mode
// other than 1.
int32_t kfhBitSlice(const kfhSliceReq_t& req);

// Bit i of a packed stream (bit 0 = top bit of word 0).
inline int kfhBit(const uint32_t* w, int i) { return (w[i >> 5] >> (31 - (i & 31))) & 1; }
inline void kfhSetBit(uint32_t* w, int i, int b)
{
    const uint32_t m = 1u << (31 - (i & 31));
    w[i >> 5] = b ? (w[i >> 5] | m) : (w[i >> 5] & ~m);
}

// Non-reflected bitwise CRC of the first `bits` bits with a `width`-bit register (16 or 32)
// preset to `init`; returns the register.
uint32_t kfhCrc(int32_t bits, int width, const uint32_t* words, uint32_t init, uint32_t poly);
constexpr uint32_t KFH_CRC_DECT = 0x0589;
constexpr uint32_t KFH_CRC_CCITT = 0x1021;
constexpr uint32_t KFH_CRC_32 = 0x04C11DB7;

// 802.11 FH (de-)whitening in place: x^7 + x^4 + 1 from the seed.
void kfhWhiten(int32_t bits, uint8_t seed, uint32_t* words);

// ---- Bluetooth ----
// The 64-bit sync word of a lower address part, s0 (sent first) as the top bit.
uint64_t btSyncWord(uint32_t lap);
// The 72-bit access code (preamble, sync word, trailer) in the order sent: three words, the
// last holding 8 bits at its top.
void btAccessCode(uint32_t out[3], uint32_t lap);
// The lower address part carried at bit offset 38 of a received access code.
uint32_t btLapOf(const uint32_t* bits);
// Regenerates the access code from the stream's LAP into `code` and returns the differing bits
// over the first 64 bits (with `trailer`, also over bits 64..71).
int btLapCheck(const uint32_t* bits, uint32_t code[3], bool trailer);

// ---- IEEE 802.15.4 ----
// The 32-chip sequence of a symbol, first chip as the top bit.
uint32_t zigbeeChips(int symbol);
// Decodes symbols from one soft chip sample per chip: the best of the 16 sequences per 32 chips
// (a later symbol only with a strictly larger sum). Returns the symbols decoded.
int zigbeeSymbols(const int16_t* chips, int32_t nChips, uint8_t* symbols, int maxSymbols);
struct zigbeeFrame_t {
    int status;             // 0 frame check passed, 1 failed
    int16_t addrLen;        // bits of the source address: 0, 16 or 64
    uint32_t addr[2];       // its bytes in air order (byte 0 lowest in word 0)
    uint16_t panId;
};
// Delimiter, length and frame check from the symbols; addresses from the frame control field.
zigbeeFrame_t zigbeeFrame(const uint8_t* symbols, int nSymbols);
// The source address of a MAC frame (bytes in air order): its length in bits.
int16_t zigbeeAddrDecode(const uint8_t* frame, int len, uint32_t addr[2]);

// ---- correlation ----
// Peak value of a correlation output: pairs (C_i, E_i) for lags 0..n-1; j the best lag.
// Returns the refined, signed square-rooted peak (Q15).
int16_t kfhCorrPeak(const int16_t* pairs, int n, int j);
