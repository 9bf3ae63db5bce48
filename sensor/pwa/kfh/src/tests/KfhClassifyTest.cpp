// Attributing analysed pulses to FSK/hopping transmitters: creation, the up count, address and
// slot-grid matching, time-outs, the DECT timing tracker, identity vote and the claim limiter.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/kfh/src/kfh.h"
#include "sensor/pwa/kfh/src/kfh_calls.h"
#include "sensor/pwa/kfh/src/kfh_codec.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc0_dwell.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kUs = 40;
constexpr uint64_t kSec = 40000000;

class KfhClassifyTest : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.kfh = kfhKind(kfhCreate());
        return k;
    }

    pdPulse_t& pulse(uint64_t t, int32_t cf, int32_t bw = 500, uint32_t dur = 366 * kUs)
    {
        pulses.emplace_back();
        pdPulse_t& p = pulses.back();
        std::memset(&p, 0, sizeof p);
        p.Tstmp = t;
        p.CF = cf;
        p.BW = bw;
        p.Dur = dur;
        p.PwrAvg = p.PwrPk = -60 * 128;
        return p;
    }
    // A result tag as the analysis leaves it.
    kfhTagData_t* tag(pdPulse_t& p, uint32_t key, uint32_t tmpl, int16_t status, int16_t pol)
    {
        auto* t = static_cast<smc2plistTag_t*>(smc0pool_alloc(&engine().plist.pool_L2_TAGS, 0));
        EXPECT_NE(t, nullptr);
        t->Key = key;
        kfhTagData_t* d = kfhTag(t);
        d->TmplId = tmpl;
        d->Status = status;
        d->SyncPol = pol;
        smc2plist_TagAdd(engine(), &p, t);
        return d;
    }
    kfhTagData_t* btTag(pdPulse_t& p, uint32_t lap, int16_t status = 0)
    {
        kfhTagData_t* d = tag(p, KFH_TAG_CORR_DONE, 1, status, 1);
        btAccessCode(d->Code, lap);
        return d;
    }
    smc2plistHdr_t* list(uint32_t tmpl) { return kfhKindOf(kfhCtx(), tmpl)->List; }
    std::vector<class_inst_t*> instances(int32_t tmpl)
    {
        std::vector<class_inst_t*> v;
        for (class_inst_t* i = pmac_InstFirst(*framework); i; i = i->next)
            if (i->Template == tmpl)
                v.push_back(i);
        return v;
    }
    std::vector<pdPulse_t> pulses = std::vector<pdPulse_t>();
    void SetUp() override
    {
        ClassFixture::SetUp();
        pulses.reserve(64);  // tags point at their pulses
    }
};

TEST_F(KfhClassifyTest, BluetoothGoesUpOnItsFourthPulseOnTheSlotGrid)
{
    const uint64_t t0 = 10 * kSec;
    for (int n = 0; n < 4; n++) {
        pdPulse_t& p = pulse(t0 + n * 1250 * kUs, 2402000 + 7000 * n);
        btTag(p, 0x123456);
        kfhClassify(list(1), &p);
        std::vector<class_inst_t*> bt = instances(1);
        ASSERT_EQ(bt.size(), 1u) << n;
        EXPECT_EQ(bt[0]->State, n < 3 ? class_inst_Candidate : class_inst_Up) << n;
        EXPECT_EQ(p.Xmit != nullptr, n == 3) << n;
        EXPECT_EQ(p.TmplId, 1);
        EXPECT_EQ(p.Tags, nullptr);  // the result tag is consumed
    }
    class_inst_t* bt = instances(1)[0];
    EXPECT_TRUE(bt->class_xmit.evtState & class_evt_need_up);
    EXPECT_EQ(bt->nPls, 4u);
    EXPECT_EQ(bt->minFreq, 2402000u - 250);
    EXPECT_EQ(bt->maxFreq, 2423000u + 250);
    class_evtFields_t f{};
    class_EvtFields((*framework), &bt->class_xmit, &f, nullptr, 0);
    ASSERT_EQ(f.NetAddrLen, 3);
    // The access code carries the LAP least significant bit first: the address reads it back
    // most significant byte first.
    EXPECT_EQ(f.NetAddr[0], 0x12);
    EXPECT_EQ(f.NetAddr[1], 0x34);
    EXPECT_EQ(f.NetAddr[2], 0x56);
}

// One access code is one device: the packets of both sides of its link (off the 1.25 ms grid of
// the first) and those read with a few bit errors join the instance whose code is nearest; only
// a code five or more bits away is another device.
TEST_F(KfhClassifyTest, PacketsOfOneAccessCodeJoinOneInstanceOnOrOffItsSlotGrid)
{
    const uint64_t t0 = 10 * kSec;
    pdPulse_t& a = pulse(t0, 2410000);
    btTag(a, 0x123456);
    kfhClassify(list(1), &a);
    struct Case {
        const char* what;
        uint64_t afterUs;
        uint32_t flip;  // access-code bits read wrong
    };
    const Case cases[] = {{"four bits differ, 200 us off the grid", 1450, 0x0000000F},
                          {"the other side of the link, one slot on", 1450 + 625, 0},
                          {"on the grid, two bits differ", 1450 + 625 + 2500, 0x00000300}};
    for (const Case& c : cases) {
        pdPulse_t& b = pulse(t0 + c.afterUs * kUs, 2430000);
        kfhTagData_t* d = btTag(b, 0x123456);
        d->Code[1] ^= c.flip;
        kfhClassify(list(1), &b);
        const std::vector<class_inst_t*> bt = instances(1);
        ASSERT_EQ(bt.size(), 1u) << c.what;
        EXPECT_EQ(bt[0]->class_xmit.Group->refCnt, 1) << c.what;
    }
    EXPECT_EQ(instances(1)[0]->nPls, 4u);
    EXPECT_EQ(instances(1)[0]->State, class_inst_Up);

    // Five bits away: another device, in a group of its own.
    pdPulse_t& e = pulse(t0 + 6000 * kUs, 2440000);
    kfhTagData_t* d = btTag(e, 0x123456);
    d->Code[1] ^= 0x0000001F;
    kfhClassify(list(1), &e);
    std::vector<class_inst_t*> bt = instances(1);
    ASSERT_EQ(bt.size(), 2u);
    EXPECT_NE(bt[0]->class_xmit.Group, bt[1]->class_xmit.Group);

    // An undecoded access code (status 10 and more) creates nothing.
    pdPulse_t& c = pulse(t0 + 5 * kSec, 2450000);
    btTag(c, 0x654321, 12);
    kfhClassify(list(1), &c);
    EXPECT_EQ(instances(1).size(), 2u);
}

