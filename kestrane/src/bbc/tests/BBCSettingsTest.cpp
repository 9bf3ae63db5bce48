/*
 * Checks how the channel settings section reads its XML, and how it is written and read again
 * through the settings and the catalogue. Most tests build XML text with the fixture's helpers,
 * load it into a section of their own and compare ids as text. The last two tests save through the
 * fixture's test bed and inspect the file. The final one also rebuilds settings and catalogue over
 * the same folder, as a restart would. Several tests load twice into one section on purpose, so
 * what an earlier load left behind is part of what they check.
 */
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

namespace {

// The same text as ids::plan(18), the plan whose channels the restart test edits.
const std::wstring kPlanA = L"12345678-1234-5678-9011-123456789018";
const std::wstring kPlanB = L"12345678-1234-5678-9011-123456789033";
const std::wstring kChannel1 = L"12345678-1234-5678-9013-000000000001";
const std::wstring kChannel2 = L"12345678-1234-5678-9013-000000000002";

// GoogleTest builds a new fixture for each test, so every test starts with its own folder,
// settings and catalogue.
class BBCSettingsTest : public ::testing::Test {
protected:
    // Loads the settings file text into a fresh section.
    void load(BBCSettings& section, const std::string& channelSettings) {
        // The counter gives each call its own file, load0.xml then load1.xml, so a second load in
        // one test never reuses the first file.
        const std::filesystem::path file = bed.env.root() / ("load" + std::to_string(loads++) + ".xml");
        testing_text::writeFile(file, "<?xml version=\"1.0\"?><LocalSettings>" + channelSettings + "</LocalSettings>");
        BXmlDocument document(nullptr);
        const BXmlElement root = document.Load(wide(file));
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(root.IsValid());
        EXPECT_TRUE(section.Load(root));
    }
    // Turns ids into text, keeping their order, so that a failed comparison prints readable
    // values.
    static std::vector<std::wstring> texts(const BBCChannelIDList& list) {
        std::vector<std::wstring> out;
        for (const BBCChannelizationID& id : list) out.push_back(id.GetText());
        return out;
    }
    // The plans, bands and customs arguments are the inner XML of their lists, while follow is the
    // complete flag element. An empty follow therefore leaves the flag out of the file altogether,
    // which is how the missing-flag case is made.
    static std::string bandType(const char* name, const std::string& plans, const std::string& bands,
                                const std::string& follow, const std::string& customs = "") {
        return std::string("<") + name + "><SelectedPlans>" + plans + "</SelectedPlans><SelectedBands>" + bands +
               "</SelectedBands>" + follow + "<CustomChannelPlans>" + customs + "</CustomChannelPlans></" + name + ">";
    }
    // Writes the channels in the order given, duplicates included, so a test can see what the
    // reader does with them.
    static std::string custom(const std::wstring& plan, std::initializer_list<std::wstring> channels) {
        std::string out = "<Plan><PlanID>" + common::TextCodec::toUtf8(plan) + "</PlanID><ChannelIDs>";
        for (const std::wstring& c : channels) out += "<ID>" + common::TextCodec::toUtf8(c) + "</ID>";
        return out + "</ChannelIDs></Plan>";
    }

