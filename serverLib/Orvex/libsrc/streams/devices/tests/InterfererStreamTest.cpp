/*
 * Follows interferers from delivered sensor events to the lists a client buffer copies out. Each
 * test starts monitoring, opens a buffer with a recording notification, delivers events of kind 1
 * (up), 3 (update) or 2 (down), and compares the buffer's active and total lists, the lookup by
 * identity and the number of announcements. Active and ended devices live in separate tables, and
 * the total list covers both. The remaining tests cover numbering, the limit on ended devices,
 * saving and restoring, and what is still answered after closing.
 */
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/tests/DeviceFixture.h"
#include "serverLib/testsupport/LogCapture.h"
#include "serverLib/Qeb/QebEvent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class InterfererStreamTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        startMonitoring();
        buffer = impl->createInterfererBuffer(seen);
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when a fatal check in SetUp failed, and the buffer may be null then.
        // It is closed while the fixture's impl still exists.
        if (buffer != nullptr) buffer->close();
        DeviceFixture::TearDown();
    }
    std::vector<Interferer> active()
    {
        // Two slots more than the reported count, so a copy that returns more records than were
        // counted shows up as a wrong size instead of being cut off.
        std::vector<Interferer> out(static_cast<size_t>(buffer->getActiveCount()) + 2);
        out.resize(static_cast<size_t>(buffer->copyActive(out.data(), static_cast<int>(out.size()))));
        return out;
    }
    std::vector<Interferer> all()
    {
        std::vector<Interferer> out(static_cast<size_t>(buffer->getTotalCount()) + 2);
        out.resize(static_cast<size_t>(buffer->copyAll(out.data(), static_cast<int>(out.size()))));
        return out;
    }

    std::shared_ptr<RecordingNotification> seen = std::make_shared<RecordingNotification>();
    InterfererBuffer* buffer = nullptr;
};

TEST_F(InterfererStreamTest, UpUpdateDownSequenceKeepsIdentityNumbersAndChannels)
{
    LogCapture log("bv.interferer");
    ASSERT_EQ(deliver(interferer(1, 0x11, 1, 1000, {1, 2})), 1);
    deliver(interferer(3, 0x11, 1, 1010)); // no channel set: keeps the old one
    deliver(interferer(1, 0x12, 3, 1020, {6})); // another classifier: another device
    deliver(interferer(1, 0x13, 29, 1030, {6})); // dropped without a word
    deliver(interferer(1, 0x14, 5, 1030, {6}));  // unknown template: dropped and logged
    deliver(interferer(1, 0x15, 3, 1040, {6}, false)); // no power: dropped
    deliver(interferer(2, 0x99, 1, 1050));             // down, never up: dropped

    auto up = active();
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].instanceId, 0x11u);
    EXPECT_EQ(up[0].firstSeen, 1000);
    EXPECT_EQ(up[0].statusTime, 1010);
    EXPECT_EQ(up[0].channelCount, 2);
    EXPECT_EQ(up[0].channels[1], 2);
    EXPECT_EQ(up[0].instanceIndex, 1);
    EXPECT_EQ(up[1].instanceIndex, 1) << "numbered per classifier";
    // The three are the first up, its update and the second device. The four dropped events
    // announce nothing.
    EXPECT_EQ(seen->count(), 3u) << "one announcement per kept change";
    auto logged = [&](const std::string& part) {
        for (const auto& m : log.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_FALSE(logged("templateID: 29"));
    EXPECT_TRUE(logged("Received interferer with unknown templateID: 5"));
    EXPECT_TRUE(logged("no power info"));
    EXPECT_TRUE(log.contains("received unmapped, inactive interferer instance 0x99"));

    // Taken while the device is up: it is (1000 << 32) | 0x11, and the lookups below use it after
    // the device went down and came back.
    const uint64_t firstId = up[0].uniqueId();
    // The down event carries neither a usable template nor channels, so it must find its device by
    // instance. The ended record keeps its two channels and takes only the new status and time.
    deliver(interferer(2, 0x11, -1, 1100, {}, false)); // down without power: the old record ends
    ASSERT_EQ(buffer->getActiveCount(), 1);
    ASSERT_EQ(buffer->getTotalCount(), 2);
    Interferer ended;
    ASSERT_TRUE(impl->findInterferer(&ended, firstId));
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.statusTime, 1100);
    EXPECT_EQ(ended.channelCount, 2);

    // The device comes back: a new identity, and the old one finds the new record.
    deliver(interferer(1, 0x11, 1, 1200, {3}));
    Interferer back;
    // The old identity now has an ended record and a newer active one, and the active one wins.
    // Its identity is built from 1200, hence the difference checked below.
    ASSERT_TRUE(impl->findInterferer(&back, firstId));
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.firstSeen, 1200);
    EXPECT_NE(back.uniqueId(), firstId);
    EXPECT_EQ(back.instanceIndex, 1) << "its group entry lives on with the ended record";
    const auto listed = all();
    // The returned device, the untouched 0x12 and the ended record of 0x11.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].firstSeen, 1200) << "newest first";
}