// Short packets (an inquiry's, or a device's polls) on the BTi list, in the order they arrive,
// interleaved with a device's long packets on the Bluetooth list.
class KfhInquiryTest : public KfhClassifyTest {
protected:
    static constexpr uint32_t kGiac = 0x9E8B33;  // the lower address part every inquiry uses
    static constexpr uint32_t kMouse = 0x2318C4, kKeyboard = 0xA845F4;

    pdPulse_t& shortPacket(uint64_t t, uint32_t lap, uint32_t dur = 126 * kUs)
    {
        pdPulse_t& p = pulse(t, 2402000 + int32_t(t / kUs % 79) * 1000, 500, dur);
        kfhTagData_t* d = tag(p, KFH_TAG_CORR_DONE, 17, 0, 1);
        btAccessCode(d->Code, lap);
        kfhClassify(list(17), &p);
        return p;
    }
    pdPulse_t& longPacket(uint64_t t, uint32_t lap)
    {
        pdPulse_t& p = pulse(t, 2440000);
        btTag(p, lap);
        kfhClassify(list(1), &p);
        return p;
    }
    const class_inst_t* inquiry()
    {
        const std::vector<class_inst_t*> v = instances(17);
        EXPECT_LE(v.size(), 1u);
        return v.empty() ? nullptr : v[0];
    }
};

// A device's short packets are its own from its first packet on the Bluetooth list, not only
// once it is up: until then they would make an inquiry of their own.
TEST_F(KfhInquiryTest, ShortPacketsOfAPendingDeviceMakeNoInquiry)
{
    const uint64_t t0 = 10 * kSec;
    longPacket(t0, kMouse);
    ASSERT_EQ(instances(1).size(), 1u);
    ASSERT_EQ(instances(1)[0]->State, class_inst_Candidate);
    for (int n = 1; n <= 6; n++) {
        const pdPulse_t& p = shortPacket(t0 + n * 1250 * kUs, kMouse);
        EXPECT_EQ(p.Xmit, nullptr) << n;
    }
    EXPECT_EQ(inquiry(), nullptr);

    // Another sender's short packets still do.
    for (int n = 7; n <= 10; n++)
        shortPacket(t0 + n * 1250 * kUs, kGiac, 68 * kUs);
    ASSERT_NE(inquiry(), nullptr);
    EXPECT_EQ(inquiry()->State, class_inst_Up);
}

// A device's first short packets can reach the inquiry list before the device has an instance;
// once it has one they no longer count towards the inquiry's up count. Senders that stay
// unknown count, whichever they are.
TEST_F(KfhInquiryTest, APendingInquiryCountsOnlySendersThatAreNoDevice)
{
    const uint64_t t0 = 10 * kSec;
    struct Step {
        bool shortOne;  // a short packet (else a long one, on the Bluetooth list)
        uint32_t lap;
        int hits;       // the inquiry's count after the step
        bool up;
    } steps[] = {
        {true, kMouse, 1, false},     // creates the inquiry
        {true, kKeyboard, 2, false},
        {true, kMouse, 3, false},
        {false, kMouse, 3, false},    // the mouse becomes a device
        {true, kGiac, 2, false},      // its two packets no longer count
        {false, kKeyboard, 2, false},
        {true, kGiac, 2, false},      // nor the keyboard's
        {true, 0x123456, 3, false},   // a sender that is no device counts
        {true, kGiac, 4, true},
        {true, kMouse, 4, true},      // up: a device's packets are passed over as before
        {true, 0x654321, 5, true},    // a second inquirer is not told apart
    };
    for (size_t n = 0; n < std::size(steps); n++) {
        const Step& s = steps[n];
        const uint64_t t = t0 + n * 1250 * kUs;
        if (s.shortOne)
            shortPacket(t, s.lap);
        else
            longPacket(t, s.lap);
        const class_inst_t* q = inquiry();
        ASSERT_NE(q, nullptr) << n;
        EXPECT_EQ(q->nHits, s.hits) << n;
        EXPECT_EQ(q->State, s.up ? class_inst_Up : class_inst_Candidate) << n;
    }
}

