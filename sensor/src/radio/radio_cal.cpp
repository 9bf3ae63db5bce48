/*
 * Reads and checks the radio's calibration record in an I2C EEPROM, merges its corrections into
 * built-in gain and noise-figure tables, and turns those into AGC RAM words and radio register
 * values. All state sits in radCtx_t: radEeprom holds the record, radCal the working tables and
 * what was last loaded. Order matters: radCalSelectTables copies the tables, radCalMergeAll
 * corrects them and finds overlapBound, radLoadAgcRam checks that bound and fills the RAM, and
 * radTuningGain relies on the resulting conf for each frequency and chain. Gains and noise figures
 * are in 1/128 dB, frequencies in kHz.
 */
#include "sensor/src/radio/radio_cal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "sensor/src/hal/hal.h"


#define CAL_ASSERT(hal, cond) HAL_CHECK(hal, "radio_cal", cond)

namespace {

// I2C block words of the EEPROM.
constexpr uint32_t kI2cProtect = 896, kI2cStart = 897, kI2cControl = 898, kI2cStatus = 899, kI2cAddress = 900,
                   kI2cData = 901;
// Both are word indexes, so byte offset 512 becomes word 128 and 1024 becomes word 256. Radio word
// 32 is thus byte address (128 + 32) * 4 = 640.
constexpr uint32_t kRadioWord0 = 512 / 4;
constexpr uint32_t kAgcRamWord0 = 1024 / 4;

// halRegRead and halRegWrite take byte addresses while the constants above count 32-bit words,
// hence the factor of 4 in these four helpers.
uint32_t i2cRead(const halCtx_t& hal, uint32_t word) { return halRegRead(hal, word * 4); }
void i2cWrite(const halCtx_t& hal, uint32_t word, uint32_t v) { halRegWrite(hal, word * 4, v); }
uint32_t radioRead(const halCtx_t& hal, uint32_t word) { return halRegRead(hal, (kRadioWord0 + word) * 4); }
void radioWrite(const halCtx_t& hal, uint32_t word, uint32_t v) { halRegWrite(hal, (kRadioWord0 + word) * 4, v); }

// Polls the status up to 30 times 1 ms apart until none of `mask` is set.
bool eepromWait(const halCtx_t& hal, uint32_t mask) {
    // The sleep follows each failed poll, so a device that stays busy costs about 30 ms before
    // false is returned.
    for (int k = 0; k < 30; ++k) {
        if ((i2cRead(hal, kI2cStatus) & mask) == 0)
            return true;
        halSleepMs(hal, 1);
    }
    halLog(hal, "Radio", 0, "eepromWait: error waiting for EEPROM to be available\n");
    return false;
}

// The upper address bits select the I2C device address, starting at 0x50, and the low byte is the
// offset within that 256-byte block. Address 313 (0x139) gives device 0x51, offset 0x39, so the
// word is 0x51390000.
uint32_t addressWord(uint32_t addr) { return (((0x50 + (addr >> 8)) << 8) | (addr & 0xFF)) << 16; }

// Built-in band tables. Rows run in 10 MHz (2.4 GHz) and 20 MHz (5 GHz) steps; the columns are
// the gain and noise-figure offsets (1/128 dB) of LNA states 0..2 (the fourth is unused). The
// nominal board measurements pin the first and last rows; the rows between follow the straight
// line, which is how these radios drift across a band, within a few tenths of a dB.
const radBandRow_t kBand24A[] = {
    {2400000, {142, 387, -63, 0}, {8, 93, -268, 0}},
    {2410000, {157, 388, -61, 0}, {9, 96, -293, 0}},
    {2420000, {171, 389, -59, 0}, {10, 98, -318, 0}},
    {2430000, {186, 391, -57, 0}, {11, 101, -342, 0}},
    {2440000, {200, 392, -55, 0}, {12, 104, -367, 0}},
    {2450000, {215, 393, -53, 0}, {14, 107, -392, 0}},
    {2460000, {229, 394, -52, 0}, {15, 109, -417, 0}},
    {2470000, {244, 395, -50, 0}, {16, 112, -442, 0}},
    {2480000, {258, 397, -48, 0}, {17, 115, -466, 0}},
    {2490000, {273, 398, -46, 0}, {18, 117, -491, 0}},
    {2500000, {287, 399, -44, 0}, {19, 120, -516, 0}},
};
// Rows must stay in ascending frequency: radTuningGain finds its row by binary search, and
// radCalMerge walks the calibration points from the lowest up. The row count has to match the
// working table, because radCalSelectTables copies by the size of the destination.
const radBandRow_t kBand5A[] = {
    {4900000, {-187, 165, 277, 0}, {1, 12, 166, 0}},
    {4920000, {-192, 163, 274, 0}, {2, 13, 167, 0}},
    {4940000, {-196, 160, 272, 0}, {2, 14, 169, 0}},
    {4960000, {-201, 158, 269, 0}, {3, 15, 170, 0}},
    {4980000, {-206, 155, 267, 0}, {3, 16, 172, 0}},
    {5000000, {-210, 153, 264, 0}, {4, 17, 173, 0}},
    {5020000, {-215, 150, 262, 0}, {4, 18, 175, 0}},
    {5040000, {-220, 148, 259, 0}, {5, 19, 176, 0}},
    {5060000, {-224, 145, 257, 0}, {6, 20, 178, 0}},
    {5080000, {-229, 143, 254, 0}, {6, 21, 179, 0}},
    {5100000, {-234, 140, 252, 0}, {7, 22, 181, 0}},
    {5120000, {-238, 138, 249, 0}, {7, 23, 182, 0}},
    {5140000, {-243, 135, 247, 0}, {8, 24, 184, 0}},
    {5160000, {-248, 133, 244, 0}, {9, 24, 185, 0}},
    {5180000, {-252, 130, 241, 0}, {9, 25, 187, 0}},
    {5200000, {-257, 128, 239, 0}, {10, 26, 188, 0}},
    {5220000, {-262, 125, 236, 0}, {10, 27, 190, 0}},
    {5240000, {-266, 123, 234, 0}, {11, 28, 191, 0}},
    {5260000, {-271, 120, 231, 0}, {11, 29, 193, 0}},
    {5280000, {-276, 118, 229, 0}, {12, 30, 194, 0}},
    {5300000, {-280, 115, 226, 0}, {13, 31, 196, 0}},
    {5320000, {-285, 113, 224, 0}, {13, 32, 197, 0}},
    {5340000, {-290, 110, 221, 0}, {14, 33, 199, 0}},
    {5360000, {-294, 108, 219, 0}, {14, 34, 200, 0}},
    {5380000, {-299, 105, 216, 0}, {15, 35, 202, 0}},
    {5400000, {-303, 103, 214, 0}, {16, 36, 203, 0}},
    {5420000, {-308, 100, 211, 0}, {16, 37, 204, 0}},
    {5440000, {-313, 98, 208, 0}, {17, 38, 206, 0}},
    {5460000, {-317, 95, 206, 0}, {17, 39, 207, 0}},
    {5480000, {-322, 93, 203, 0}, {18, 40, 209, 0}},
    {5500000, {-327, 90, 201, 0}, {18, 41, 210, 0}},
    {5520000, {-331, 88, 198, 0}, {19, 42, 212, 0}},
    {5540000, {-336, 85, 196, 0}, {20, 43, 213, 0}},
    {5560000, {-341, 83, 193, 0}, {20, 44, 215, 0}},
    {5580000, {-345, 80, 191, 0}, {21, 45, 216, 0}},
    {5600000, {-350, 78, 188, 0}, {21, 46, 218, 0}},
    {5620000, {-355, 75, 186, 0}, {22, 47, 219, 0}},
    {5640000, {-359, 73, 183, 0}, {22, 48, 221, 0}},
    {5660000, {-364, 70, 180, 0}, {23, 48, 222, 0}},
    {5680000, {-369, 68, 178, 0}, {24, 49, 224, 0}},
    {5700000, {-373, 65, 175, 0}, {24, 50, 225, 0}},
    {5720000, {-378, 63, 173, 0}, {25, 51, 227, 0}},
    {5740000, {-383, 60, 170, 0}, {25, 52, 228, 0}},
    {5760000, {-387, 58, 168, 0}, {26, 53, 230, 0}},
    {5780000, {-392, 55, 165, 0}, {27, 54, 231, 0}},
    {5800000, {-397, 53, 163, 0}, {27, 55, 233, 0}},
    {5820000, {-401, 50, 160, 0}, {28, 56, 234, 0}},
    {5840000, {-406, 48, 158, 0}, {28, 57, 236, 0}},
    {5860000, {-411, 45, 155, 0}, {29, 58, 237, 0}},
    {5880000, {-415, 43, 153, 0}, {29, 59, 239, 0}},
    {5900000, {-420, 40, 150, 0}, {30, 60, 240, 0}},
};
// The B tables serve board types 10 to 13 and the A tables the rest, as chosen in
// radCalSelectTables.
const radBandRow_t kBand24B[] = {
    {2400000, {120, 360, -80, 0}, {10, 90, -250, 0}},
    {2410000, {134, 362, -78, 0}, {11, 93, -273, 0}},
    {2420000, {148, 364, -76, 0}, {12, 95, -296, 0}},
    {2430000, {162, 366, -74, 0}, {14, 98, -319, 0}},
    {2440000, {176, 368, -72, 0}, {15, 100, -342, 0}},
    {2450000, {190, 370, -70, 0}, {16, 103, -365, 0}},
    {2460000, {204, 372, -68, 0}, {17, 105, -388, 0}},
    {2470000, {218, 374, -66, 0}, {18, 108, -411, 0}},
    {2480000, {232, 376, -64, 0}, {20, 110, -434, 0}},
    {2490000, {246, 378, -62, 0}, {21, 113, -457, 0}},
    {2500000, {260, 380, -60, 0}, {22, 115, -480, 0}},
};
const radBandRow_t kBand5B[] = {
    {4900000, {-160, 180, 300, 0}, {4, 15, 170, 0}},
    {4920000, {-165, 178, 297, 0}, {5, 16, 172, 0}},
    {4940000, {-169, 175, 295, 0}, {5, 17, 173, 0}},
    {4960000, {-174, 173, 292, 0}, {6, 18, 175, 0}},
    {4980000, {-178, 170, 290, 0}, {6, 19, 176, 0}},
    {5000000, {-183, 168, 287, 0}, {7, 20, 178, 0}},
    {5020000, {-188, 166, 284, 0}, {8, 21, 180, 0}},
    {5040000, {-192, 163, 282, 0}, {8, 22, 181, 0}},
    {5060000, {-197, 161, 279, 0}, {9, 23, 183, 0}},
    {5080000, {-201, 158, 277, 0}, {9, 24, 184, 0}},
    {5100000, {-206, 156, 274, 0}, {10, 25, 186, 0}},
    {5120000, {-211, 154, 271, 0}, {11, 26, 188, 0}},
    {5140000, {-215, 151, 269, 0}, {11, 27, 189, 0}},
    {5160000, {-220, 149, 266, 0}, {12, 28, 191, 0}},
    {5180000, {-224, 146, 264, 0}, {12, 29, 192, 0}},
    {5200000, {-229, 144, 261, 0}, {13, 30, 194, 0}},
    {5220000, {-234, 142, 258, 0}, {14, 31, 196, 0}},
    {5240000, {-238, 139, 256, 0}, {14, 32, 197, 0}},
    {5260000, {-243, 137, 253, 0}, {15, 33, 199, 0}},
    {5280000, {-247, 134, 251, 0}, {15, 34, 200, 0}},
    {5300000, {-252, 132, 248, 0}, {16, 35, 202, 0}},
    {5320000, {-257, 130, 245, 0}, {17, 36, 204, 0}},
    {5340000, {-261, 127, 243, 0}, {17, 37, 205, 0}},
    {5360000, {-266, 125, 240, 0}, {18, 38, 207, 0}},
    {5380000, {-270, 122, 238, 0}, {18, 39, 208, 0}},
    {5400000, {-275, 120, 235, 0}, {19, 41, 210, 0}},
    {5420000, {-280, 118, 232, 0}, {20, 42, 212, 0}},
    {5440000, {-284, 115, 230, 0}, {20, 43, 213, 0}},
    {5460000, {-289, 113, 227, 0}, {21, 44, 215, 0}},
    {5480000, {-293, 110, 225, 0}, {21, 45, 216, 0}},
    {5500000, {-298, 108, 222, 0}, {22, 46, 218, 0}},
    {5520000, {-303, 106, 219, 0}, {23, 47, 220, 0}},
    {5540000, {-307, 103, 217, 0}, {23, 48, 221, 0}},
    {5560000, {-312, 101, 214, 0}, {24, 49, 223, 0}},
    {5580000, {-316, 98, 212, 0}, {24, 50, 224, 0}},
    {5600000, {-321, 96, 209, 0}, {25, 51, 226, 0}},
    {5620000, {-326, 94, 206, 0}, {26, 52, 228, 0}},
    {5640000, {-330, 91, 204, 0}, {26, 53, 229, 0}},
    {5660000, {-335, 89, 201, 0}, {27, 54, 231, 0}},
    {5680000, {-339, 86, 199, 0}, {27, 55, 232, 0}},
    {5700000, {-344, 84, 196, 0}, {28, 56, 234, 0}},
    {5720000, {-349, 82, 193, 0}, {29, 57, 236, 0}},
    {5740000, {-353, 79, 191, 0}, {29, 58, 237, 0}},
    {5760000, {-358, 77, 188, 0}, {30, 59, 239, 0}},
    {5780000, {-362, 74, 186, 0}, {30, 60, 240, 0}},
    {5800000, {-367, 72, 183, 0}, {31, 61, 242, 0}},
    {5820000, {-372, 70, 180, 0}, {32, 62, 244, 0}},
    {5840000, {-376, 67, 178, 0}, {32, 63, 245, 0}},
    {5860000, {-381, 65, 175, 0}, {33, 64, 247, 0}},
    {5880000, {-385, 62, 173, 0}, {33, 65, 248, 0}},
    {5900000, {-390, 60, 170, 0}, {34, 66, 250, 0}},
};

// AGC RAM definitions. Three LNA states, 1 dB steps: state 0 (LNA bypassed) 0..40 dB, state 1
// 24..64 dB, state 2 (full LNA) 48..95 dB; adjacent states overlap by 10 dB (9 on single-chain
// boards), well above the largest gain step between states in the band tables. Noise figures
// fall as gain rises: state 0 from 48 dB (1 dB per dB of gain), state 1 from 30 dB (half a dB
// per dB), state 2 from 12 dB (a quarter dB per 4 dB step group). The control word is the LNA
// state in bits 7-8 over the step's gain code.
struct AgcSteps {
    // 130 is the sum of the three state sizes, 41 + 41 + 48. The states lie one after the other,
    // so state 1 begins at step 41 and state 2 at step 82.
    std::array<int16_t, 130> gain{};
    std::array<int16_t, 130> nf{};
    std::array<uint32_t, 130> ctrl{};
    AgcSteps() {
        int k = 0;
        const int firstDb[3] = {0, 24, 48}, count[3] = {41, 41, 48};
        for (int s = 0; s < 3; ++s) {
            for (int i = 0; i < count[s]; ++i, ++k) {
                gain[k] = static_cast<int16_t>((firstDb[s] + i) * 128);
                // Counted in half dB, hence the factor 64 below. State 0 starts at 96 (48 dB),
                // state 1 at 60 (30 dB) and state 2 at 24 (12 dB); the last step of state 2, i =
                // 47, gives 24 - 11 = 13, or 6.5 dB.
                int nfHalfDb = s == 0 ? 2 * (48 - i) : s == 1 ? 60 - i : 24 - i / 4;
                nf[k] = static_cast<int16_t>(nfHalfDb * 64);
                // The gain code needs to stay below 128 to keep clear of the state bits; the
                // largest here is 47. State 2, step 5 gives 0x105.
                ctrl[k] = uint32_t(s) << 7 | uint32_t(i);
            }
        }
    }
};
const AgcSteps kSteps;
// The definitions point into kSteps without copying, so kSteps has to live as long as they do. The
// step counts must agree with the counts in the AgcSteps constructor, since radLoadAgcRam derives
// each state's first and last index from them.
const radAgcRamDef_t kRamDefA = {kSteps.gain.data(), kSteps.nf.data(), kSteps.ctrl.data(), {41, 41, 48, 0}, 3,
                                 {10, 10, 0}, 0};
const radAgcRamDef_t kRamDefB = {kSteps.gain.data(), kSteps.nf.data(), kSteps.ctrl.data(), {41, 41, 48, 0}, 3,
                                 {9, 9, 0}, 0};

// The 5 GHz calibration points. Point p owns the three record entries Corr[3 * (p + 1) + s], one
// for each LNA state s; entries 0 to 2 belong to 2.4 GHz. Seven points plus that group make up the
// 24 entries.
const uint32_t kCalFreq5[7] = {4900000, 5040000, 5220000, 5440000, 5640000, 5840000, 5900000};

// Linear interpolation rounded to nearest: half the segment added before dividing.
int interp(int a, int b, int64_t num, int64_t den) {
    // The product is taken in 64 bits because a gain difference times a frequency offset in kHz
    // can exceed 32 bits. A zero-length segment returns a, and num outside 0..den extends the line
    // beyond its end points.
    return den ? a + static_cast<int>(((int64_t(b) - a) * num + den / 2) / den) : a;
}

}  // namespace

