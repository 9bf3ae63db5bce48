/*
 * Exercises the device records on their own, without a sensor or streams: how ids are packed, when
 * two interferers count as one device, how text, levels and weighted duty are derived, and how
 * record bodies change with the file version. The id tests reach the builders through a derived
 * class that only widens access. The body tests mostly share one helper that writes a record to a
 * temporary file, rewinds it and reads it back at the same version, so one diskIO method is run in
 * both directions. Expected values are literals worked out by hand, so a changed layout or rule
 * fails here.
 */
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/DeviceStats.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererZUrN1.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Opens the identity rules to the tests.
class IdentityRules : public Bss {
public:
    using NetworkDevice::makeBSSId;
    using NetworkDevice::makeIntfId;
    using NetworkDevice::makeStationId;
};

// Six different bytes, so that a swapped or reversed order inside an id shows up.
const unsigned char kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Byte 0 is the least significant one: for (1 << 32) + 7, byte 0 is 7 and byte 4 is 1. The address
// bytes sit in 0 to 5 and the tag in 6 and 7.
uint8_t byteOf(uint64_t id, int i) { return static_cast<uint8_t>(id >> (8 * i)); }

// A temporary file, closed on scope exit.
struct TempFile {
    TempFile() : file(std::tmpfile()) {}
    ~TempFile()
    {
        // tmpfile returns null when it can't create a file, and fclose must not be given null.
        if (file != nullptr) std::fclose(file);
    }
    FILE* file;
};

// Writes with diskIO at version (major, minor), reads into a fresh record at the same version.
template <typename T>
T roundTrip(T& written, int16_t major, int16_t minor, long* bytes = nullptr)
{
    TempFile f;
    EXPECT_TRUE(written.diskIO(diskWrite, f.file, major, minor));
    // The file was empty and written from its start, so the position after the write is the size
    // of the body.
    if (bytes != nullptr) *bytes = std::ftell(f.file);
    // Besides going back to the start, this is the repositioning the C library requires between
    // writing and reading on one stream.
    std::rewind(f.file);
    T read;
    // Passing fread turns the same diskIO method into a reader. The cast gives fread the pointer
    // type that diskIO takes.
    EXPECT_TRUE(read.diskIO(reinterpret_cast<DiskIOFunc>(&std::fread), f.file, major, minor));
    return read;
}

// The high byte of the tag goes to byte 6 and the low byte to byte 7, except that a low byte of 0
// becomes 1 and 255 becomes 254: 0x1200 gives 0x12 and 1, 0x80FF gives 0x80 and 254. The 1 matters
// because an interferer id leaves the top 16 bits zero, so a non-zero byte 7 tells the two kinds
// apart.
TEST(DeviceIdentity, RulesGiveTheDocumentedBytesAndNetworkIdsNeverPassAsInterferers)
{
    struct Case {
        unsigned short tag;
        uint8_t byte6;
        uint8_t byte7;
    } cases[] = {{0x0000, 0x00, 1}, {0x1200, 0x12, 1}, {0x00FF, 0x00, 254}, {0x80FF, 0x80, 254},
                 {0x8001, 0x80, 1}, {0x1234, 0x12, 0x34}, {0xFFFE, 0xFF, 0xFE}};
    for (const Case& c : cases) {
        const uint64_t id = IdentityRules::makeBSSId(kMac, c.tag);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(byteOf(id, i), kMac[i]) << "tag " << c.tag;
        EXPECT_EQ(byteOf(id, 6), c.byte6) << "tag " << c.tag;
        EXPECT_EQ(byteOf(id, 7), c.byte7) << "tag " << c.tag;
        EXPECT_FALSE(Orvex::isIntfId(id)) << "tag " << c.tag;
    }
    EXPECT_EQ(IdentityRules::makeIntfId(1, 7), (uint64_t(1) << 32) + 7);
    // Just the low 16 bits of the first argument are kept: 0x12345678 leaves 0x5678 above the
    // 32-bit instance.
    EXPECT_EQ(IdentityRules::makeIntfId(0x12345678, 0xFFFFFFFFu), 0x00005678FFFFFFFFull);
    // With -1 all 16 kept bits are set, the largest value that part can take, and the id still
    // stays below bit 48.
    EXPECT_TRUE(Orvex::isIntfId(IdentityRules::makeIntfId(-1, 0xE0000001u)));
    const uint64_t station = IdentityRules::makeStationId(kMac);
    // A station id has 0xFFFF on top. A network id can't reach that, since its byte 7 turns 255
    // into 254.
    EXPECT_EQ(station >> 48, 0xFFFFu);
    EXPECT_FALSE(Orvex::isIntfId(station));
}

