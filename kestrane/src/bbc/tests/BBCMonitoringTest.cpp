/*
 * Runs the catalogue's SetupMonitoring against a fake analysis library and checks both directions:
 * the ranges and channels sent out, and the bands, runtime ids and names read back. A test first
 * makes a sensor with given radio bands, then chooses plans or bands, then runs the set-up, and
 * only after that asks for monitored items. What is monitored depends on the radio bands, the
 * stored selections and whether the session is a slave. Lookups and handles fall back to the first
 * monitored band when they find nothing.
 */
#include "kestrane/src/bbc/BBCChannelGroup.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCExtendedChannelWrpr.h"
#include "kestrane/src/bbc/tests/BBCTestBed.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr std::int64_t GHz24Low = 2'400'000'000, GHz24High = 2'500'000'000;
constexpr std::int64_t GHz5Low = 4'900'000'000, GHz5High = 5'900'000'000;

// Turns the library's records into plain pairs, which gtest can compare and print. Order is kept,
// so expectations also fix the order of the request; names are dropped and need a check of their
// own.
std::vector<std::pair<std::int64_t, std::int64_t>> edges(const std::vector<orvex::RfRange>& ranges) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const orvex::RfRange& r : ranges) out.emplace_back(r.low, r.high);
    return out;
}

// gtest builds a new fixture for each test, so selections, settings and the session in the bed do
// not carry over from one test to the next.
class BBCMonitoringTest : public ::testing::Test {
protected:
    BBCManager& catalogue() { return *bed.catalogue; }
    // Offers a radio with both a 2.4 GHz and a 5 GHz range, so a band missing from a request was
    // left out by selection and not by the hardware.
    FakeOrvex& wifiSensor() { return bed.session.Make({{GHz24Low, GHz24High}, {GHz5Low, GHz5High}}); }
    void select24Band() {
        // A failed ASSERT here only leaves this helper, not the test that called it; the calling
        // test goes on and fails at its own checks.
        ASSERT_TRUE(catalogue().Init());
        // With following switched off, the bands monitored are those in the selected band list and
        // not ones worked out from the plans.
        catalogue().SetBandsFollowChannelPlan(false);
        catalogue().GetSelectedBands().AddUnique(ids::band(14));
        catalogue().GetSelectedPlans().AddUnique(ids::plan(14));
    }

    BBCTestBed bed;
};

