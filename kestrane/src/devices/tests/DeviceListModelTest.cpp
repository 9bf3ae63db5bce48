/*
 * Checks the model behind the device list: grouping, sorting, filters, durations, export and the
 * notifications it sends while it changes. Most tests set the sort keys, fill the model through
 * Load, feed it further records and compare the visible items. Meanwhile a Mirror observer
 * rebuilds the item list from the notifications alone, and TearDown compares it with the model, so
 * each fixture test also checks that the observer was told of the changes. Time, classifiers and
 * date format come from the fake sources and can be altered during a test.
 */
#include "kestrane/src/devices/DeviceListModel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSortKeys.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/UiText.h"

#include <gtest/gtest.h>

namespace {

namespace ids = devices::ids;
using Key = DeviceListModel::SortKey;

// Checks after every notification that the list it mirrors is what the model holds.
class Mirror : public DeviceListModel::Observer {
public:
    explicit Mirror(const DeviceListModel& m) : model(m) {}
    void AboutToReset() override { ++resets; }
    void Reset() override { items = Snapshot(); }
    // Only the index is known at this point. The row is read from the model in Inserted, once it
    // is in place.
    void AboutToInsert(int index) override { pending = index; }
    void Inserted() override { items.insert(items.begin() + pending, model.Item(pending)); }
    // The mirror removes its item here because Removed carries no index.
    void AboutToRemove(int index) override { items.erase(items.begin() + index); }
    void Removed() override {}
    std::vector<const DeviceRow*> Snapshot() const {
        std::vector<const DeviceRow*> out;
        for (int i = 0; i < model.ItemCount(); ++i) out.push_back(model.Item(i));
        return out;
    }
    const DeviceListModel& model;
    // Holds row addresses, not copies. Comparisons therefore test identity and order: a row
    // recreated at another address counts as a change even if its texts are equal.
    std::vector<const DeviceRow*> items;
    int pending = 0, resets = 0;
};

class DeviceListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        // Attached before the first record, while model and mirror are both empty; a later start
        // would leave the mirror without the earlier rows.
        model.SetObserver(&mirror);
        sources.AddClassifier(10, L"Microwave oven", L"Microwave ovens", L"Appliances");
        auto zigbee = sources.AddClassifier(20, L"ZigBee", L"ZigBee", L"Networks");
        // Gives ZigBee transmitters a network level of their own, named from the label set on the
        // next line.
        zigbee->displayNetwork = 1;
        zigbee->networklabel = L"ZigBee network";
        sources.AddClassifier(30, L"Video sender", L"Video", L"Appliances");
    }
    void TearDown() override { EXPECT_EQ(mirror.items, mirror.Snapshot()) << "the observer saw every change"; }

    // Texts of the list's items: device names, or a group's last path element and its count.
    std::vector<std::wstring> Items() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < model.ItemCount(); ++i) {
            const DeviceRow* r = model.Item(i);
            out.push_back(r->IsDevice() ? NormalizeSpaces(r->texts[0])
                                        : NormalizeSpaces(r->path.back()) + L" [" + std::to_wstring(r->deviceCount) + L"]");
        }
        return out;
    }
    // Loads six devices in bulk: one oven, two transmitters of one ZigBee network, one video
    // sender and two access points. The tests' counts and orders rest on these powers and
    // channels. The second argument is 1 for interferers and 0 for networks.
    void Load(int mode) {
        model.SetMode(mode);
        model.BeginBulk();
        auto oven = MakeInterferer(1, 10, -40, {9, 10, 11});
        oven->hasCenterFrequency = true, oven->centerFrequency = 2452000;
        model.OnDeviceRecord(std::move(oven), 1);
        model.OnDeviceRecord(MakeInterferer(2, 20, -64, {3}), 1);
        model.OnDeviceRecord(MakeInterferer(3, 20, -70, {3}), 1);
        auto video = MakeInterferer(4, 30, -55, {11});
        video->hasCenterFrequency = true, video->centerFrequency = 2470000;
        model.OnDeviceRecord(std::move(video), 1);
        model.OnDeviceRecord(MakeNetwork(1, "Harbour-Office", -6, 1, -48), 0);
        model.OnDeviceRecord(MakeNetwork(6, "Harbour-Guest", -6, 6, -58), 0);
        model.EndBulk();
    }
    static std::wstring Ap(const char* ssid, const wchar_t* channel) {
        return common::TextCodec::fromUtf8(ssid) + FormatResourceString(ids::kLabelChannel, channel);
    }

    ConsoleEnvironment console;
    FakeDeviceSources sources;
    CDevicesViewSettings settings;
    // Members are constructed in the order they are declared, so the model must follow the sources
    // and settings it refers to, and the mirror must follow the model.
    DeviceListModel model{sources, settings};
    Mirror mirror{model};
};