TEST(DeviceIdentity, RecordsBuildTheirIdsFromFirstSeenInstanceAndFrequency)
{
    Interferer i;
    // Bit 16 is set on purpose: it falls outside the 16 bits kept, so 0x10002 counts as 2 in the
    // id.
    i.firstSeen = 0x10002;
    i.instanceId = 0x2000000A;
    EXPECT_EQ(i.uniqueId(), (uint64_t(2) << 32) | 0x2000000A);
    EXPECT_EQ(i.geigerId(), 0x2000000Au);

    Bss b;
    std::memcpy(b.mac, kMac, 6);
    // The unique id takes its tag from the first-seen time with bit 15 set, the geiger id from the
    // frequency. For these values byte 6 is 0x81 in one and 0x09 in the other, so one network has
    // two distinct ids.
    b.firstSeen = 0x0100;
    b.freqMHz = 2437; // 0x985
    EXPECT_EQ(byteOf(b.uniqueId(), 6), 0x81); // 0x0100 | 0x8000
    EXPECT_EQ(byteOf(b.uniqueId(), 7), 1);    // low byte 0 becomes 1
    EXPECT_EQ(byteOf(b.geigerId(), 6), 0x09);
    EXPECT_EQ(byteOf(b.geigerId(), 7), 0x85);
    EXPECT_EQ(b.networkCategoryId(), 0x554433221100ull);
    b.freqMHz = 0x10FF; // bit 12 is cleared, the low byte 255 becomes 254
    EXPECT_EQ(byteOf(b.geigerId(), 6), 0x00);
    EXPECT_EQ(byteOf(b.geigerId(), 7), 254);
}

TEST(DeviceOrdering, SameDeviceRules)
{
    Interferer a, b;
    a.classifierId = b.classifierId = 5;
    a.instanceId = 1;
    b.instanceId = 2;
    a.status = b.status = 1;
    EXPECT_FALSE(a == b) << "two active instances without an address are two devices";
    b.status = 0;
    EXPECT_TRUE(a == b) << "one of them down: the same device";
    b.instanceId = 1;
    b.status = 1;
    EXPECT_TRUE(a == b);
    b.instanceId = 2;
    b.classifierId = 9;
    // The difference is right minus left: classifier 9 against 5 gives 4. Further down, address
    // byte 0x25 against 0x20 gives 5, and -5 with the sides exchanged.
    EXPECT_EQ(a - b, 4);
    b.classifierId = 5;
    // Once both sides carry an address, it decides. Both records are active with different
    // instances here, which without an address made them two devices.
    a.networkAddressLength = b.networkAddressLength = 2;
    a.networkAddress[0] = b.networkAddress[0] = 0x10;
    a.networkAddress[1] = 0x20;
    b.networkAddress[1] = 0x25;
    EXPECT_EQ(a - b, 5);
    EXPECT_EQ(b - a, -5);
    b.networkAddress[1] = 0x20;
    EXPECT_TRUE(a == b) << "same address, different instances";
}

TEST(DeviceRecords, NetworkTextIsUpperHexWithColons)
{
    Interferer i;
    EXPECT_EQ(std::wstring(i.getNetworkStr()), L"");
    i.networkAddressLength = 3;
    i.networkAddress[0] = 0x0A;
    i.networkAddress[1] = 0xFF;
    i.networkAddress[2] = 0x00;
    EXPECT_EQ(std::wstring(i.getNetworkStr()), L"0A:FF:00");
    // Each byte takes two digits, with a colon between neighbours, so n bytes need 3n - 1
    // characters: 20 bytes give 59. A length of 400 gives the same 59.
    i.networkAddressLength = 20;
    for (int k = 0; k < 20; ++k) i.networkAddress[k] = static_cast<uint8_t>(0xA0 + k);
    EXPECT_EQ(std::wcslen(i.getNetworkStr()), 59u);
    i.networkAddressLength = 400; // never past the array
    EXPECT_EQ(std::wcslen(i.getNetworkStr()), 59u);
}

TEST(DeviceRecords, TransmitterSplitOfAFirstGenerationRecord)
{
    InterfererZUrN1 two;
    EXPECT_EQ(two.transmitters[5].txType, 0);
    two.instanceId = 0x44;
    two.transmitterCount = 2;
    two.transmitters[0].power = -50;
    two.transmitters[1].power = -60;
    // Index 3 is past the two transmitters and falls back to the last one, index 1. The top three
    // bits of the instance id then hold index + 1, here 2, the lower 29 bits keep 0x44, and the
    // group id remembers the undivided instance.
    Interferer past(two, 3);
    EXPECT_EQ(past.transmitterIndex, 1);
    EXPECT_EQ(past.instanceId >> 29, 2u);
    EXPECT_EQ(past.instanceId & 0x1FFFFFFFu, 0x44u);
    EXPECT_EQ(past.groupId, 0x44);
    EXPECT_FLOAT_EQ(past.getAvgPower(), -60);

    InterfererZUrN1 one;
    one.instanceId = 0x44;
    one.transmitterCount = 1;
    // With a single transmitter nothing has to be told apart, so the instance id stays as it is
    // and no group is set.
    Interferer single(one, 0);
    EXPECT_EQ(single.instanceId, 0x44u);
    EXPECT_EQ(single.groupId, 0);

    const auto split = two.splitTransmitters();
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0]->instanceId >> 29, 1u);
    EXPECT_EQ(split[1]->transmitterIndex, 1);
    InterfererZUrN1 none;
    EXPECT_TRUE(none.splitTransmitters().empty());
}

