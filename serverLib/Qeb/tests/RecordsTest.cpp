/*
 * Checks record values in isolation: how packed FFT bytes become amplitudes, which buffers a copy
 * owns and which it shares, and how numeric kinds turn into text. The tests fill public fields by
 * hand, with small arrays built by one helper, then read the result back through the record or its
 * copy. Count and buffer are separate fields, so a test has to keep the two in step before it
 * decodes or copies. No session, thread or socket takes part.
 */
#include "serverLib/Qeb/records/FastRssEventData.h"
#include "serverLib/Qeb/records/GeigerEventData.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/PvfData.h"
#include "serverLib/Qeb/records/PvtData.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// Builds the kind of shared array that the records hold as their data. The array form of
// shared_ptr releases with delete[], which matches the new[] here, and an empty list still gives a
// non-null pointer.
template <typename T>
std::shared_ptr<T[]> array(std::initializer_list<T> values)
{
    std::shared_ptr<T[]> a(new T[values.size()]);
    std::copy(values.begin(), values.end(), a.get());
    return a;
}

} // namespace

TEST(Records, HighResolutionFftPoints)
{
    HwFftHDData hd(100, qeb::HWFFT_HD_SUBTYPE_3);
    hd.count = 3;
    // Points are packed at 12 bits, so three of them take 36 bits, rounded up to 5 bytes.
    EXPECT_EQ(hd.getSize(), 5u);
    // setCount takes a length in bytes: 5 bytes are 40 bits, room for three whole points with 4
    // bits left over.
    hd.setCount(5);
    EXPECT_EQ(hd.count, 3u);
    // Taken 12 bits at a time, high bits first, these bytes are 0x300, 0x500 and 0xFFF plus a
    // spare nibble. A point is the signed value divided by 16, less 48: 768 / 16 - 48 = 0 and 1280
    // / 16 - 48 = 32.
    hd.data = array<uint8_t>({0x30, 0x05, 0x00, 0xFF, 0xF0});
    EXPECT_FLOAT_EQ(hd.getRTFFTData(0), 0.0f);
    EXPECT_FLOAT_EQ(hd.getRTFFTData(1), 32.0f);
    // 0xFFF is -1 in 12-bit two's complement.
    EXPECT_FLOAT_EQ(hd.getRTFFTData(2), -1.0f / 16.0f - 48.0f);
    EXPECT_EQ(hd.timeStamp, 100);
    // Through the base the size is the dynamic type's.
    const HwFftData& base = hd;
    EXPECT_EQ(base.getSize(), 5u);
}

TEST(Records, ByteFftPoints)
{
    HwFftData fft(0, qeb::HWFFT_SUBTYPE_0);
    fft.count = 1;
    fft.data = array<uint8_t>({0xFF});
    EXPECT_FLOAT_EQ(fft.getRTFFTData(0), 127.5f);
    // The subtype alone selects the decoding of the same byte: 0xFF is 255 / 2 = 127.5 under the
    // first and a signed -1 under the second.
    fft.subType = qeb::HWFFT_SUBTYPE_1;
    EXPECT_FLOAT_EQ(fft.getRTFFTData(0), -1.0f);
}

TEST(Records, SweepAndSampleRecordsCopyDeeply)
{
    HwFftHDData hd(7, qeb::HWFFT_HD_SUBTYPE_4);
    hd.count = 4; // six data bytes
    hd.data = array<uint8_t>({1, 2, 3, 4, 5, 6});
    HwFftHDData hdCopy(hd);
    // Comparing shared_ptrs compares addresses, so inequality means the copy has a buffer of its
    // own. Byte 5, the last of the six, then shows that the copy ran to the end.
    ASSERT_NE(hdCopy.data, hd.data);
    EXPECT_EQ(hdCopy.data[5], 6);
    EXPECT_EQ(hdCopy.timeStamp, 7);

    PvfData pvf;
    pvf.count = 2;
    pvf.centerFreqKHz = 2437000;
    pvf.data = array<float>({-50.0f, -60.0f});
    PvfData pvfCopy(pvf);
    pvfCopy.data[0] = 0.0f;
    EXPECT_FLOAT_EQ(pvf.data[0], -50.0f);
    EXPECT_EQ(pvfCopy.centerFreqKHz, 2437000u);

    PvtData pvt;
    pvt.count = 1;
    pvt.data = array<float>({-70.0f});
    PvtData pvtCopy;
    // Assignment to an existing record must give it a separate buffer too, just as construction
    // does.
    pvtCopy = pvt;
    EXPECT_NE(pvtCopy.data, pvt.data);
    EXPECT_FLOAT_EQ(pvtCopy.data[0], -70.0f);

    GeigerEventData g;
    g.count = 1;
    g.targetMac[5] = 9;
    g.samples = array<GeigerEventData::Sample>({{3, -40.0f, -41.0f}});
    GeigerEventData gCopy(g);
    EXPECT_NE(gCopy.samples, g.samples);
    EXPECT_EQ(gCopy.samples[0].index, 3u);
    EXPECT_EQ(gCopy.targetMac[5], 9);

    FastRssEventData f;
    f.count = 1;
    f.samples = array<FastRssEventData::Sample>({{42, -33.0f}});
    FastRssEventData fCopy(f);
    EXPECT_NE(fCopy.samples, f.samples);
    EXPECT_EQ(fCopy.samples[0].deviceId, 42u);

    SmcAqData aq;
    aq.hasValue[2] = 1;
    // With count still 0 and no entries, the copy keeps a null pointer, yet the fixed flags are
    // carried over.
    SmcAqData empty(aq);
    EXPECT_FALSE(empty.entries);
    EXPECT_EQ(empty.hasValue[2], 1);
    aq.count = 1;
    aq.entries = std::shared_ptr<SmcAqDataEntry[]>(new SmcAqDataEntry[1]);
    aq.entries[0].values[2].asFloat = 12.5f;
    SmcAqData aqCopy(aq);
    EXPECT_NE(aqCopy.entries, aq.entries);
    EXPECT_FLOAT_EQ(aqCopy.entries[0].values[2].asFloat, 12.5f);
}

