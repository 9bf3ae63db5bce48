// The view slots and when the frame's commands are enabled and checked.

#include "kestrane/src/frame/FrameCommandRules.h"
#include "kestrane/src/frame/ViewSlots.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

namespace {

namespace cmd = res::cmd;

TEST(ViewSlotsTest, CtrlTabWrapsAroundTheSlotsInUseAndViewCommandsReachTheirOwnSlot) {
    struct Case {
        int command, offset, slots, expected;
    };
    const Case cases[] = {
        {32807, 0, 5, 0}, {32810, 0, 5, 3}, {32807, 1, 5, 1}, {32807, -1, 5, 4}, {32807, -1, 6, 5},
        {32811, 1, 5, 0}, {32812, 1, 6, 0}, {32811, 1, 6, 5}, {32809, -1, 5, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewSlots::TargetSlot(c.command, c.offset, c.slots), c.expected)
            << c.command << " " << c.offset << " of " << c.slots;
    }
}

TEST(ViewSlotsTest, TemplatesAndTheStartingView) {
    EXPECT_EQ(ViewSlots::TemplateOf(0), 0);
    EXPECT_EQ(ViewSlots::TemplateOf(1), 0);
    EXPECT_EQ(ViewSlots::TemplateOf(2), 1);
    EXPECT_EQ(ViewSlots::TemplateOf(4), 3);
    EXPECT_EQ(ViewSlots::TemplateOf(5), -1) << "the temporary view has no window";
    EXPECT_EQ(ViewSlots::InitialSlot(2, 32811), 2);
    EXPECT_EQ(ViewSlots::InitialSlot(9, 32811), 4) << "at most the last slot in use";
    EXPECT_EQ(ViewSlots::InitialSlot(9, 32812), 5);
    EXPECT_EQ(ViewSlots::InitialSlot(-1, 32811), 0);
}

TEST(FrameCommandRulesTest, ReplayAndSessionCommandsFollowTheState) {
    struct Case {
        std::uint32_t command;
        int state;
        bool paused;
        int sliderPos;
        bool expected;
    };
    const Case cases[] = {
        {cmd::kViewFirst, 0, false, 0, false}, {cmd::kViewLast, 1, false, 0, true},
        {cmd::kRecord, 1, false, 0, true},     {cmd::kRecord, 3, false, 0, false},
        {cmd::kPlay, 3, false, 0, true},       {cmd::kPlay, 1, false, 0, false},
        {cmd::kStop, 2, false, 0, true},       {cmd::kStop, 1, false, 0, false},
        {cmd::kStop, 3, true, 0, false},       {cmd::kStop, 3, true, 12, true},
        {cmd::kSensorSetup, 2, false, 0, false}, {cmd::kSensorSetup, 3, false, 0, true},
        {cmd::kOpenCapture, 2, false, 0, false}, {cmd::kImportSettings, 3, false, 0, false},
        {cmd::kImportSettings, 1, false, 0, true}, {cmd::kExportSettings, 3, false, 0, false},
        {cmd::kSensorInfo, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        FrameCommandRules::Context context;
        context.state = c.state;
        context.paused = c.paused;
        context.sliderPos = c.sliderPos;
        EXPECT_EQ(FrameCommandRules::Enabled(c.command, context), c.expected)
            << c.command << " in state " << c.state << (c.paused ? " paused" : "");
    }
}

TEST(FrameCommandRulesTest, CommandsThatNeedMoreThanAState) {
    FrameCommandRules::Context c;
    c.state = 1;
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kInstantReplay, c));
    c.fifoEnabled = true;
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kInstantReplay, c));
    c.nsiDebug = true;
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kSensorSetup, c));

    c.state = 3;
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kSaveReplay, c));
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kNextEvent, c));
    c.instantReplay = true;
    c.hasNextEvent = true;
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kSaveReplay, c));
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kNextEvent, c));
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kPrevEvent, c));

    for (int view : {0, 32810, 32812}) {
        c.activeViewCommand = view;
        EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kControlPanel, c)) << view;
    }
    c.activeViewCommand = 32811;
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kControlPanel, c));

    c.devicePaneOpen = true;
    EXPECT_EQ(FrameCommandRules::Checked(cmd::kDevicePane, c), true);
    EXPECT_EQ(FrameCommandRules::Checked(cmd::kControlPanel, c), false);
    EXPECT_EQ(FrameCommandRules::Checked(cmd::kPlay, c), std::nullopt);
}

TEST(FrameCommandRulesTest, TheDeviceFinderButtonHidesForRemoteSensorsSlavesAndPlayback) {
    struct Case {
        int state, sensorMode;
        const wchar_t* address;
        bool slave, shown;
    };
    const Case cases[] = {
        {1, 0, L"", false, true},           {1, 2, L"127.0.0.255", false, true}, {1, 2, L"10.0.0.9", false, false},
        {0, 2, L"10.0.0.9", false, false},  {1, 0, L"", true, false},            {3, 0, L"", false, false},
        {2, 1, L"10.0.0.9", false, true},
    };
    for (const Case& c : cases) {
        FrameCommandRules::Context context;
        context.state = c.state;
        context.sensorMode = c.sensorMode;
        context.remoteIP = c.address;
        context.slave = c.slave;
        EXPECT_EQ(FrameCommandRules::DeviceFinderButtonShown(context), c.shown)
            << c.state << " " << c.sensorMode << " " << (c.slave ? "slave" : "");
    }
}

} // namespace
