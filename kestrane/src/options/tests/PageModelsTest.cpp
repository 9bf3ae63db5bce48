// The console and sensor pages' rules: buffer length limits, date samples, enabling, what Apply
// stores and sets off, and that a refused connection stores nothing.

#include "kestrane/src/options/ConsolePageModel.h"
#include "kestrane/src/options/SensorPageModel.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <gtest/gtest.h>

namespace {

using SM = BSensorStateMachine;

// Blank text counts as the lower limit, numbers are clamped, and text that is not a whole number
// yields no value. So 75 becomes 60 and -5 becomes 1, while 5x is rejected instead of being read
// as 5.
TEST(ConsolePageModelTest, BufferLengthStaysWithinOneToSixty) {
    struct Case {
        std::wstring text;
        std::optional<int> length;
    };
    // The twenty-digit entry is larger than a 64-bit integer can hold, so the parser has to
    // saturate to 60 and neither wrap round nor reject it. A lone minus sign has no digits and
    // gives nullopt.
    const Case cases[] = {
        {L"0", 1}, {L"", 1}, {L"  ", 1}, {L"75", 60}, {L"60", 60}, {L"1", 1}, {L"-5", 1}, {L"30", 30},
        {L"99999999999999999999", 60}, {L"abc", std::nullopt}, {L"5x", std::nullopt}, {L"-", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsolePageModel::LengthFromText(c.text), c.length) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ConsolePageModelTest, DateFormatChoiceAndSamples) {
    const std::array<std::wstring, 4> formats{L"%c", L"%x", L"%Y-%m-%d %H:%M:%S", L"%d/%m/%Y"};
    // The index is zero-based, so the third format gives 2. The fallback is also 0, which means a
    // caller cannot tell an unknown format from a match on the first entry.
    EXPECT_EQ(ConsolePageModel::FormatIndex(formats, L"%Y-%m-%d %H:%M:%S"), 2);
    EXPECT_EQ(ConsolePageModel::FormatIndex(formats, L"%H"), 0) << "an unknown stored format selects the first";
    const std::wstring sample = ConsolePageModel::Sample(L"%H:%M:%S", std::time(nullptr));
    EXPECT_EQ(sample, L"16:00:00");
    EXPECT_EQ(ConsolePageModel::Sample(L"", 0), L"") << "a format that gives nothing shows an empty entry";
}

TEST(ConsolePageModelTest, ControlsFollowTheSessionAndTheBufferSwitch) {
    struct Case {
        int state;
        bool fifo;
        bool others, length;
    };
    // The length field needs both a live session and the buffer switch, while the other controls
    // need only the live session. Recording and playback lock the page just as idle does, even
    // with the switch on.
    const Case cases[] = {
        {SM::kLive, true, true, true}, {SM::kLive, false, true, false}, {SM::kIdle, true, false, false},
        {SM::kRecording, true, false, false}, {SM::kPlayback, true, false, false},
    };
    for (const Case& c : cases) {
        const auto states = ConsolePageModel::States(c.state, c.fifo);
        EXPECT_EQ(states.others, c.others) << c.state << c.fifo;
        EXPECT_EQ(states.length, c.length) << c.state << c.fifo;
    }
}

class PageModelsTest : public SessionFixture {};

TEST_F(PageModelsTest, ConsoleApplyStoresAndSaysWhatToRefresh) {
    const std::array<std::wstring, 4> formats{L"%c", L"%x", L"%Y-%m-%d %H:%M:%S", L"%d/%m/%Y"};
    struct Case {
        const char* name;
        std::function<void(ConsolePageModel&)> edit;
        bool refresh, notify, restart;
    };
    // Each case sets one value and at most one change flag, so every expected effect can be traced
    // to that flag: coloursChanged notifies the views, dateChanged refreshes them, restartChange
    // marks a restart. The last case raises no flag and must still have its value stored.
    const Case cases[] = {
        {"colours only", [](ConsolePageModel& m) { m.values.showWhitePlot = 1; m.coloursChanged = true; }, false, true, false},
        {"date format", [](ConsolePageModel& m) { m.values.dateIndex = 3; m.dateChanged = true; }, true, false, false},
        {"co-channel", [](ConsolePageModel& m) { m.values.countWifiCCI = 1; m.restartChange = true; }, false, false, true},
        {"view keeping", [](ConsolePageModel& m) { m.values.keepCurrentView = 1; }, false, false, false},
    };
    for (const Case& c : cases) {
        // All cases share one settings object, so the restart flag and date format are reset each
        // time. Otherwise the format stored by the second case would fail the third, and the
        // restart mark left by the third would fail the fourth.
        bed.settings->SetRestartRequired(false);
        bed.settings->SetDateFormat(L"%x");
        // A new model for each case keeps the change flags of the previous edit from reaching this
        // Apply.
        ConsolePageModel model;
        model.Load(*bed.settings, formats);
        c.edit(model);
        const auto outcome = model.Apply(*bed.settings, formats);
        EXPECT_EQ(outcome.refreshViews, c.refresh) << c.name;
        EXPECT_EQ(outcome.notifyViews, c.notify) << c.name;
        EXPECT_EQ(bed.settings->GetRestartRequired(), c.restart) << c.name;
        EXPECT_EQ(bed.settings->GetDateFormat(), c.refresh ? formats[3] : L"%x") << c.name;
    }
    // These values were stored by separate cases. The white plot setting from the first case has
    // survived three later rounds of Load and Apply, so Load must pick up stored values and Apply
    // must not reset what was not edited.
    EXPECT_EQ(bed.settings->GetShowWhitePlot(), 1);
    EXPECT_EQ(bed.settings->GetCountWifiCCI(), 1);
    EXPECT_EQ(bed.settings->GetKeepCurrentView(), 1);
}

TEST_F(PageModelsTest, SensorApplyConnectsFirstAndStoresOnlyOnSuccess) {
    // Records the arguments of one connection attempt. The strings are copied, so the checks after
    // Apply do not depend on the pointers passed to the callback.
    struct Call {
        std::wstring address;
        bool antenna;
        int radio;
        std::wstring key;
    };
    struct Case {
        const char* name;
        SensorPageModel::Values shown;
        std::vector<int> results; // GoLive's answers in turn
        // Answers to the retry question in turn. An empty list means the question must not come
        // up, because the callback would then index past the end.
        std::vector<bool> retries;
        bool stored;
        Call call;
        std::size_t calls;
    };
    // Mode 0 passes no address, key or antenna and sends radio 0 although the page shows 1. Mode 1
    // differs by setting the antenna flag, and mode 2 passes the shown values on. The last case
    // gets 5, agrees to retry and then gets -1, so both 0 and -1 count as a connection made.
    const Case cases[] = {
        {"local card", {0, L"10.0.0.9", 1, L"k", true}, {0}, {}, true, {L"<none>", false, 0, L"<none>"}, 1},
        {"external antenna", {1, L"", 0, L"", false}, {0}, {}, true, {L"<none>", true, 0, L"<none>"}, 1},
        {"networked", {2, L"192.168.7.40", 1, L"secret", false}, {0}, {}, true, {L"192.168.7.40", false, 1, L"secret"}, 1},
        {"refused, not retried", {2, L"192.168.7.41", 1, L"s", false}, {5}, {false}, false, {L"192.168.7.41", false, 1, L"s"}, 1},
        {"refused, retried, made", {2, L"192.168.7.42", 0, L"s", false}, {5, -1}, {true}, true, {L"192.168.7.42", false, 0, L"s"}, 2},
    };
    for (const Case& c : cases) {
        // The old address and key differ from every shown value, so a refused connection that
        // stored something anyway would be noticed.
        bed.settings->SetSensorMode(0);
        bed.settings->SetRemoteIP(L"10.1.1.1");
        bed.settings->SetRemoteKey(L"old");
        bed.settings->SetPromptAtStartup(true);
        std::vector<Call> calls;
        std::size_t result = 0, retry = 0;
        std::vector<bool> locals;
        const bool ok = SensorPageModel::Apply(
            c.shown, *bed.settings,
            [&](const wchar_t* a, bool antenna, int radio, const wchar_t* k) {
                // A null pointer is recorded as a marker, which keeps it distinct from an empty
                // string. The external antenna case relies on this: its shown address is empty,
                // yet null is expected.
                calls.push_back({a ? a : L"<none>", antenna, radio, k ? k : L"<none>"});
                return c.results[result++];
            },
            [&](int code, bool local) {
                EXPECT_EQ(code, 5);
                locals.push_back(local);
                return c.retries[retry++];
            });
        EXPECT_EQ(ok, c.stored) << c.name;
        // This has to be fatal, since calls.back() below is undefined on an empty vector.
        ASSERT_EQ(calls.size(), c.calls) << c.name;
        EXPECT_EQ(calls.back().address, c.call.address) << c.name;
        EXPECT_EQ(calls.back().antenna, c.call.antenna) << c.name;
        EXPECT_EQ(calls.back().radio, c.call.radio) << c.name;
        EXPECT_EQ(calls.back().key, c.call.key) << c.name;
        // Only the two refused cases reach the retry question and both are mode 2, so the flag is
        // expected to be false there.
        for (bool local : locals) EXPECT_EQ(local, c.shown.mode != 2) << c.name;
        if (c.stored) {
            EXPECT_EQ(bed.settings->GetSensorMode(), c.shown.mode) << c.name;
            EXPECT_EQ(bed.settings->GetRemoteIP(), c.shown.address) << c.name << ": kept in modes 0 and 1 too";
            EXPECT_EQ(bed.settings->GetRemoteKey(), c.shown.key) << c.name;
            // The page holds the opposite of the stored setting: noPrompt true in the local card
            // case must store false.
            EXPECT_EQ(bed.settings->GetPromptAtStartup(), !c.shown.noPrompt) << c.name;
        } else {
            EXPECT_EQ(bed.settings->GetSensorMode(), 0) << c.name;
            EXPECT_EQ(bed.settings->GetRemoteIP(), L"10.1.1.1") << c.name;
            EXPECT_EQ(bed.settings->GetRemoteKey(), L"old") << c.name;
        }
    }
}

TEST_F(PageModelsTest, SensorPageModifiedAndEnabling) {
    bed.settings->SetSensorMode(2);
    bed.settings->SetRemoteIP(L"10.0.0.1");
    bed.settings->SetPromptAtStartup(false);
    SensorPageModel model;
    model.Load(*bed.settings);
    EXPECT_TRUE(model.Stored().noPrompt);
    SensorPageModel::Values shown = model.Stored();
    EXPECT_FALSE(model.Differs(shown));
    // A change in one field is enough to make the page count as modified, here the key alone.
    shown.key = L"x";
    EXPECT_TRUE(model.Differs(shown));
    for (int mode : {0, 1, 2}) EXPECT_EQ(SensorPageModel::NetworkControlsEnabled(mode), mode == 2);
    // The page can be used when idle or live, unlike the console page's controls, which need a
    // live session.
    for (int state : {SM::kIdle, SM::kLive, SM::kRecording, SM::kPlayback}) {
        EXPECT_EQ(SensorPageModel::PageEnabled(state), state == SM::kIdle || state == SM::kLive) << state;
    }
}

} // namespace