TEST(DeviceRecords, NetworkLevelAwayFromItsFrequencyAndWeightedDuty)
{
    Bss b;
    b.freqMHz = 2437;
    b.rssi = -50;
    // Up to 6 MHz off the level is unchanged, from 7 to 11 it drops by 4 dB, from 12 to 16 by 10
    // dB, and from 17 on it is the floor of -100. The pairs sit on both sides of each step, and
    // the sign of the offset doesn't matter.
    const struct {
        int offset;
        float level;
    } cases[] = {{0, -50}, {6, -50}, {-6, -50}, {7, -54}, {11, -54}, {12, -60}, {-16, -60}, {17, -100}, {-400, -100}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(b.getPower(2437 + c.offset), c.level) << c.offset;
    // A level of -93 still counts as nothing. Just above it the duty counts and is cut to a whole
    // number, so 40.7 gives 40.
    EXPECT_EQ(InterfererBase::rssWeightedValue(-93.0f, 40.0f), 0);
    EXPECT_EQ(InterfererBase::rssWeightedValue(-92.9f, 40.7f), 40);
    // Values a damaged capture can hold.
    EXPECT_EQ(InterfererBase::rssWeightedValue(-50.0f, std::nanf("")), 0);
    EXPECT_EQ(InterfererBase::rssWeightedValue(std::nanf(""), 40.0f), 0);
    // 3.0e38 doesn't fit in an int, and converting it directly would be undefined, so the result
    // is capped at 1000000000.
    EXPECT_EQ(InterfererBase::rssWeightedValue(-50.0f, 3.0e38f), 1000000000);
}

TEST(DeviceBodies, CurrentVersionRoundTripsEveryField)
{
    Interferer i;
    i.valid = true;
    i.categoryId = 3;
    i.channelCount = 2;
    i.channels[0] = 1;
    i.channels[1] = 2;
    i.status = 1;
    i.firstSeen = 1000;
    i.statusTime = 1010;
    i.classifierId = 512;
    i.instanceIndex = 4;
    i.networkAddressLength = 3;
    i.networkAddress[2] = 9;
    i.transmitter.txType = 2;
    i.transmitter.power = -61.5f;
    i.transmitter.duration = -5;
    // Needs more than 32 bits, so a phase stored in four bytes would come back changed.
    i.transmitter.phase = 0x123456789ll;
    i.groupId = 7;
    i.transmitterIndex = 1;
    i.modulation = 3;
    i.dutyCycle = 12.5f;
    i.centerFrequency = 2440000;
    i.instanceId = 0xE0000001u;
    i.period = -3;
    i.weightedDuty = 12;
    i.hasPeriod = true;
    i.hasCenterFrequency = true;
    long bytes = 0;
    const Interferer r = roundTrip(i, 1, 22, &bytes);
    // The terms add up to 449 bytes. The 256 and the 20 are the whole channel and address arrays:
    // they are stored in full although just two channels and three address bytes are in use, so
    // the body has a fixed size.
    EXPECT_EQ(bytes, 1 + 4 * 4 + 4 + 256 + 8 + 20 + 4 + 24 + 8 + 4 + 12 + 16 + 4 + 56 + 4 + 12);
    EXPECT_EQ(r.uniqueId(), i.uniqueId());
    EXPECT_EQ(r.channelCount, 2);
    EXPECT_EQ(r.channels[1], 2);
    EXPECT_EQ(r.networkAddress[2], 9);
    EXPECT_EQ(r.transmitter.phase, i.transmitter.phase);
    EXPECT_EQ(r.transmitter.duration, -5);
    EXPECT_EQ(r.groupId, 7);
    EXPECT_EQ(r.centerFrequency, i.centerFrequency);
    EXPECT_EQ(r.period, -3);
    EXPECT_EQ(r.weightedDuty, 12);
    // hasBandwidth was left unset between its neighbours' checks, so flags that are all read as
    // true would fail.
    EXPECT_TRUE(r.hasPeriod && r.hasCenterFrequency && !r.hasBandwidth);
    EXPECT_TRUE(r.valid);

    Bss b;
    b.valid = true;
    b.status = 1;
    b.channelCount = 1;
    b.channels[0] = 6;
    b.channelId = 6;
    b.freqMHz = 2437;
    std::memcpy(b.mac, kMac, 6);
    b.capFlag1 = 1;
    // The terminator isn't copied. The string comparison below relies on the rest of a fresh
    // record's ssid being zero.
    std::memcpy(b.ssid, "office", 6);
    b.rssi = -60;
    b.rateCount = 2;
    b.rates[1] = 0x82;
    const Bss rb = roundTrip(b, 1, 22);
    EXPECT_EQ(rb.uniqueId(), b.uniqueId());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rb.ssid)), "office");
    EXPECT_FLOAT_EQ(rb.rssi, -60);
    EXPECT_EQ(rb.rates[1], 0x82);
    EXPECT_EQ(rb.channels[0], 6);

    DeviceStats s(5, 77);
    const DeviceStats rs = roundTrip(s, 1, 22);
    EXPECT_EQ(rs.count, 5);
    EXPECT_EQ(rs.time, 77);
}