TEST_F(KfhClassifyTest, ZigbeeGoesUpAtOnceAndFollowsItsAddress)
{
    pdPulse_t& a = pulse(kSec, 2425000, 1500, 1000 * kUs);
    kfhTagData_t* d = tag(a, KFH_TAG_ZB_DONE, 28, 0, 1);
    d->ZbAddrLen = 16;
    d->ZbAddr[0] = 0xBEEF;
    kfhClassify(list(28), &a);
    std::vector<class_inst_t*> zb = instances(28);
    ASSERT_EQ(zb.size(), 1u);
    EXPECT_EQ(zb[0]->State, class_inst_Up);
    EXPECT_EQ(zb[0]->NetAddrBits, 16);
    EXPECT_EQ(a.Xmit, &zb[0]->class_xmit);

    pdPulse_t& b = pulse(2 * kSec, 2425100, 1500, 1000 * kUs);
    d = tag(b, KFH_TAG_ZB_DONE, 28, 0, 1);
    d->ZbAddrLen = 16;
    d->ZbAddr[0] = 0xBEEF;
    kfhClassify(list(28), &b);
    ASSERT_EQ(instances(28).size(), 1u);
    EXPECT_EQ(b.Xmit, &zb[0]->class_xmit);
    EXPECT_EQ(zb[0]->CF, static_cast<uint32_t>((2425100ull * 3277 + 2425000ull * 29490) / 32767));
    // A failed frame check attributes nothing.
    pdPulse_t& c = pulse(3 * kSec, 2450000, 1500, 1000 * kUs);
    tag(c, KFH_TAG_ZB_DONE, 28, 1, 1);
    kfhClassify(list(28), &c);
    EXPECT_EQ(instances(28).size(), 1u);
    EXPECT_EQ(c.Xmit, nullptr);
}

// Screening takes frames from an acknowledgement to the longest (133 bytes, 4.256 ms) at widths
// within 600 kHz of 1360 kHz (a half-sine O-QPSK channel measures about 1.6 MHz 6 dB down);
// nothing outside the band, far wider than a channel or as narrow as a Bluetooth-like hop.
TEST_F(KfhClassifyTest, ZigbeeScreeningTakesEveryFrameLength)
{
    const kfhKind_t& zb = *kfhKindOf(kfhCtx(), 28);
    struct Case {
        int32_t cf, bw;
        uint32_t durUs;
        bool taken;
    } cases[] = {
        {2425000, 1400, 352, true},   // acknowledgement: 11 bytes
        {2425000, 1400, 230, true},
        {2425000, 1400, 229, false},
        {2480000, 1400, 2600, true},
        {2480000, 1400, 4256, true},  // 127-byte payload
        {2480000, 1400, 4300, true},
        {2480000, 1400, 4301, false},
        {2490000, 1400, 2000, false},  // above the band's last channel
        {2475000, 1959, 2000, true},
        {2475000, 1960, 2000, false},
        {2425000, 761, 2000, true},
        {2425000, 760, 2000, false},
        {2425000, 2200, 2000, false},
        {2425000, 500, 2000, false},   // a Bluetooth-like hop
    };
    for (const Case& c : cases) {
        const pdPulse_t& p = pulse(kSec, c.cf, c.bw, c.durUs * static_cast<uint32_t>(kUs));
        EXPECT_EQ(kfhQualifies(zb, p), c.taken) << c.cf << " " << c.bw << " " << c.durUs;
    }
}

TEST_F(KfhClassifyTest, StaleCandidatesAreDroppedAndUpTransmittersGoDown)
{
    const uint64_t t0 = 10 * kSec;
    pdPulse_t& a = pulse(t0, 2441000);
    btTag(a, 0x111111);
    kfhClassify(list(1), &a);
    pdPulse_t& z = pulse(t0, 2441000, 1500, 1000 * kUs);
    tag(z, KFH_TAG_ZB_DONE, 28, 0, 1);
    kfhClassify(list(28), &z);
    ASSERT_EQ(pmac_InstCount(*framework), 2);

    smc0dwell_t d{};
    d.CF = 2441000;
    d.BW = 20480;
    d.binLBE = 8;
    d.binRBE = 247;
    d.DwellTime = 400000;
    // Quiet dwells over both: the candidate needs 3 s and more than 40 of them (the first
    // dwell only clears the mark its pulse left), the ZigBee transmitter 20 s and more than 60.
    uint64_t t = t0 + 4 * kSec;
    for (int n = 0; n < 42; n++, t += 10000 * kUs) {
        d.Start = t;
        kfhDwell(kfhCtx(), &d);
        EXPECT_EQ(instances(1).size(), n < 41 ? 1u : 0u) << n;
    }
    class_inst_t* zb = instances(28)[0];
    EXPECT_EQ(zb->State, class_inst_Up);
    EXPECT_GT(zb->cDwell, 0u);
    d.Start = t0 + 21 * kSec;
    for (int n = 0; n < 30; n++)
        kfhDwell(kfhCtx(), &d);
    EXPECT_EQ(zb->State, class_inst_Leaving);
    EXPECT_TRUE(zb->class_xmit.evtState & class_evt_need_down);
}

TEST_F(KfhClassifyTest, TimingTrackerFoldsWholePeriodsAndNeverWraps)
{
    class_inst_t inst{};
    inst.KindDesc = kfhKindOf(kfhCtx(), 26);
    const uint64_t P = 10000 * kUs;
    struct Case {
        int64_t e;         // pulse time minus the expected time
        int32_t wantErr;   // folded error
        bool moves;        // the grid moved
    } cases[] = {
        {static_cast<int64_t>(P / 2), static_cast<int32_t>(P / 2), false},  // |e| = P/2 is not folded (and too large)
        {static_cast<int64_t>(3 * P + 120), 120, true},
        {static_cast<int64_t>(P - 3999), -3999, true},
        {-50, 0, false},  // before the expected time: nothing changes
    };
    for (const Case& c : cases) {
        inst.pllNext = 100 * kSec;
        inst.pllPer = P << 44;
        inst.pllInt = 0;
        int32_t err = 0;
        kfhPll(&inst, static_cast<uint64_t>(static_cast<int64_t>(100 * kSec) + c.e), &err, 4000);
        EXPECT_EQ(err, c.wantErr) << c.e;
        EXPECT_EQ(inst.pllNext != 100 * kSec, c.moves) << c.e;
        if (c.moves) {
            // The period moves towards the error's sign by a small step, never wraps.
            const int64_t per = static_cast<int64_t>(inst.pllPer >> 44);
            EXPECT_LT(std::abs(per - static_cast<int64_t>(P)), 2000) << c.e;
            EXPECT_EQ(inst.pllLast, static_cast<uint32_t>(per));
        }
    }
}

