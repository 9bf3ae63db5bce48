/*
 * Checks the disk layout of the record bodies, where one overloaded RecordBodies::diskIO both
 * writes and reads, depending on the I/O function it is given. Current bodies are written as
 * version 1.22 to a temporary file, rewound and read into a second object; older layouts are built
 * byte by byte and read with their own minor version. Since a body has no overall length to
 * resynchronise on, many tests also check the file position, so that a field read with the wrong
 * size is noticed. Counts above their limit and short files must make the call return false.
 */
#include "serverLib/Qeb/records/RecordBodies.h"

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/NsiClient.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A temporary file holding what a body wrote, or hand-built bytes to read.
class Tmp {
public:
    // The file has no name to clean up: the system removes it when the stream is closed.
    Tmp() : f_(std::tmpfile()) {}
    // Rewinds after filling, so the first read starts at byte 0.
    explicit Tmp(const std::vector<uint8_t>& bytes) : Tmp()
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f_);
        std::rewind(f_);
    }
    ~Tmp() { std::fclose(f_); }
    FILE* get() const { return f_; }
    // Reports the current position, which equals the size only straight after writing; call it
    // before rewind().
    long size() const { return std::ftell(f_); }
    void rewind() { std::rewind(f_); }
    // Consumes a byte when one is left, so use it as the last step on a file.
    bool atEnd() const { return std::fgetc(f_) == EOF; }

private:
    FILE* f_;
};

// Little-endian body builder for older layouts.
struct Le {
    // The calls below append to this and return the builder, so a body can be written as one chain
    // in field order.
    std::vector<uint8_t> b;
    Le& u8(uint8_t v) { b.push_back(v); return *this; }
    // Low byte first: 2412, or 0x096C, becomes 6C 09. u32 builds on this by sending its low half
    // first.
    Le& u16(uint16_t v) { u8(v & 0xFF); return u8(v >> 8); }
    Le& u32(uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
    // Copies the bit pattern of the float; a cast would convert the number instead.
    Le& f32(float v) { uint32_t u; std::memcpy(&u, &v, 4); return u32(u); }
    Le& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// Writes r at the current version and reads it back into out; the file must be consumed exactly.
template <typename R>
void roundTrip(R& r, R& out)
{
    Tmp t;
    // A failed ASSERT leaves this helper only, so the caller goes on with its own checks. The
    // record is not const because writing may change it, as the air quality values show.
    ASSERT_TRUE(RecordBodies::diskIO(diskWrite, t.get(), 1, 22, r));
    const long written = t.size();
    t.rewind();
    ASSERT_TRUE(RecordBodies::diskIO(std::fread, t.get(), 1, 22, out));
    // Equal positions prove that the reader used the same field sizes as the writer.
    EXPECT_EQ(std::ftell(t.get()), written);
}

constexpr DiskIOFunc kRead = std::fread;

} // namespace

TEST(RecordBodies, FixedRecordsRoundTrip)
{
    QebNSIConfigParams cfg;
    cfg.debugFlags = 7;
    cfg.configValue = 0x100;
    cfg.pvfWord24 = 0x1234;
    cfg.protoMonitorByte14 = 9;
    cfg.defaultDwellMsSub2G = 99; // not stored
    {
        Tmp t;
        ASSERT_TRUE(RecordBodies::diskIO(diskWrite, t.get(), 1, 22, cfg));
        // The exact size guards the layout: a field added to or dropped from the body changes it
        // even if the round trip still works.
        EXPECT_EQ(t.size(), 67);
        t.rewind();
        QebNSIConfigParams back;
        ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 22, back));
        EXPECT_EQ(back.debugFlags, 7u);
        EXPECT_EQ(back.configValue, 0x100u);
        EXPECT_EQ(back.pvfWord24, 0x1234);
        EXPECT_EQ(back.protoMonitorByte14, 9);
        // The 99 was not written, so the new object keeps its default of 35.
        EXPECT_EQ(back.defaultDwellMsSub2G, 35u);
    }

    SensorStatus s;
    s.nsiVersion = 0x01020001;
    s.uptimeSecs = 1234;
    std::wcscpy(s.address, L"10.0.0.7");
    s.port = 40000;
    s.mac[5] = 0xEE;
    s.description = L"Simulated card \u00e9";
    SensorStatus sb;
    roundTrip(s, sb);
    EXPECT_EQ(sb.nsiVersion, 0x01020001u);
    EXPECT_EQ(sb.uptimeSecs, 1234u);
    EXPECT_STREQ(sb.address, L"10.0.0.7");
    EXPECT_EQ(sb.port, 40000);
    EXPECT_EQ(sb.mac[5], 0xEE);
    EXPECT_EQ(sb.description, s.description);

    // An empty description is four zero bytes and reads back empty.
    s.description.clear();
    Tmp t;
    ASSERT_TRUE(RecordBodies::diskIO(diskWrite, t.get(), 1, 22, s));
    // The fixed part is 64 + 32 + 2 + 6 = 104 bytes, and the description adds its four-byte count,
    // 108 in all.
    EXPECT_EQ(t.size(), 16 * 4 + 32 + 2 + 6 + 4);
    t.rewind();
    // Old text in the target shows that reading an empty description clears it.
    sb.description = L"old";
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 22, sb));
    EXPECT_TRUE(sb.description.empty());

    NsiClient c;
    c.isMaster = 1;
    std::wcscpy(c.address, L"127.0.0.1");
    c.port = 5;
    c.value2 = 60;
    std::wcscpy(c.name, L"console");
    NsiClient cb;
    roundTrip(c, cb);
    EXPECT_EQ(cb.isMaster, 1);
    EXPECT_STREQ(cb.address, L"127.0.0.1");
    EXPECT_STREQ(cb.name, L"console");
    EXPECT_EQ(cb.value2, 60u);
}

