/*
 * Checks how a definitions file becomes a catalogue of bands, channels, plans and groups. The
 * first tests assemble small XML files from the string helpers below, write them through the test
 * bed, and call Init before looking anything up; they cover linking, dropped entries, group ranges
 * and missing files. The later tests share a fixture that loads the test bed's own catalogue and
 * compare it with the channel numbers, centres and widths expected for each plan. Failed
 * preconditions use ASSERT, so that a null or empty result is not used further on.
 */
#include "kestrane/src/bbc/BBCChannelGroup.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

// Pads n with zeros to the twelve digits of the last group: id(7) ends in 000000000007. n may have
// at most twelve characters, or the padding length would wrap. The fourth group is 9013 while the
// band in kBand has 9012, so the two cannot collide.
std::string id(int n) {
    std::ostringstream out;
    out << "12345678-1234-5678-9013-" << std::string(12 - std::to_string(n).size(), '0') << n;
    return out.str();
}

std::wstring wid(int n) { return common::TextCodec::fromUtf8(id(n)); }

// Builds one channel element. An empty name becomes "Channel n", while a single blank is written
// as it is, which lets a test tell blank from empty. The previous channel's element is left out
// when no id is given, and tag lets a test vary the case of the element name.
std::string channel(int n, std::int64_t start, std::int64_t end, const std::string& previous = "",
                    const std::string& tag = "Channel", const std::string& name = "") {
    std::ostringstream out;
    out << "<" << tag << "><ChannelName>" << (name.empty() ? "Channel " + std::to_string(n) : name)
        << "</ChannelName><ChannelID>" << id(n) << "</ChannelID><LeastName>" << n << "</LeastName><StartFreqHz>"
        << start << "</StartFreqHz><EndFreqHz>" << end << "</EndFreqHz>";
    if (!previous.empty()) out << "<PreviousChannelID>" << previous << "</PreviousChannelID>";
    out << "</" << tag << ">";
    return out.str();
}

// One valid band of 100 MHz. Plans in the tests below name its id as their required band, so the
// two texts have to stay the same.
const std::string kBand = "<BandDefinitions><Band><BandID>12345678-1234-5678-9012-123456789014</BandID>"
                          "<BandName>2.4 GHz</BandName><StartFreqHz>2400000000</StartFreqHz>"
                          "<EndFreqHz>2500000000</EndFreqHz></Band></BandDefinitions>";

std::string file(const std::string& sections) { return "<?xml version=\"1.0\"?><Definitions>" + sections + "</Definitions>"; }

// Throws when the channel is missing, so the test fails with the channel's number instead of
// following a null pointer.
const BBCChannel& channelOf(const BBCManager& catalogue, int n) {
    const BBCChannel* c = catalogue.FindChannel(BBCChannelizationID(wid(n)));
    if (!c) throw std::runtime_error("channel " + std::to_string(n) + " is not defined");
    return *c;
}