TEST_F(DeviceListModelTest, TreeModeGroupsBySupercategoryCategoryAndNetworkWithCountsOfEverythingBelow) {
    model.SetSortKeys({0, true}, {2, false});
    Load(DeviceListModel::kTreeMode);
    const std::wstring kind = FormatResourceString(ids::kRoleIndexed, 1);
    // Thirteen items, numbered 0 to 12 in the checks below. A group counts the devices at any
    // depth beneath it, so Networks, ZigBee and the network group each show the same two
    // transmitters. These share one kind text, which is why it appears twice.
    EXPECT_EQ(Items(), (std::vector<std::wstring>{
                           L"Appliances [2]", L"Microwave ovens [1]", L"Microwave oven", L"Video [1]",
                           L"Video sender", L"Networks [2]", L"ZigBee [2]", L"ZigBee network 0 [2]", kind, kind,
                           L"Own networks [2]", Ap("Harbour-Guest", L"6"), Ap("Harbour-Office", L"1")}));
    EXPECT_EQ(model.Item(12)->texts[1], L"02:4B:00:00:01:01");
    EXPECT_EQ(model.Item(2)->texts[4], L"9" + LoadResString(ids::kChannelRun) + L"11");
    // Outside the tree the kind text would not say which network is meant, so the finder's name
    // puts the network in front.
    EXPECT_EQ(model.Item(8)->FinderName(), L"ZigBee network 0 -- " + kind);

    // Collapsing a group takes its devices and subgroups out but leaves the next group; expanding
    // brings them back in order.
    const std::vector<std::wstring> all = Items();
    // Takes out items 1 to 4, two subgroups with one device each, which leaves nine of the
    // thirteen.
    model.ToggleGroup(0);
    EXPECT_EQ(Items(), (std::vector<std::wstring>{L"Appliances [2]", L"Networks [2]", L"ZigBee [2]", L"ZigBee network 0 [2]",
                                                  kind, kind, L"Own networks [2]", Ap("Harbour-Guest", L"6"),
                                                  Ap("Harbour-Office", L"1")}));
    // A device arriving in a collapsed group is counted but gets no item.
    model.OnDeviceRecord(MakeInterferer(8, 10, -45, {6}), 1);
    EXPECT_EQ(model.Item(0)->deviceCount, 3);
    EXPECT_EQ(model.ItemCount(), 9);
    // Five items return instead of four, because the oven that arrived meanwhile now gets its row:
    // 9 + 5 = 14.
    model.ToggleGroup(0);
    EXPECT_EQ(model.ItemCount(), 14);
    EXPECT_EQ(Items()[1], L"Microwave ovens [2]");

    // The last device of a network leaves: the network group and the now empty groups above go.
    model.OnDeviceRecord(MakeInterferer(2, 20, -64, {3}, 0), 1);
    // With status 0 and no age filter a device leaves the list. The two transmitters take three
    // groups with them, so 14 items become 9.
    model.OnDeviceRecord(MakeInterferer(3, 20, -70, {3}, 0), 1);
    EXPECT_EQ(Items(), (std::vector<std::wstring>{L"Appliances [3]", L"Microwave ovens [2]", L"Microwave oven",
                                                  L"Microwave oven", L"Video [1]", L"Video sender", L"Own networks [2]",
                                                  Ap("Harbour-Guest", L"6"), Ap("Harbour-Office", L"1")}));
}

