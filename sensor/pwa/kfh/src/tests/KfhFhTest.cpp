// 802.11 frequency-hopping frames: a rendered station's frame comes back through programs 1 and 2
// and the host decoding with its transmitter address; a broken frame check keeps the header's
// status; the 2 Mbit/s payload's four levels and the MAC header's address rules.

#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/pwa/kfh/src/kfh_fh.h"
#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/pwa/kfh/src/kfh_tag.h"
#include "sensor/src/dspm/dspm_main.h"

#include "platform/card/FhWaveform.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

uint8_t rev8(uint8_t b)
{
    uint8_t r = 0;
    for (int k = 0; k < 8; k++)
        r = static_cast<uint8_t>(r | ((b >> k) & 1) << (7 - k));
    return r;
}

// The classifier's packing of a MAC address: its bits in the order sent.
void packed(const std::vector<uint8_t>& mac, uint32_t pair[2])
{
    pair[0] = uint32_t(rev8(mac[0])) << 24 | uint32_t(rev8(mac[1])) << 16 | uint32_t(rev8(mac[2])) << 8 | rev8(mac[3]);
    pair[1] = uint32_t(rev8(mac[4])) << 24 | uint32_t(rev8(mac[5])) << 16;
}

struct FhOutcome {
    int16_t corr = 0;
    kfhTagData_t tag{};
};

// Demodulates `samples` (20 or 40 Msample/s) as program 1 does and decodes them as an FH pulse.
FhOutcome decode(std::vector<uint32_t>& in, double offsetKhz, uint32_t rateKhz, bool breakFcs = false)
{
    kfhKind_t kinds[KFH_NKIND];
    kfhParamsInit(kinds, 40000, 40000);
    const kfhKind_t* K = &kinds[3];
    EXPECT_EQ(K->Template, 10u);
    const uint32_t n = static_cast<uint32_t>(in.size());
    dspm_blk_t inBlk{reinterpret_cast<uint8_t*>(in.data()), n * 4, dspm_blk_HOST};
    dspm_call_t rx{};
    kfhFskRxParams_t* p = kfhFskRxParams(&rx);
    p->offset = static_cast<int32_t>(offsetKhz);
    p->rate = rateKhz;
    p->dec = rateKhz / 2000;
    p->g2 = 128;
    p->g4 = 1920;
    p->chanKhz = K->ChanKhz;  // as the chain runs it
    rx.slot[0] = dspm_slot_t{&inBlk, nullptr, 0, int32_t(n), 16, dspm_slot_IN, 0, 0};
    rx.slot[1].flags = rx.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhFskRxPre(&rx), 0);
    std::vector<uint32_t> out1(size_t(rx.slot[1].count)), out2(size_t(rx.slot[2].count));
    kfhFskRxHost(&rx, in.data(), out2.data(), out1.data());
    dspm_blk_t o1{reinterpret_cast<uint8_t*>(out1.data()), uint32_t(out1.size() * 4), dspm_blk_HOST};
    auto* s = reinterpret_cast<int16_t*>(out1.data());
    const int32_t nS = 2 * rx.slot[1].count;

    dspm_call_t cc{};
    kfhCorrParams_t* cp = kfhCorrParams(&cc);
    cp->ref = K->Refs[0];
    cp->refLen = K->RefLen;
    cp->mode = 2;
    cp->searchStart = K->SearchStart;
    cp->searchLen = std::min<uint32_t>(K->SearchLen, uint32_t(nS) - K->RefLen);
    cc.slot[0] = dspm_slot_t{&o1, nullptr, 0, rx.slot[1].count, 16, dspm_slot_IN, 0, 0};
    cc.slot[2].flags = dspm_slot_OUT;
    EXPECT_EQ(kfhCorrPre(&cc), 0);
    std::vector<uint32_t> corr(size_t(cc.slot[2].count) + 1);
    kfhCorrHost(&cc, out1.data(), corr.data(), nullptr);
    const int16_t* o = reinterpret_cast<const int16_t*>(corr.data());
    const int S = static_cast<int>(cp->searchLen);
    FhOutcome r;
    r.tag.Status = KFH_STATUS_NONE;
    if (!o[2 * S])
        return r;
    const int j = o[2 * S + 1];
    const int16_t v = kfhCorrPeak(o, S, j);
    const int16_t av = v < 0 ? static_cast<int16_t>(-v) : v;
    r.corr = av >= cp->norm ? int16_t(0x7FFF) : kfhDiv15(av, static_cast<int16_t>(cp->norm));
    if (r.corr < K->CorrThresh)
        return r;
    if (breakFcs)  // bit errors late in the frame: the frequency turned over a few bits
        for (int32_t k = nS - 300; k < nS - 290; k++) {
            s[k] = static_cast<int16_t>(-s[k]);
            out2[size_t(k)] = (out2[size_t(k)] & 0xFFFF) | uint32_t(uint16_t(-int16_t(out2[size_t(k)] >> 16))) << 16;
        }
    // As the chain: the 2 Mbit/s payload from output 2, the band before the kind's channel.
    std::vector<int16_t> wide(out2.size() - 1);
    const int16_t wideDc = kfhDiscriminate(out2.data(), int32_t(out2.size()), wide.data());
    kfhDecodeFh(s, nS - 2, s[nS - 1], j + static_cast<int32_t>(cp->searchStart), &r.tag, wide.data(), wideDc, out2.data(),
                int32_t(out2.size()));
    return r;
}

