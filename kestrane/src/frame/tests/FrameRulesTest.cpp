// The view slots, when the frame's commands are enabled and checked, and the view tabs' captions.

#include "common/TextCodec.h"
#include "kestrane/src/frame/FrameCommandRules.h"
#include "kestrane/src/frame/TabCaptionRules.h"
#include "kestrane/src/frame/ViewSlots.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

namespace {

namespace cmd = res::cmd;

// The expected slots fit one sum: the command less 32807, plus the offset, wrapped into the slots
// in use. So 32807 with -1 lands on 4 of 5 but on 5 of 6, and 32811 with +1 goes back to 0 of 5
// but on to 5 of 6.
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

// Slots 0 and 1 share template 0, so from slot 2 on the template number is one behind the slot. A
// saved starting view is clamped between 0 and the slot of the last command given: 9 becomes 4
// with 32811 and 5 with 32812, and -1 becomes 0.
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
    // Stop has two conditions: in state 2 it is on at once, while in a paused state 3 it also
    // needs the slider away from the start, so position 0 gives false and 12 gives true.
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
        // A new context for each row keeps one row's values out of the next; fields a row does not
        // name stay at their defaults.
        FrameCommandRules::Context context;
        context.state = c.state;
        context.paused = c.paused;
        context.sliderPos = c.sliderPos;
        EXPECT_EQ(FrameCommandRules::Enabled(c.command, context), c.expected)
            << c.command << " in state " << c.state << (c.paused ? " paused" : "");
    }
}

// One context is carried through the whole test and each step adds to it, so the order of the
// blocks matters: nsiDebug, once set, holds for the later checks too.
TEST(FrameCommandRulesTest, CommandsThatNeedMoreThanAState) {
    FrameCommandRules::Context c;
    c.state = 1;
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kInstantReplay, c));
    c.fifoEnabled = true;
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kInstantReplay, c));
    c.nsiDebug = true;
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kSensorSetup, c));

    c.state = 3;
    // State 3 is not enough for these two; they need the replay and event flags set below.
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kSaveReplay, c));
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kNextEvent, c));
    c.instantReplay = true;
    c.hasNextEvent = true;
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kSaveReplay, c));
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kNextEvent, c));
    // A next event says nothing about an earlier one, so the backward command stays off.
    EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kPrevEvent, c));

    // The control panel's command depends on the active view: no view (0), 32810 and 32812 refuse
    // it, 32811 allows it.
    for (int view : {0, 32810, 32812}) {
        c.activeViewCommand = view;
        EXPECT_FALSE(FrameCommandRules::Enabled(cmd::kControlPanel, c)) << view;
    }
    c.activeViewCommand = 32811;
    EXPECT_TRUE(FrameCommandRules::Enabled(cmd::kControlPanel, c));

    c.devicePaneOpen = true;
    // Checked has three answers: true or false for a command that shows a pane, and no value for
    // one without a check mark, such as play.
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

// A view named after its file shows two lines, the name below without its apostrophes; other
// captions one line, broken at words unless they hold " (".
TEST(TabCaptionRulesTest, CaptionsSplitAtTheQuoteAndTabsShareOneLength) {
    struct Case {
        const wchar_t* caption;
        const wchar_t* upper;
        const wchar_t* lower;
        bool twoLines, wordBreak;
    };
    // The split needs a space before the apostrophe, which is why "It's mine" stays whole. The
    // space is dropped from the upper line, doubled apostrophes go too, and a lone one at the end
    // still makes two lines with an empty lower one.
    const Case cases[] = {
        {L"Viduvuda 'lab'", L"Viduvuda", L"lab", true, false},
        {L"Spectrum 1 'Wi-Fi Spectrum'", L"Spectrum 1", L"Wi-Fi Spectrum", true, false},
        {L"Spectrum 1 ''quoted''", L"Spectrum 1", L"quoted", true, false},
        {L"Spectrum 1 '", L"Spectrum 1", L"", true, false},
        {L"Spectrum (2.4 GHz)", L"Spectrum (2.4 GHz)", L"", false, false},
        {L"Device Finder", L"Device Finder", L"", false, true},
        {L"It's mine", L"It's mine", L"", false, true},
    };
    for (const Case& c : cases) {
        const TabCaptionRules::Lines lines = TabCaptionRules::Split(c.caption);
        EXPECT_EQ(lines.upper, c.upper) << common::TextCodec::toUtf8(c.caption);
        EXPECT_EQ(lines.lower, c.lower) << common::TextCodec::toUtf8(c.caption);
        EXPECT_EQ(lines.twoLines, c.twoLines) << common::TextCodec::toUtf8(c.caption);
        EXPECT_EQ(lines.wordBreak, c.wordBreak) << common::TextCodec::toUtf8(c.caption);
    }

    const TabCaptionRules::Margins large = TabCaptionRules::ButtonMargins(false), small = TabCaptionRules::ButtonMargins(true);
    EXPECT_EQ(large.right, 15);
    // The small button's negative right margin makes the tab shorter than its parts add up to.
    EXPECT_EQ(small.right, -10);
    EXPECT_EQ(TabCaptionRules::CaptionEndSpace(true), 10);
    EXPECT_EQ(TabCaptionRules::CaptionEndSpace(false), 5);
    // 100 + 24 + 22 + 1 + 15; raised to a minimum; held to a smaller maximum; without captions icon + 8.
    EXPECT_EQ(TabCaptionRules::TabLength(100, 24, true, large, 0, 0), 162);
    // A limit of 0 means no limit; otherwise the natural 162 is raised to 200 here, cut to 150
    // next, and left alone by a maximum of 400.
    EXPECT_EQ(TabCaptionRules::TabLength(100, 24, true, large, 200, 0), 200);
    EXPECT_EQ(TabCaptionRules::TabLength(100, 24, true, large, 0, 150), 150);
    EXPECT_EQ(TabCaptionRules::TabLength(100, 24, true, large, 0, 400), 162);
    // Without captions the text's 100 is ignored, which leaves 23.
    EXPECT_EQ(TabCaptionRules::TabLength(100, 24, false, small, 0, 0), 24 + 8 + 1 - 10);
}

} // namespace