TEST_F(KfhClassifyTest, ClaimLimiterCountsFivePerWindowAndBand)
{
    kfhKind_t* dect = kfhKindOf(kfhCtx(), 26);
    kfhTagData_t t{};
    t.SyncPol = 1;
    for (int n = 0; n < 7; n++) {
        pdPulse_t& p = pulse(kSec + n * kSec, 2450000);
        const bool early = kfhClaimLimit(dect, &p, &t);
        EXPECT_EQ(early, n >= 5) << n;
        EXPECT_EQ((p.Flags & 0x01) != 0, n < 5) << n;
    }
    // The other band counts on its own; a pulse after the window starts over.
    pdPulse_t& high = pulse(3 * kSec, 5800000);
    EXPECT_FALSE(kfhClaimLimit(dect, &high, &t));
    pdPulse_t& later = pulse(30 * kSec, 2450000);
    EXPECT_FALSE(kfhClaimLimit(dect, &later, &t));
    EXPECT_EQ(dect->ClaimCnt[0], 1);
    t.SyncPol = 0;
    pdPulse_t& quiet = pulse(31 * kSec, 2450000);
    EXPECT_FALSE(kfhClaimLimit(dect, &quiet, &t));
    EXPECT_EQ(quiet.Flags, 0);
}

TEST_F(KfhClassifyTest, DectIdentityNeedsThreeRepeatsAmongTenCandidates)
{
    // One pending DECT instance; every pulse on its 10 ms grid carries an A-field.
    pdPulse_t& first = pulse(kSec, 2450000, 400, 400 * kUs);
    kfhTagData_t* d = tag(first, KFH_TAG_RS_DONE, 26, 1, 1);
    d->AField[0] = 0x12345678;
    d->AField[1] = 0x9ABC0000;
    kfhClassify(list(26), &first);
    ASSERT_EQ(instances(26).size(), 1u);
    class_inst_t* inst = instances(26)[0];
    auto feed = [&](int n, uint32_t a0) {
        pdPulse_t& p = pulse(kSec + uint64_t(n) * 10000 * kUs, 2450000, 400, 400 * kUs);
        kfhTagData_t* t = tag(p, KFH_TAG_RS_DONE, 26, 1, 1);
        t->AField[0] = a0;
        t->AField[1] = 0x9ABC0000;
        kfhClassify(list(26), &p);
    };
    for (int n = 1; n <= 10; n++)
        feed(n, 0x11110000u + static_cast<uint32_t>(n % 4));  // each value at most twice more after it
    EXPECT_EQ(inst->dectIdKnown, 0);
    EXPECT_EQ(inst->nDectCand, 0);
    for (int n = 11; n <= 20; n++)
        feed(n, n <= 14 ? 0x0000ABCDu : 0x11110000u + static_cast<uint32_t>(n));
    EXPECT_EQ(inst->dectIdKnown, 1);
    EXPECT_EQ(inst->dectIdRaw[0], 0x0000ABCDu);
    EXPECT_EQ(inst->dectId[0], kfhRev32(0x0000ABCDu));
    EXPECT_EQ(inst->State, class_inst_Up);  // 12 pulses on its grid
}