TEST(Records, InterfererCopiesShareBlocksAndKeepTransmitters)
{
    InterfererEventData e(5);
    e.networkAddrLen = 2;
    e.networkAddr = array<uint8_t>({0xAB, 0xCD});
    e.channelMap = std::make_shared<ChannelMap>(2);
    e.txPower = -20.0f;
    e.hasTxPower = 1;
    // On a fresh record, setting index 3 makes the list four long. Entry 0 was passed over and
    // stays marked as having no power, while entry 3 takes the record's current txPower.
    EXPECT_TRUE(e.setTxData(3));
    ASSERT_EQ(e.getTxCount(), 4u);
    EXPECT_EQ(e.txList[0].hasPower, 0);
    EXPECT_FLOAT_EQ(e.txList[3].power, -20.0f);
    InterfererEventData copy(e);
    // Here equal pointers are wanted: the address and channel map blocks are shared between
    // copies, so a write through one record shows in the other.
    EXPECT_EQ(copy.networkAddr, e.networkAddr);
    EXPECT_EQ(copy.channelMap, e.channelMap);

    // The caller owns what getTxData returns, hence the unique_ptr.
    std::unique_ptr<qeb::TxData> tx(e.getTxData(3));
    ASSERT_TRUE(tx);
    EXPECT_EQ(tx->hasPower, 1);
    // Index 4 is now the last entry, so 5 is the first one past the end and gives null.
    e.setTxData(4);
    EXPECT_EQ(e.getTxData(5), nullptr);

    const std::pair<uint32_t, const wchar_t*> types[] = {{1, L"Up"}, {2, L"Down"}, {3, L"Update"}, {0, L"BadEvent"}, {4, L"BadEvent"}};
    for (const auto& [type, text] : types) {
        e.eventType = type;
        EXPECT_STREQ(e.getIntrfEventType(), text);
    }
}

TEST(Records, WifiNicCopyKeepsAtMostItsEightSlots)
{
    WifiNICs nics;
    // The field is written directly, so the source really holds 12; it is the copy that lowers the
    // count to 8.
    nics.nicCount = 12; // more than the sensor can describe
    nics.frequencies = {2412, 2437};
    nics.nics[0].name = L"wlan0";
    WifiNICs copy(nics);
    EXPECT_EQ(copy.nicCount, 8u);
    EXPECT_EQ(copy.frequencies, nics.frequencies);
    EXPECT_EQ(copy.nics[0].name, L"wlan0");
}

// Log lines name a request by its kind; the numbers no kind uses (9 lies between them) are
// illegal, not the neighbour's name.
TEST(RequestKinds, NamesInLogLinesAndTheNumbersNoKindUses)
{
    const struct {
        int32_t kind;
        const char* name;
    } table[] = {
        {qeb::REQ_MONITORED_BAND, "Monitored Band"}, {qeb::REQ_HW_FFT, "HwFFT Stream"},
        {qeb::REQ_PVT, "PVT Stream"},                {qeb::REQ_WIFI802, "802.11 Event Stream"},
        {qeb::REQ_GEIGER, "Geiger Counter Stream"},  {qeb::REQ_SNAPSHOT_BUFFER, "Snapshot Buffer Stream"},
        {qeb::REQ_FAST_RSS, "Fast RSS Stream"},      {0, "Illegal Request Type"},
        {9, "Illegal Request Type"},                 {12, "Illegal Request Type"},
        {-1, "Illegal Request Type"},
    };
    for (const auto& row : table)
        EXPECT_STREQ(qeb::requestTypeName(row.kind), row.name) << "kind " << row.kind;
}