TEST_F(DeviceListModelTest, ANetworkWhoseCategoryChangesMovesUnderItsNewGroupAndTheOldGroupGoesWithItsLastMember) {
    model.SetSortKeys({0, true}, {2, false});
    Load(DeviceListModel::kTreeMode);
    // The record carries the identity of a network already loaded and differs only in its
    // category, so it has to move the existing device and not add a second one.
    model.OnDeviceRecord(MakeNetwork(1, "Harbour-Office", -7, 1, -48), 0);
    model.OnDeviceRecord(MakeNetwork(6, "Harbour-Guest", -7, 6, -58), 0);
    const auto items = Items();
    const auto foreign = std::find(items.begin(), items.end(), L"Foreign networks [2]");
    // Asserted, not just expected, because the range below is built from this iterator.
    ASSERT_NE(foreign, items.end());
    EXPECT_EQ(std::vector<std::wstring>(foreign + 1, foreign + 3),
              (std::vector<std::wstring>{Ap("Harbour-Guest", L"6"), Ap("Harbour-Office", L"1")}));
    EXPECT_EQ(std::count(items.begin(), items.end(), L"Own networks [2]"), 0);

    // The user's command does the same; an ad-hoc network refuses it.
    const std::uint64_t office = MakeNetwork(1, "", -7, 1, 0)->uniqueId();
    // The id was taken from a throwaway record with another name and power, which works because
    // neither is part of the identity.
    EXPECT_TRUE(model.SetNetworkCategory(office, -3));
    // The path has a single element: networks are filed directly under their category, with no
    // supercategory above.
    EXPECT_EQ(model.FindDevice(office)->path, (std::vector<std::wstring>{L"New networks"}));
    auto adhoc = MakeNetwork(9, "laptops", -2, 6, -70);
    // This flag makes the network ad-hoc, and that alone is why the command below is refused.
    adhoc->capFlag1 = 1;
    const std::uint64_t adhocId = adhoc->uniqueId();
    model.OnDeviceRecord(std::move(adhoc), 0);
    EXPECT_FALSE(model.SetNetworkCategory(adhocId, -6));
}

TEST_F(DeviceListModelTest, ListModeSortsByPrimaryThenSecondaryKeyAndMovesOnlyTheRowWhoseKeyChanged) {
    model.SetSortKeys({11, true}, {2, false}); // category, then power descending
    Load(DeviceListModel::kListMode);
    const std::wstring kind = FormatResourceString(ids::kRoleIndexed, 1);
    // The categories run in alphabetical order, and power decides within each: -48 before -58 for
    // the two networks, -64 before -70 for the two ZigBee transmitters.
    EXPECT_EQ(Items(), (std::vector<std::wstring>{L"Microwave oven", Ap("Harbour-Office", L"1"), Ap("Harbour-Guest", L"6"),
                                                  L"Video sender", kind, kind}));
    EXPECT_EQ(NormalizeSpaces(model.Item(4)->texts[10]), L"ZigBee network 0");
    EXPECT_EQ(model.Item(4)->power, -64.0f);
    // The guest network grows stronger: it moves in front of the office network, nothing else moves.
    const int resets = mirror.resets;
    // From -58 to -30 dBm the guest network passes the office network's -48 and must change places
    // with it.
    model.OnDeviceRecord(MakeNetwork(6, "Harbour-Guest", -6, 6, -30), 0);
    EXPECT_EQ(Items()[1], Ap("Harbour-Guest", L"6"));
    EXPECT_EQ(mirror.resets, resets) << "a single row moved, no re-sort";

    struct Case {
        Key primary, secondary;
        std::vector<std::wstring> first; // the first two items
    };
    // The guest network now has -30 dBm, ahead of the oven's -40. By centre frequency 2470000
    // comes before 2452000. In the last case both keys name column 0 with opposite directions, and
    // the primary's descending order must win.
    const Case cases[] = {
        {{2, false}, {0, true}, {Ap("Harbour-Guest", L"6"), L"Microwave oven"}},
        {{4, true}, {2, true}, {Ap("Harbour-Office", L"1"), kind}}, // channel 1, then channel 3
        {{3, false}, {2, true}, {L"Video sender", L"Microwave oven"}},
        {{0, false}, {0, true}, {L"Video sender", L"Microwave oven"}}, // one column: the primary alone
    };
    for (const Case& c : cases) {
        // Setting the keys is followed by an explicit Sort before the items are read.
        model.SetSortKeys(c.primary, c.secondary);
        model.Sort();
        const auto items = Items();
        EXPECT_EQ(std::vector<std::wstring>(items.begin(), items.begin() + 2), c.first) << c.primary.column;
    }
}

