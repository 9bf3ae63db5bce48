/*
 * Exercises the device pane and the devices view against a session that runs but delivers no
 * records by itself. The pane tests build records, post them as window messages and flush the
 * queue at once, then read the outcome from the pane's model, its tree item roles or a recording
 * finder. The view tests look at the message box F1 raises and at how often the device list is
 * read again for a channel's text. The parts carry pointers to the session and settings, so these
 * are declared before the pane or view and outlive it.
 */
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/devices/CDevicePane.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/devices/tests/RecordingFinder.h"
#include "kestrane/src/devices/DeviceRecordCallback.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/devices/DeviceTreeItemModel.h"
#include "kestrane/src/session/tests/FakeOrvex.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/RecordingMessages.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"

#include <QColor>
#include <QCoreApplication>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Empty streams: the pane opens on them and hears records only as the test posts them.
class EmptyInterfererBuffer : public InterfererBuffer {
public:
    int copyActive(Interferer*, int) override { return 0; }
    int getActiveCount() override { return 0; }
    int copyAll(NetworkDevice*, int) override { return 0; }
    // The comma operator raises the counter and then yields 0, so callers see an empty list while
    // the test sees each request.
    int getTotalCount() override { return ++totalCounts, 0; }
    void close() override {}
    int getStatus() override { return 0; }
    int getCount() override { return 0; }
    void detach() override {}
    int totalCounts = 0; // how often the list was asked for
};

class EmptyBssBuffer : public BssBuffer {
public:
    int copyNetworks(Bss*, int) override { return 0; }
    int getNetworkCount() override { return 0; }
    void close() override {}
    int getStatus() override { return 0; }
    int getCount() override { return 0; }
    void detach() override {}
};

