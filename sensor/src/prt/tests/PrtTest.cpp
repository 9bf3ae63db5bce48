// 802.11 scanning on the daemon kernel with the simulated adapter: what an NSI client receives
// for a scene's access points (BSS records, station summaries, channel lists, the list and the
// status), a lost access point, and the refused requests. The NSI component is a sink here.

#include "sensor/src/prt/prt.h"

#include "platform/card/SceneParser.h"
#include "platform/wlan/SceneWlan.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/tests/KernelFixture.h"
#include "sensor/src/nsi/nsi_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the scanning component by hand and checks the bytes it sends. request() hands a record to
// prt_MsgRcv, tick() moves a fake clock and calls prt_Timeout, and whatever the component sends
// lands in a sink that splits batches into the shared records vector. Tests take records out by
// type straight after a call, so they rely on the sink having run before that call returns. Prt
// scans a parsed scene, while PrtAdapters replaces it with adapters whose results a test edits
// between scans.
struct Rec {
    uint32_t conn;
    std::vector<uint8_t> data;
    uint16_t type() const { return nsi_Get16(data.data() + 2); }
};
std::vector<Rec> records;  // every record that reached the NSI component, batches split
// Shared by the tests and not reset between them, so they may rely on elapsed seconds but not on
// an absolute time.
uint32_t clockS = 1700000000;

// Walks a message by the records' own length fields and copies each record out, since the message
// is freed at the end.
void sink(peComponentId_t, void*, peMsgHandle_t h)
{
    const uint8_t* d = static_cast<const uint8_t*>(peMsgGetDataPtr(h));
    const uint32_t len = peMsgGetDataLen(h), conn = nsi_MsgConnId(h);
    for (uint32_t at = 0; at + 4 <= len;) {
        const uint32_t n = nsi_Get16(d + at);
        // A length of 0 would keep the loop in place, and one past the end would read outside the
        // message. Stopping below 4 also means Rec::type() can read its two bytes.
        if (n < 4 || at + n > len)
            break;
        records.push_back({conn, std::vector<uint8_t>(d + at, d + at + n)});
        // Follows the padding of prt_Queue: after a 10-byte record the next one starts 12 bytes
        // on.
        at += (n + 3) & ~3u;
        if (peMsgGetId(h) != NSI_MSG_DATA)
            break;  // a reply is one record
    }
    peMsgFree(h);
}

const peComponentDef_t sinkDef = {nullptr, sink, nullptr};
const peComponentDef_t prtDef = {nullptr, prt_MsgRcv, prt_Timeout};

std::shared_ptr<const platform::Scene> sceneOf(const std::string& text)
{
    return std::make_shared<const platform::Scene>(platform::SceneParser::parse(text, "test.scene"));
}

const char* const kScene =
    "emitter wifi freq=2412 bw=18000 power=-48 ssid=Harbour-Office bssid=02:4b:00:00:01:01 security=wpa2\n"
    "emitter wifi channel=6 bw=18000 power=-58 ssid=Harbour-Guest bssid=02:4b:00:00:01:06\n"
    "emitter wifi channel=36 bw=18000 power=-60 ssid=%00%25s%25n/.. bssid=02:4b:00:00:02:24 security=wep\n"
    "emitter microwave freq=2452 bw=12000 power=-40 duty=50 period=20000\n";