// The calls of a pulse near a DECT instance on its grid: at the kind's default priority while the
// instance is pending (its pulses are what bring it up), then from the age since its last pulse.
TEST_F(KfhClassifyTest, DectTrackingTakesItsPriorityFromTheAgeOnlyOnceUp)
{
    const kfhKind_t* K = kfhKindOf(kfhCtx(), 26);
    auto feed = [&](int n) {
        pdPulse_t& p = pulse(kSec + uint64_t(n) * 10000 * kUs, 2450000, 400, 400 * kUs);
        tag(p, KFH_TAG_RS_DONE, 26, 1, 1);
        kfhClassify(list(26), &p);
    };
    feed(0);
    ASSERT_EQ(instances(26).size(), 1u);
    class_inst_t* inst = instances(26)[0];
    for (int n = 1; inst->State != class_inst_Up && n < 12; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(kfhTrackPri(K, inst, inst->class_xmit.LastSeen + 10000 * kUs), 5);
        feed(n);
    }
    ASSERT_EQ(inst->State, class_inst_Up);
    const struct {
        uint64_t age;
        uint8_t pri;
    } cases[] = {{0, 0}, {10000 * kUs, 0}, {kSec, 0}, {kSec + 1, 1}, {3 * kSec + kSec / 2, 3}, {5 * kSec + 1, 5}, {60 * kSec, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(kfhTrackPri(K, inst, inst->class_xmit.LastSeen + c.age), c.pri);
    }
}

// The network address is the tail of an A-field that passed its check and says it carries
// identities, once a later slot has brought the same field again (one field passing its 16-bit
// check can be noise); other fields leave it, an escape field clears it, and a new one on an Up
// device is reported as an Update.
TEST_F(KfhClassifyTest, ADectInstanceTakesItsAddressFromAnIdentityFieldHeardTwice)
{
    int n = 0;
    auto feed = [&](int16_t status, uint32_t a0, uint32_t a1) {
        pdPulse_t& p = pulse(kSec + uint64_t(n++) * 10000 * kUs, 2450000, 400, 400 * kUs);
        kfhTagData_t* t = tag(p, KFH_TAG_RS_DONE, 26, status, 1);
        t->AField[0] = a0;
        t->AField[1] = a1;
        kfhClassify(list(26), &p);
    };
    feed(1, 0x60012345, 0x6789C948);
    ASSERT_EQ(instances(26).size(), 1u);
    class_inst_t* inst = instances(26)[0];
    EXPECT_EQ(inst->addr0, 0u) << "one field is no address yet";
    struct Case {
        const char* what;
        int16_t status;
        uint32_t a0, a1, addr0, addr1;
    };
    const Case cases[] = {
        {"system information", 1, 0x80FFFFFF, 0xFFFF290D, 0, 0},
        {"the first identity again", 1, 0x60012345, 0x6789C948, 0x60012345, 0x6789C948},
        {"identities, check failed", -1, 0x40AAAAAA, 0xBBBB0000, 0x60012345, 0x6789C948},
        {"identities, connectionless, once", 1, 0x40AAAAAA, 0xBBBB1234, 0x60012345, 0x6789C948},
        {"identities, connectionless, twice", 1, 0x40AAAAAA, 0xBBBB1234, 0x40AAAAAA, 0xBBBB1234},
        {"escape", 1, 0xA0000001, 0x00000000, 0, 0},
        {"a chance pass", 1, 0x7FE01234, 0x0A0B0C0D, 0, 0},
        {"identities again, after another field", 1, 0x40AAAAAA, 0xBBBB1234, 0, 0},
        {"and again", 1, 0x40AAAAAA, 0xBBBB1234, 0x40AAAAAA, 0xBBBB1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.status, c.a0, c.a1);
        EXPECT_EQ(inst->addr0, c.addr0);
        EXPECT_EQ(inst->addr1, c.addr1);
    }
    ASSERT_EQ(inst->State, class_inst_Up);
    while (!inst->dectIdKnown && n < 40)
        feed(1, 0x40AAAAAA, 0xBBBB1234);  // the identity vote raises its own update
    inst->class_xmit.evtState &= static_cast<uint8_t>(~class_evt_update);
    feed(1, 0x40AAAAAA, 0xBBBB1234);
    EXPECT_FALSE(inst->class_xmit.evtState & class_evt_update) << "the same address is no update";
    feed(1, 0x60543210, 0x9876ABCD);
    EXPECT_EQ(inst->addr0, 0x40AAAAAAu) << "heard once";
    feed(1, 0x60543210, 0x9876ABCD);
    EXPECT_EQ(inst->addr0, 0x60543210u);
    EXPECT_TRUE(inst->class_xmit.evtState & class_evt_update);
}

// A pending DECT instance goes up, before its dozen pulses, on the second slot of its grid that
// brings the same checked identity; nothing less does.
TEST_F(KfhClassifyTest, ADectInstanceGoesUpWhenItsIdentityIsHeardTwice)
{
    constexpr uint32_t kId[2] = {0x60012345, 0x6789C948};
    struct Field {
        int16_t status;
        uint32_t a0, a1;
        int tags;  // result tags on the pulse (one per reference that passed)
    };
    const Field id{1, kId[0], kId[1], 1}, info{1, 0x80FFFFFF, 0xFFFF290D, 1}, failed{-1, kId[0], kId[1], 1},
        other{1, 0x60543210, 0x9876ABCD, 1}, idTwoRefs{1, kId[0], kId[1], 2};
    struct Case {
        const char* what;
        std::vector<Field> fields;
        int upAt;  // the pulse it goes up on; -1: not within them
    };
    const Case cases[] = {
        {"identity twice", {id, id}, 1},
        {"identity, other fields, identity", {id, info, info, id}, 3},
        {"the second read failed its check", {id, failed, info}, -1},
        {"two identities once each", {id, other, info}, -1},
        {"one slot read through two references", {idTwoRefs, info, info}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int upAt = -1;
        for (size_t k = 0; k < c.fields.size(); k++) {
            pdPulse_t& p = pulse(kSec + uint64_t(k) * 10000 * kUs, 2450000, 400, 400 * kUs);
            for (int r = 0; r < c.fields[k].tags; r++) {
                kfhTagData_t* t = tag(p, KFH_TAG_RS_DONE, 26, c.fields[k].status, 1);
                t->AField[0] = c.fields[k].a0;
                t->AField[1] = c.fields[k].a1;
            }
            kfhClassify(list(26), &p);
            for (class_inst_t* i : instances(26))
                if (i->State == class_inst_Up && upAt < 0) {
                    upAt = static_cast<int>(k);
                    EXPECT_EQ(p.Xmit, &i->class_xmit) << "the pulse it goes up on is its";
                    EXPECT_EQ(i->addr0, kId[0]);
                }
        }
        EXPECT_EQ(upAt, c.upAt);
        for (class_inst_t* i : instances(26))
            pmac_InstDrop(*framework, i);
    }
}

// Two instances made by two references of one sender's slots (same grid; here the second from a
// pulse that started a little late): once one is up, the other never goes up beside it, whether
// the first heard the identity twice (and a field read as an escape cleared its address since) or
// came up by its dozen slots without reading it.
TEST_F(KfhClassifyTest, ATwinOfAnUpDectInstanceStaysPending)
{
    constexpr uint32_t kId = 0x60012345, kInfo = 0x80FFFFFF;
    for (const bool byIdentity : {true, false}) {
        SCOPED_TRACE(byIdentity ? "up by its identity" : "up by its dozen slots");
        auto feed = [&](int n, int16_t ref, int16_t status, uint32_t a0, uint64_t late = 0) {
            pdPulse_t& p = pulse(kSec + uint64_t(n) * 10000 * kUs + late, 2450000, 400, 400 * kUs);
            kfhTagData_t* t = tag(p, KFH_TAG_RS_DONE, 26, status, 1);
            t->RefIndex = ref;
            t->AField[0] = a0;
            t->AField[1] = 0x6789C948;
            kfhClassify(list(26), &p);
        };
        feed(0, 0, 1, byIdentity ? kId : kInfo);
        feed(0, 1, 1, kId, 50 * kUs);
        std::vector<class_inst_t*> twins = instances(26);
        ASSERT_EQ(twins.size(), 2u);
        int n = 1;
        while (twins[0]->State != class_inst_Up && n < 12)
            feed(n++, 0, 1, byIdentity ? kId : kInfo);
        ASSERT_EQ(twins[0]->State, class_inst_Up);
        if (byIdentity) {
            feed(n, 1, 1, kId);
            EXPECT_EQ(twins[1]->State, class_inst_Candidate);
            feed(++n, 0, -1, 0xA5A5A5A5);  // a failed read whose header says escape
            ASSERT_EQ(twins[0]->addr0, 0u);
        }
        for (int k = 0; k < 12; k++)  // nor by a dozen slots of its own
            feed(++n, 1, 1, kId);
        EXPECT_EQ(twins[1]->State, class_inst_Candidate);
        EXPECT_EQ(instances(26).size(), 2u);
        for (class_inst_t* i : twins)
            pmac_InstDrop(*framework, i);
    }
}

// A DECT sender's slots as the analysis hands them over: a pulse near an instance on its grid is
// correlated with that instance's reference alone, any other with all six, and each result tag is
// classified as its resampling completes. The first slot passes every reference; beside an access
// point a slot now and then arrives as a piece that starts a little late. One instance follows the
// sender and takes every slot once up.
TEST_F(KfhClassifyTest, ADectSenderWhoseSlotsPassEveryReferenceIsOneInstance)
{
    const kfhKind_t* K = kfhKindOf(kfhCtx(), 26);
    ASSERT_GE(K->nRefs, 2);
    constexpr uint32_t kId[2] = {0x60A573CD, 0x9EF9137C}, kInfo[2] = {0x80BAE51F, 0x63E6FDA2};
    class_inst_t* up = nullptr;
    for (int n = 0; n < 60; n++) {
        SCOPED_TRACE(n);
        const uint64_t late = n % 7 == 3 ? 16 * kUs : 0;  // a piece
        pdPulse_t& p = pulse(kSec + uint64_t(n) * 10000 * kUs + late, 2440484, 625, 400 * kUs);
        std::vector<int16_t> refs;
        if (const class_inst_t* chosen = kfhNearestOnGrid(*framework, K, &p))
            refs.push_back(chosen->refIndex);
        else
            for (int r = 0; r < K->nRefs; r++)
                refs.push_back(static_cast<int16_t>(r));
        const uint32_t* af = n % 2 ? kId : kInfo;
        for (const int16_t r : refs) {
            kfhTagData_t* t = tag(p, KFH_TAG_RS_DONE, 26, 1, 1);
            t->Ref = K->Refs[r];
            t->RefIndex = r;
            t->AField[0] = af[0];
            t->AField[1] = af[1];
            kfhClassify(list(26), &p);
        }
        ASSERT_EQ(instances(26).size(), 1u);
        if (!up && instances(26)[0]->State == class_inst_Up)
            up = instances(26)[0];
        if (up)
            EXPECT_EQ(p.Xmit, &up->class_xmit);
    }
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->addr0, kId[0]);
}

// Which instance chooses the reference for a pulse (distances from its last pulse on the 10 ms
// grid): the nearest within the tolerance, but an up instance within it before a nearer pending
// one.
TEST_F(KfhClassifyTest, AnUpDectInstanceNearThePulseChoosesItsReference)
{
    const kfhKind_t* K = kfhKindOf(kfhCtx(), 26);
    const uint64_t tol = K->PeriodTol;
    struct Case {
        const char* what;
        int64_t upOff, pendingOff;  // from the pulse on the grid, ticks; -1: no such instance
        int chosen;                 // 0 none, 1 the up one, 2 the pending one
    };
    const Case cases[] = {
        {"up one after a late piece, pending copy on the slot", 640, 0, 1},
        {"up one within the tolerance, pending one nearer", int64_t(tol) - 1, 10, 1},
        {"up one past the tolerance, pending one on the slot", int64_t(tol) + 1, 0, 2},
        {"up one alone, at the tolerance", int64_t(tol), -1, 1},
        {"up one alone, past it", int64_t(tol) + 1, -1, 0},
        {"pending one alone, within the tolerance", -1, int64_t(tol) - 1, 2},
        {"pending one alone, at the tolerance", -1, int64_t(tol), 0},
    };
    const uint64_t t = 10 * kSec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        class_inst_t* insts[2] = {};
        const int64_t offs[2] = {c.upOff, c.pendingOff};
        for (int k = 0; k < 2; k++) {
            if (offs[k] < 0)
                continue;
            insts[k] = make(26, k == 0 ? class_inst_Up : class_inst_Candidate);
            ASSERT_NE(insts[k], nullptr);
            insts[k]->Ref = K->Refs[k];
            insts[k]->refIndex = static_cast<int16_t>(k);
            insts[k]->class_xmit.LastSeen = t - 30 * K->Period - uint64_t(offs[k]);
        }
        pdPulse_t& p = pulse(t, 2440484, 625, 400 * kUs);
        const class_inst_t* chosen = kfhNearestOnGrid(*framework, K, &p);
        EXPECT_EQ(chosen, c.chosen ? insts[c.chosen - 1] : nullptr);
        for (class_inst_t* i : insts)
            if (i)
                pmac_InstDrop(*framework, i);
    }
}