// Table-driven, bit-reflected CRC-16 with polynomial 0x8408. The caller passes the start value and
// gets the raw register back without a final inversion, so a block can be checked in pieces by
// feeding the result into the next call.
uint16_t radFcs16(uint16_t fcs, const uint8_t* p, uint32_t n) {
    // Built once, on the first call, and shared by later ones.
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t v = static_cast<uint16_t>(b);
            for (int k = 0; k < 8; ++k)
                v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
            t[b] = v;
        }
        return t;
    }();
    while (n--)
        fcs = static_cast<uint16_t>((fcs >> 8) ^ table[(fcs ^ *p++) & 0xFF]);
    return fcs;
}

// Reads in transfers of up to 16 bytes, what the four data words hold. A range past the end is
// refused before the bus is touched. On a later timeout the bytes of earlier transfers are already
// in buf, so the contents count only when 0 is returned.
int eepromRead(const halCtx_t& hal, uint32_t addr, uint32_t len, uint8_t* buf) {
    if (addr + len > RAD_EEPROM_SIZE) {
        halLog(hal, "Radio", 0, "eepromRead: error invalid addr+numData\n");
        return -1;
    }
    // The mask here contains the bits of the one used after each transfer (26) plus 32 and 64, so
    // the first wait is stricter than the later ones.
    if (!eepromWait(hal, 122)) {
        halLog(hal, "Radio", 0, "eepromRead: ^^\n");
        return -1;
    }
    while (len > 0) {
        uint32_t n = std::min<uint32_t>(len, 16);
        i2cWrite(hal, kI2cAddress, addressWord(addr));
        // For reads the byte count sits in the lowest bits of the control word, so a full transfer
        // writes 0x1A410. The address and control words must be in place before the start word
        // sets the transfer off.
        i2cWrite(hal, kI2cControl, 0x1A400 + n);
        i2cWrite(hal, kI2cStart, 1);
        if (!eepromWait(hal, 26)) {
            halLog(hal, "Radio", 0, "eepromRead: ^^\n");
            return -1;
        }
        // Each data word carries four bytes, lowest first: byte 5 comes from the second word,
        // shifted down by 8.
        for (uint32_t k = 0; k < n; ++k)
            buf[k] = static_cast<uint8_t>(i2cRead(hal, kI2cData + k / 4) >> (8 * (k % 4)));
        addr += n;
        buf += n;
        len -= n;
    }
    return 0;
}