TEST(RecordBodies, ChannelMapLimit)
{
    ChannelMap m(2);
    m.entries[1] = {6, 2437000, 11000};
    ChannelMap back;
    roundTrip(m, back);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].centerKHz, 2437000u);

    // An entry takes 12 bytes, three 32-bit words. The body with 1001 entries is complete, so its
    // failure comes from the limit and not from missing data.
    for (uint32_t n : {1000u, 1001u}) {
        Le le;
        le.u32(n).zeros(12 * n);
        Tmp t(le.b);
        ChannelMap r;
        EXPECT_EQ(RecordBodies::diskIO(kRead, t.get(), 1, 22, r), n == 1000) << n;
    }
}

TEST(RecordBodies, FftBodiesRoundTrip)
{
    HwFftData f;
    f.param1 = 1;
    f.param2 = 2;
    f.count = 3;
    f.data.reset(new uint8_t[3]{9, 8, 7});
    HwFftData fb;
    roundTrip(f, fb);
    EXPECT_EQ(fb.count, 3u);
    EXPECT_EQ(fb.param2, 2u);
    EXPECT_EQ(fb.data[2], 7);

    // 12-bit: count 3 stores a 5-byte block and reads back count 3.
    HwFftHDData h;
    h.count = 3;
    // Three 12-bit values are 36 bits, rounded up to five bytes.
    h.data.reset(new uint8_t[5]{0x30, 0x05, 0x00, 0x12, 0x34});
    Tmp t;
    // Passed as the base type, yet five bytes are stored rather than three, so the block size
    // follows the object's real type.
    ASSERT_TRUE(RecordBodies::diskIO(diskWrite, t.get(), 1, 22, static_cast<HwFftData&>(h)));
    // Two parameters, the count and the packed block: 17 bytes. The count on disk is the number of
    // values, not of bytes.
    EXPECT_EQ(t.size(), 8 + 4 + 5);
    t.rewind();
    HwFftHDData hb;
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 22, static_cast<HwFftData&>(hb)));
    EXPECT_EQ(hb.count, 3u);
    EXPECT_FLOAT_EQ(hb.getRTFFTData(1), 32.0f);
}