// Covers where a channel's predecessor comes from: its position in the set by default, or the id
// it names itself. Links are not expected to cross from one set into the next, so channels 4 and 6
// have none.
TEST(BBCDefinitionsTest, ChannelsOfASetFollowTheOneBeforeThemUnlessTheyNameAnother) {
    BBCTestBed bed;
    const std::string sets =
        "<ChannelDefinitions>"
        "<Set>" + channel(1, 10, 20) + channel(2, 20, 30) + channel(3, 30, 40) + "</Set>"
        // An element of another name first: it counts as a position, but names no channel.
        "<Set><Note/>" + channel(4, 40, 50) + channel(5, 50, 60) + "</Set>"
        // A first channel that names a previous one still follows nothing.
        "<Set>" + channel(6, 60, 70, id(1)) + channel(7, 70, 80) + channel(8, 80, 90, id(6)) + "</Set>"
        // The tag is matched in any case.
        "<Set>" + channel(9, 90, 100, "", "CHANNEL") + channel(10, 100, 110, "", "channel") + "</Set>"
        "</ChannelDefinitions>";
    BBCManager catalogue(*bed.settings, bed.WriteDefinitions("chain.bbc", file(kBand + sets)));
    ASSERT_TRUE(catalogue.Init());
    EXPECT_TRUE(channelOf(catalogue, 1).GetPreviousChannelID().IsNull());
    EXPECT_TRUE(channelOf(catalogue, 2).FollowsChannel(BBCChannelizationID(wid(1))));
    EXPECT_TRUE(channelOf(catalogue, 3).FollowsChannel(BBCChannelizationID(wid(2))));
    EXPECT_TRUE(channelOf(catalogue, 4).GetPreviousChannelID().IsNull());
    EXPECT_TRUE(channelOf(catalogue, 5).FollowsChannel(BBCChannelizationID(wid(4))));
    EXPECT_TRUE(channelOf(catalogue, 6).GetPreviousChannelID().IsNull());
    EXPECT_TRUE(channelOf(catalogue, 7).FollowsChannel(BBCChannelizationID(wid(6))));
    // Channel 8 stands after 7 but names 6, and the named id is expected to win over the position.
    EXPECT_TRUE(channelOf(catalogue, 8).FollowsChannel(BBCChannelizationID(wid(6))));
    EXPECT_TRUE(channelOf(catalogue, 10).FollowsChannel(BBCChannelizationID(wid(9))));
    EXPECT_EQ(catalogue.GetChannelDefinitions().size(), 10u);
}

TEST(BBCDefinitionsTest, BadEntriesAreDroppedWithTheirTraceLines) {
    BBCTestBed bed;
    BTraceLogSingleton::Instance();
    const std::string bands =
        "<BandDefinitions>"
        "<Band><BandID></BandID><BandName>x</BandName><StartFreqHz>1</StartFreqHz><EndFreqHz>2</EndFreqHz></Band>"
        "<Band><BandID>" + id(90) + "</BandID><BandName>flat</BandName><StartFreqHz>5</StartFreqHz>"
        "<EndFreqHz>5</EndFreqHz></Band>"
        "<Band><BandID>" + id(91) + "</BandID><BandName>no end</BandName><StartFreqHz>5</StartFreqHz></Band>"
        "<Band><BandID>" + id(92) + "</BandID><BandName> spaced </BandName><StartFreqHz> +7</StartFreqHz>"
        "<EndFreqHz>9x</EndFreqHz></Band>"
        "</BandDefinitions>";
    const std::string sets = "<ChannelDefinitions><Set>" + channel(1, 2'412'000'000, 2'412'000'000) +
                             channel(2, 20, 30) + channel(3, 30, 40, "", "Channel", " ") +
                             "<Channel><ChannelName>n</ChannelName><ChannelID></ChannelID>"
                             "<StartFreqHz>1</StartFreqHz><EndFreqHz>2</EndFreqHz></Channel>" +
                             "</Set></ChannelDefinitions>";
    BBCManager catalogue(*bed.settings, bed.WriteDefinitions("bad.bbc", file(bands + sets)));
    ASSERT_TRUE(catalogue.Init());
    // Of the four bands the first has no id, the second runs from 5 to 5 and the third has no end
    // frequency, which leaves the one with id(92).
    ASSERT_EQ(catalogue.GetBandDefinitions().size(), 1u);
    const BBCBand& band = *catalogue.GetBandDefinitions().front();
    EXPECT_EQ(band.GetName(), L" spaced ") << "band names are not trimmed";
    // The frequencies were written as " +7" and "9x": a leading blank and plus sign are accepted,
    // and reading stops at the first character that is not a digit.
    EXPECT_EQ(band.GetRFRange().GetStartHz(), 7);
    EXPECT_EQ(band.GetRFRange().GetEndHz(), 9);
    // Channel 1 has no width; channel 3's name is a blank, which is not empty.
    EXPECT_EQ(catalogue.FindChannel(BBCChannelizationID(wid(1))), nullptr);
    EXPECT_NE(catalogue.FindChannel(BBCChannelizationID(wid(2))), nullptr);
    EXPECT_NE(catalogue.FindChannel(BBCChannelizationID(wid(3))), nullptr);
    // Channels 2 and 3 remain; the entry without an id is dropped as well as the one without
    // width.
    EXPECT_EQ(catalogue.GetChannelDefinitions().size(), 2u);

    const std::wstring trace = ReadProcessTrace(bed.env);
    // Searching for each text as a part of the trace checks that it is there, not its order or how
    // often it occurs.
    for (const wchar_t* line : {L"BBCManager encountered an empty Band ID in definition file.",
                                L"BBCManager encountered an empty or negative bandwidth in definitions file.",
                                L"BBCManager encountered an empty or negative Channel bandwidth in definitions file.",
                                L"BBCManager encountered an empty Channel ID in definition file.",
                                L"BBCManager init manager: 1"}) {
        EXPECT_NE(trace.find(line), std::wstring::npos) << line;
    }
}