// Writes in pieces that stay within 16-byte pages and lifts the write protection for the duration.
// On a timeout it returns -1 and the pieces already written remain in the EEPROM.
int eepromWrite(const halCtx_t& hal, uint32_t addr, const uint8_t* data, uint32_t len) {
    if (addr + len > RAD_EEPROM_SIZE) {
        halLog(hal, "Radio", 0, "eepromWrite: error invalid addr+numData\n");
        return -1;
    }
    if (!eepromWait(hal, 122)) {
        halLog(hal, "Radio", 0, "eepromWrite: ^^\n");
        return -1;
    }
    int rc = 0;
    i2cWrite(hal, kI2cProtect, 0);
    while (len > 0) {
        // EEPROM page writes wrap around inside the page, so a piece must not cross a 16-byte
        // boundary. Writing 20 bytes at address 30 is split into 2, 16 and 2 bytes.
        uint32_t n = std::min<uint32_t>(len, 16 - addr % 16);
        for (uint32_t w = 0; w < (n + 3) / 4; ++w) {
            uint32_t v = 0;
            // The last word of a short piece is padded with zeros, and the b < n bound keeps the
            // loop from reading past the caller's data.
            for (uint32_t b = 0; b < 4 && w * 4 + b < n; ++b)
                v |= uint32_t(data[w * 4 + b]) << (8 * b);
            i2cWrite(hal, kI2cData + w, v);
        }
        i2cWrite(hal, kI2cAddress, addressWord(addr));
        // For writes the byte count starts at bit 5, unlike in eepromRead; 16 bytes give 0x1A200.
        i2cWrite(hal, kI2cControl, (n + 0xD00) << 5);
        i2cWrite(hal, kI2cStart, 1);
        if (!eepromWait(hal, 26)) {
            halLog(hal, "Radio", 0, "eepromWrite: ^^\n");
            rc = -1;
            break;
        }
        // The EEPROM stores a page internally after the transfer has ended, so the next piece has
        // to wait for that.
        halSleepMs(hal, 10);
        addr += n;
        data += n;
        len -= n;
    }
    // Reached after a timeout as well, because the loop is left by break and not by return;
    // protection is therefore switched back on in both cases.
    i2cWrite(hal, kI2cProtect, 1);
    return rc;
}