// The noise-floor edges of a slot a DECT device takes stay within its 1728 kHz channel: a
// neighbour's skirts had carried them megahertz off, and the device's reported range with them.
TEST_F(KfhClassifyTest, ASlotTakenByDectKeepsItsEdgesInItsChannel)
{
    int n = 0;
    auto feed = [&](int32_t lo, int32_t hi, uint32_t a0) -> pdPulse_t& {
        pdPulse_t& p = pulse(kSec + uint64_t(n++) * 10000 * kUs, 2427500, 600, 400 * kUs);
        p.FreqLo = lo;
        p.FreqHi = hi;
        kfhTagData_t* t = tag(p, KFH_TAG_RS_DONE, 26, 1, 1);
        t->AField[0] = a0;
        t->AField[1] = 0x6789C948;
        kfhClassify(list(26), &p);
        return p;
    };
    const pdPulse_t& pending = feed(2416900, 2428000, 0x60012345);
    EXPECT_EQ(pending.FreqLo, 2416900) << "a pulse no device took is left as measured";
    struct Case {
        int32_t lo, hi, wantLo, wantHi;
    };
    const Case cases[] = {
        {2416900, 2428000, 2426636, 2428000},
        {2427000, 2432200, 2427000, 2428364},
        {2410000, 2445000, 2426636, 2428364},
        {2426900, 2428100, 2426900, 2428100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        const pdPulse_t& p = feed(c.lo, c.hi, 0x60012345);
        ASSERT_NE(p.Xmit, nullptr);
        EXPECT_EQ(p.FreqLo, c.wantLo);
        EXPECT_EQ(p.FreqHi, c.wantHi);
    }
}

}  // namespace