TEST(RecordBodies, Wifi802CurrentAndOlderVersions)
{
    Wifi802EventData w;
    w.kind = 1;
    w.channelId = 6;
    w.freqMHz = 2437;
    w.mac[0] = 0xAA;
    w.networkCategory = 4;
    std::memcpy(w.ssid, "office", 6);
    w.rssi = -55.0f;
    w.rateCount = 2;
    w.rates[0] = 2;
    w.rates[1] = 4;
    Wifi802EventData wb;
    // This target is used again for the older versions below, so their expected values must
    // replace what this round trip left in it.
    roundTrip(w, wb);
    EXPECT_EQ(wb.networkCategory, 4);
    EXPECT_EQ(wb.ssid[5], 'e');
    EXPECT_FLOAT_EQ(wb.rssi, -55.0f);
    EXPECT_EQ(wb.rates[1], 4);

    // Common tail after networkCategory.
    auto tail = [](Le& le, float rssi) { le.u8(0).u32(0).zeros(32).f32(rssi).u8(0).u32(0).u32(0).u32(0).zeros(8); };

    // 1.17: no networkCategory; kind 1 without capFlag1 reads -6.
    Le v17;
    // Up to 1.19 the head carries 25 more bytes after the frequency (4 + 2 + 2 + 16 + 1), the last
    // of them the legacy flag byte. It is 1 here, so kind 1 stays 1.
    v17.u32(1).u32(0).u32(2412).u32(0).u16(0).u16(0).zeros(16).u8(1).zeros(6).u8(0);
    tail(v17, -40);
    Tmp t17(v17.b);
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t17.get(), 1, 17, wb));
    EXPECT_EQ(wb.kind, 1u);
    EXPECT_EQ(wb.networkCategory, -6);
    EXPECT_TRUE(t17.atEnd());

    // 1.19: the legacy flag byte 0 turns kind 1 into 5.
    Le v19;
    // The -2 is stored as its 32-bit two's complement pattern and has to come back signed.
    v19.u32(1).u32(0).u32(2412).u32(0).u16(0).u16(0).zeros(16).u8(0).zeros(6).u8(1).u32(static_cast<uint32_t>(-2));
    tail(v19, -40);
    Tmp t19(v19.b);
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t19.get(), 1, 19, wb));
    EXPECT_EQ(wb.kind, 5u);
    EXPECT_EQ(wb.networkCategory, -2);

    // An all-zero kind 2 body: repaired only when read as exactly 1.20.
    Le zero;
    zero.u32(2).u32(0).u32(0).zeros(6).u8(0).u32(0);
    tail(zero, 0);
    // The same bytes serve both versions, so the layout is equal and the different kind, 6 against
    // 2, comes from the version alone. A new file is needed per pass because reading uses it up.
    for (auto [minor, kind] : {std::pair<int16_t, uint32_t>{20, 6}, {21, 2}}) {
        Tmp t(zero.b);
        ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, minor, wb));
        EXPECT_EQ(wb.kind, kind) << minor;
    }
}