TEST_F(DeviceListModelTest, AgeAndChannelFiltersDecideWhatIsShown) {
    model.SetSortKeys({0, true}, {2, false});
    Load(DeviceListModel::kListMode);
    // Active devices only: an interferer that goes down disappears at its update.
    model.OnDeviceRecord(MakeInterferer(4, 30, -55, {11}, 0), 1);
    // The video sender went down, so five of the six devices remain.
    EXPECT_EQ(model.DeviceCount(), 5);

    settings.SetAgeFilter(600);
    auto oven = MakeInterferer(1, 10, -40, {9}, 0);
    // Sets when the oven went down. The age filter counts from here: 100 s ago at first, exactly
    // 600 s after the first step of the clock, and 601 s after the second.
    oven->statusTime = static_cast<int>(sources.now - 100);
    model.OnDeviceRecord(std::move(oven), 1);
    EXPECT_EQ(model.DeviceCount(), 5) << "down 100 s ago stays with a 600 s filter";
    sources.now += 500;
    // Age returns how many devices it removed. An age equal to the filter's 600 s is still kept.
    EXPECT_EQ(model.Age(), 0);
    sources.now += 1;
    EXPECT_EQ(model.Age(), 1) << "more than 600 s after it was last seen";
    EXPECT_EQ(model.DeviceCount(), 4);

    // One channel: a device on it stays, one without channel information is hidden.
    settings.SetChannel(BBCChannelizationID());
    auto unknown = MakeNetwork(7, "Roaming", -6, 6, -50);
    // A count of -1 means that the channels are not known; with a channel filter set such a device
    // is hidden even though it may be on that channel.
    unknown->channelCount = -1;
    EXPECT_FALSE(model.IsShown(*unknown));
    EXPECT_FALSE(model.IsShown(*MakeInterferer(2, 20, -64, {3})));
    // (the set of channel 6 comes from the catalogue; here it is filled by hand)
    const_cast<std::set<int>&>(settings.GetChannelSet()).insert(6);
    EXPECT_TRUE(model.IsShown(*MakeNetwork(6, "Harbour-Guest", -6, 6, -58)));
    // One matching channel is enough: channel 3 is not in the set, but 6 is.
    EXPECT_TRUE(model.IsShown(*MakeInterferer(9, 10, -40, {3, 6})));
}

TEST_F(DeviceListModelTest, DurationsCountInSteps) {
    model.SetSortKeys({7, false}, {0, true});
    Load(DeviceListModel::kListMode);
    // Durations are rounded down to a multiple of 15 s: 1000 / 15 gives 66 whole steps, or 990 s.
    EXPECT_EQ(model.Item(0)->duration, 990) << "1000 s active, in 15 s steps";
    sources.now += 14;
    // After 14 more seconds 1014 s hold 67 whole steps, so the value moves on to 1005 and the call
    // reports a change.
    EXPECT_TRUE(model.UpdateDurations());
    EXPECT_EQ(model.Item(0)->duration, 1005);
    auto down = MakeInterferer(4, 30, -55, {11}, 0);
    // Without an age filter the inactive device would leave the list and FindDevice would have no
    // row to return. It was last seen at 99900, well within 600 s of the current 100014.
    settings.SetAgeFilter(600);
    model.OnDeviceRecord(std::move(down), 1);
    // An inactive device's time stands still: 99900 - 99000 = 900 s, which is already a multiple
    // of 15.
    EXPECT_EQ(model.FindDevice(MakeInterferer(4, 30, 0, {})->uniqueId())->duration, 900) << "last minus first seen";
}