namespace {

// The claim limiter marks a controller's pulses past its fifth in 20 s; it does not keep them
// from the instance, which goes up on its seventh pulse.
TEST_F(KfhClassifyTest, AControllerPastTheClaimLimitStillGoesUp)
{
    const uint64_t t0 = 10 * kSec;
    for (int n = 0; n < 7; n++) {
        pdPulse_t& p = pulse(t0 + n * 4000 * kUs, 2404000, 850, 320 * kUs);
        tag(p, KFH_TAG_CORR_DONE, 35, KFH_STATUS_NONE, 1);
        kfhClassify(list(35), &p);
        std::vector<class_inst_t*> pads = instances(35);
        ASSERT_EQ(pads.size(), 1u) << n;
        EXPECT_EQ(pads[0]->State, n < 6 ? class_inst_Candidate : class_inst_Up) << n;
        EXPECT_EQ((p.Flags & 0x01) != 0, n < 5) << n;  // counted by the limiter
    }
}

}  // namespace

namespace {

// A controller takes only packets whose sync came with its own polarity and that hold no
// Bluetooth access code; those it leaves neither count towards its up count nor the limiter.
TEST_F(KfhClassifyTest, AControllerTakesPulsesOfItsPolarityThatHoldNoBluetoothAccessCode)
{
    struct Case {
        int16_t status;  // access-code errors found (100: no access code sliced)
        int16_t pol;
        int firstHits;   // the first instance's hits after the pulse
        size_t pads;     // controller instances after it
    } cases[] = {
        {KFH_STATUS_NONE, 1, 1, 1},  // creates the instance
        {KFH_STATUS_NONE, -1, 1, 2},  // the mirror image of its sync: another sender
        {0, 1, 1, 2},                 // a Bluetooth packet
        {9, 1, 1, 2},
        {10, 1, 2, 2},  // too many errors for an access code: a controller's packet
        {KFH_STATUS_NONE, 1, 3, 2},
        {KFH_STATUS_NONE, 0, 3, 2},  // no sync
        {KFH_STATUS_NONE, 1, 4, 2},
        {KFH_STATUS_NONE, 1, 5, 2},
        {KFH_STATUS_NONE, 1, 6, 2},
        {0, 1, 6, 2},
        {KFH_STATUS_NONE, 1, 7, 2},  // up at its seventh
    };
    const uint64_t t0 = 10 * kSec;
    int counted = 0;
    for (size_t n = 0; n < std::size(cases); n++) {
        const Case& c = cases[n];
        pdPulse_t& p = pulse(t0 + n * 4000 * kUs, 2404000 + 4000 * int32_t(n % 5), 850, 320 * kUs);
        tag(p, KFH_TAG_CORR_DONE, 35, c.status, c.pol);
        kfhClassify(list(35), &p);
        const std::vector<class_inst_t*> pads = instances(35);
        ASSERT_EQ(pads.size(), c.pads) << n;
        class_inst_t* first = pads[0]->syncPol == 1 ? pads[0] : pads.back();
        EXPECT_EQ(first->syncPol, 1) << n;
        EXPECT_EQ(first->nHits, c.firstHits) << n;
        EXPECT_EQ(first->State, c.firstHits < 7 ? class_inst_Candidate : class_inst_Up) << n;
        counted += (p.Flags & 0x01) != 0;
        if (c.status < 10 || c.pol == 0) {
            EXPECT_EQ(p.Flags & 0x01, 0) << n;  // not counted as a claim
        }
    }
    EXPECT_EQ(counted, 5);  // the limiter counted the controllers' first five
}

// A controller's packets carry their sync at one place: an instance takes a pulse of its
// polarity only when the sync lies within 3 samples of where its first packet's did. A pulse
// whose sync lies elsewhere starts an instance of its own, which the first's pulses do not feed.
TEST_F(KfhClassifyTest, AControllerTakesPulsesWhoseSyncLiesWhereItsFirstPacketsDid)
{
    struct Case {
        int16_t syncAt;
        int firstHits;  // the first instance's hits after the pulse
        size_t pads;    // controller instances after it
    } cases[] = {
        {80, 1, 1},  // creates the instance
        {83, 2, 1}, {77, 3, 1},
        {84, 3, 2},   // a sample too late: another instance
        {76, 3, 3},   // a sample too early
        {191, 3, 4},  // a stretch of data deep in the packet
        {81, 4, 4}, {79, 5, 4}, {80, 6, 4},
        {84, 6, 4},   // the instance it made takes it
        {80, 7, 4},   // up at its seventh
    };
    const uint64_t t0 = 10 * kSec;
    for (size_t n = 0; n < std::size(cases); n++) {
        const Case& c = cases[n];
        pdPulse_t& p = pulse(t0 + n * 5000 * kUs, 2420000 + 4000 * int32_t(n % 12), 850, 350 * kUs);
        tag(p, KFH_TAG_CORR_DONE, 35, KFH_STATUS_NONE, 1)->SyncAt = c.syncAt;
        kfhClassify(list(35), &p);
        const std::vector<class_inst_t*> pads = instances(35);
        ASSERT_EQ(pads.size(), c.pads) << n;
        EXPECT_EQ(pads[0]->nHits, c.firstHits) << n;
        EXPECT_EQ(pads[0]->State, c.firstHits < 7 ? class_inst_Candidate : class_inst_Up) << n;
        for (size_t i = 1; i < pads.size(); i++)
            EXPECT_EQ(pads[i]->State, class_inst_Candidate) << n;
    }
}

// A pulse whose analysis the engine refuses at once (here: no room for its outputs) leaves its
// list with nothing on it, so its dwell is no longer held for it.
// A Bluetooth result claims its pulse from another list whose resampling call still waits in a
// queue: the cancelled call's completion deletes its tag, which sits among the results the
// classification walks; a walk that kept its link would step onto the freed tag.
TEST_F(KfhClassifyTest, AClaimThatCancelsAnotherAnalysisOfThePulseLeavesNoTagBehind)
{
    smc2plist_DspmEnv(&dspm_Ctx().env);  // the entries' calls, as the daemon wires them
    const uint16_t freeTags = engine().plist.pool_L2_TAGS.Free;
    pdPulse_t& p = pulse(10 * kSec, 2410000);
    smc2plistHdr_t other{};
    other.Engine = &engine();
    smc2plistEnt_t* ent = smc2plist_Add(&other, &p, 5);
    ASSERT_NE(ent, nullptr);
    // The waiting call; its completion does what every analysis's completion does first.
    struct Queued {
        dspm_call_t call{};
        ~Queued()
        {
            if (call.queue)
                dspm_QueueRemove(dspm_Ctx(), &call);
        }
    } q;
    q.call.Pri = 5;
    q.call.List = &other;
    q.call.entry = ent;
    q.call.Pulse = &p;
    q.call.Callback = [](dspm_call_t* c) {
        kfhDropCallTag(static_cast<pdPulse_t*>(c->Pulse), KFH_TAG_RS_OUT, c);
        static_cast<smc2plistEnt_t*>(c->entry)->Calls = c->nextOfEntry;
        c->entry = nullptr;
    };
    ent->Calls = &q.call;
    q.call.Mgr = &dspm_Ctx();  // as dspm_Req would have it
    dspm_QueueAdd(dspm_Ctx(), &q.call, &dspm_Ctx().dspm.PreCommit[5]);
    tag(p, KFH_TAG_RS_OUT, 26, KFH_STATUS_NONE, 1)->Call = &q.call;
    btTag(p, 0x123456);

    kfhClassify(list(1), &p);
    ASSERT_EQ(instances(1).size(), 1u);
    EXPECT_TRUE(q.call.Flags & dspm_call_ABORT);
    EXPECT_EQ(p.Lists, nullptr);
    EXPECT_EQ(p.Tags, nullptr);
    EXPECT_EQ(engine().plist.pool_L2_TAGS.Free, freeTags);
}

TEST_F(KfhClassifyTest, APulseWhoseAnalysisIsRefusedLeavesItsListAndItsDwell)
{
    smc2plist_DspmEnv(&dspm_Ctx().env);  // the entries' calls, as the daemon wires them
    for (const uint32_t tmpl : {1u, 26u, 10u}) {
        SCOPED_TRACE(tmpl);
        // A 40 Msample/s dwell whose receiver was valid throughout and whose buffer holds it all.
        halsRerEvent_t valid{};
        valid.Flags = hals1rer_flag_RxValid_A;
        smc0blk_t sb{};
        sb.Addr = 0x10000;
        sb.Size = 4 * 800000;
        sb.Kind = smc0blk_kind_Host;
        smc0dwell_t d{};
        d.CF = 2441000;
        d.BW = 40000;
        d.Sb[0] = &sb;
        d.Bps = 16;
        d.Blk.SbValidA = sb.Size;
        d.Rer.SbA = true;
        d.Rer.Events = &valid;
        d.Rer.nEvents = 1;
        d.Rer.DwellTime = 800000;
        d.Rer.RateNum = d.Rer.RateDen = 1;
        pdPulse_t& p = pulse(1000 * kUs, 2441000, 500, 380 * kUs);
        p.Dwell = &d;
        const uint16_t freeEntries = engine().plist.pool_L2_PENT.Free;
        EXPECT_EQ(smc2plist_Add(list(tmpl), &p, 5), nullptr);
        EXPECT_EQ(list(tmpl)->Count, 0u);
        EXPECT_EQ(p.Lists, nullptr);
        EXPECT_EQ(d.PriMask, 0);
        EXPECT_EQ(engine().plist.pool_L2_PENT.Free, freeEntries);
        EXPECT_EQ(p.Tags, nullptr);
    }
}

}  // namespace