TEST(DeviceBodies, OlderVersionsFollowTheirGates)
{
    // 1.20: no weighted duty stored; it is derived from power and duty cycle on reading.
    Interferer i;
    i.transmitter.power = -80;
    i.dutyCycle = 33.9f;
    // A value the derivation can't produce: -80 is above the -93 limit, so 33.9 is cut to 33, and
    // a 99 coming back would mean the field had been stored.
    i.weightedDuty = 99;
    long v20 = 0, v21 = 0;
    EXPECT_EQ(roundTrip(i, 1, 20, &v20).weightedDuty, 33);
    roundTrip(i, 1, 21, &v21);
    EXPECT_EQ(v21 - v20, 4);

    // 1.17: the network's category comes from its ad-hoc bit.
    Bss adhoc;
    adhoc.capFlag1 = 1;
    // The 5 must not come back at 1.17: the bit alone gives -2 when set and -6 when clear.
    adhoc.categoryId = 5;
    EXPECT_EQ(roundTrip(adhoc, 1, 17).getCategoryId(), -2);
    adhoc.capFlag1 = 0;
    EXPECT_EQ(roundTrip(adhoc, 1, 17).getCategoryId(), -6);
    // 1.3: the channel list is the record's own channel.
    Bss old;
    old.channelId = 11;
    const Bss r3 = roundTrip(old, 1, 3);
    EXPECT_EQ(r3.channelCount, 1);
    EXPECT_EQ(r3.channels[0], 11);

    // First generation: 1.1 has no device part; 1.3 carries channels after the instance index.
    InterfererZUrN1 z;
    z.classifierId = 8;
    z.instanceIndex = 2;
    z.channelCount = 1;
    z.channels[0] = 4;
    z.transmitterCount = 1;
    z.instanceId = 0x77;
    TempFile f;
    ASSERT_TRUE(z.diskIO(diskWrite, f.file, 1, 1));
    std::rewind(f.file);
    int32_t first = 0;
    // Looks at the raw bytes because a round trip alone can't prove a layout: it also passes when
    // writer and reader share the same wrong order.
    ASSERT_EQ(std::fread(&first, 4, 1, f.file), 1u);
    EXPECT_EQ(first, 8) << "a 1.1 body starts with the classifier id";
    const InterfererZUrN1 r13 = roundTrip(z, 1, 3);
    EXPECT_EQ(r13.channelCount, 1);
    EXPECT_EQ(r13.channels[0], 4);
    EXPECT_EQ(r13.instanceId, 0x77u);
    EXPECT_EQ(r13.transmitterCount, 1);
}

TEST(DeviceBodies, CountsFromAFileNeverIndexPastTheirArrays)
{
    InterfererZUrN1 z;
    // The counts are outside their arrays on purpose and come back limited: 5000 as 64, -4 as 0,
    // 90 as 8, and the rate count of 1000 as 8. Code that loops up to a count depends on this.
    z.channelCount = 5000;
    z.networkAddressLength = -4;
    z.transmitterCount = 90;
    const InterfererZUrN1 r = roundTrip(z, 1, 22);
    EXPECT_EQ(r.channelCount, 64);
    EXPECT_EQ(r.networkAddressLength, 0);
    EXPECT_EQ(r.transmitterCount, 8);
    Bss b;
    b.rateCount = 1000;
    EXPECT_EQ(roundTrip(b, 1, 22).rateCount, 8u);

    TempFile f; // a short file fails the body and leaves no garbage counts
    // A full body at 1.22 takes 449 bytes, so the read runs out near its start.
    std::fwrite("\x01\x02", 1, 2, f.file);
    std::rewind(f.file);
    Interferer cut;
    EXPECT_FALSE(cut.diskIO(reinterpret_cast<DiskIOFunc>(&std::fread), f.file, 1, 22));
    EXPECT_LE(cut.channelCount, 64);
}

} // namespace