TEST_F(InterfererStreamTest, ClassifierMappingGroupsAndTransmitterSlots)
{
    deliver(interferer(1, 0x21, 25, 1000, {1}));
    auto e1 = interferer(1, 0x31, 4, 1000, {1});
    e1->groupId = 7;
    // Without the shared group these would be two devices with two numbers. With it they get one
    // number and the transmitter slots 0 and 1 in order of arrival.
    auto e2 = interferer(1, 0x32, 4, 1001, {1});
    e2->groupId = 7;
    deliver(e1);
    deliver(e2);
    auto modulated = interferer(1, 0x41, 4, 1002, {1});
    modulated->kindCode = 3;
    deliver(modulated);

    const auto up = active();
    ASSERT_EQ(up.size(), 4u);
    EXPECT_EQ(up[0].classifierId, 256) << "template 25 on a second-generation sensor";
    EXPECT_EQ(up[1].instanceIndex, up[2].instanceIndex) << "one running number per group";
    EXPECT_EQ(up[1].transmitterIndex, 0);
    EXPECT_EQ(up[2].transmitterIndex, 1);
    EXPECT_EQ(up[3].categoryId, -5) << "modulation 3 outside classifier 27";
    EXPECT_EQ(up[3].modulation, 3);
}

TEST_F(InterfererStreamTest, TheInactiveTableAgesOutItsSmallestIdentity)
{
    // One more than the table holds. First-seen times fall as i rises, so the latest device to end
    // has the smallest identity, which tells removal by identity apart from removal by order of
    // ending.
    const int n = static_cast<int>(InterfererRequestImpl::kMaxInactive) + 1;
    for (int i = 0; i < n; ++i) {
        deliver(interferer(1, 0x1000 + i, 1, 5000 - i, {1}));
        deliver(interferer(2, 0x1000 + i, 1, 6000, {1}, false));
    }
    EXPECT_EQ(buffer->getActiveCount(), 0);
    EXPECT_EQ(buffer->getTotalCount(), static_cast<int>(InterfererRequestImpl::kMaxInactive));
    // Identities are (firstSeen << 32) | instance: the first device ended has the largest time
    // and stays; the 500th (smallest first-seen) was removed by the 501st.
    Interferer probe;
    EXPECT_TRUE(impl->findInterferer(&probe, (uint64_t(5000) << 32) | 0x1000));
    EXPECT_FALSE(impl->findInterferer(&probe, (uint64_t(5000 - (n - 2)) << 32) | (0x1000 + n - 2)));
    // The last one has the smallest identity of them all and still stays, so room is made before a
    // newly ended device is added.
    EXPECT_TRUE(impl->findInterferer(&probe, (uint64_t(5000 - (n - 1)) << 32) | (0x1000 + n - 1)));
}

TEST_F(InterfererStreamTest, CaptureBlockRestoresTablesAndNumbers)
{
    deliver(interferer(1, 0x11, 1, 1000, {1, 2}));
    deliver(interferer(1, 0x12, 1, 1001, {2}));
    deliver(interferer(2, 0x12, 1, 1002, {}, false));
    auto request = impl->deviceStreams().interferers();
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    request->serialize(file);
    // Delivered after the block was written, so it must be gone once the block is read: reading
    // replaces the tables instead of adding to them.
    deliver(interferer(1, 0x13, 1, 1003, {2}));
    std::rewind(file);
    request->deserialize(file, 1, 22);
    std::fclose(file);
    EXPECT_EQ(buffer->getActiveCount(), 1);
    EXPECT_EQ(buffer->getTotalCount(), 2);
    deliver(interferer(1, 0x14, 1, 1004, {2}));
    const auto up = active();
    ASSERT_EQ(up.size(), 2u);
    // Numbers 1 and 2 were in use when the block was written. A 4 would mean that the number given
    // to 0x13 still counted after the restore.
    EXPECT_EQ(up[1].instanceIndex, 3) << "the counters came back with the tables";
}

TEST_F(InterfererStreamTest, ClosedStreamsAndClosedBuffersStopAnswering)
{
    deliver(interferer(1, 0x11, 1, 1000, {1}));
    QebEvent closedEvent;
    closedEvent.level = qeb::QEB_WARNING;
    closedEvent.code = 0x20000001u; // this stream closed
    // Handed straight to the request, so that only this stream sees the closing event. The
    // buffer's status turns to 1, and later events are no longer announced.
    impl->deviceStreams().interferers()->notify(&closedEvent);
    EXPECT_EQ(buffer->getStatus(), 1);
    const size_t before = seen->count();
    deliver(interferer(1, 0x12, 1, 1001, {1}));
    EXPECT_EQ(seen->count(), before);
    // The buffer outlives the streams: it can still be asked and reports no devices, and TearDown
    // closes it afterwards.
    impl->closeBackgroundStreams();
    EXPECT_EQ(buffer->getActiveCount(), 0);
    EXPECT_EQ(buffer->getStatus(), 1);
}

} // namespace