// The console's options applied with another date format: the first-seen column is written again,
// row by row in place, and nothing else moves.
TEST_F(DeviceListModelTest, ReformattingTheFirstSeenColumnRewritesEveryRowInPlace) {
    Load(DeviceListModel::kListMode);
    const std::vector<const DeviceRow*> before = mirror.Snapshot();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(model.Item(0)->texts[6], L"t" + std::to_wstring(model.Item(0)->record->firstSeen));
    const int resets = mirror.resets;
    // Changes what the sources' date formatter writes. The rows hold finished texts, so they keep
    // the old prefix until the reformat call.
    sources.datePrefix = L"d";
    model.ReformatFirstSeen();
    // The same addresses in the same order: the rows were edited in place, neither recreated nor
    // moved.
    EXPECT_EQ(mirror.Snapshot(), before);
    EXPECT_EQ(mirror.resets, resets);
    for (int i = 0; i < model.ItemCount(); ++i)
        EXPECT_EQ(model.Item(i)->texts[6], L"d" + std::to_wstring(model.Item(i)->record->firstSeen)) << i;
}

TEST_F(DeviceListModelTest, ExportWritesGroupsWithPlusSignsAndQuotesChannelsAndDetails) {
    model.SetSortKeys({0, true}, {2, false});
    Load(DeviceListModel::kTreeMode);
    // The columns are written in the order given here, name, channels and power, not in the order
    // of their numbers.
    const auto lines = model.ExportLines(L"Devices", {0, 4, 2}, {L"Name", L"Channels", L"Power"});
    // Guards the fixed indexes below, the highest of which is 5.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"Devices");
    EXPECT_EQ(lines[1], L"");
    EXPECT_EQ(lines[2], L"Name,Channels,Power");
    // The number of plus signs is the depth of the group, so a supercategory has one and a network
    // under its category has three.
    EXPECT_EQ(lines[3], L"+ Appliances [2]");
    EXPECT_EQ(lines[4], L"++ Microwave ovens [1]");
    EXPECT_EQ(lines[5], L"Microwave oven,\"9" + LoadResString(ids::kChannelRun) + L"11\",-40.0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"+++ ZigBee network 0 [2]"), lines.end());
}

// Follows one pair of sort keys through clicks and column changes. Index 0 is the primary key and
// 1 the secondary; the steps build on each other, so their order matters.
TEST(DeviceSortKeysTest, ClicksShiftClicksAndColumnChanges) {
    DeviceSortKeys keys;
    keys[0] = {1, true};
    keys[1] = {3, false};
    keys.OnColumnClick(1, false);
    EXPECT_EQ(keys[0], (DeviceSortKeys::Key{1, false})) << "the primary column flips";
    // Before this click the keys are column 1 descending and column 3 descending. Column 1 becomes
    // the secondary key and its direction flips back to ascending, while column 3 moves up
    // unchanged.
    keys.OnColumnClick(1, true);
    EXPECT_EQ(keys[1], (DeviceSortKeys::Key{1, true})) << "shift on the primary column: the keys swap";
    EXPECT_EQ(keys[0], (DeviceSortKeys::Key{3, false}));
    // A plain click on a new column replaces the primary key, starting in ascending order, and
    // leaves the secondary on column 1.
    keys.OnColumnClick(5, false);
    EXPECT_EQ(keys[0], (DeviceSortKeys::Key{5, true}));
    // Columns at or after the insertion point shift up, so 5 becomes 6 while 1 stays.
    keys.OnColumnInserted(2);
    EXPECT_EQ(keys[0].column, 6);
    EXPECT_EQ(keys[1].column, 1);
    // Removes the column the secondary key sorts by. That key ends up on column 0, and the primary
    // shifts down from 6 to 5.
    keys.OnColumnRemoved(1);
    EXPECT_EQ(keys[0].column, 5);
    EXPECT_EQ(keys[1].column, 0);
}

} // namespace