// Reads the whole EEPROM into raw and decodes the record from RAD_CAL_OFFSET on. The fields are
// filled in only after the checksum and the version bytes have passed; each failure clears the
// whole structure, raw bytes included, and returns -1.
int radCtrlLoadEeprom(radCtx_t& radio) {
    radCal_t& radEeprom = radio.radEeprom;
    radCal_t& r = radEeprom;
    auto fail = [&] {
        std::memset(&r, 0, sizeof r);
        return -1;
    };
    if (eepromRead(*radio.hal, 0, RAD_EEPROM_SIZE, r.raw) != 0) {
        halLog(*radio.hal, "Radio", 0, "radCtrlLoadEeprom: eepromRead error!");
        return fail();
    }
    const uint8_t* c = r.raw + RAD_CAL_OFFSET;
    // The record length in units of 16 bytes. Outside 1 to 14 the checksum is not computed and fcs
    // stays 0, which fails the comparison below, so a bad length cannot steer how much is read.
    const uint8_t units = c[1];
    uint16_t fcs = 0;
    if (units >= 1 && units <= 14)
        fcs = radFcs16(0xFFFF, c, units * 16u);
    // Running this CRC over data followed by its own complemented checksum, low byte first, leaves
    // the constant 0xF0B8. The stored checksum therefore needs no separate comparison.
    if (fcs != 0xF0B8) {
        halLog(*radio.hal, "Radio", 0, "verifyCrcEeprom: invalid CRC(0x%x)\n", fcs);
        halLog(*radio.hal, "Radio", 0, "radCtrlLoadEeprom: WARNING: invalid eeprom! No cal data loaded.");
        return fail();
    }
    if (c[0] != 6 || c[12] != 3) {
        halLog(*radio.hal, "Radio", 0, "*** WARNING: invalid version in eeprom! No cal data loaded ***");
        return fail();
    }
    r.Cal_Ver = c[0];
    r.Len = units;
    std::memcpy(r.SerNr, c + 2, 6);
    // The date is stored highest byte first.
    r.Date = uint32_t(c[8]) << 24 | uint32_t(c[9]) << 16 | uint32_t(c[10]) << 8 | c[11];
    r.Radio_Type = c[12];
    r.HwRev1 = c[13];
    r.HwRev2 = c[14];
    r.PcbType = c[15];
    std::memcpy(r.Ref, c + 16, 10);
    r.Ref5 = c[26];
    // Corrections beyond the checked area were not covered by the check: they count as zero.
    const uint32_t end = units * 16u - 2;
    // Each entry is a signed gain and noise-figure pair in 1/16 dB, starting at byte 29. The last
    // two bytes of the record are the checksum, so they are excluded too. With 5 units the limit
    // is 78 and the final byte, 76, fits; with 4 units it is 62, so entry 16 keeps its gain (byte
    // 61) but its noise figure becomes zero.
    for (int e = 0; e < 24; ++e)
        for (int k = 0; k < 2; ++k) {
            uint32_t off = 29 + 2 * e + k;
            r.Corr[e][k] = off < end ? static_cast<int8_t>(c[off]) : 0;
        }
    return 0;
}