TEST(BBCDefinitionsTest, PlansNeedAFirstRequiredBandAndKeepTheirChannelsAsListed) {
    BBCTestBed bed;
    const std::string sets = "<ChannelDefinitions><Set>" + channel(1, 2'401'000'000, 2'423'000'000) +
                             channel(2, 2'406'000'000, 2'428'000'000) + "</Set></ChannelDefinitions>";
    const std::string plans =
        "<ChannelPlans>"
        "<Plan><PlanName>  Twice  </PlanName><PlanID>" + id(50) + "</PlanID>"
        "<RequiredBands><B>12345678-1234-5678-9012-123456789014</B><B></B><B>" + id(99) + "</B></RequiredBands>"
        "<ChannelsIncluded><C>" + id(1) + "</C><C>" + id(1) + "</C><C></C><C>not an id</C><C>" + id(77) +
        "</C></ChannelsIncluded></Plan>"
        "<Plan><PlanName>No bands</PlanName><PlanID>" + id(51) + "</PlanID>"
        "<ChannelsIncluded><C>" + id(1) + "</C></ChannelsIncluded></Plan>"
        "<Plan><PlanName>Empty first band</PlanName><PlanID>" + id(52) + "</PlanID>"
        "<RequiredBands><B></B><B>12345678-1234-5678-9012-123456789014</B></RequiredBands></Plan>"
        "<Plan><PlanName>No id</PlanName><PlanID></PlanID>"
        "<RequiredBands><B>12345678-1234-5678-9012-123456789014</B></RequiredBands></Plan>"
        "</ChannelPlans>";
    const std::string groups =
        "<ChannelGroups><Group><GroupName> G </GroupName><GroupID>" + id(60) + "</GroupID><ChannelsIncluded><C>" +
        id(2) + "</C><C>" + id(1) + "</C><C>" + id(88) + "</C></ChannelsIncluded></Group>"
        "<Group><GroupName>Empty</GroupName><GroupID>" + id(61) + "</GroupID></Group></ChannelGroups>";
    BBCManager catalogue(*bed.settings, bed.WriteDefinitions("plans.bbc", file(kBand + sets + plans + groups)));
    ASSERT_TRUE(catalogue.Init());
    // Four plans are written and one is kept: id(51) lists no bands, the first band of id(52) is
    // empty, and the last plan has no id.
    ASSERT_EQ(catalogue.GetChannelPlanDefinitions().size(), 1u);
    const BBCChannelPlan* plan = catalogue.FindChannelPlanByIdText(wid(50));
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->GetName(), L"Twice");
    EXPECT_FALSE(plan->IsUserEdited());
    // The same channel twice; an id no channel has stays; a text that is no id is dropped.
    const std::vector<BBCChannelizationID> channels(plan->GetChannelIds().begin(), plan->GetChannelIds().end());
    // Asserted before the indexing below, which would run past the end of a shorter list.
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].GetText(), wid(1));
    EXPECT_EQ(channels[1].GetText(), wid(1));
    EXPECT_EQ(channels[2].GetText(), wid(77));
    // The empty entry is dropped, but id(99) stays although no band has that id. So a required
    // band has to be looked up before it is used.
    EXPECT_EQ(plan->GetRequiredBands().size(), 2u);
    EXPECT_EQ(catalogue.FindChannelPlanByIdText(wid(51)), nullptr);
    EXPECT_EQ(catalogue.FindChannelPlanByIdText(wid(52)), nullptr);

    ASSERT_EQ(catalogue.GetChannelGroupDefinitions().size(), 2u);
    const BBCChannelGroup* group = catalogue.FindChannelGroup(BBCChannelizationID(wid(60)));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), L"G");
    // Unlike a plan, a group leaves out an id that no channel has: 2, 1 and 88 are listed, and 88
    // is gone. The range then joins the two channels, with its start from channel 1 and its end
    // from channel 2.
    EXPECT_EQ(group->GetChannelIds().size(), 2u);
    EXPECT_EQ(group->GetRFRange().GetStartHz(), 2'401'000'000);
    EXPECT_EQ(group->GetRFRange().GetEndHz(), 2'428'000'000);
    // A group without channels is kept, whereas a plan without bands is not.
    EXPECT_EQ(catalogue.FindChannelGroup(BBCChannelizationID(wid(61)))->GetChannelIds().size(), 0u);

    // The default plans are there for monitoring set-up.
    EXPECT_TRUE(bed.Channels().DefaultPlans().ContainsText(ids::plan(14)));
    EXPECT_TRUE(bed.Channels().DefaultPlans().ContainsText(ids::plan(30)));
}

TEST(BBCDefinitionsTest, AGroupWidensItsRangeOverEveryChannelAdded) {
    BBCTestBed bed;
    const std::string sets = "<ChannelDefinitions><Set>" + channel(1, 5'180'000'000, 5'200'000'000) +
                             channel(2, 5'160'000'000, 5'180'000'000) + channel(3, 5'190'000'000, 5'240'000'000) +
                             "</Set></ChannelDefinitions>";
    BBCManager catalogue(*bed.settings, bed.WriteDefinitions("group.bbc", file(kBand + sets)));
    ASSERT_TRUE(catalogue.Init());
    BBCChannelGroup group(L"g", wid(70), &catalogue);
    // The channels are added out of frequency order on purpose. Channel 1 gives 5180 to 5200 MHz,
    // channel 2 lowers the start to 5160 and leaves the end, and channel 3 raises the end to 5240.
    // A start of 5160 also shows that the empty range at 0 Hz is not counted in.
    EXPECT_TRUE(group.AddChannel(wid(1)));
    EXPECT_TRUE(group.AddChannel(wid(2)));
    EXPECT_EQ(group.GetRFRange().GetStartHz(), 5'160'000'000);
    EXPECT_EQ(group.GetRFRange().GetEndHz(), 5'200'000'000);
    EXPECT_TRUE(group.AddChannel(wid(3)));
    EXPECT_EQ(group.GetRFRange().GetEndHz(), 5'240'000'000);
    // No channel has this id, so it is refused and the count below stays at three.
    EXPECT_FALSE(group.AddChannel(wid(4)));
    EXPECT_EQ(group.GetChannelIds().size(), 3u);
}

TEST(BBCDefinitionsTest, AFileWithoutGroupsLoadsAndAMissingFileSaysSo) {
    BBCTestBed bed;
    BBCManager catalogue(*bed.settings, bed.WriteDefinitions("nogroups.bbc", file(kBand)));
    EXPECT_TRUE(catalogue.Init());
    EXPECT_TRUE(catalogue.GetChannelGroupDefinitions().empty());
    // Checked before the second catalogue loads, so the one box counted further down belongs to
    // the missing file.
    EXPECT_TRUE(bed.env.messages.boxes.empty());

    BBCManager missing(*bed.settings, wide(bed.env.root() / "absent.bbc"));
    EXPECT_FALSE(missing.Init());
    EXPECT_FALSE(missing.IsInitialised());
    ASSERT_EQ(bed.env.messages.boxes.size(), 1u);
    EXPECT_EQ(bed.env.messages.boxes[0].text, LoadResString(res::kIdsDefinitionsUnreadable));
    EXPECT_EQ(bed.env.messages.boxes[0].style, BUserMessages::kTaskModal);
    // After a failed Init the lookups still answer, with null, so callers can ask without testing
    // IsInitialised first.
    EXPECT_EQ(missing.FindBandByIdText(ids::band(14)), nullptr);
    EXPECT_EQ(missing.FindNearestChannel(2'412'000'000, false), nullptr);
}

// ---- the shipped file ----

class ShippedDefinitionsTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the tests below can rely on
    // a loaded catalogue.
    void SetUp() override { ASSERT_TRUE(catalogue.Init()); }
    // Collects the numbers from the least names of a plan's channels. The plan and its channels
    // have to exist. Being a set, the result drops the listing order and counts channels with the
    // same number once.
    std::set<int> channelNumbers(int plan) const {
        std::set<int> numbers;
        for (const BBCChannelizationID& c : catalogue.FindChannelPlanByIdText(ids::plan(plan))->GetChannelIds()) {
            numbers.insert(std::stoi(catalogue.FindChannel(c)->GetLeastName()));
        }
        return numbers;
    }
    // Includes last when the steps reach it: range(36, 48, 4) gives 36, 40, 44 and 48.
    static std::set<int> range(int first, int last, int step = 1) {
        std::set<int> s;
        for (int n = first; n <= last; n += step) s.insert(n);
        return s;
    }
    BBCTestBed bed;
    // Refers into bed, so it has to be declared after it: members are initialised in the order of
    // declaration.
    BBCManager& catalogue = *bed.catalogue;
};

TEST_F(ShippedDefinitionsTest, HoldsEveryFixedPlanAndBandAndEveryPlanResolves) {
    for (int n : {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 35}) {
        const BBCChannelPlan* plan = catalogue.FindChannelPlanByIdText(ids::plan(n));
        ASSERT_NE(plan, nullptr) << n;
        EXPECT_FALSE(plan->GetChannelIds().empty()) << n;
        // Every channel exists and lies within one of the bands the plan asks for.
        for (const BBCChannelizationID& c : plan->GetChannelIds()) {
            const BBCChannel* ch = catalogue.FindChannel(c);
            ASSERT_NE(ch, nullptr) << n;
            bool covered = false;
            for (const BBCChannelizationID& b : plan->GetRequiredBands()) {
                ASSERT_NE(catalogue.FindBand(b), nullptr) << n;
                // One matching band is enough. IsWithin allows a tenth of the band's span on both
                // sides, so a channel that slightly overlaps a band edge still counts as covered.
                covered = covered || ch->GetRFRange().IsWithin(catalogue.FindBand(b)->GetDefinitionRange());
            }
            EXPECT_TRUE(covered) << "plan " << n << ": " << common::TextCodec::toUtf8(ch->GetName());
        }
    }
    for (int n : {14, 15, 16, 18, 19, 20, 21, 22}) EXPECT_NE(catalogue.FindBandByIdText(ids::band(n)), nullptr) << n;
    std::int64_t centre = 0, span = 0;
    catalogue.FindBandByIdText(ids::band(21))->GetCenterAndSpan(centre, span);
    EXPECT_EQ(centre, 953'500'000);
    EXPECT_EQ(span, 3'200'000);
    // The definition range is compared by its centre alone; its span is not checked here.
    EXPECT_EQ(catalogue.FindBandByIdText(ids::band(21))->GetDefinitionRange().GetCenterHz(), 953'500'000);
}

TEST_F(ShippedDefinitionsTest, TwoPointFourGigahertzChannelsFollowTheRegions) {
    EXPECT_EQ(channelNumbers(14), range(1, 11));
    EXPECT_EQ(channelNumbers(15), range(1, 13));
    EXPECT_EQ(channelNumbers(16), range(1, 14));
    EXPECT_EQ(channelNumbers(17), range(1, 14));
    // Centres 2412 + 5 (n - 1) MHz, channel 14 at 2484 MHz; 22 MHz wide; each follows the one before.
    const BBCChannelPlan* all = catalogue.FindChannelPlanByIdText(ids::plan(17));
    const BBCChannel* previous = nullptr;
    for (const BBCChannelizationID& c : all->GetChannelIds()) {
        const BBCChannel* ch = catalogue.FindChannel(c);
        const int n = std::stoi(ch->GetLeastName());
        // Channel 1 gives 2407 + 5 = 2412 MHz and channel 13 gives 2472. The formula would put
        // channel 14 at 2477, hence its own case.
        EXPECT_EQ(ch->GetRFRange().GetCenterHz(), n == 14 ? 2'484'000'000 : 2'407'000'000 + 5'000'000LL * n);
        EXPECT_EQ(ch->GetRFRange().GetSpanHz(), 22'000'000);
        // Relies on the plan listing its channels in link order; reordering the plan in the
        // definitions would fail here even with the links unchanged.
        if (previous) EXPECT_TRUE(ch->FollowsChannel(previous->GetID())) << n;
        else EXPECT_TRUE(ch->GetPreviousChannelID().IsNull());
        previous = ch;
    }
}

TEST_F(ShippedDefinitionsTest, FiveGigahertzPlansMarkTheRadarChannels) {
    const std::set<int> unii1 = range(36, 48, 4), unii2 = range(52, 64, 4), unii3 = range(149, 165, 4);
    std::set<int> fcc = unii1;
    // merge moves elements out of its source, and the named sets are const, so a temporary copy is
    // handed over. The result holds 4 + 4 + 12 + 5 = 25 channel numbers.
    fcc.merge(std::set<int>(unii2));
    fcc.merge(range(100, 144, 4));
    fcc.merge(std::set<int>(unii3));
    EXPECT_EQ(channelNumbers(19), fcc);
    for (const BBCChannelizationID& c : catalogue.FindChannelPlanByIdText(ids::plan(23))->GetChannelIds()) {
        const BBCChannel* ch = catalogue.FindChannel(c);
        const int n = std::stoi(ch->GetLeastName());
        const bool radar = (n >= 52 && n <= 64) || (n >= 100 && n <= 144);
        // Compares two truth values, so it fails both when a radar channel lacks the mark and when
        // another channel carries it.
        EXPECT_EQ(ch->GetName().find(L"(DFS)") != std::wstring::npos, radar) << n;
        EXPECT_EQ(ch->GetRFRange().GetSpanHz(), 20'000'000) << n;
        // Numbers above 180 count from 4000 MHz, the others from 5000: channel 184 is centred on
        // 4920 MHz and channel 36 on 5180.
        EXPECT_EQ(ch->GetRFRange().GetCenterHz(), (n > 180 ? 4'000'000'000LL : 5'000'000'000LL) + 5'000'000LL * n);
    }
    EXPECT_FALSE(channelNumbers(20).count(144)) << "ETSI stops at 140";
    EXPECT_TRUE(channelNumbers(21).count(184)) << "Japan has the 4.9 GHz channels";
}

TEST_F(ShippedDefinitionsTest, ChannelNamesAreUniqueSoHandlesBindByName) {
    std::set<std::wstring> names;
    for (const BBCChannel* c : catalogue.GetChannelDefinitions()) {
        // insert reports false for a name already in the set, so a duplicate is named in the
        // failure message.
        EXPECT_TRUE(names.insert(c->GetName()).second) << common::TextCodec::toUtf8(c->GetName());
    }
    // Counts distinct names, so a channel added to or removed from the shipped definitions needs
    // this number changed too.
    EXPECT_EQ(names.size(), 122u);
}

} // namespace
