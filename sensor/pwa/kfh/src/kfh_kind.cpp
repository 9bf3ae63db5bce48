#include "sensor/pwa/kfh/src/kfh_kind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 79 Bluetooth channel centres 2402..2480 MHz, 41 centres 2402..2482 MHz every 2 MHz, and the
// DECT ranges.
struct Tables {
    uint32_t bt[79];
    uint32_t zb[41];
    uint32_t dect[4] = {2400000, 2500000, 5700000, 5900000};
    Tables()
    {
        for (int i = 0; i < 79; i++)
            bt[i] = 2402000u + 1000u * i;
        for (int i = 0; i < 41; i++)
            zb[i] = 2402000u + 2000u * i;
    }
};
const Tables tables;

const uint16_t kBwBt = 450, kBwFh = 450, kBwDect = 430, kBwZb = 1360, kBwXbox = 850;

}  // namespace

const int16_t kfhRefBt[11] = {-29490, -29490, -29490, 29490, 29490, -29490, 29490, -29490, 29490, -29490, 29490};

// 0101010101010101 then 0000110010111101, 0 as -29491.
const int16_t kfhRefFh[32] = {
    -29491, 29491, -29491, 29491, -29491, 29491, -29491, 29491, -29491, 29491, -29491,
    29491,  -29491, 29491, -29491, 29491, -29491, -29491, -29491, -29491, 29491, 29491,
    -29491, -29491, 29491, -29491, 29491, 29491,  29491,  29491,  -29491, 29491,
};

const int16_t kfhRefZb[80] = {
    0,      8867,   0,      21407,  -8867,  21407,  -21407, 8867,   -21407, -8867,  -8867,  -21407, 8867,   -21407,
    21407,  -8867,  21407,  8867,   8867,   21407,  8867,   21407,  21407,  8867,   21407,  -8867,  8867,   -21407,
    -8867,  -21407, -21407, -8867,  -21407, -8867,  -8867,  -21407, -8867,  -21407, -21407, -8867,  -21407, 8867,
    -8867,  21407,  8867,   21407,  21407,  8867,   21407,  -8867,  8867,   -21407, 8867,   -21407, 21407,  -8867,
    21407,  -8867,  8867,   -21407, 8867,   -21407, 21407,  -8867,  21407,  -8867,  8867,   -21407, -8867,  -21407,
    -21407, -8867,  -21407, 8867,   -8867,  21407,  -8867,  21407,  -21407, 8867,
};

const int16_t kfhRefXbox[24] = {18601, 15927, 24094, 18601,  -13410, -9382,  18601,  -6,     -29490, -18601, 7515,   26145,
                                18601, -10964, -18565, -18601, -26858, -972,  18601,  -10856, -10192, 18601,  -2351, -22795};

// DECT references: the FM-demodulated end of a fixed part's S-field at 2 Msample/s and 576 kbit/s
// (3.47 samples a bit), Gaussian-shaped (BT 0.5): the last six alternations of the preamble, then
// the sync word 0xE98A. A portable part's inverse S-field correlates with the opposite sign. The
// six tables take the deviation at six scales; the samples after the 77th are zero.
namespace {

struct DectTable {
    int16_t v[6][112] = {};
    DectTable()
    {
        const uint32_t sfield = 0xAAAAE98Au;
        constexpr double kPi = 3.14159265358979323846;
        const double k = kPi * 0.5 * std::sqrt(2.0 / std::log(2.0));
        const double bitsPerSample = 576.0 / 2000.0;
        for (int r = 0; r < 6; r++) {
            const double scale = 29491.0 * (0.75 + 0.05 * r);
            for (int n = 0; n < 77; n++) {
                // Frequency half-way through the sample, in bits from bit 10 of the S-field.
                const double t = (n + 0.5) * bitsPerSample;
                double f = 0;
                for (int b = 0; b < 32; b++) {
                    const double u = t - (b - 10) - 0.5;  // from the bit's centre
                    const double g = 0.5 * (std::erf(k * (u + 0.5)) - std::erf(k * (u - 0.5)));
                    f += (((sfield >> (31 - b)) & 1) ? 1.0 : -1.0) * g;
                }
                v[r][n] = static_cast<int16_t>(std::lround(std::clamp(f, -1.0, 1.0) * scale));
            }
        }
    }
};

const DectTable kDect;

}  // namespace

const int16_t (*const kfhRefDect)[112] = kDect.v;