std::vector<uint32_t> render(const std::string& emitter, uint32_t rateKhz, double lateUs, uint32_t* nOut = nullptr, int seed = 31)
{
    const platform::Scene scene = platform::SceneParser::parse("seed " + std::to_string(seed) + "\nnoise -166\n" + emitter + "\n", "fh.scene");
    const platform::SceneEmitter& e = scene.emitters.front();
    const platform::SceneRenderer r(scene);
    platform::SceneDwell d;
    d.centreHz = 2440e6;
    d.spanHz = rateKhz * 1e3;
    const double fs = rateKhz * 1e3;
    const uint32_t first = static_cast<uint32_t>((e.offsetS + lateUs * 1e-6) * fs);
    const uint32_t n = static_cast<uint32_t>((std::min(e.duty * e.periodS, 1000e-6) - lateUs * 1e-6 + 25e-6) * fs);
    const std::vector<platform::IqSample> iq = r.renderIq(d, first, n);
    std::vector<uint32_t> in(n);
    for (uint32_t k = 0; k < n; k++)
        in[k] = uint16_t(int16_t(iq[k].i / 64 * 64)) | uint32_t(uint16_t(int16_t(iq[k].q / 64 * 64))) << 16;
    if (nOut)
        *nOut = n;
    return in;
}

TEST(KfhFh, AStationsFrameComesBackWithItsAddress)
{
    const std::vector<uint8_t> mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint32_t want[2];
    packed(mac, want);
    struct Case {
        const char* emitter;
        double offsetKhz;  // pulse centre estimate minus the dwell's
        uint32_t rateKhz;
        double lateUs;
    } cases[] = {
        {"emitter fh freq=2441 bw=500 power=-60 duty=4 period=20000 offset=300 addr=02:11:22:33:44:55", 1000, 20000, 1},
        {"emitter fh freq=2436 bw=500 power=-60 duty=4 period=20000 offset=300.3 addr=02:11:22:33:44:55", -4060, 20000, 3},
        {"emitter fh freq=2445 bw=500 power=-59 duty=3 period=20000 offset=300 addr=02:11:22:33:44:55", 4940, 20000, 0},
        {"emitter fh freq=2430 bw=500 power=-60 duty=4 period=20000 offset=300 addr=02:11:22:33:44:55", -9950, 40000, 2},
        // A 2 Mbit/s body: 4GFSK. The centre estimate can be off by about the inner levels' 72
        // kHz; the symbols are split at the DC estimate, not at zero frequency.
        {"emitter fh freq=2441 bw=500 power=-60 duty=4 period=20000 offset=300 addr=02:11:22:33:44:55 rate=2", 1000, 20000, 1},
        {"emitter fh freq=2441 bw=500 power=-60 duty=4 period=20000 offset=300 addr=02:11:22:33:44:55 rate=2", 1070, 20000, 1},
        {"emitter fh freq=2441 bw=500 power=-60 duty=4 period=20000 offset=320 addr=02:11:22:33:44:55 rate=2", 920, 20000, 2},
        {"emitter fh freq=2430 bw=500 power=-60 duty=4 period=20000 offset=340 addr=02:11:22:33:44:55 rate=2", -10060, 40000, 1},
        {"emitter fh freq=2430 bw=500 power=-60 duty=4 period=20000 offset=300 addr=02:11:22:33:44:55 rate=2", -9930, 40000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emitter);
        std::vector<uint32_t> in = render(c.emitter, c.rateKhz, c.lateUs);
        const FhOutcome o = decode(in, c.offsetKhz, c.rateKhz);
        EXPECT_GE(o.corr, 29491);
        EXPECT_EQ(o.tag.Status, 0);  // an individual address
        EXPECT_EQ(o.tag.FhAddr[0], want[0]);
        EXPECT_EQ(o.tag.FhAddr[1], want[1]);
    }
    // A frame check that fails keeps the header's status; no address.
    std::vector<uint32_t> in = render(cases[0].emitter, 20000, 1);
    const FhOutcome broken = decode(in, 1000, 20000, true);
    EXPECT_EQ(broken.tag.Status, 1);
    EXPECT_EQ(broken.tag.FhAddr[0], 0u);
}