// Sets up the kernel, the sink and the component for each test, with a virtual makeWlan() so that
// a derived fixture can supply other adapters.
class Prt : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        startLog();
        startPlatform(false);
        createNetworkPools();
        records.clear();
        scene = sceneOf(kScene);
        prtEnv_t env;
        // Time stands still until a test moves clockS, which lets the intervals be checked to the
        // second.
        env.now = [] { return clockS; };
        // A request from any connection but kMaster is treated as coming from a client that may
        // not change settings.
        env.isMaster = [](uint32_t conn) { return conn == kMaster; };
        env.sleepMs = [](uint32_t) {};
        // makeWlan() is called here and not in a constructor, where the call would not reach a
        // derived fixture's override.
        ctx = prtCreate(makeWlan(), env);
        // The sink is registered before prt_Init runs, so records sent during initialization
        // already have a receiver.
        peComponentRegister(NSI_COMP_ID, &sinkDef, PE_TASK_ID_NONE, 3, "NSI-SINK", nullptr);
        // The Main Task is made but not started: the test calls the component's entries itself.
        peTaskCreate("Main Task", 32 * 1024, 10, 0, 1);
        peComponentRegister(PRT_COMP_ID, &prtDef, 0, 3, "PRT", ctx);
        *peGetActiveCompIdPtr() = PRT_COMP_ID;  // as the Main Task would while it runs the component
        ASSERT_EQ(0, prt_Init(PRT_COMP_ID, ctx));
        // Drops whatever initialization sent, so a test sees only the answers to its own calls.
        records.clear();
    }
    void TearDown() override
    {
        // The context goes first, while the kernel and the scene or adapter list behind its
        // WlanApi still exist.
        prtDestroy(ctx);
        records.clear();
        KernelTest::TearDown();
    }
    // Sends one request and returns after the component has handled it. The 4-byte header is
    // length then type, and the length counts the header too.
    void request(uint16_t type, const std::vector<uint8_t>& body, uint32_t conn = kMaster)
    {
        uint8_t* d = nullptr;
        const uint32_t len = static_cast<uint32_t>(4 + body.size());
        peMsgHandle_t h = nsi_MsgAlloc(nullptr, conn, NSI_MSG_RX, len < 64 ? 64 : len, PRT_COMP_ID, &d);
        ASSERT_NE(h, 0u);
        // Length and type are copied in host byte order, whereas monitor() writes its fields high
        // byte first, the order nsi_Get16 reads in the replies.
        uint16_t l16 = static_cast<uint16_t>(len);
        std::memcpy(d, &l16, 2);
        std::memcpy(d + 2, &type, 2);
        if (!body.empty())
            std::memcpy(d + 4, body.data(), body.size());
        prt_MsgRcv(PRT_COMP_ID, ctx, h);
    }
    // Builds the body of a 0x4001 request. Positions here are 4 less than in the whole record,
    // because request() adds the header; the default offset of 18 is that header plus the 14 fixed
    // bytes, which is where the channel list begins.
    static std::vector<uint8_t> monitor(uint16_t interval, uint8_t flags, uint16_t scan, uint8_t get,
                                        const std::vector<uint16_t>& freqs, uint16_t offset = 18)
    {
        // Bytes not set below stay zero.
        std::vector<uint8_t> b(14, 0);
        b[0] = static_cast<uint8_t>(interval >> 8);
        b[1] = static_cast<uint8_t>(interval);
        b[2] = flags;
        b[6] = static_cast<uint8_t>(scan >> 8);
        b[7] = static_cast<uint8_t>(scan);
        b[8] = get;
        b[11] = static_cast<uint8_t>(freqs.size());
        b[12] = static_cast<uint8_t>(offset >> 8);
        b[13] = static_cast<uint8_t>(offset);
        for (uint16_t f : freqs) {
            b.push_back(static_cast<uint8_t>(f >> 8));
            b.push_back(static_cast<uint8_t>(f));
        }
        return b;
    }
    // Removes the records it returns and leaves the others in order, so a second call for the same
    // type sees only what arrived in between. Some tests call it just to discard records.
    std::vector<Rec> take(uint16_t type)
    {
        std::vector<Rec> out;
        for (auto it = records.begin(); it != records.end();) {
            if (it->type() == type) {
                out.push_back(*it);
                // erase() gives the iterator to the following record; advancing as well would skip
                // one.
                it = records.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    // Steps one second per timeout, since a single jump of n seconds would give the component one
    // call instead of n.
    void tick(int n = 1)
    {
        for (int k = 0; k < n; ++k) {
            ++clockS;
            prt_Timeout(PRT_COMP_ID, ctx, 0);
        }
    }
    virtual std::unique_ptr<platform::WlanApi> makeWlan()
    {
        // The adapter gets a function and not the scene itself, so a test that assigns a new scene
        // changes what later scans find.
        return std::make_unique<platform::SceneWlan>([this] { return scene; });
    }
    static constexpr uint32_t kMaster = 0x101, kSlave = 0x102;
    std::shared_ptr<const platform::Scene> scene;
    prtCtx_t* ctx = nullptr;
};

// Uses the length byte at 5, not a terminator, so a name with a zero byte inside is compared
// whole.
std::string ssidOf(const Rec& r) { return std::string(r.data.begin() + 6, r.data.begin() + 6 + r.data[5]); }

TEST_F(Prt, TheScenesAccessPointsAsBssRecordsSummariesAndChannelLists)
{
    // The BSS records are expected without a tick, so the request itself has to scan. The report
    // interval is 2 s, and 0xE0 sets three flag bits at once.
    request(0x4001, monitor(2, 0xE0, 6, 2, {2412, 2437, 2462, 5180}));
    std::vector<Rec> reply = take(0x4101);
    ASSERT_EQ(1u, reply.size());
    EXPECT_EQ(0, nsi_Get16(reply[0].data.data() + 4));
    // Four channels are accepted although 2462 has no access point; that is why only three
    // networks and three seen channels follow.
    EXPECT_EQ(4, reply[0].data[7]);
    // Three networks detected, with their names, channels, levels and security.
    std::vector<Rec> bss = take(0x4202);
    ASSERT_EQ(3u, bss.size());
    for (const Rec& r : bss)
        EXPECT_EQ(NSI_ID_ALL, r.conn);
    EXPECT_EQ("Harbour-Office", ssidOf(bss[0]));
    EXPECT_EQ(2412, nsi_Get16(bss[0].data.data() + 44));
    EXPECT_EQ(-48, static_cast<int8_t>(bss[0].data[46]));
    EXPECT_EQ(0x05, bss[0].data[4]);  // detected, private
    EXPECT_EQ("Harbour-Guest", ssidOf(bss[1]));
    EXPECT_EQ(0x01, bss[1].data[4]);
    // Any bytes of an SSID go out as they are.
    EXPECT_EQ(std::string("\0%s%n/..", 8), ssidOf(bss[2]));
    EXPECT_EQ(5180, nsi_Get16(bss[2].data.data() + 44));
    EXPECT_EQ(0x01, bss[0].data[43]);  // the address's last byte
    // The channels the adapter sees.
    std::vector<Rec> nic = take(0x4204);
    ASSERT_EQ(1u, nic.size());
    // The microwave is not an access point and adds no channel. The list starts at byte 8 with two
    // bytes per channel, so the third entry, 5180, is at 12.
    EXPECT_EQ(3, nic[0].data[5]);
    EXPECT_EQ(2412, nsi_Get16(nic[0].data.data() + 8));
    EXPECT_EQ(5180, nsi_Get16(nic[0].data.data() + 12));
    // The first summary on the next tick: the last record carries -1.
    tick();
    std::vector<Rec> sta = take(0x4203);
    ASSERT_EQ(3u, sta.size());
    EXPECT_EQ(1, static_cast<int32_t>(nsi_Get32(sta[0].data.data() + 4)));
    EXPECT_EQ(-1, static_cast<int32_t>(nsi_Get32(sta[2].data.data() + 4)));
    // Finds the access point by the last two bytes of its BSSID, so this check does not depend on
    // the order of the summaries.
    for (const Rec& r : sta)
        if (r.data[13] == 0x01 && r.data[12] == 0x01) {  // Harbour-Office: its levels
            EXPECT_EQ(-48, static_cast<int8_t>(r.data[38]));
        }
    // The next summary after the report interval.
    tick();
    // With an interval of 2 s the first summary came on tick 1, tick 2 is silent and tick 3 brings
    // the second.
    EXPECT_TRUE(take(0x4203).empty());
    tick();
    sta = take(0x4203);
    ASSERT_EQ(3u, sta.size());
    // The number counts summaries and its minus sign marks the last record: -1 closed the first
    // summary, -2 closes this one.
    EXPECT_EQ(-2, static_cast<int32_t>(nsi_Get32(sta[2].data.data() + 4)));
    // The list and the status.
    request(0x4005, {});
    std::vector<Rec> list = take(0x4105);
    ASSERT_EQ(1u, list.size());
    // The list holds 12 bytes followed by whole BSS records of 60 bytes, 192 in all for three
    // networks.
    EXPECT_EQ(12 + 3 * 60u, list[0].data.size());
    EXPECT_EQ(3, list[0].data[7]);
    request(0x4000, {});
    std::vector<Rec> info = take(0x4100);
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ(42, info[0].data[6]);
    EXPECT_EQ(3, info[0].data[16]);
    EXPECT_EQ(1, info[0].data[17]);
    const uint16_t adapterAt = nsi_Get16(info[0].data.data() + 20);
    // The offset comes from the reply itself, so it is checked before the address at +4 and the
    // name at +12 are read through it.
    ASSERT_LT(adapterAt + 12u, info[0].data.size());
    EXPECT_EQ(0, std::memcmp(info[0].data.data() + adapterAt + 4, platform::SceneWlan::kMac.data(), 6));
    EXPECT_EQ("scene0", std::string(reinterpret_cast<const char*>(info[0].data.data() + adapterAt + 12)));
}

// No network seen (none monitored yet, then a scene without one): the 9-byte reply with status 0.
TEST_F(Prt, APListWithNoNetworkSeenIsTheNineByteReply)
{
    // Both rounds share one context: the first asks before any monitor request, the second after
    // channels were monitored without a network on them.
    for (bool monitored : {false, true}) {
        if (monitored) {
            scene = sceneOf("emitter microwave freq=2452 bw=12000 power=-40 duty=50 period=20000\n");
            request(0x4001, monitor(20, 0, 6, 6, {2412, 2437}));
            // Seven ticks pass the scan and get periods of 6 s, so the empty list is also checked
            // after timed work.
            tick(7);
        }
        // Clears the monitor reply and anything the ticks sent, leaving only the answer to the
        // list request.
        records.clear();
        request(0x4005, {});
        std::vector<Rec> list = take(0x4105);
        ASSERT_EQ(1u, list.size()) << monitored;
        const std::vector<uint8_t> want = {0, 9, 0x41, 0x05, 0, 0, 0, 0, 60};
        EXPECT_EQ(want, list[0].data) << monitored;
        EXPECT_EQ(kMaster, list[0].conn);
    }
}

TEST_F(Prt, AnAccessPointLeavingTheSceneIsReportedLost)
{
    // A get period of 1 keeps the results fresh each second, so the time to the loss report is not
    // blurred by slow polling.
    request(0x4001, monitor(20, 0x80, 6, 1, {2412, 2437}));
    ASSERT_EQ(2u, take(0x4202).size());
    // The guest network goes; it is reported lost 13 to 14 s later, once.
    scene = sceneOf(std::string(kScene).replace(std::string(kScene).find("emitter wifi channel=6"),
                                               std::string("emitter wifi channel=6 bw=18000 power=-58 ssid=Harbour-Guest bssid=02:4b:00:00:01:06\n").size(), ""));
    // Twelve seconds are still too few and fifteen are enough, so the test does not depend on the
    // exact second of the report.
    tick(12);
    EXPECT_TRUE(take(0x4202).empty());
    tick(3);
    std::vector<Rec> lost = take(0x4202);
    ASSERT_EQ(1u, lost.size());
    EXPECT_EQ("Harbour-Guest", ssidOf(lost[0]));
    EXPECT_EQ(0, lost[0].data[4] & 1);
    // A lost network must leave the stored list, or it would be reported again here.
    tick(10);
    EXPECT_TRUE(take(0x4202).empty());
}

TEST_F(Prt, MonitorRequestsAreCheckedAndTheMasterOnlySetsThem)
{
    // The refusal is the sole record, with its status in bytes 4 and 5; no 0x4101 reply goes with
    // it.
    request(0x4001, monitor(2, 0x80, 6, 2, {2412}), kSlave);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0x0F09, nsi_Get16(records[0].data.data() + 4));
    records.clear();
    // Ten body bytes make a 14-byte record, shorter than the 18 bytes before the channel list.
    request(0x4001, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(0x0F07, nsi_Get16(take(0x4101).at(0).data.data() + 4));
    // Offset 17 puts the start of the list inside the fixed part, one byte before its end.
    std::vector<uint8_t> bad = monitor(2, 0x80, 6, 2, std::vector<uint16_t>(30, 2412), 17);
    request(0x4001, bad);
    EXPECT_EQ(0x0F03, nsi_Get16(take(0x4101).at(0).data.data() + 4));
    // 2437 twice and 5000 (not an 802.11 channel): 2437 alone.
    request(0x4001, monitor(2, 0x80, 3, 0, {2437, 2437, 5000}));
    std::vector<Rec> r = take(0x4101);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(1, r[0].data[7]);
    EXPECT_EQ(2437, nsi_Get16(r[0].data.data() + 10));
    // The requested scan period of 3 is not kept; the setting becomes 6.
    EXPECT_EQ(6u, ctx->mon.scanPeriod);
    // The requested get period of 0 becomes 3.
    EXPECT_EQ(3u, ctx->mon.getPeriod);
    request(0x4001, monitor(2, 0x80, 90, 0, {2437}));
    // 90 is not cut to some upper limit but gives 6 again, the same value as the request for 3.
    EXPECT_EQ(6u, ctx->mon.scanPeriod);
    // The master's connection going down forgets the settings and the networks.
    request(NSI_NOTICE_DOWN, {});
    EXPECT_EQ(0u, ctx->mon.channels.size());
    EXPECT_TRUE(ctx->networks.empty());
    // Other record types: unknown.
    records.clear();
    request(0x4009, {});
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0x0F00, nsi_Get16(records[0].data.data() + 4));
}

// Needs no fixture, because both functions work on their arguments alone.
TEST(PrtRecords, BssRecordFieldsAndSsidText)
{
    prtNetwork_t n;
    n.channel = 2437;
    // Bit 0 is set here on purpose: the record must take the detected bit from the argument,
    // giving 0x06.
    n.flags = 0x07;
    n.ssidLen = 3;
    std::memcpy(n.ssid.data(), "a\tb", 3);
    n.beacon = 0xFFFF;
    n.rssiSum = 5;  // a level of 0 or above goes out as -127
    n.rssiCount = 1;
    uint8_t r[60];
    ASSERT_EQ(60u, prt_BssRecord(n, false, r));
    EXPECT_EQ(0x06, r[4]);
    EXPECT_EQ(-127, static_cast<int8_t>(r[46]));
    EXPECT_EQ(0xFFFF, nsi_Get16(r + 50));
    EXPECT_EQ("a~b", prt_SsidText(n.ssid.data(), n.ssidLen));
    EXPECT_EQ("(null)", prt_SsidText(n.ssid.data(), 0));
}

// Adapters whose scan results a test sets: the cases the scene adapter cannot make (two
// adapters, odd beacon periods, hidden names, an adapter that goes away).
struct FakeAdapter {
    platform::WlanAdapterInfo info;
    std::vector<platform::WlanBss> bss;
};

// Answers from a list owned by the fixture and reads it on each call, so a test changes the
// adapters by editing that list.
class FakeWlan : public platform::WlanApi {
public:
    explicit FakeWlan(std::vector<FakeAdapter>* adapters) : adapters_(adapters) {}
    bool adapters(std::vector<platform::WlanAdapterInfo>* out, std::string*) override
    {
        out->clear();
        for (const FakeAdapter& a : *adapters_)
            out->push_back(a.info);
        return true;
    }
    bool scanResults(const platform::WlanAdapterInfo& info, std::vector<platform::WlanBss>* out, std::string*) override
    {
        // Matches by index, so an adapter taken out of the list fails with false even if the
        // caller still holds its info.
        for (const FakeAdapter& a : *adapters_)
            if (a.info.index == info.index) {
                *out = a.bss;
                return true;
            }
        return false;
    }
    // Only reports that a scan has started; the results stay as the test set them.
    ScanRequest requestScan(const platform::WlanAdapterInfo&, std::string*) override { return ScanRequest::Started; }

private:
    // Not owned. The fixture's list has to outlive the context, which TearDown destroys first.
    std::vector<FakeAdapter>* adapters_;
};

// Gives a candidate that is accepted as it stands, with a level, a beacon period and a nonzero
// first rate, so a test can spoil one field at a time.
platform::WlanBss bssOf(uint8_t last, uint32_t freq, int rssi, const std::string& ssid = "net")
{
    platform::WlanBss b;
    b.bssid = {0x02, 0, 0, 0, 0, last};
    b.ssid.assign(ssid.begin(), ssid.end());
    b.freqMhz = freq;
    b.rates = {0x82, 0x84, 0x8B, 0x96};
    b.beaconPeriod = 100;
    b.hasRssi = true;
    b.rssiDbm = rssi;
    return b;
}

// The index also ends the name and the MAC address, which lets a test tell from a stored network
// which adapter saw it.
platform::WlanAdapterInfo adapterOf(uint32_t index)
{
    platform::WlanAdapterInfo a;
    a.name = "wlan" + std::to_string(index);
    a.mac = {0x02, 0xAA, 0, 0, 0, static_cast<uint8_t>(index)};
    a.index = index;
    return a;
}

class PrtAdapters : public Prt {
protected:
    void SetUp() override
    {
        // The list is filled before the base SetUp, which creates the adapter interface and
        // initializes the component on it.
        fake = {{adapterOf(1), {}}, {adapterOf(2), {}}};
        Prt::SetUp();
    }
    std::unique_ptr<platform::WlanApi> makeWlan() override { return std::make_unique<FakeWlan>(&fake); }
    // One scan without a scan request, as the timer's get period makes it.
    void scan()
    {
        ++clockS;
        // Calls the scan directly, so no timeout runs and the records come from this scan alone.
        prt_Scan(ctx, false);
    }
    std::vector<FakeAdapter> fake;
};

TEST_F(PrtAdapters, TwoAdaptersSeeOneNetworkTheFirstWinsUntilTheOtherIsStronger)
{
    fake[0].bss = {bssOf(1, 2412, -70)};
    fake[1].bss = {bssOf(1, 2412, -75)};
    request(0x4001, monitor(20, 0x80, 6, 1, {2412}));
    std::vector<Rec> bss = take(0x4202);
    ASSERT_EQ(1u, bss.size());
    EXPECT_EQ(-70, static_cast<int8_t>(bss[0].data[46]));
    EXPECT_EQ(fake[0].info.mac, ctx->networks.front().adapter);
    // The other adapter, weaker or equal: nothing changes.
    fake[1].bss = {bssOf(1, 2412, -70)};
    // The second adapter now equals the stored maximum of -70; a takeover needs a higher level.
    scan();
    EXPECT_TRUE(take(0x4202).empty());
    // Stronger than the stored maximum: lost for the first, detected for the second.
    fake[1].bss = {bssOf(1, 2412, -60)};
    scan();
    bss = take(0x4202);
    // The order matters to a client: the loss comes before the new detection, otherwise it would
    // end with the network marked lost.
    ASSERT_EQ(2u, bss.size());
    EXPECT_EQ(0, bss[0].data[4] & 1);
    EXPECT_EQ(1, bss[1].data[4] & 1);
    EXPECT_EQ(-60, static_cast<int8_t>(bss[1].data[46]));
    ASSERT_EQ(1u, ctx->networks.size());
    EXPECT_EQ(fake[1].info.mac, ctx->networks.front().adapter);
}

TEST_F(PrtAdapters, ChangesOfANetworkAndTheCandidatesLeftOut)
{
    // The second adapter sees nothing, so each change below comes from the first one.
    fake[1].bss.clear();
    platform::WlanBss longBeacon = bssOf(1, 2412, -50);
    longBeacon.beaconPeriod = 70000;
    platform::WlanBss noRssi = bssOf(2, 2412, -50), noBeacon = bssOf(3, 2412, -50), noRate = bssOf(4, 2412, -50),
                      noLevel = bssOf(5, 2412, 0), weak = bssOf(6, 2412, -140);
    noRssi.hasRssi = false;
    noBeacon.beaconPeriod = 0;
    // Only the first rate counts: the valid 0x84 after it does not save the candidate.
    noRate.rates = {0, 0x84};
    fake[0].bss = {longBeacon, noRssi, noBeacon, noRate, noLevel, weak};
    request(0x4001, monitor(20, 0x80, 6, 1, {2412, 2437}));
    std::vector<Rec> bss = take(0x4202);
    ASSERT_EQ(2u, bss.size());                        // without level, beacon or first rate: left out
    // The period is capped, not wrapped: 70000 cut to 16 bits would be 4464.
    EXPECT_EQ(0xFFFF, nsi_Get16(bss[0].data.data() + 50));  // a beacon period above 65535
    EXPECT_EQ(-127, static_cast<int8_t>(bss[1].data[46]));  // below -126
    fake[0].bss = {longBeacon, weak};
    // Looked up again after each scan, since a changed network is replaced and an older pointer
    // could then be stale.
    auto named = [this](uint8_t last) -> const prtNetwork_t* {
        for (const prtNetwork_t& n : ctx->networks)
            if (n.bssid[5] == last)
                return &n;
        return nullptr;
    };

    struct Case {
        const char* what;
        std::function<void(platform::WlanBss&)> change;
        size_t lost, detected;
        std::string ssidAfter;
    };
    const Case cases[] = {
        {"the same again", [](platform::WlanBss&) {}, 0, 0, "net"},
        {"its name hidden: the entry stays", [](platform::WlanBss& b) { b.ssid.clear(); }, 0, 0, "net"},
        {"a new name", [](platform::WlanBss& b) { b.ssid = {'o', 't', 'h'}; }, 1, 1, "oth"},
        {"another channel", [](platform::WlanBss& b) { b.freqMhz = 2437; }, 1, 1, "oth"},
        {"privacy on", [](platform::WlanBss& b) { b.privacy = true; }, 1, 1, "oth"},
        {"another beacon period", [](platform::WlanBss& b) { b.beaconPeriod = 200; }, 1, 1, "oth"},
    };
    // The changes add up on the same candidate, each compared with what the case before it left.
    // That is why the name is still "oth" in the last three cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(fake[0].bss[0]);
        scan();
        size_t lost = 0, detected = 0;
        for (const Rec& r : take(0x4202))
            ++((r.data[4] & 1) ? detected : lost);
        EXPECT_EQ(c.lost, lost);
        EXPECT_EQ(c.detected, detected);
        // The weak network is in every scan unchanged, so it stays beside the one being altered.
        ASSERT_EQ(2u, ctx->networks.size());
        const prtNetwork_t* n = named(1);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.ssidAfter, std::string(n->ssid.begin(), n->ssid.begin() + n->ssidLen));
    }
    // A stored network without a name is not the same as a named one.
    fake[0].bss = {bssOf(7, 2412, -50, "")};
    scan();
    // Discards the detection of the nameless network, so only the next scan is counted.
    take(0x4202);
    fake[0].bss = {bssOf(7, 2412, -50, "named")};
    scan();
    size_t lost = 0;
    for (const Rec& r : take(0x4202))
        lost += (r.data[4] & 1) ? 0 : 1;
    // The one loss is the nameless entry. The two earlier networks are gone from the results too,
    // but for about 2 s, well short of the loss time.
    EXPECT_EQ(1u, lost);
}