// Makes fresh working copies of the built-in tables. It has to run before each merge, because
// radCalMerge adds to the tables in place and a second merge on the same copies would apply the
// corrections twice.
void radCalSelectTables(radCtx_t& radio, uint8_t pcbType) {
    radCalState_t& radCal = radio.radCal;
    const bool single = pcbType >= 10 && pcbType <= 13;
    std::memcpy(radCal.band24, single ? kBand24B : kBand24A, sizeof radCal.band24);
    std::memcpy(radCal.band5, single ? kBand5B : kBand5A, sizeof radCal.band5);
    radCal.ramDef = single ? &kRamDefB : &kRamDefA;
    radCal.ram0Saved = false;
}

// Adds the record's corrections to the rows in place, for the three LNA states in use; the fourth
// column is left alone. The factor 8 turns 1/16 dB into 1/128 dB. Band 0 has one correction per
// state for all rows, while the other band interpolates between calibration points.
void radCalMerge(radBandRow_t* table, int rows, const radCal_t& cal, int band) {
    for (int r = 0; r < rows; ++r) {
        for (int s = 0; s < 3; ++s) {
            int g, n;
            if (band == 0) {
                g = cal.Corr[s][0] * 8;
                n = cal.Corr[s][1] * 8;
            } else {
                const uint32_t f = table[r].freq;
                int k = 0;  // segment between points k and k + 1; outer rows use the end segments
                // Stopping at k = 5 keeps point k + 1 within the seven, so the 5900000 row uses
                // the last segment at its far end. For 5100000, k is 1: with corrections 3 and 9
                // at 5040000 and 5220000, the gain moves by 24 + 16 = 40, or about 0.3 dB.
                while (k < 5 && f >= kCalFreq5[k + 1])
                    ++k;
                const int64_t num = int64_t(f) - kCalFreq5[k], den = int64_t(kCalFreq5[k + 1]) - kCalFreq5[k];
                const auto& a = cal.Corr[3 * (k + 1) + s];
                const auto& b = cal.Corr[3 * (k + 2) + s];
                g = interp(a[0] * 8, b[0] * 8, num, den);
                n = interp(a[1] * 8, b[1] * 8, num, den);
            }
            table[r].gain[s] = static_cast<int16_t>(table[r].gain[s] + g);
            table[r].nf[s] = static_cast<int16_t>(table[r].nf[s] + n);
        }
    }
}