void kfhParamsInit(kfhKind_t* k, uint32_t ticksPerMs, uint32_t rate)
{
    (void)ticksPerMs;
    const uint32_t us = rate / 1000;  // ticks per microsecond
    const uint32_t s = rate * 1000;   // ticks per second
    std::memset(k, 0, sizeof(kfhKind_t) * KFH_NKIND);
    kfhKind_t& bt = k[0];
    kfhKind_t& dect = k[1];
    kfhKind_t& bti = k[2];
    kfhKind_t& fh = k[3];
    kfhKind_t& xbox = k[4];
    kfhKind_t& zb = k[5];
    bt = {&dect, 1, "BT", 0, 79, tables.bt, &kBwBt, 250, 350, 100 * us, 2950 * us, 625 * us, 150 * us, 4, 40, 3 * s, 8 * s};
    bt.Refs[0] = kfhRefBt;
    bt.nRefs = 1;
    bt.RefLen = 11;
    bt.SearchStart = 80;
    bt.SearchLen = 100;
    bt.CorrThresh = 29491;
    bt.PktOffset = 124;
    bt.MinWindow = 140;
    bt.MaxWindow = 200;
    bt.BitCount = 128;
    // Its packets take about 1.2 MHz (Carson's width of 1 Mbit/s at +-160 kHz is 1.32 MHz): the
    // rest of the decimated band's noise would reach the discriminator and, 10 dB over the noise,
    // break nearly every access code. Measured on rendered packets, 1.1-1.2 MHz does best.
    bt.ChanKhz = 1200;

    dect = {&bti, 26, "DECT", 1, 4, tables.dect, &kBwDect, 0, 550, 190 * us, 1100 * us, 10000 * us, 100 * us, 12, 50, 6 * s, 20 * s};
    for (int r = 0; r < 6; r++)
        dect.Refs[r] = kfhRefDect[r];
    dect.nRefs = 6;
    dect.RefLen = 77;
    dect.SearchStart = 0;
    dect.SearchLen = 350;
    dect.CorrThresh = 29491;
    dect.PktOffset = 44;
    dect.MinWindow = 150;
    dect.MaxWindow = 400;
    for (int i = 0; i < 8; i++)
        dect.AgeThresh[i] = i * s;
    const uint8_t dectPri[8] = {0, 1, 2, 3, 4, 5, 5, 5};
    std::memcpy(dect.Pri, dectPri, 8);
    dect.BitCount = 128;
    dect.ClaimLimit = 5;
    dect.ClaimWindow = 10 * s;
    // Its slots are narrower than the decimated band (Carson's width of 576 kbit/s at +-144 kHz):
    // the noise beyond them would reach the discriminator and break the sync of a slot only
    // 10 dB above its noise.
    dect.ChanKhz = 864;

    bti = {&fh, 17, "BTi", 0, 79, tables.bt, &kBwBt, 250, 350, 68 * us, 200 * us, 0, 0, 4, 20, 15 * s, 25 * s};
    bti.Refs[0] = kfhRefBt;
    bti.nRefs = 1;
    bti.RefLen = 7;
    bti.SearchStart = 80;
    bti.SearchLen = 100;
    bti.CorrThresh = 30474;
    bti.PktOffset = 124;
    bti.MinWindow = 50;
    bti.MaxWindow = 120;
    bti.BitCount = 128;
    bti.ChanKhz = bt.ChanKhz;

    fh = {&xbox, 10, "FH", 0, 79, tables.bt, &kBwFh, 1000, 1400, 128 * us, 8000 * us, 0, 0, 1, 200, 25 * s, 50 * s};
    fh.Refs[0] = kfhRefFh;
    fh.nRefs = 1;
    fh.RefLen = 32;
    fh.SearchStart = 60;
    fh.SearchLen = 200;
    fh.CorrThresh = 29491;
    fh.PktOffset = 0;
    fh.MinWindow = 140;
    fh.MaxWindow = 1000;
    // A station's sync is sought in its 1 MHz channel, where the rest of the decimated band's
    // noise does not reach the discriminator. Header and 1 Mbit/s payload (Bluetooth's GFSK,
    // +-160 kHz) are decided by the sequence detector from the whole band's complex samples; a
    // 2 Mbit/s payload's four levels are read from that band's discriminator.
    fh.ChanKhz = bt.ChanKhz;

    xbox = {&zb, 35, "Xbox", 0, 41, tables.zb, &kBwXbox, 350, 300, 230 * us, 420 * us, 0, 0, 7, 50, 10 * s, 30 * s};
    xbox.Refs[0] = kfhRefXbox;
    xbox.nRefs = 1;
    xbox.RefLen = 24;
    xbox.SearchStart = 60;
    xbox.SearchLen = 200;
    xbox.CorrThresh = 26214;
    xbox.MinWindow = 9600;
    xbox.MaxWindow = 17500;
    xbox.ClaimLimit = 5;
    xbox.ClaimWindow = 20 * s;

    // Up to the longest legal frame: 133 bytes at 32 us (4256 us), with room for the detector's edges.
    zb = {nullptr, 28, "ZB", 0, 41, tables.zb, &kBwZb, 1350, 600, 230 * us, 4300 * us, 0, 0, 1, 60, 10 * s, 20 * s};
    zb.Refs[0] = kfhRefZb;
    zb.nRefs = 1;
    zb.RefLen = 80;
    zb.SearchStart = 60;
    zb.SearchLen = 200;
    zb.CorrThresh = 26214;
    zb.MinWindow = 140;
    zb.MaxWindow = 8000;
    for (int i = 0; i < KFH_NKIND; i++)
        k[i].Pri[7] = 5;
    for (int i = 0; i < 8; i++)
        k[1].Pri[i] = dectPri[i];
}