TEST(RecordBodies, AirQualityBodies)
{
    SmcAqData a;
    a.count = 2;
    // Slots 0 and 2 are switched on for the whole record, not per entry; slot 1 stays off, so its
    // 9.0 is dropped and reads back as 0.
    a.hasValue[0] = a.hasValue[2] = 1;
    a.entries.reset(new SmcAqDataEntry[2]);
    // Values are stored as signed bytes with the fraction cut toward zero: -3.7 becomes -3 and
    // 45.9 becomes 45. The 1000.0 further down is limited to 127 rather than wrapped.
    a.entries[0].values[0].asFloat = -3.7f;
    a.entries[0].values[2].asFloat = 45.9f;
    a.entries[0].values[1].asFloat = 9.0f; // not stored
    a.entries[0].flaggedValue = 5;
    a.entries[0].flaggedState = 2;
    a.entries[1].channel = {11, 2462000, 11000};
    a.entries[1].values[0].asFloat = 1000.0f; // held inside a byte
    SmcAqData b;
    roundTrip(a, b);
    ASSERT_EQ(b.count, 2u);
    EXPECT_FLOAT_EQ(a.entries[0].values[0].asFloat, -3.0f); // the writer's slot follows the byte
    EXPECT_FLOAT_EQ(b.entries[0].values[0].asFloat, -3.0f);
    EXPECT_FLOAT_EQ(b.entries[0].values[2].asFloat, 45.0f);
    EXPECT_FLOAT_EQ(b.entries[0].values[1].asFloat, 0.0f);
    EXPECT_EQ(b.entries[0].flaggedValue, 5u);
    EXPECT_EQ(b.entries[0].flaggedState, 2u);
    EXPECT_EQ(b.entries[1].channel.centerKHz, 2462000u);
    EXPECT_FLOAT_EQ(b.entries[1].values[0].asFloat, 127.0f);
    EXPECT_EQ(b.hasValue[2], 1);

    // 1.19: nine discarded words, entries without the flags byte.
    Le old;
    // The 36 zero bytes are the nine discarded words. After them comes the single entry: 0xFB is
    // -5 as a signed byte, then a second value of 10 and the channel.
    old.u32(1).zeros(7).zeros(36).u8(0xFB).u8(10).u32(3).u32(2422000).u32(5000);
    Tmp t(old.b);
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 19, b));
    EXPECT_FLOAT_EQ(b.entries[0].values[0].asFloat, -5.0f);
    // The earlier round trip left 5 and 2 in this target. With no flags byte in 1.19, both must be
    // reset and not carried over.
    EXPECT_EQ(b.entries[0].flaggedValue, 0u);
    EXPECT_EQ(b.entries[0].flaggedState, 0u);
    EXPECT_EQ(b.entries[0].channel.channelId, 3u);
    EXPECT_TRUE(t.atEnd());

    Le big;
    big.u32(1001).zeros(7);
    Tmp tb(big.b);
    EXPECT_FALSE(RecordBodies::diskIO(kRead, tb.get(), 1, 22, b));
}

TEST(RecordBodies, WifiNicsCurrentAndByteCounted)
{
    WifiNICs n;
    n.frequencies = {2412, 5180};
    n.nicCount = 1;
    n.nics[0].name = L"wlan0";
    n.nics[0].details = L"simulated";
    n.nics[0].nicValue = 3;
    WifiNICs b;
    roundTrip(n, b);
    EXPECT_EQ(b.frequencies, n.frequencies);
    EXPECT_EQ(b.nics[0].name, L"wlan0");
    // The version was never set; it must come back empty without shifting the details that are
    // checked next.
    EXPECT_TRUE(b.nics[0].version.empty());
    EXPECT_EQ(b.nics[0].details, L"simulated");
    EXPECT_EQ(b.nics[0].nicValue, 3u);

    // 1.14 counts bytes: 6 bytes are three frequencies.
    Le old;
    // The closing zero is the count of network cards, so the list from the earlier round trip is
    // replaced by an empty one.
    old.u32(6).u16(2412).u16(2437).u16(2462).u32(0);
    Tmp t(old.b);
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 14, b));
    EXPECT_EQ(b.frequencies, (std::vector<uint16_t>{2412, 2437, 2462}));

    Le many;
    many.u32(301);
    Tmp tm(many.b);
    EXPECT_FALSE(RecordBodies::diskIO(kRead, tm.get(), 1, 22, b));
}