    BBCTestBed bed;
    int loads = 0;
};

TEST_F(BBCSettingsTest, EachBandTypeReadsItsOwnElementAndKeepsWhatTheFileLacks) {
    BBCSettings section;
    // RFID gets values that a load would visibly disturb: a plan of its own, and a false flag
    // where a missing flag would read as true. The file below has no RFID element, so both must
    // survive.
    section.SelectedPlans(BBCSettings::kRfid).AddUnique(kPlanB);
    section.SetBandsFollowChannelPlan(BBCSettings::kRfid, false);
    load(section, "<ChannelSettings>" +
                      bandType("WIFI", "<channel_plan>12345678-1234-5678-9011-123456789014</channel_plan>"
                                       "<x>12345678-1234-5678-9011-123456789014</x><y>bad</y>",
                               "<band>12345678-1234-5678-9012-123456789014</band>", "") +
                      "</ChannelSettings>");
    // Three entries go in and two come out. The element names channel_plan, x and y make no
    // difference, the repeated id is dropped, and the unreadable "bad" becomes the all-zero id
    // instead of being skipped.
    EXPECT_EQ(texts(section.SelectedPlans(BBCSettings::kWifi)),
              (std::vector<std::wstring>{L"12345678-1234-5678-9011-123456789014",
                                         L"00000000-0000-0000-0000-000000000000"}));
    EXPECT_EQ(section.SelectedBands(BBCSettings::kWifi).size(), 1u);
    EXPECT_TRUE(section.GetBandsFollowChannelPlan(BBCSettings::kWifi)) << "missing flag reads as true";
    EXPECT_EQ(texts(section.SelectedPlans(BBCSettings::kRfid)), std::vector<std::wstring>{kPlanB});
    EXPECT_FALSE(section.GetBandsFollowChannelPlan(BBCSettings::kRfid));

    // No selected plan: the plans empty, the bands and customs left as they were.
    load(section, "<ChannelSettings>" +
                      bandType("WIFI", "", "<band>12345678-1234-5678-9012-123456789016</band><band>x</band>",
                               "<BandsFollowChannelPlan>false</BandsFollowChannelPlan>",
                               custom(kPlanA, {kChannel1})) +
                      "</ChannelSettings>");
    // An empty plan list in the file does replace the plan read by the first load.
    EXPECT_TRUE(section.SelectedPlans(BBCSettings::kWifi).empty());
    // Still the band ending in 014 from the first load; the file's 016 and the unreadable entry
    // are both ignored because no plan is selected.
    EXPECT_EQ(texts(section.SelectedBands(BBCSettings::kWifi)),
              std::vector<std::wstring>{L"12345678-1234-5678-9012-123456789014"});
    // The flag is read even when the plan list is empty: the first load left it true and this file
    // sets it to false.
    EXPECT_FALSE(section.GetBandsFollowChannelPlan(BBCSettings::kWifi));
    // The file does hold a custom entry for kPlanA, but it is passed over along with the bands.
    EXPECT_TRUE(section.PendingCustomPlans().empty());

    // No ChannelSettings at all: nothing changes.
    load(section, "");
    // False comes from the second load. The helper also expects Load to return true here, so a
    // file without the element counts as a successful load.
    EXPECT_FALSE(section.GetBandsFollowChannelPlan(BBCSettings::kWifi));
}

// In this layout the lists stand directly under ChannelSettings, with no WIFI or RFID element
// around them.
TEST_F(BBCSettingsTest, TheOlderLayoutAppliesToBothBandTypes) {
    BBCSettings section;
    load(section, "<ChannelSettings><SelectedPlans><p>" + common::TextCodec::toUtf8(kPlanA) +
                      "</p></SelectedPlans><SelectedBands><b>12345678-1234-5678-9012-123456789014</b></SelectedBands>"
                      "<BandsFollowChannelPlan>false</BandsFollowChannelPlan><CustomChannelPlans>" +
                      custom(kPlanA, {kChannel1, kChannel2, kChannel1}) + "</CustomChannelPlans></ChannelSettings>");
    for (int type : {BBCSettings::kWifi, BBCSettings::kRfid}) {
        EXPECT_EQ(texts(section.SelectedPlans(type)), std::vector<std::wstring>{kPlanA}) << type;
        EXPECT_EQ(texts(section.SelectedBands(type)), std::vector<std::wstring>{L"12345678-1234-5678-9012-123456789014"});
        EXPECT_FALSE(section.GetBandsFollowChannelPlan(type));
    }
    // Read once per band type, each entry with its channels once.
    ASSERT_EQ(section.PendingCustomPlans().size(), 2u);
    // The file lists channel 1, channel 2, channel 1; the repeat is dropped and the first position
    // kept.
    EXPECT_EQ(texts(section.PendingCustomPlans()[0].channelIds), (std::vector<std::wstring>{kChannel1, kChannel2}));
}

TEST_F(BBCSettingsTest, CustomPlansOfBothBandTypesAreReadAsTheirOwnEntries) {
    BBCSettings section;
    load(section, "<ChannelSettings>" +
                      bandType("WIFI", "<channel_plan>" + common::TextCodec::toUtf8(kPlanA) + "</channel_plan>", "",
                               "<BandsFollowChannelPlan>true</BandsFollowChannelPlan>", custom(kPlanA, {kChannel1})) +
                      bandType("RFID", "<channel_plan>" + common::TextCodec::toUtf8(kPlanB) + "</channel_plan>", "",
                               "<BandsFollowChannelPlan>false</BandsFollowChannelPlan>",
                               custom(kPlanB, {kChannel2, kChannel1})) +
                      "</ChannelSettings>");
    // Entries are expected in the order WIFI, then RFID, which the indexes below rely on.
    ASSERT_EQ(section.PendingCustomPlans().size(), 2u);
    EXPECT_EQ(section.PendingCustomPlans()[0].planId.GetText(), kPlanA);
    EXPECT_EQ(texts(section.PendingCustomPlans()[0].channelIds), std::vector<std::wstring>{kChannel1});
    EXPECT_EQ(section.PendingCustomPlans()[1].planId.GetText(), kPlanB);
    // Channel 2 stays ahead of channel 1, so the order in the file is kept and not sorted.
    EXPECT_EQ(texts(section.PendingCustomPlans()[1].channelIds), (std::vector<std::wstring>{kChannel2, kChannel1}));
    EXPECT_TRUE(section.GetBandsFollowChannelPlan(BBCSettings::kWifi));
    EXPECT_FALSE(section.GetBandsFollowChannelPlan(BBCSettings::kRfid));
}

TEST_F(BBCSettingsTest, SavingWithoutCustomPlansWritesEmptyListsUnderBothBandTypes) {
    ASSERT_TRUE(bed.settings->Save());
    std::string text = testing_text::readFile(bed.LocalFile());
    // Cuts off everything before the channel section so that the searches cannot match an earlier
    // element. If the element were missing, substr would throw and the test would fail.
    text = text.substr(text.find("<ChannelSettings>"));
    for (const char* type : {"WIFI", "RFID"}) {
        const std::size_t at = text.find(std::string("<") + type + ">");
        ASSERT_NE(at, std::string::npos) << type;
        // Takes only the text between this type's opening and closing tags, so one band type
        // cannot pass on what the other one wrote.
        const std::string section = text.substr(at, text.find(std::string("</") + type + ">") - at);
        EXPECT_NE(section.find("<CustomChannelPlans/>"), std::string::npos) << section;
        EXPECT_NE(section.find("<BandsFollowChannelPlan>true</BandsFollowChannelPlan>"), std::string::npos);
    }
}

// The plans the user chose channels for are written with the settings and come back, into the
// catalogue's plans, with the next start; they also survive saves that follow.
TEST_F(BBCSettingsTest, EditedCustomPlansAreSavedAndComeBackAfterARestart) {
    ASSERT_TRUE(bed.catalogue->Init());
    // The custom region: its plan is selected (plans of a band type are read only when it has some).
    bed.Channels().SelectedPlans(BBCSettings::kWifi).AddUnique(ids::plan(18));
    BBCChannelIDList chosen;
    const BBCChannelPlan* all24 = bed.catalogue->FindChannelPlanByIdText(ids::plan(17));
    // Both steps below count from the first entry, since std::next leaves the iterator where it
    // is: 5 gives channel 6 and 10 gives channel 11.
    auto it = all24->GetChannelIds().begin();
    chosen.push_back(*it);                      // channel 1
    chosen.push_back(*std::next(it, 5));        // channel 6
    chosen.push_back(*std::next(it, 10));       // channel 11
    // A null id and an id that the catalogue does not know are both refused with false.
    EXPECT_FALSE(bed.catalogue->SetNewCustomChannelPlanChannels(nullptr, chosen));
    EXPECT_FALSE(bed.catalogue->SetNewCustomChannelPlanChannels(L"12345678-1234-5678-9011-000000000000", chosen));
    ASSERT_TRUE(bed.catalogue->SetNewCustomChannelPlanChannels(ids::plan(18), chosen));
    EXPECT_TRUE(bed.catalogue->FindChannelPlanByIdText(ids::plan(18))->IsUserEdited());
    ASSERT_TRUE(bed.settings->Save());

    // The first pass reads what the edit saved. The second reads what the first pass saved without
    // any edit, so it shows that plans which were merely loaded are written again.
    for (int start = 0; start < 2; ++start) {
        // A new start: fresh settings read the file, a fresh catalogue the definitions.
        bed.catalogue.reset();
        // The old catalogue was built over the old settings, so it is destroyed first, the same
        // order as in the test bed's destructor.
        bed.settings = std::make_unique<BLocalSettings>(bed.Locations());
        // The sections are created before Initialize, as in the test bed's constructor.
        CAlertSettings::Create(*bed.settings);
        BBCSettings::Create(*bed.settings);
        CNetworkFilterSettings::Create(*bed.settings);
        ASSERT_TRUE(bed.settings->Initialize());
        bed.catalogue = std::make_unique<BBCManager>(*bed.settings, shippedDefinitions());
        ASSERT_TRUE(bed.catalogue->Init());
        // Looked up again on every pass, because plan pointers obtained from the previous
        // catalogue ended with it.
        const BBCChannelPlan* custom = bed.catalogue->FindChannelPlanByIdText(ids::plan(18));
        ASSERT_NE(custom, nullptr);
        EXPECT_TRUE(custom->IsUserEdited());
        EXPECT_EQ(texts(custom->GetChannelIds()), texts(chosen)) << "start " << start;
        ASSERT_TRUE(bed.settings->Save());
    }
    std::string text = testing_text::readFile(bed.LocalFile());
    text = text.substr(text.find("<ChannelSettings>"));
    // The first match must also be the last one that starts before the end of the WIFI element.
    // With a second copy in WIFI, rfind would return the later position and the two would differ.
    // A copy under RFID is not counted.
    EXPECT_EQ(text.find("<PlanID>12345678-1234-5678-9011-123456789018</PlanID>"),
              text.rfind("<PlanID>12345678-1234-5678-9011-123456789018</PlanID>", text.find("</WIFI>")))
        << "each plan is written once per band type";
}

} // namespace