void radCalMergeAll(radCtx_t& radio, const radCal_t& cal) {
    radCalState_t& radCal = radio.radCal;
    radCalMerge(radCal.band24, RAD_ROWS_24, cal, 0);
    radCalMerge(radCal.band5, RAD_ROWS_5, cal, 1);
    // The largest gain-offset step between neighbouring LNA states, over both bands, taken after
    // the corrections are in. radLoadAgcRam needs it to judge whether the states overlap enough,
    // so it must be current before the RAM is loaded.
    int bound = 0;
    auto scan = [&](const radBandRow_t* t, int rows) {
        for (int r = 0; r < rows; ++r)
            for (int s = 0; s + 1 < 3; ++s)
                bound = std::max(bound, std::abs(t[r].gain[s + 1] - t[r].gain[s]));
    };
    scan(radCal.band24, RAD_ROWS_24);
    scan(radCal.band5, RAD_ROWS_5);
    radCal.overlapBound = bound;
}

// Lays the LNA states out one after the other in the AGC RAM, one word per dB, and records in conf
// where each state starts and which step each word came from. radTuningGain later selects a
// contiguous part of each state through registers, without rewriting these words.
void radLoadAgcRam(radCtx_t& radio) {
    radCalState_t& radCal = radio.radCal;
    const radAgcRamDef_t& d = *radCal.ramDef;
    radAgcConf_t& conf = radCal.conf;
    conf = {};
    // The bound rounded to whole dB plus 2 dB of margin. The A tables without corrections have a
    // bound of 460, giving 4 + 2 = 6, which the 10 dB overlap covers. Too little overlap could
    // leave a gain hole between states at some frequency.
    const int j = (radCal.overlapBound + 64) / 128 + 2;
    for (int i = 0; i + 1 < d.nLna; ++i)
        CAL_ASSERT(*radio.hal, d.dBOverLap[i] >= j);
    int first[RAD_MAX_LNA] = {}, last[RAD_MAX_LNA] = {}, words[RAD_MAX_LNA] = {};
    int base = 0;
    for (int i = 0; i < d.nLna; ++i) {
        first[i] = base;
        last[i] = base + d.steps[i] - 1;
        base += d.steps[i];
    }
    if (!d.interleaved) {
        // Cuts the top of each state at the first step that reaches the next state's lowest gain
        // plus the overlap. With 10 dB, state 0 ends at 24 + 10 = 34 dB (step 34) and state 1 at
        // 48 + 10 = 58 dB (step 75); the last state keeps all its steps.
        for (int i = 0; i + 1 < d.nLna; ++i) {
            const int limit = d.gain[first[i + 1]] + d.dBOverLap[i] * 128;
            for (int k = first[i]; k <= last[i]; ++k)
                if (d.gain[k] >= limit) {
                    last[i] = k;
                    break;
                }
        }
    } else {
        // The mirror case trims from below: each state starts one step before the first that
        // reaches the previous state's top gain less the overlap, but not before its own first
        // step.
        for (int i = 1; i < d.nLna; ++i) {
            const int limit = d.gain[last[i - 1]] - d.dBOverLap[i - 1] * 128;
            for (int k = first[i]; k <= last[i]; ++k)
                if (d.gain[k] >= limit) {
                    first[i] = std::max(first[i], k - 1);
                    break;
                }
        }
    }
    int ramUsed = 0;
    for (int i = 0; i < d.nLna; ++i) {
        // Of the 192, 64 rounds to the nearest dB and 128 counts both end points. A span of 34 dB
        // gives 35 words, so the A definition takes 35 + 35 + 48 = 118.
        words[i] = (d.gain[last[i]] - d.gain[first[i]] + 192) / 128;
        halLog(*radio.hal, "Radio", 2, "LNA %d: index %d to %d size=%d", i, first[i], last[i], words[i]);
        ramUsed += words[i];
    }
    CAL_ASSERT(*radio.hal, ramUsed <= AGC_RAM_SIZE);
    halLog(*radio.hal, "Radio", 2, "Loading %d words into AGC RAM", ramUsed);
    int idx = 0;
    for (int i = 0; i < d.nLna; ++i) {
        // Starting from 0 means the offset is at most 0, and it stays 0 for states whose noise
        // figures are all positive.
        int nomNF = 0;
        for (int k = first[i]; k <= last[i]; ++k)
            nomNF = std::min<int>(nomNF, d.nf[k]);
        // Rounds down to a multiple of a quarter dB, also for negative values, so the differences
        // stored in the RAM cannot become negative.
        nomNF &= ~31;
        conf.nomNFOffset[i] = static_cast<int16_t>(nomNF);
        halLog(*radio.hal, "Radio", 2, "agcConf.nomNFOffset[%d]=%d", i, nomNF);
        conf.nomGain[i] = d.gain[first[i]];
        conf.startInd[i] = static_cast<int16_t>(idx);
        conf.firstStep[i] = static_cast<int16_t>(first[i]);
        int k = first[i];
        for (int w = 0; w < words[i]; ++w, ++idx) {
            const int target = d.gain[first[i]] + 128 * w;
            // Moves to the step closest to the target gain; on a tie the lower step stays. As k
            // moves forward only, the gains within a state must ascend.
            while (k < last[i] && std::abs(d.gain[k + 1] - target) < std::abs(d.gain[k] - target))
                ++k;
            // What the chosen step misses of the whole-dB target, in quarter dB. It has to fit a
            // signed 6-bit field, hence the check.
            const int ramGainVal = (d.gain[k] - target + 16) / 32;
            CAL_ASSERT(*radio.hal, ramGainVal >= -32 && ramGainVal <= 31);
            const int ramNFVal = (d.nf[k] - nomNF + 16) / 32;
            CAL_ASSERT(*radio.hal, ramNFVal >= 0 && ramNFVal <= 255);
            // Remembers which step the word came from, so that radTuningGain can turn a fixed gain
            // index back into a step.
            conf.ramStep[idx] = static_cast<uint8_t>(k);
            // The control word stays below bit 18, the noise figure takes bits 18 to 25 and the
            // signed gain remainder bits 26 to 31. The remainder's higher sign bits drop out in
            // the shift.
            halRegWrite(*radio.hal, (kAgcRamWord0 + idx) * 4, (uint32_t(ramNFVal + 256 * ramGainVal) << 18) | d.ctrl[k]);
        }
    }
    for (int i = 0; i < RAD_MAX_LNA; ++i)
        halLog(*radio.hal, "Radio", 2, "nomGain[%d]=%d nomNFOffset[%d]=%d startInd[%d]=%d", i, conf.nomGain[i], i,
               conf.nomNFOffset[i], i, conf.startInd[i]);
    conf.ramUsed = static_cast<int16_t>(ramUsed);
    // Word 0 has just been rewritten, so a copy saved by an earlier gain override is stale and
    // must not be put back.
    radCal.ram0Saved = false;
    // These eight words hold the state tables that radTuningGain writes. It updates half a word
    // per chain, so both halves start from zero.
    for (uint32_t w = 32; w < 40; ++w)
        radioWrite(*radio.hal, w, 0);
}