TEST_F(PrtAdapters, AnUnmonitoredNetworkIsDroppedWithoutARecord)
{
    fake[0].bss = {bssOf(1, 2412, -50), bssOf(2, 2437, -50)};
    request(0x4001, monitor(20, 0x80, 6, 1, {2412, 2437}));
    ASSERT_EQ(2u, take(0x4202).size());
    request(0x4001, monitor(20, 0x80, 6, 1, {2412}));
    // Neither network brings a record: the one on 2412 is already known, and the one on 2437 is
    // removed silently.
    EXPECT_TRUE(take(0x4202).empty());
    ASSERT_EQ(1u, ctx->networks.size());
    EXPECT_EQ(2412, ctx->networks.front().channel);
}

TEST_F(PrtAdapters, ChannelListsFollowTheAdapters)
{
    fake[0].bss = {bssOf(1, 2462, -50)};
    fake[1].bss = {bssOf(2, 2412, -50), bssOf(3, 5180, -50)};
    // Scans before any channel is monitored, which shows that seen channels are collected
    // regardless of the monitor list.
    scan();
    request(0x4001, monitor(20, 0x20, 6, 1, {2412}));
    // The monitor reply appends the seen channels, ascending.
    std::vector<Rec> reply = take(0x4101);
    ASSERT_EQ(1u, reply.size());
    EXPECT_EQ(14 | 0x10, reply[0].data[6]);
    // After ten fixed bytes come one monitored channel and three seen ones, two bytes each: 18 in
    // all, with the seen list starting at 12.
    ASSERT_EQ(10u + 2 * 4, reply[0].data.size());
    EXPECT_EQ(2412, nsi_Get16(reply[0].data.data() + 12));
    EXPECT_EQ(5180, nsi_Get16(reply[0].data.data() + 16));
    // Discards the channel list sent so far, so the next check shows whether an unchanged scan
    // sends another.
    take(0x4204);
    // Nothing changed: no channel list.
    scan();
    EXPECT_TRUE(take(0x4204).empty());
    // The second adapter goes: its channels go with it.
    fake.pop_back();
    scan();
    std::vector<Rec> nic = take(0x4204);
    ASSERT_EQ(1u, nic.size());
    EXPECT_EQ(1, nic[0].data[5]);
    // 2412 and 5180 were seen only by the adapter that left, so 2462 is what remains.
    EXPECT_EQ(2462, nsi_Get16(nic[0].data.data() + 8));
    // No adapter left: an empty list, and ProtoInfo counts none.
    fake.clear();
    scan();
    nic = take(0x4204);
    ASSERT_EQ(1u, nic.size());
    // With no channels the record is just its 8 fixed bytes, and the field at 6 is 0.
    EXPECT_EQ(8u, nic[0].data.size());
    EXPECT_EQ(0, nsi_Get16(nic[0].data.data() + 6));
    request(0x4000, {});
    std::vector<Rec> info = take(0x4100);
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ(0, info[0].data[17]);
    // The adapter offset is 0 when there is no adapter entry to point to.
    EXPECT_EQ(0, nsi_Get16(info[0].data.data() + 20));
}

}  // namespace