TEST(RecordBodies, InterfererCurrentVersion)
{
    InterfererEventData x;
    x.eventType = 3;
    x.instanceId = 77;
    x.groupId = 70;
    x.kindCode = 2;
    x.hasTemplateId = 1;
    x.templateId = 26;
    x.hasAttr3 = 1;
    x.attr3 = 0.25f;
    x.hasAttr20 = 1;
    x.attr20a = 2400000;
    x.attr20b = 2480000;
    x.hasAttr9b = 1;
    x.attr9b = 9;
    x.txPower = -61.5f;
    x.txValue2 = 400;
    x.txValue4 = 3;
    x.flaggedValue = 4;
    x.flaggedState = 1;
    x.networkAddrLen = 2;
    // A raw array does not know its size, so the length beside it must be set to match the
    // allocation.
    x.networkAddr.reset(new uint8_t[2]{1, 2});
    x.block21Len = 1;
    x.block21.reset(new uint8_t[1]{0x5A});
    x.hasChannelMap = 1;
    x.channelMap = std::make_shared<ChannelMap>(1);
    x.channelMap->entries[0] = {1, 2412000, 11000};
    InterfererEventData b;
    roundTrip(x, b);
    EXPECT_EQ(b.groupId, 70u);
    EXPECT_EQ(b.templateId, 26u);
    EXPECT_FLOAT_EQ(b.attr3, 0.25f);
    EXPECT_EQ(b.attr20b, 2480000u);
    EXPECT_EQ(b.attr9b, 9u);
    EXPECT_FLOAT_EQ(b.txPower, -61.5f);
    EXPECT_EQ(b.hasTxPower, 1); // defined on reading
    // The source object sets no such flag. Reading derives it from the value: 400 gives 1, while
    // txValue3, left unset, gives 0.
    EXPECT_EQ(b.hasTxValue2, 1);
    EXPECT_EQ(b.hasTxValue3, 0);
    EXPECT_EQ(b.txValue4, 3);
    // The current layout holds one transmitter, and reading also enters it as the only element of
    // txList.
    ASSERT_EQ(b.getTxCount(), 1u);
    EXPECT_EQ(b.txList[0].value2, 400u);
    EXPECT_EQ(b.flaggedValue, 4u);
    EXPECT_EQ(b.block21[0], 0x5A);
    EXPECT_EQ(b.networkAddr[1], 2);
    ASSERT_TRUE(b.channelMap);
    EXPECT_EQ(b.channelMap->entries[0].centerKHz, 2412000u);

    // The flag without a map writes an empty map body.
    x.channelMap.reset();
    // The target still holds the one-entry map from the first pass, so the empty list proves that
    // it was replaced.
    roundTrip(x, b);
    EXPECT_EQ(b.hasChannelMap, 1);
    ASSERT_TRUE(b.channelMap);
    EXPECT_TRUE(b.channelMap->entries.empty());
}