TEST(KfhFh, OtherPacketsFindNoHeader)
{
    for (const char* emitter : {"emitter bluetooth freq=2441 bw=500 power=-55 duty=50 period=2000 offset=300 lap=9e8b33",
                                "emitter dect freq=2441 bw=500 power=-60 duty=7.29 period=10000 offset=300",
                                "emitter fh freq=2441 bw=500 power=-200 duty=4 period=20000 offset=300"}) {
        SCOPED_TRACE(emitter);
        std::vector<uint32_t> in = render(emitter, 20000, 1);
        const FhOutcome o = decode(in, 1000, 20000);
        EXPECT_EQ(o.tag.Status, KFH_STATUS_NONE);
    }
}

namespace {

// Decodes a 2 Mbit/s frame from ideal samples, every one shifted by `shift`.
void decodeTwoMbitPayload(int16_t shift)
{
    const std::vector<uint8_t> mac{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    std::vector<uint8_t> frame = platform::FhWaveform::mpdu(mac, 1, std::vector<uint8_t>(40, 0x5A));
    std::vector<int> data;
    for (uint8_t byte : frame)
        for (int k = 0; k < 8; k++)
            data.push_back((byte >> k) & 1);
    unsigned state = 0x7F;
    for (int& b : data) {
        const unsigned w = ((state >> 3) ^ (state >> 6)) & 1;
        b ^= int(w);
        state = ((state << 1) | w) & 0x7F;
    }
    // Header: 32 bits at one a symbol (2 samples a bit), then the payload.
    std::vector<int16_t> s(2 * 96 + 64, shift);
    uint32_t hdr = 0;
    for (int k = 0; k < 12; k++)
        hdr |= uint32_t((frame.size() >> k) & 1) << (31 - k);
    hdr |= 0x2u << 16;  // signalling 0010: 2 Mbit/s
    const uint32_t crc = kfhCrc(16, 16, &hdr, 0xFFFF, KFH_CRC_CCITT);
    hdr |= ~crc & 0xFFFF;
    for (int k = 0; k < 32; k++)
        s.insert(s.end(), 2, static_cast<int16_t>((((hdr >> (31 - k)) & 1) ? 3000 : -3000) + shift));
    const size_t symbols = data.size() / 2;
    for (size_t b = 0; b * 32 < symbols; b++) {
        const bool invert = b % 2 == 1;  // every other block sent with its first bits inverted
        s.insert(s.end(), 2, static_cast<int16_t>((invert ? 2000 : -2000) + shift));
        for (size_t k = 32 * b; k < std::min(symbols, 32 * b + 32); k++) {
            const int hi = data[2 * k] ^ (invert ? 1 : 0), lo = data[2 * k + 1];
            const int16_t level = hi ? (lo ? 1000 : 3000) : (lo ? -1000 : -3000);
            s.insert(s.end(), 2, static_cast<int16_t>(level + shift));
        }
    }
    s.insert(s.end(), 20, shift);
    kfhTagData_t t{};
    t.Status = KFH_STATUS_NONE;
    kfhDecodeFh(s.data(), static_cast<int32_t>(s.size()), shift, 2 * 96 + 64 - 64, &t);
    uint32_t want[2];
    packed(mac, want);
    EXPECT_EQ(t.Status, 0);
    EXPECT_EQ(t.FhAddr[0], want[0]);
    EXPECT_EQ(t.FhAddr[1], want[1]);
    // Cut short, the payload is not read past the samples there are.
    kfhTagData_t cut{};
    cut.Status = KFH_STATUS_NONE;
    kfhDecodeFh(s.data(), static_cast<int32_t>(s.size()) - 200, shift, 2 * 96 + 64 - 64, &cut);
    EXPECT_EQ(cut.Status, 1);
}

}  // namespace

// Samples of a 2 Mbit/s payload at two a symbol: the four levels -3, -1, 1, 3 (x 1000) of the
// symbols 00, 01, 11, 10, one bias-suppression sample before each 32 symbols; with the whole
// pulse shifted (a centre estimate off by more than an inner level), the DC estimate with it.
TEST(KfhFh, TwoMbitPayloadsSliceFourLevels)
{
    for (int16_t shift : {0, 1500, -1500}) {
        SCOPED_TRACE(shift);
        decodeTwoMbitPayload(shift);
    }
}

TEST(KfhFh, AddressesFollowTheFrameType)
{
    auto bitsOf = [](const std::vector<uint8_t>& bytes, std::vector<uint32_t>& w) {
        w.assign((bytes.size() * 8 + 31) / 32 + 1, 0);
        for (size_t i = 0; i < bytes.size() * 8; i++)
            kfhSetBit(w.data(), int(i), (bytes[i / 8] >> (i % 8)) & 1);
        return static_cast<int32_t>(bytes.size() * 8);
    };
    const std::vector<uint8_t> a1{1, 1, 1, 1, 1, 1}, a2{2, 2, 2, 2, 2, 2}, a3{3, 3, 3, 3, 3, 3};
    auto frame = [&](uint8_t fc0, uint8_t fc1) {
        std::vector<uint8_t> f{fc0, fc1, 0, 0};
        f.insert(f.end(), a1.begin(), a1.end());
        f.insert(f.end(), a2.begin(), a2.end());
        f.insert(f.end(), a3.begin(), a3.end());
        f.insert(f.end(), 2, 0);
        return f;
    };
    uint32_t p1[2], p2[2], p3[2];
    packed(a1, p1);
    packed(a2, p2);
    packed(a3, p3);
    struct Case {
        uint8_t fc0, fc1;
        bool has;
        const uint32_t* first;
        const uint32_t* second;
    } cases[] = {
        {0x80, 0x00, true, p2, p3},       // beacon: the second and third addresses
        {0x08, 0x00, true, p2, nullptr},  // data, no DS bits: the second
        {0x08, 0x01, false, nullptr, nullptr},  // data to the DS: none
        {0xB4, 0x00, true, p1, p2},       // RTS: both it carries
        {0xE4, 0x00, true, p1, p2},       // CF-End: receiver and BSSID
        {0xD4, 0x00, false, nullptr, nullptr},  // ACK: none
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w;
        const int32_t n = bitsOf(frame(c.fc0, c.fc1), w);
        uint32_t pairs[4];
        EXPECT_EQ(kfhFhAddresses(w.data(), n, pairs), c.has) << int(c.fc0);
        EXPECT_EQ(pairs[0], c.first ? c.first[0] : 0u) << int(c.fc0);
        EXPECT_EQ(pairs[2], c.second ? c.second[0] : 0u) << int(c.fc0);
    }
}

// Frames of stations some way over the noise in their 1 MHz channel, at both sample rates, through
// the chain as the daemon runs it: header and 1 Mbit/s payload by the sequence detector (a
// discriminator's slices, even through the station's channel, give none under 14 dB), and a
// 2 Mbit/s payload's four levels, which the narrow channel blurs, read from the whole band.
TEST(KfhFh, FramesAFewDbOverTheNoiseComeBackWithTheirAddress)
{
    struct Case {
        int mbps;
        int dbOverNoise;  // in the station's 1 MHz
        uint32_t rateKhz;
        int atLeast;  // of 60 frames
    } cases[] = {
        {1, 18, 20000, 54},  // 60 here; sliced from the discriminator 43
        {1, 18, 40000, 54},  // 60; 58
        {1, 12, 20000, 36},  // 47; 0
        {1, 10, 20000, 10},  // 18; 0
        {1, 10, 40000, 6},   // 12; 0
        {2, 34, 20000, 36},  // 45; through the narrow channel alone 2
    };
    for (const Case& c : cases) {
        int named = 0, wrong = 0;
        for (int k = 1; k <= 60; k++) {
            const std::vector<uint8_t> mac{0x02, uint8_t(k), 0x22, 0x33, uint8_t(k * 37), 0x55};
            char em[200];
            // Carriers across the dwell, estimated up to 40 kHz off as the detector does.
            const double mhz = 2432 + k % 16;
            std::snprintf(em, sizeof em,
                          "emitter fh freq=%g bw=1000 power=%d duty=4 period=20000 offset=300 addr=%02x:%02x:%02x:%02x:%02x:%02x rate=%d",
                          mhz, -106 + c.dbOverNoise, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], c.mbps);
            std::vector<uint32_t> in = render(em, c.rateKhz, k % 3, nullptr, 100 + k);
            const FhOutcome o = decode(in, (mhz - 2440) * 1000 + (k % 5 - 2) * 20, c.rateKhz);
            if (o.tag.Status != 0)
                continue;
            uint32_t want[2];
            packed(mac, want);
            named += o.tag.FhAddr[0] == want[0] && o.tag.FhAddr[1] == want[1];
            wrong += o.tag.FhAddr[0] != want[0] || o.tag.FhAddr[1] != want[1];
        }
        EXPECT_GE(named, c.atLeast) << c.mbps << " Mbit/s, " << c.dbOverNoise << " dB, " << c.rateKhz << " kHz";
        EXPECT_EQ(wrong, 0) << c.mbps << " Mbit/s, " << c.dbOverNoise << " dB, " << c.rateKhz << " kHz";
    }
}

}  // namespace