TEST_F(BBCMonitoringTest, TheSelectedBandIsMonitoredClippedToTheRadioAndReadBack) {
    FakeOrvex& fake = wifiSensor();
    select24Band();
    ASSERT_TRUE(catalogue().SetupMonitoring(false));
    ASSERT_EQ(fake.monitorRequests.size(), 1u);
    EXPECT_EQ(edges(fake.monitorRequests[0]), (std::vector<std::pair<std::int64_t, std::int64_t>>{{GHz24Low, GHz24High}}));
    EXPECT_EQ(std::wstring(fake.monitorRequests[0][0].name), L"") << "monitor ranges carry no name";

    // Every channel definition is registered, numbered in definition order.
    ASSERT_EQ(fake.addedChannels.size(), catalogue().GetChannelDefinitions().size());
    // Counted up before each comparison, so channel runtime ids begin at 1. The fake's list begins
    // at 0, hence the number less one when indexing it.
    std::int32_t number = 0;
    for (const BBCChannel* channel : catalogue().GetChannelDefinitions()) {
        std::int32_t runtimeId = 0;
        ASSERT_TRUE(channel->GetRuntimeId(runtimeId));
        EXPECT_EQ(runtimeId, ++number);
        EXPECT_EQ(catalogue().FindMonitoredChannelByRuntimeId(runtimeId), channel);
        EXPECT_EQ(fake.addedChannels[static_cast<std::size_t>(number - 1)].low, channel->GetRFRange().GetStartHz());
    }
    // The band took the library's id, range and a name made from the range.
    ASSERT_EQ(catalogue().GetMonitoredBandCount(), 1);
    const BBCBand* band = catalogue().GetMonitoredBands().front();
    // Starts at 5 because 0 is the expected answer; a lookup that wrote nothing would otherwise
    // pass.
    std::int32_t bandId = 5;
    ASSERT_TRUE(catalogue().GetBandRuntimeId(band->GetID(), bandId));
    EXPECT_EQ(bandId, 0);
    EXPECT_EQ(catalogue().FindMonitoredBandByRuntimeId(0), band);
    EXPECT_EQ(band->GetName(), L"2.400 - 2.500 GHz");
    EXPECT_EQ(catalogue().GetEmptyBand().GetID(), band->GetID());
    // These figures differ from what a band above 2 GHz answers without an instance (1000 ms,
    // 156,250 Hz, 20,000,000 Hz, -130 dBm), so they prove that the record was read.
    EXPECT_EQ(band->GetUpdateIntervalMs(), 500) << "from the library's record";
    EXPECT_EQ(band->GetResBWHz(), 100'000);
    EXPECT_EQ(band->GetMaxResolutionHz(), 12'000'000);
    EXPECT_EQ(band->GetMinLevelDbm(), -100);
    // The FCC plan's eleven channels are monitored; the default channel is the first of them.
    EXPECT_EQ(catalogue().GetMonitoredChannelCount(), 11);
    EXPECT_EQ(catalogue().GetEmptyChannel().GetLeastName(), L"1");
    EXPECT_TRUE(catalogue().IsMonitored(catalogue().GetMonitoredChannels().front()->GetID()));
    EXPECT_TRUE(catalogue().IsMonitored(band->GetID()));
    EXPECT_FALSE(catalogue().IsMonitored(BBCChannelizationID(ids::band(16))));
    ASSERT_EQ(catalogue().GetMonitoredChannelGroups().size(), 1u);
    EXPECT_EQ(catalogue().GetMonitoredChannelGroups().front()->GetName(), L"2.4 GHz");
    EXPECT_EQ(catalogue().FindMonitoredBandByFrequency(2'450'000'000), band);
    EXPECT_EQ(catalogue().FindMonitoredBandByFrequency(5'250'000'000), nullptr);

    // Lookups by runtime id of what is not a channel or band fall back to the first monitored band.
    std::int32_t runtimeId = 99;
    EXPECT_FALSE(catalogue().GetRuntimeId(BBCChannelizationID(L"12345678-1234-5678-9011-000000000000"), runtimeId));
    EXPECT_EQ(runtimeId, 0);
    EXPECT_TRUE(catalogue().GetRuntimeId(band->GetID(), runtimeId));
    EXPECT_TRUE(catalogue().HandleOrvexShutdown());
    EXPECT_EQ(catalogue().GetMonitoredBandCount(), 1) << "a shutdown leaves the monitoring state";
}

TEST_F(BBCMonitoringTest, NarrowRadioBandsMatchByTheirCentreWideOnesByTheBandsCentre) {
    // The US RFID band 902-928 MHz: S + T = 904.6 MHz, E - T = 925.4 MHz, centre 915 MHz. A slave
    // asks for every band, so the radio band alone decides.
    struct Case {
        std::int64_t low, high;
        bool monitored;
    };
    // Up to 40,000,000 Hz wide, the radio band's own centre must lie from S + T to E - T, ends
    // included, where T is a tenth of the 26 MHz span, or 2.6 MHz. Above that width, the RFID
    // band's centre must lie strictly inside the radio band. The fifth row is one hertz over the
    // limit: its own centre, near 895 MHz, would fail the narrow rule, yet 915,000,000 is below
    // its top edge of 915,000,001.
    const Case cases[] = {
        {884'600'000, 924'600'000, true},    // 40 MHz wide, centre exactly S + T
        {884'599'998, 924'599'998, false},   // centre a little below S + T
        {905'400'000, 945'400'000, true},    // 40 MHz wide, centre exactly E - T
        {905'400'002, 945'400'002, false},   // centre just above E - T
        {875'000'000, 915'000'001, true},    // 40,000,001 wide: the band's centre strictly inside
        {915'000'000, 955'000'001, false},   // the band's centre on its low edge
        {860'000'000, 960'000'000, true},
    };
    for (const Case& c : cases) {
        // Each row gets its own bed, so neither a request nor a setting from an earlier row can
        // reach this one.
        BBCTestBed local;
        FakeOrvex& fake = local.session.Make({{c.low, c.high}});
        local.session.slave = true;
        // The result is left unchecked because it depends on whether any definition at all
        // matched, while the rows are about one band only.
        local.catalogue->SetupMonitoring(false);
        std::vector<std::pair<std::int64_t, std::int64_t>> us;
        for (const auto& request : fake.monitorRequests) {
            for (const orvex::RfRange& r : request) {
                // A slave asks for all matching bands, so other definitions may be in the same
                // request; only ranges inside 902-928 MHz are kept for the comparison.
                if (r.low >= 902'000'000 && r.high <= 928'000'000) us.emplace_back(r.low, r.high);
            }
        }
        if (c.monitored) {
            // A match is cut to what the radio covers. The first row ends at 924,600,000, so the
            // request is 902,000,000 to 924,600,000 and not the full band.
            EXPECT_EQ(us, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                              {std::max<std::int64_t>(902'000'000, c.low), std::min<std::int64_t>(928'000'000, c.high)}}))
                << c.low << "-" << c.high;
        } else {
            EXPECT_TRUE(us.empty()) << c.low << "-" << c.high;
        }
    }
}

TEST_F(BBCMonitoringTest, WithNothingSelectedTheDefaultPlansAreSelectedAndFollowed) {
    FakeOrvex& fake = wifiSensor();
    ASSERT_TRUE(catalogue().Init());
    catalogue().SetBandsFollowChannelPlan(false);
    ASSERT_TRUE(catalogue().SetupMonitoring(false));
    // Following was switched off just before, so the set-up itself turned it back on, and it
    // stored the change in the settings for this band type too. Without it, the default plans
    // would be selected while no band was.
    EXPECT_TRUE(catalogue().GetBandsFollowChannelPlan());
    EXPECT_TRUE(bed.Channels().GetBandsFollowChannelPlan(BBCSettings::kWifi));
    std::vector<std::wstring> selected;
    for (const auto& id : catalogue().GetSelectedPlans()) selected.push_back(id.GetText());
    EXPECT_EQ(selected, (std::vector<std::wstring>{ids::plan(14), ids::plan(30)}));
    // The US RFID band is not on this radio: only 2.4 GHz.
    ASSERT_EQ(fake.monitorRequests.size(), 1u);
    EXPECT_EQ(edges(fake.monitorRequests[0]), (std::vector<std::pair<std::int64_t, std::int64_t>>{{GHz24Low, GHz24High}}));

    // The same for an RFID sensor picks the RFID band type and its band.
    BBCTestBed rfid;
    FakeOrvex& rfidFake = rfid.session.Make({{902'000'000, 928'000'000}});
    // No Init is called on this catalogue beforehand; the set-up loads what it needs by itself.
    ASSERT_TRUE(rfid.catalogue->SetupMonitoring(false));
    EXPECT_EQ(rfid.catalogue->GetBandType(), BBCSettings::kRfid);
    EXPECT_EQ(edges(rfidFake.monitorRequests[0]),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{902'000'000, 928'000'000}}));
    EXPECT_EQ(rfid.catalogue->GetMonitoredChannelCount(), 50);
    EXPECT_TRUE(rfid.catalogue->IsRunningWithLBR());
    // Settings are kept per band type: choosing defaults for an RFID sensor must not fill in the
    // Wi-Fi selection.
    EXPECT_TRUE(rfid.Channels().SelectedPlans(BBCSettings::kWifi).empty());
}

TEST_F(BBCMonitoringTest, TheSkipFlagRegistersNothingButStillNumbersAndReadsBack) {
    FakeOrvex& fake = wifiSensor();
    // What an earlier session left monitoring: 5 GHz first in the library's order, then 2.4 GHz.
    fake.MonitoredBands().emplace_back(-1, 256, 500, -100, -10, 156'250, 5'150'000'000, 5'350'000'000, L"");
    fake.MonitoredBands().emplace_back(0, 256, 500, -100, -10, 46'875, GHz24Low, GHz24High, L"");
    ASSERT_TRUE(catalogue().Init());
    catalogue().GetSelectedPlans().AddUnique(ids::plan(14));
    catalogue().GetSelectedPlans().AddUnique(ids::plan(19));
    ASSERT_TRUE(catalogue().SetupMonitoring(true));
    EXPECT_TRUE(fake.monitorRequests.empty());
    EXPECT_TRUE(fake.addedChannels.empty());
    std::int32_t last = 0;
    ASSERT_TRUE(catalogue().GetChannelDefinitions().back()->GetRuntimeId(last));
    // Numbering covers all channel definitions, not just those of the two selected plans, and
    // starts at 1, so the last number equals the count of definitions.
    EXPECT_EQ(last, 122);
    // Sorted by low edge: 2.4 GHz first, and it is the default band.
    ASSERT_EQ(catalogue().GetLibraryMonitoredBands().size(), 2u);
    EXPECT_EQ(catalogue().GetLibraryMonitoredBands()[0].getId(), 0);
    ASSERT_EQ(catalogue().GetMonitoredBandCount(), 2);
    EXPECT_EQ(catalogue().GetMonitoredBands().front()->GetID().GetText(), ids::band(14));
    std::int32_t runtimeId = 0;
    // A negative id is a valid answer and not an error mark, so success must be read from the
    // return value. The id also stays with its band: sorting moved the 5 GHz band to second place
    // but left its -1 as it was.
    EXPECT_TRUE(catalogue().GetBandRuntimeId(BBCChannelizationID(ids::band(16)), runtimeId));
    EXPECT_EQ(runtimeId, -1);
    EXPECT_EQ(catalogue().GetEmptyBand().GetID().GetText(), ids::band(14));
}

TEST_F(BBCMonitoringTest, AChannelInTwoSelectedPlansIsListedTwiceAndTheNearestTieGoesToTheFirst) {
    wifiSensor();
    select24Band();
    catalogue().GetSelectedPlans().AddUnique(ids::plan(15)); // channels 1-13 again
    ASSERT_TRUE(catalogue().SetupMonitoring(false));
    // The channels of each selected plan are appended in turn without removing repeats, 24 entries
    // in all. Code that counts or lists monitored channels must expect the same channel twice.
    EXPECT_EQ(catalogue().GetMonitoredChannelCount(), 11 + 13);
    std::vector<std::wstring> constraints;
    // The flag chooses whether bands are left out: false puts the one band name before the 24
    // channels, true gives the channels alone.
    catalogue().FillChannelConstraints(constraints, false);
    ASSERT_EQ(constraints.size(), 1u + 11 + 13);
    EXPECT_EQ(constraints[0], L"2.400 - 2.500 GHz");
    EXPECT_EQ(std::count(constraints.begin(), constraints.end(), L"2.4 GHz Channel 1"), 2);
    // The same vector is handed over again without being emptied. Each call replaces its contents,
    // or the sizes would add up instead of going from 25 to 24 and then to 1.
    catalogue().FillChannelConstraints(constraints, true);
    EXPECT_EQ(constraints.size(), 24u);
    catalogue().FillBandConstraints(constraints);
    EXPECT_EQ(constraints, std::vector<std::wstring>{L"2.400 - 2.500 GHz"});

    // Between channels 1 (2412 MHz) and 2 (2417 MHz): channel 1, listed first.
    EXPECT_EQ(catalogue().FindNearestMonitoredChannel(2'414'500'000)->GetLeastName(), L"1");
    EXPECT_EQ(catalogue().FindNearestMonitoredChannel(2'414'500'001)->GetLeastName(), L"2");
    // With false the search runs over all definitions and finds a 5 GHz channel. The monitored
    // search has only 2.4 GHz channels to pick from and returns the closest, however far off it
    // is.
    EXPECT_EQ(catalogue().FindNearestChannel(5'181'000'000, false)->GetLeastName(), L"36");
    EXPECT_EQ(catalogue().FindNearestMonitoredChannel(5'181'000'000)->GetLeastName(), L"13");
}

TEST_F(BBCMonitoringTest, AHandleBindsByIdFrequencyAndNameAndFallsBackToTheDefaultBand) {
    wifiSensor();
    select24Band();
    ASSERT_TRUE(catalogue().SetupMonitoring(false));
    // A new handle is bound at once to the default band, so it can be asked for values before
    // anything is set. This needs a finished set-up, which is what gives the default band its id.
    BBCExtendedChannelWrpr handle(catalogue());
    EXPECT_TRUE(handle.IsBand());
    EXPECT_EQ(handle.GetId().GetText(), ids::band(14));

    ASSERT_TRUE(handle.SetName(L"2.4 GHz Channel 6"));
    EXPECT_FALSE(handle.IsBand());
    std::int32_t runtimeId = 0;
    EXPECT_TRUE(handle.GetRuntimeId(runtimeId));
    // A channel answers the default interval of 1000 ms, while the band around it has the 500 ms
    // of the library's record; the two must not be mixed up when a handle changes kind.
    EXPECT_EQ(handle.GetUpdateIntervalMs(), 1000);
    EXPECT_EQ(handle.GetResBWHz(), 156'250) << "a channel above 2 GHz";

    // A name that is not found does not leave the handle on channel 6. It is moved to the default
    // band and false is returned, so the earlier binding is lost.
    EXPECT_FALSE(handle.SetName(L"2.4 GHz channel 6")) << "names are case-sensitive";
    EXPECT_TRUE(handle.IsBand());
    EXPECT_EQ(handle.GetId(), catalogue().GetEmptyBand().GetID());
    EXPECT_EQ(handle.GetUpdateIntervalMs(), 500);

    ASSERT_TRUE(handle.SetName(L"2.400 - 2.500 GHz"));
    EXPECT_TRUE(handle.IsBand());
    EXPECT_TRUE(handle.GetRuntimeId(runtimeId));
    EXPECT_EQ(runtimeId, 0);

    // The frequency lies in both the monitored band and channel 6, and the handle binds to the
    // channel.
    ASSERT_TRUE(handle.SetFrequency(2'437'000'000));
    EXPECT_EQ(handle.GetName(), L"2.4 GHz Channel 6");
    // Binding by id needs only a definition, not monitoring, so it succeeds for a band that was
    // not set up. A runtime id exists only for monitored items, which is why the next lookup
    // fails.
    ASSERT_TRUE(handle.SetId(BBCChannelizationID(ids::band(16))));
    EXPECT_TRUE(handle.IsBand());
    EXPECT_FALSE(handle.GetRuntimeId(runtimeId)) << "not monitored";
    EXPECT_FALSE(handle.SetId(BBCChannelizationID(L"12345678-1234-5678-9011-000000000000")));
    EXPECT_EQ(handle.GetId(), catalogue().GetEmptyBand().GetID());
}

// A slave connection monitors every band it can; more matching bands than the library takes
// are left out, never written past the end of the request.
TEST_F(BBCMonitoringTest, ASlavesBandListStopsAtEightRanges) {
    std::string bands = "<BandDefinitions>";
    // Eleven bands of 8 MHz lie edge to edge from 2400 to 2488 MHz, all within the radio range.
    // Starting the suffix at 10 keeps it at two digits, so the last group of each id has the 12
    // digits it needs to parse.
    for (int i = 0; i < 11; ++i) {
        std::ostringstream band;
        band << "<Band><BandID>12345678-1234-5678-9012-0000000000" << 10 + i << "</BandID><BandName>B" << i
             << "</BandName><StartFreqHz>" << 2'400'000'000LL + i * 8'000'000LL << "</StartFreqHz><EndFreqHz>"
             << 2'408'000'000LL + i * 8'000'000LL << "</EndFreqHz></Band>";
        bands += band.str();
    }
    bands += "</BandDefinitions>";
    BBCTestBed slaveBed(L"");
    // This catalogue is separate from the one in the bed and reads the file written here, so it
    // has to be given the session before the set-up can find an instance.
    BBCManager catalogue(*slaveBed.settings,
                         slaveBed.WriteDefinitions("many.bbc", "<?xml version=\"1.0\"?><D>" + bands + "</D>"));
    catalogue.SetSessionSource(&slaveBed.session);
    // The radio band is 100 MHz wide, so the wide rule applies: each definition matches because
    // its centre lies inside, the first at 2,404,000,000.
    FakeOrvex& fake = slaveBed.session.Make({{GHz24Low, GHz24High}});
    slaveBed.session.slave = true;
    ASSERT_TRUE(catalogue.SetupMonitoring(false));
    ASSERT_EQ(fake.monitorRequests.size(), 1u);
    ASSERT_EQ(fake.monitorRequests[0].size(), 8u);
    // Bands are taken in definition order: the eighth starts at 2,400,000,000 + 7 * 8,000,000 =
    // 2,456,000,000, and the last three are dropped without making the set-up fail.
    EXPECT_EQ(fake.monitorRequests[0][7].low, 2'456'000'000);
    EXPECT_EQ(catalogue.GetMonitoredBandCount(), 8);
    // A slave with no plan of its own takes the default plans.
    EXPECT_EQ(catalogue.GetSelectedPlans().size(), 2u);
}

TEST_F(BBCMonitoringTest, ASlaveShowsTheFixedPlansThatHoldItsChannels) {
    FakeOrvex& fake = wifiSensor();
    bed.session.slave = true;
    ASSERT_TRUE(catalogue().SetupMonitoring(false));
    // Every band the radio covers is asked for: 2.4 GHz and the four 5 GHz bands.
    ASSERT_EQ(fake.monitorRequests.size(), 1u);
    EXPECT_EQ(fake.monitorRequests[0].size(), 5u);
    // Channels come from the two fixed plans of a slave, and those plans are the active ones.
    EXPECT_EQ(catalogue().GetMonitoredChannelCount(), 14 + 29);
    std::vector<std::wstring> active;
    for (const auto& id : catalogue().GetActivePlans()) active.push_back(id.GetText());
    EXPECT_EQ(active, (std::vector<std::wstring>{ids::plan(17), ids::plan(23)}));
    // The active plans depend on the session's state at the time of the call. Once it is no slave,
    // the very same list object as the selection is returned, with no new set-up needed; the
    // addresses are compared to show that it is no copy.
    bed.session.slave = false;
    EXPECT_EQ(&catalogue().GetActivePlans(), &catalogue().GetSelectedPlans());
}

TEST_F(BBCMonitoringTest, SetUpFailsWithoutAnInstanceRadioBandsOrAnyBand) {
    EXPECT_FALSE(catalogue().SetupMonitoring(false)) << "no instance";
    EXPECT_FALSE(catalogue().IsRunningWithLBR());
    bed.session.Make({});
    EXPECT_FALSE(catalogue().SetupMonitoring(false)) << "no radio band";
    // The test never calls Init, yet the catalogue is initialised although both set-ups failed, so
    // a failed set-up does not mean that the definitions are absent.
    EXPECT_TRUE(catalogue().IsInitialised());
    bed.session.Make({{100'000'000, 200'000'000}});
    EXPECT_FALSE(catalogue().SetupMonitoring(false)) << "nothing the radio covers";
    EXPECT_TRUE(bed.session.Fake().monitorRequests.empty());
    // The last sensor's radio bands answer until the next set-up.
    bed.session.Make({{860'000'000, 960'000'000}});
    // Making a new sensor is not enough to change the answer; it is renewed by the set-up, which
    // must come in between. Raising the low edge from 860 to 903 MHz, above the 902 MHz start of
    // the US band, turns it to false.
    catalogue().SetupMonitoring(false);
    EXPECT_TRUE(catalogue().IsRunningWithLBR());
    bed.session.Make({{903'000'000, 960'000'000}});
    catalogue().SetupMonitoring(false);
    EXPECT_FALSE(catalogue().IsRunningWithLBR());
}

TEST_F(BBCMonitoringTest, CustomChannelsSurviveTheReloadOfEverySetUp) {
    wifiSensor();
    ASSERT_TRUE(catalogue().Init());
    catalogue().GetSelectedPlans().AddUnique(ids::plan(18));
    BBCChannelIDList chosen;
    // This pointer is used only before the set-ups, which reload the definitions. After each one
    // the plan is looked up again by id instead of through a kept pointer.
    const BBCChannelPlan* all = catalogue().FindChannelPlanByIdText(ids::plan(17));
    chosen.push_back(*all->GetChannelIds().begin());
    // Takes the first and the fourteenth channel, so the custom plan is a subset with a gap and
    // differs in size from its source.
    chosen.push_back(*std::next(all->GetChannelIds().begin(), 13));
    ASSERT_TRUE(catalogue().SetNewCustomChannelPlanChannels(ids::plan(18), chosen));
    // Each set-up is a connection of its own, with an instance of its own.
    for (int i = 0; i < 2; ++i) {
        wifiSensor();
        ASSERT_TRUE(catalogue().SetupMonitoring(false));
        EXPECT_EQ(catalogue().GetMonitoredChannelCount(), 2);
        EXPECT_TRUE(catalogue().FindChannelPlanByIdText(ids::plan(18))->IsUserEdited());
    }
    // Changing them again updates the one pending entry.
    chosen.pop_back();
    ASSERT_TRUE(catalogue().SetNewCustomChannelPlanChannels(ids::plan(18), chosen));
    EXPECT_EQ(bed.Channels().PendingCustomPlans().size(), 1u);
    wifiSensor();
    ASSERT_TRUE(catalogue().SetupMonitoring(false));
    EXPECT_EQ(catalogue().GetMonitoredChannelCount(), 1);
}

} // namespace