TEST(RecordBodies, InterfererVersion119Arrays)
{
    // In 1.19 the transmitters are four separate lists, each with its own count, matched by index.
    // Here there are three powers, one second value, no third values and three fourth values, so
    // the power list gives three transmitters and missing values leave their flags at 0.
    Le le;
    le.u32(1).u32(500);                                                   // event, instance
    le.u32(static_cast<uint32_t>(-1)).u8(1).u32(19).u8(0).u32(0).u8(0).u32(0); // kind, template, 0, 1
    le.u8(0).f32(0).u8(0).f32(0).u8(0).u32(0);                            // 3, 5, 6
    le.u8(0).u32(0);                                                      // discarded
    for (int i = 0; i < 6; ++i) le.u8(0).u32(0);                          // 9a, 10, 11, 12, 13, 15
    le.u32(0);                                                            // network address
    le.u32(3).f32(-40).f32(-50).f32(-60);                                 // powers
    le.u32(1).u32(11);                                                    // second values
    le.u32(0);                                                            // third values
    le.u32(3).u32(7).u32(8).u32(9);                                       // fourth values
    le.u8(0);                                                             // no channel map
    Tmp t(le.b);
    InterfererEventData r;
    // Set beforehand because this version has no such field: the reader has to clear it, not leave
    // it alone.
    r.hasAttr20 = 1;
    ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 19, r));
    EXPECT_TRUE(t.atEnd());
    // No group is stored in 1.19, so the instance number, 500, takes its place.
    EXPECT_EQ(r.groupId, 500u);
    ASSERT_EQ(r.getTxCount(), 3u);
    EXPECT_EQ(r.txList[0].hasValue2, 1);
    // The single second value belongs to index 0; entries 1 and 2 have none.
    EXPECT_EQ(r.txList[0].value2, 11u);
    EXPECT_EQ(r.txList[1].hasValue2, 0);
    EXPECT_EQ(r.txList[2].hasValue2, 0);
    for (auto& tx : r.txList)
        EXPECT_EQ(tx.hasValue3, 0);
    EXPECT_FLOAT_EQ(r.txList[2].power, -60.0f);
    EXPECT_EQ(r.txList[1].value4, 8);
    EXPECT_FLOAT_EQ(r.txPower, -40.0f); // the current transmitter ends as entry 0
    EXPECT_EQ(r.hasAttr20, 0);
    EXPECT_EQ(r.flaggedState, 0u);
}

TEST(RecordBodies, OverLimitStringOrBlockFailsInsteadOfMisaligning)
{
    // A string count over the limit: the body fails and reads nothing further.
    Le s;
    // 104 zero bytes cover the fixed part, then comes a count one above 100,000. The last word is
    // there to show that it stays unread.
    s.zeros(16 * 4 + 32 + 2 + 6).u32(100001).u32(0xDEADBEEF);
    Tmp ts(s.b);
    SensorStatus st;
    EXPECT_FALSE(RecordBodies::diskIO(kRead, ts.get(), 1, 22, st));
    // The position is 108, just past the count.
    EXPECT_EQ(std::ftell(ts.get()), 16 * 4 + 32 + 2 + 6 + 4);

    // A network-address block over the limit stops the interferer body before its later fields.
    Le x;
    // Four words, then twelve pairs of a one-byte flag and a four-byte value (30 + 30 bytes), lead
    // up to the block length, which is one above 1,000,000.
    x.u32(1).u32(2).u32(0).u32(0).zeros(5 * 3 + 5 * 3).zeros(5 * 6).u32(1000001);
    Tmp tx(x.b);
    InterfererEventData r;
    EXPECT_FALSE(RecordBodies::diskIO(kRead, tx.get(), 1, 22, r));

    // A truncated body fails.
    Le cut;
    // Ends after the event type and instance number.
    cut.u32(1).u32(2);
    Tmp tc(cut.b);
    EXPECT_FALSE(RecordBodies::diskIO(kRead, tc.get(), 1, 22, r));
}

namespace {

// RadioBand can't be created without beginMonitoring, so this adds a stub and passes the
// constructor arguments on. Body tests don't start any monitoring.
struct TestRadioBand : RadioBand {
    template <typename... A>
    explicit TestRadioBand(A... a) : RadioBand(a...)
    {
    }
    MonitoredBand* beginMonitoring(QebMonBandRequest*) override { return nullptr; }
};

// Stubs the operations that need a sensor and makes three internal fields readable, since the test
// has to compare them after a round trip.
struct TestMonitoredBand : MonitoredBand {
    using MonitoredBand::MonitoredBand;
    QebStream* createStream(QebStreamRequest*) override { return nullptr; }
    bool stopMonitoring() override { return true; }
    bool setAntenna(qeb::AntennaSelect) override { return false; }
    int getAntenna() override { return 0; }
    uint32_t byte44() const { return bandByte44_; }
    int level() const { return bandLevel_; }
    bool flag() const { return bandFlag_; }
};

} // namespace