// Reports itself as running with two fixed, different clocks, so a test can tell which one a
// result was filed under: 1,700,000,000 now against 1,600,000,000 for playback. It lends out
// pointers to its own buffers and so has to outlive their users.
class RunningSession : public DeviceSession {
public:
    RunningSession() {
        // Both lambdas capture this: a copied session would share orvex and still hand out the
        // first one's buffers.
        orvex->interferers = [this](Orvex::Callback) { return &interferers; };
        orvex->networks = [this](Orvex::Callback) { return &networks; };
    }
    std::shared_ptr<Orvex> GetOrvex() const override { return orvex; }
    bool IsRunning() const override { return true; }
    int GetState() const override { return 1; }
    bool IsSlave() const override { return false; }
    std::int64_t GetCurrentTime() const override { return 1'700'000'000; }
    std::int64_t GetPlaybackTime() const override { return 1'600'000'000; }
    void AddCallback(SensorStateCallback*) override {}
    void RemoveCallback(SensorStateCallback*) override {}

    EmptyInterfererBuffer interferers;
    EmptyBssBuffer networks;
    std::shared_ptr<FakeOrvex> orvex = std::make_shared<FakeOrvex>(nullptr);
};

class DevicePaneWidgetTest : public ::testing::Test {
protected:
    DevicePaneWidgetTest() {
        parts.session = &session;
        // Looks up the finder when called, not when the pane is built, so a test may create its
        // finder afterwards; with none current the request is dropped.
        parts.findDevice = [](const QObject* owner, const std::wstring& name, int kind, const NetworkDevice& record) {
            if (DeviceFinder* finder = DeviceFinder::GetCurrent()) finder->StartFinding(owner, name, kind, record);
        };
    }
    static std::unique_ptr<Interferer> Record(std::uint32_t instance, int category) {
        auto r = std::make_unique<Interferer>();
        r->instanceId = instance;
        // 1,000 before the session's current time of 1,700,000,000.
        r->firstSeen = 1'699'999'000;
        r->status = 1;
        r->classifierId = 10;
        r->setCategoryId(category);
        return r;
    }
    // Moves the record into the message and delivers it before returning, so expectations can
    // follow directly.
    void Post(CDevicePane& pane, std::unique_ptr<Interferer> record) {
        platform::PostWindowMessage(&pane, WM_INTERFERER_UPDATE, 0, std::move(record));
        QCoreApplication::sendPostedEvents(&pane);
    }
    QModelIndex IndexOf(const CDevicePane& pane, std::uint64_t id) {
        auto* items = static_cast<DeviceTreeItemModel*>(pane.TreeWidget()->model());
        // An id the model lacks gives an invalid index, whose data() is an invalid QVariant for
        // every role.
        const DisplayDevice* device = pane.Model().Find(id);
        return device ? items->IndexOf(device->Node()) : QModelIndex();
    }

    ConsoleEnvironment console;
    RunningSession session;
    DevicePaneParts parts;
};

TEST_F(DevicePaneWidgetTest, AFinderThePaneStartedFollowsTheNameOfItsDeviceOnly) {
    CDevicePane pane(parts);
    ASSERT_TRUE(pane.IsOpen());
    Post(pane, Record(7, 1));
    Post(pane, Record(8, 1));
    // The model is searched by uniqueId, which a throwaway record of the same instance reproduces;
    // the finder below stores geigerId, here 7.
    const std::uint64_t followed = Record(7, 1)->uniqueId();
    ASSERT_NE(pane.Model().Find(followed), nullptr);

    RecordingFinder finder;
    pane.FindDevice(followed);
    ASSERT_EQ(finder.owner, &pane);
    ASSERT_EQ(finder.id, 7u);

    Post(pane, Record(8, 1));
    EXPECT_TRUE(finder.names.empty()) << "another device's update";
    Post(pane, Record(7, 1));
    ASSERT_EQ(finder.names.size(), 1u);
    EXPECT_EQ(finder.names.back(), pane.Model().Find(followed)->GetFinderText());

    // Once another window owns the finder, the pane leaves its name alone.
    QObject elsewhere;
    // Only the owner changes. The id stays 7, so the next update still concerns the followed
    // device and ownership alone must keep the count at 1.
    finder.owner = &elsewhere;
    Post(pane, Record(7, 1));
    EXPECT_EQ(finder.names.size(), 1u);
}

TEST_F(DevicePaneWidgetTest, DevicesInAlertAreTintedAndExplainedWhileAChannelsViewIsOpen) {
    CAlertSettings alerts;
    alerts.SetDefaults();
    alerts.SetBandModeSource([] { return 1; });
    alerts.securityAlertEnabled = 1;
    alerts.ClearSelectedCategories();
    // Selects just the category that instance 4 is posted with, so that device is in alert without
    // any verdict from the channels view.
    alerts.AddSelectedCategory(-9);
    parts.alerts = &alerts;
    bool channelsView = false;
    // The channels view judges the device of instance 1 high, 2 low, others not at all.
    parts.channelAlert = [&](const NetworkDevice& record, int kind, int& level, std::wstring& message) {
        // False means there is no channels view to ask; true with level 0 means it was asked and
        // found nothing.
        if (!channelsView) return false;
        EXPECT_EQ(kind, 1);
        // Instance 1 gets level 2, instance 2 level 1, and instances 3 and 4 level 0, which leaves
        // the message untouched.
        level = record.geigerId() == 1 ? 2 : record.geigerId() == 2 ? 1 : 0;
        if (level) message = L"busy";
        return true;
    };
    CDevicePane pane(parts);
    pane.resize(300, 300);
    pane.show();
    Post(pane, Record(1, 1));
    Post(pane, Record(2, 1));
    Post(pane, Record(3, 1));
    Post(pane, Record(4, -9));
    // Rebuilds the id with category 1 even for instance 4, posted with -9, so the lookup relies on
    // uniqueId not depending on the category.
    auto look = [&](std::uint32_t instance, int role) { return IndexOf(pane, Record(instance, 1)->uniqueId()).data(role); };
    for (std::uint32_t i = 1; i <= 4; ++i) {
        // Has to hold first: an invalid index would satisfy the two negative checks below without
        // any device being there.
        ASSERT_TRUE(IndexOf(pane, Record(i, 1)->uniqueId()).isValid()) << i;
        EXPECT_FALSE(look(i, Qt::BackgroundRole).isValid()) << "no channels view: no marks";
        EXPECT_FALSE(look(i, Qt::ToolTipRole).isValid());
    }

    channelsView = true;
    // The flag is a plain local, so changing it tells the pane nothing; the redraw is asked for
    // explicitly.
    pane.RedrawTree();
    EXPECT_EQ(look(1, Qt::BackgroundRole).value<QColor>(), QColor(252, 188, 188));
    EXPECT_EQ(look(2, Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 159));
    EXPECT_FALSE(look(3, Qt::BackgroundRole).isValid());
    EXPECT_EQ(look(4, Qt::BackgroundRole).value<QColor>(), QColor(252, 188, 188)) << "its category is selected";
    EXPECT_EQ(look(1, Qt::ToolTipRole).toString(), QStringLiteral("busy"));
    EXPECT_FALSE(look(3, Qt::ToolTipRole).isValid());
    // The callback gave this device level 0 and no message, so its text has to come from the
    // category alert; only its presence is checked.
    EXPECT_FALSE(look(4, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_TRUE(look(1, Qt::DecorationRole).isValid());
    EXPECT_FALSE(look(3, Qt::DecorationRole).isValid());
    platform::testing::SaveScreen(pane.grab().toImage(), "device_pane_alerts");
}

TEST(DevicesViewWidgetTest, F1AsksForTheViewsHelpTopic) {
    BBCTestBed bed;
    CDevicesViewSettings::Create(*bed.settings);
    RunningSession session;
    DevicesViewParts parts;
    parts.session = &session;
    parts.catalogue = bed.catalogue.get();
    parts.settings = GetDevicesViewSettings(*bed.settings);
    CDevicesView view(parts);
    view.show();
    // Created before the key press so that the box is recorded.
    RecordingMessages boxes;
    QTest::keyClick(&view, Qt::Key_F1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Formatted from the resource itself, so rewording the text doesn't break the test as long as
    // 37 is the value put in.
    EXPECT_EQ(boxes.boxes[0].text, FormatResourceString(res::kIdsHelpUnavailable, 37));
}

// A channel's device text asked for "now" (time 0) is cached under the playback time, as a caller
// naming that time finds it.
TEST(DevicesViewWidgetTest, TheChannelTextForNowIsCachedUnderThePlaybackTime) {
    BBCTestBed bed;
    CDevicesViewSettings::Create(*bed.settings);
    RunningSession session;
    DevicesViewParts parts;
    parts.session = &session;
    parts.catalogue = bed.catalogue.get();
    parts.settings = GetDevicesViewSettings(*bed.settings);
    CDevicesView view(parts);
    view.StartView();
    const BBCChannelizationID channel(L"channel-6");
    // Taken after StartView, so reads made while starting don't count.
    const int before = session.interferers.totalCounts;
    view.GetChannelDevicesText(channel, 0, true);
    EXPECT_EQ(session.interferers.totalCounts, before + 1);
    // Had the first text been filed under 0, asking for 1,600,000,000 would read the list again
    // and give before + 2.
    view.GetChannelDevicesText(channel, session.GetPlaybackTime(), true);
    EXPECT_EQ(session.interferers.totalCounts, before + 1) << "the cached text";
    view.GetChannelDevicesText(channel, session.GetCurrentTime(), true);
    EXPECT_EQ(session.interferers.totalCounts, before + 2) << "another time: a new text";
}

} // namespace