// Sets the gain tables of one chain for a frequency and returns the gain at index 0, offset
// included, leaving the highest usable index in radCal.maxGain. A non-negative overrideIndex
// instead pins both chains to one fixed gain, whose value is returned. It depends on conf, so
// radLoadAgcRam must have run first.
int radTuningGain(radCtx_t& radio, uint32_t freqKhz, int chain, int overrideIndex) {
    radCalState_t& radCal = radio.radCal;
    const radAgcRamDef_t& d = *radCal.ramDef;
    const radAgcConf_t& conf = radCal.conf;
    const bool band5 = freqKhz >= 4000000;
    const radBandRow_t* t = band5 ? radCal.band5 : radCal.band24;
    const int rows = band5 ? RAD_ROWS_5 : RAD_ROWS_24;
    int lo = 0, hi = rows - 1;
    while (lo < hi) {  // last row whose frequency does not exceed the frequency
        int mid = (lo + hi + 1) / 2;
        if (t[mid].freq <= freqKhz)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Keeps row r + 1 inside the table, so a frequency above the last row continues the final
    // segment's line, and one below the first row the first segment's. In the uncorrected A table,
    // 2437000 uses rows 2430000 and 2440000, and state 0 gets 186 + 10 = 196.
    const int r = std::min(lo, rows - 2);
    const int64_t num = int64_t(freqKhz) - t[r].freq, den = int64_t(t[r + 1].freq) - t[r].freq;
    const int n = d.nLna;
    int gain[RAD_MAX_LNA] = {}, nf[RAD_MAX_LNA] = {}, cnt[RAD_MAX_LNA] = {};
    for (int s = 0; s < n; ++s) {
        gain[s] = conf.nomGain[s] + interp(t[r].gain[s], t[r + 1].gain[s], num, den);
        nf[s] = conf.nomNFOffset[s] + interp(t[r].nf[s], t[r + 1].nf[s], num, den);
        cnt[s] = (s + 1 < n ? conf.startInd[s + 1] : conf.ramUsed) - conf.startInd[s];
    }
    const uint32_t agc0 = kAgcRamWord0 * 4;
    if (overrideIndex >= 0) {
        // An index past the end selects the last loaded word.
        overrideIndex = std::min<int>(overrideIndex, conf.ramUsed - 1);
        const int step = conf.ramStep[overrideIndex];
        int s = 0;
        // Finds the state that owns the word. With starts 0, 35 and 70, index 40 is in state 1 and
        // maps to step 46, which is 29 dB.
        while (s + 1 < n && overrideIndex >= conf.startInd[s + 1])
            ++s;
        // Saved on the first override only; a repeated override would otherwise save the previous
        // override's word as the original.
        if (!radCal.ram0Saved) {
            radCal.savedRam0 = halRegRead(*radio.hal, agc0);
            radCal.ram0Saved = true;
        }
        halRegWrite(*radio.hal, agc0, d.ctrl[step]);
        radio.hal->wrap.gainStart = radio.hal->wrap.gainEnd = 0;
        // The noise figure above the state's offset, in quarter dB, placed above the 6-bit gain
        // field. The same value goes into both halves of the four words, so it holds for both
        // chains.
        const uint32_t v = (uint32_t((d.nf[step] - conf.nomNFOffset[s] + 16) / 32) & 0x3FF) << 6;
        for (uint32_t w = 32; w < 36; ++w)
            radioWrite(*radio.hal, w, v << 16 | v);
        for (uint32_t w = 36; w < 40; ++w)
            radioWrite(*radio.hal, w, 0);
        radCal.maxGain = 0;
        return d.gain[step] - conf.nomGain[s] + gain[s] + RAD_GAIN_OFFSET;
    }
    // Normal operation uses word 0 again, so its original contents must return before the state
    // tables are set.
    if (radCal.ram0Saved) {
        halRegWrite(*radio.hal, agc0, radCal.savedRam0);
        radCal.ram0Saved = false;
    }
    // The top state's count is bounded by steps whose noise figure lies at least 20 dB below its
    // nominal offset; the nominal offset is the smallest noise figure of the state, so no step
    // of a loaded state lies below it and the bound keeps every word.
    if (!d.interleaved) {
        // Shortens each lower state so that it hands over where the next one begins at this
        // frequency. With the uncorrected A table at 2400000 the states start at 142, 3459 and
        // 6081, giving counts of 26 and 20 while state 2 keeps 48. The check fails when states are
        // out of order or the loaded words cannot bridge the gap.
        for (int i = n - 2; i >= 0; --i) {
            const int stmp = (gain[i + 1] - gain[i] + 64) / 128;
            CAL_ASSERT(*radio.hal, stmp > 0 && stmp <= cnt[i]);
            cnt[i] = stmp;
        }
    }
    int start[RAD_MAX_LNA];
    for (int s = 0; s < n; ++s)
        start[s] = conf.startInd[s];
    if (d.interleaved) {
        // Here the lower state keeps its words and the next one skips those the previous state
        // already covers. Start, count and gain move together, so the end of the state stays where
        // it was.
        for (int i = 1; i < n; ++i) {
            const int prevEnd = gain[i - 1] + cnt[i - 1] * 128;
            const int stmp = (prevEnd - gain[i] + 64) / 128;
            CAL_ASSERT(*radio.hal, stmp >= 0 && stmp < cnt[i]);
            start[i] += stmp;
            cnt[i] -= stmp;
            gain[i] += stmp * 128;
        }
    }
    // The ideal gain line, rising 1 dB per index from the gain at index 0. Each state stores its
    // distance from this line.
    int base = gain[0];
    const int baseGain = gain[0];
    int running = 0;
    // Chain 0 owns the upper 16 bits and the other chain the lower ones. Reading the word first
    // preserves the other chain's setting.
    auto half = [&radio, chain](uint32_t word, uint32_t v) {
        uint32_t old = radioRead(*radio.hal, word);
        radioWrite(*radio.hal, word, chain == 0 ? (old & 0x0000FFFF) | (v & 0xFFFF) << 16 : (old & 0xFFFF0000) | (v & 0xFFFF));
    };
    for (int k = 0; k < n; ++k) {
        // Noise figure in bits 6 to 15 and distance from the gain line in bits 0 to 5, both in
        // quarter dB. In the 2400000 example state 2 starts at 6081 against a line at 6030, which
        // rounds to 2, or half a dB.
        const uint32_t a = ((uint32_t((nf[k] + 16) / 32) & 0x3FF) << 6) | (uint32_t((gain[k] - base + 16) / 32) & 0x3F);
        // The low bits hold the index just past the state, and bits 8 to 14 the distance from gain
        // index to RAM word, modulo 128. In the same example the ends are 26, 46 and 94 and the
        // distances 0, 9 and 24.
        const uint32_t b = uint32_t(running + cnt[k]) + ((uint32_t(start[k] - running) & 0x7F) << 8);
        // States go in reverse order, the highest in words 32 and 36; with three states, state 0
        // lands in 34 and 38.
        half(32 + (n - 1 - k), a);
        half(36 + (n - 1 - k), b);
        base += cnt[k] * 128;
        running += cnt[k];
    }
    // Indexes count from 0, so 94 usable entries give a maximum of 93.
    radCal.maxGain = running - 1;
    return baseGain + RAD_GAIN_OFFSET;
}