TEST(RecordBodies, BandBodies)
{
    const uint8_t serial[6] = {1, 2, 3, 4, 5, 6};
    TestRadioBand radio(2400000, 2483500, 312, 8, 16, 20260102, 3, 25, 26, 27, 4, 29, -100, -10, 0x0B, 7, 40, serial);
    // Starts with zeros throughout, so the values checked later can only have come from the file.
    TestRadioBand radioBack(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    {
        Tmp t;
        ASSERT_TRUE(RecordBodies::diskIO(diskWrite, t.get(), 1, 22, radio));
        // Six words, 8 bytes and two groups of 6 bytes: 44 in all.
        EXPECT_EQ(t.size(), 6 * 4 + 8 + 6 + 6);
        t.rewind();
        ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 22, radioBack));
    }
    EXPECT_EQ(radioBack.rightKHz, 2483500u);
    EXPECT_EQ(radioBack.radioDate, 20260102u);
    EXPECT_EQ(radioBack.minRefAmplitude, -100);
    EXPECT_EQ(radioBack.maxRefAmplitude, -10);
    // 0x0B is 1011 in binary, bits 0, 1 and 3, which agrees with antenna3 being 1 below.
    EXPECT_EQ(radioBack.antennaMask, 0x0B);
    EXPECT_EQ(radioBack.antenna3, 1);
    EXPECT_EQ(radioBack.descriptor40, 40);
    EXPECT_EQ(std::memcmp(radioBack.serial, serial, 6), 0);

    TestMonitoredBand band(2410000, 2450000, 1000, 25, 256, 5, 20, -3, true, nullptr);
    TestMonitoredBand back(0, 0, 0, 0, 1, 0, 0, 0, false, nullptr);
    {
        Tmp t;
        ASSERT_TRUE(RecordBodies::diskIO(diskWrite, t.get(), 1, 22, band));
        // 12 + 1 + 4 + 24 = 41 bytes. The 4 is the field that was a single byte before 1.10, which
        // makes the old body 38 bytes long.
        EXPECT_EQ(t.size(), 3 * 4 + 1 + 4 + 6 * 4);
        t.rewind();
        ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 22, back));
    }
    EXPECT_EQ(back.getLeftBandEdgeKHz(), 2410000u);
    EXPECT_EQ(back.getRightBandEdgeKHz(), 2450000u);
    EXPECT_EQ(back.getUpdateMs(), 1000u);
    EXPECT_EQ(back.getNumPoints(), 256u);
    EXPECT_EQ(back.getResBWHz(), band.getResBWHz());
    EXPECT_EQ(back.byte44(), 20u);
    // A negative level shows that the sign survives storage.
    EXPECT_EQ(back.level(), -3);
    EXPECT_TRUE(back.flag());

    // Before 1.10 the u32 was one byte: 1 reads as 6, anything else as 20.
    for (auto [b, expected] : {std::pair<uint8_t, uint32_t>{1, 6}, {0, 20}, {9, 20}}) {
        // The six closing words count from 1 to 6, so a shift in reading changes the result: the
        // resolution bandwidth is the last word and must be 6.
        Le old;
        old.u32(500).u32(5).u32(0).u8(0).u8(b).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6);
        Tmp t(old.b);
        ASSERT_TRUE(RecordBodies::diskIO(kRead, t.get(), 1, 9, back));
        EXPECT_EQ(back.byte44(), expected);
        EXPECT_EQ(back.getResBWHz(), 6u);
        // Nothing is left over, so the old field was taken as one byte. Reading four would have
        // run past the end.
        EXPECT_TRUE(t.atEnd());
    }
    // A short body reads as a failure.
    Le cut;
    cut.u32(500).u32(5);
    Tmp t(cut.b);
    EXPECT_FALSE(RecordBodies::diskIO(kRead, t.get(), 1, 22, back));
}
