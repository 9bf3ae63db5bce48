#include "kestrane/src/channels/ChannelSetGridModel.h"
#include "kestrane/src/channels/tests/RecordingChannelSet.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

using Entry = ChannelSetGridModel::Entry;
using Band = ChannelSetGridModel::Band;
using Names = std::vector<std::wstring>;

// Two bands: A with channels a1..a4, B with b1..b3.
const std::vector<Entry> kCatalogue = {{L"A", true},   {L"a1", false}, {L"a2", false}, {L"a3", false},
                                       {L"a4", false}, {L"B", true},   {L"b1", false}, {L"b2", false},
                                       {L"b3", false}};

TEST(ChannelSetGridModel, BuildShowsTheRecordedChoiceOfEveryBand) {
    struct Case {
        const char* what;
        int modeA;
        Names selected;
        int shownMode;
        std::wstring from, to;
        Names toList;
        bool readOnly, expanded;
    } const cases[] = {
        {"all channels", 0, {}, 0, L"a1", L"a4", {L"a1", L"a2", L"a3", L"a4"}, true, false},
        {"a range", 1, {L"a2", L"a3"}, 1, L"a2", L"a3", {L"a2", L"a3", L"a4"}, false, true},
        {"a range without selected channels", 1, {}, 2, L"", L"", {}, true, false},
        {"none", 2, {L"a2"}, 2, L"", L"", {}, true, false},
    };
    for (const Case& c : cases) {
        RecordingChannelSet target;
        target.modes[L"A"] = c.modeA;
        for (const std::wstring& name : c.selected) target.selected[name] = 0;
        ChannelSetGridModel model(target);
        model.Build(kCatalogue);
        ASSERT_EQ(model.BandCount(), 2) << c.what;
        const Band& a = model.Bands()[0];
        EXPECT_EQ(a.mode, c.shownMode) << c.what;
        EXPECT_EQ(a.fromList, (Names{L"a1", L"a2", L"a3", L"a4"})) << c.what;
        EXPECT_EQ(a.fromValue, c.from) << c.what;
        EXPECT_EQ(a.toValue, c.to) << c.what;
        EXPECT_EQ(a.toList, c.toList) << c.what;
        EXPECT_EQ(a.readOnly, c.readOnly) << c.what;
        EXPECT_EQ(a.expanded, c.expanded) << c.what;
        // Band B was never recorded: none.
        EXPECT_EQ(model.Bands()[1].mode, 2) << c.what;
        EXPECT_EQ(target.GetBandModeByName(L"A"), c.shownMode) << c.what;
    }
}

TEST(ChannelSetGridModel, SaveNumbersTheChosenChannelsAcrossBands) {
    RecordingChannelSet target;
    target.modes[L"A"] = 1;
    target.selected = {{L"a2", 0}, {L"a3", 1}};
    target.modes[L"B"] = 0;
    ChannelSetGridModel model(target);
    model.Build(kCatalogue);
    EXPECT_EQ(target.selected, (std::map<std::wstring, int>{{L"a2", 0}, {L"a3", 1}, {L"b1", 2}, {L"b2", 3}, {L"b3", 4}}));
    EXPECT_EQ(target.bandEntries, (std::vector<std::pair<std::wstring, int>>{{L"A", 0}, {L"B", 2}}));

    // Band B to none, band A to all: A's channels in catalogue order, numbered from 0.
    model.ModeChosen(1, 2);
    model.ModeChosen(0, 0);
    EXPECT_EQ(target.selected, (std::map<std::wstring, int>{{L"a1", 0}, {L"a2", 1}, {L"a3", 2}, {L"a4", 3}}));
    EXPECT_EQ(target.bandEntries, (std::vector<std::pair<std::wstring, int>>{{L"A", 0}}));
    EXPECT_EQ(target.modes[L"B"], 2);
    EXPECT_TRUE(model.Bands()[1].fromValue.empty());
    EXPECT_TRUE(model.Bands()[0].readOnly);
}

TEST(ChannelSetGridModel, ARangeFollowsItsFromChannel) {
    RecordingChannelSet target;
    target.modes[L"A"] = 1;
    target.selected = {{L"a1", 0}, {L"a2", 1}};
    ChannelSetGridModel model(target);
    model.Build(kCatalogue);
    ASSERT_EQ(model.Bands()[0].toValue, L"a2");

    // A from-channel after the to-channel: the to-list starts there and, with no selected channel
    // left in it, the to-value is the band's last channel.
    model.FromChosen(0, L"a3");
    EXPECT_EQ(model.Bands()[0].toList, (Names{L"a3", L"a4"}));
    EXPECT_EQ(model.Bands()[0].toValue, L"a4");
    EXPECT_EQ(target.selected, (std::map<std::wstring, int>{{L"a3", 0}, {L"a4", 1}}));

    // Back to the first channel: the last selected channel (a4) stays the to-value.
    model.FromChosen(0, L"a1");
    EXPECT_EQ(model.Bands()[0].toValue, L"a4");
    model.ToChosen(0, L"a2");
    EXPECT_EQ(target.selected, (std::map<std::wstring, int>{{L"a1", 0}, {L"a2", 1}}));

    // Mode 1 chosen: from the first channel to the end of the list, editable and expanded.
    model.ModeChosen(0, 2);
    model.ModeChosen(0, 1);
    const Band& a = model.Bands()[0];
    EXPECT_EQ(a.fromValue, L"a1");
    EXPECT_EQ(a.toValue, L"a4");
    EXPECT_FALSE(a.readOnly);
    EXPECT_TRUE(a.expanded);
}

} // namespace
