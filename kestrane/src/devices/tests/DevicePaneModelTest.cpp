/*
 * Feeds hand-made device records to a DevicePaneModel and compares its tree, flattened to text
 * lines, with the expected lines. The pane keeps its devices and groups between calls, so within a
 * test each expectation depends on the records sent before it. Expected wording comes partly from
 * the resource strings, which is why the console module has to be loaded first. The last test
 * needs no pane: it runs a table of alert levels through DevicePaneAlert::For.
 */
#include "kestrane/src/devices/DevicePaneModel.h"

#include "kestrane/src/devices/DevicePaneAlert.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DisplayDevice.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace {

namespace ids = devices::ids;

// The tree as lines: two blanks per level, "+" before an expanded group.
std::vector<std::wstring> Lines(const DeviceTree& tree) {
    std::vector<std::wstring> out;
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(const DeviceTreeNode&, int)> walk = [&](const DeviceTreeNode& n, int depth) {
        // A group at depth 1 that is expanded gives two blanks, then "+", then its text. A
        // collapsed group looks like a device here, so a missing "+" is part of what the tests
        // compare.
        out.push_back(std::wstring(static_cast<std::size_t>(depth * 2), L' ') + (n.expanded ? L"+" : L"") + n.text);
        for (const auto& c : n.children) walk(*c, depth + 1);
    };
    // The root itself is not written, so top groups and the placeholder stand at depth 0.
    for (const auto& top : tree.Root()->children) walk(*top, 0);
    return out;
}

// gtest builds a new fixture for each test, so every test starts with an empty pane and the same
// three classifiers. Classifier 10 has a supercategory and files two groups deep, 20 files its
// devices under a network, and 40 is the one whose group can depend on the modulation.
class DevicePaneModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.moduleLoaded());
        sources.AddClassifier(10, L"Microwave oven", L"Microwave ovens", L"Appliances");
        auto zigbee = sources.AddClassifier(20, L"ZigBee", L"ZigBee");
        zigbee->displayNetwork = 1;
        // The two blanks are deliberate input: the expected tree text is "ZigBee network 0", with
        // a single blank.
        zigbee->networklabel = L"ZigBee  network";
        auto modulated = sources.AddClassifier(40, L"Sender", L"Senders", L"Appliances");
        modulated->displayModulationType = 1;
    }
    ConsoleEnvironment console;
    FakeDeviceSources sources;
    // Declared after sources because it is constructed from it; members are built in declaration
    // order and destroyed in reverse.
    DevicePaneModel pane{sources};
};

TEST_F(DevicePaneModelTest, NetworkMembersShareOneGroupAndEmptyGroupsGoWithTheirLastDevice) {
    pane.ShowPlaceholderIfEmpty();
    EXPECT_EQ(Lines(pane.Tree()), (std::vector<std::wstring>{LoadResString(ids::kNoDevices)}));
    // The first record removes the empty-tree item even when it is not shown itself.
    pane.OnRecord(MakeInterferer(9, 10, -40, {6}, 0), 1);
    EXPECT_TRUE(pane.Tree().Empty());
    EXPECT_EQ(pane.DeviceCount(), 1) << "kept without a node until an update decides";

    // Two devices of one network: the counts read [2] on the category and on the network, not one
    // network group for each device.
    pane.OnRecord(MakeInterferer(2, 20, -64, {3}), 1);
    pane.OnRecord(MakeInterferer(3, 20, -70, {3}), 1);
    const std::wstring kind = FormatResourceString(ids::kRoleIndexed, 1);
    EXPECT_EQ(Lines(pane.Tree()), (std::vector<std::wstring>{L"+ZigBee [2]", L"  +ZigBee network 0 [2]", L"    " + kind,
                                                             L"    " + kind}));
    // The record built here serves only for its id, which does not depend on power or channels.
    // The finder text joins the network's name, without its count, to the device's own text.
    EXPECT_EQ(pane.Find(MakeInterferer(2, 20, 0, {})->uniqueId())->GetFinderText(), L"ZigBee network 0 -- " + kind);

    // The same device again, now with 0 as the last argument, which reports it as stopped: its
    // node goes and both counts fall to 1.
    pane.OnRecord(MakeInterferer(2, 20, -64, {3}, 0), 1);
    EXPECT_EQ(Lines(pane.Tree()),
              (std::vector<std::wstring>{L"+ZigBee [1]", L"  +ZigBee network 0 [1]", L"    " + kind}));
    // The two left are device 3 and device 9, which is still held without a node.
    EXPECT_EQ(pane.DeviceCount(), 2) << "a device that stops is forgotten";
    // Removing the last node takes the network and category groups with it. The placeholder
    // returns although device 9 was still counted, so it follows the empty tree and not the device
    // count.
    pane.OnRecord(MakeInterferer(3, 20, -70, {3}, 0), 1);
    EXPECT_EQ(Lines(pane.Tree()), (std::vector<std::wstring>{LoadResString(ids::kNoDevices)}));
    EXPECT_TRUE(pane.PlaceholderShown());
}

TEST_F(DevicePaneModelTest, NamesSortCaseInsensitivelyNewGroupsAreExpandedAndModulationsTwoToFourFileUnderTheFallback) {
    // (channel 500 is not in the catalogue: the names carry no channel)
    pane.OnRecord(MakeNetwork(1, "beta", -6, 500, -50), 0);
    pane.OnRecord(MakeNetwork(2, "Alpha", -6, 500, -50), 0);
    pane.OnRecord(MakeNetwork(3, "BETA", -6, 500, -50), 0);
    pane.OnRecord(MakeNetwork(4, "alpha", -6, 500, -50), 0);
    // Names that differ only in case keep their order of arrival: "Alpha" (2) before "alpha" (4),
    // and "beta" (1) before "BETA" (3).
    EXPECT_EQ(Lines(pane.Tree()),
              (std::vector<std::wstring>{L"+Own networks [4]", L"  Alpha", L"  alpha", L"  beta", L"  BETA"}));

    auto sender = MakeInterferer(7, 40, -50, {6});
    // Classifier 40 shows its modulation, and 3 lies in the range that overrides the supercategory
    // "Appliances".
    sender->modulation = 3;
    pane.OnRecord(std::move(sender), 1);
    pane.OnRecord(MakeInterferer(8, 10, -40, {9}), 1);
    const auto lines = Lines(pane.Tree());
    // The count of 1 is the oven alone; had the sender been filed here too, it would read [2].
    EXPECT_EQ(lines.front(), L"+Appliances [1]") << "the sender is not under its supercategory";
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"+Other transmitters [1]"), lines.end());
    // A second oven joins existing groups: nothing new to expand, and the counts follow.
    pane.Tree().Root()->children.front()->expanded = false;
    pane.OnRecord(MakeInterferer(9, 10, -41, {9}), 1);
    // No "+" in front: the update raised the count but left the group collapsed.
    EXPECT_EQ(Lines(pane.Tree()).front(), L"Appliances [2]");

    // A network's category: moves it; an ad-hoc network refuses.
    const std::uint64_t beta = MakeNetwork(1, "", 0, 0, 0)->uniqueId();
    // Category -6 is the own networks' group, as the records above show, and -7 the foreign one.
    // The device's node must hang under the new group at once, without another record.
    EXPECT_TRUE(pane.SetDeviceCategory(beta, -7));
    EXPECT_EQ(pane.Find(beta)->Node()->parent->text, L"Foreign networks [1]");
    auto adhoc = MakeNetwork(5, "laptops", -2, 6, -50);
    adhoc->capFlag1 = 1;
    // The id is read before the move, since the pointer is empty afterwards.
    const std::uint64_t adhocId = adhoc->uniqueId();
    pane.OnRecord(std::move(adhoc), 0);
    EXPECT_FALSE(pane.SetDeviceCategory(adhocId, -6));
}

// The sensor's first guess for a device is a classifier the library does not know, or another
// one; its next update names the right one. The device moves, and the groups it left go.
TEST_F(DevicePaneModelTest, ADeviceThatIsClassifiedAnewMovesToItsNewGroups) {
    const std::wstring unknown = LoadResString(ids::kUnknownDevice);
    const std::wstring unknownGroup = LoadResString(ids::kUnknownCategory);
    pane.OnRecord(MakeInterferer(5, 256, -55, {10}), 1);
    pane.OnRecord(MakeInterferer(6, 256, -60, {10}), 1);
    // Classifier 256 was never added to the sources. Such devices sit directly under the unknown
    // group, with no category level between.
    EXPECT_EQ(Lines(pane.Tree()), (std::vector<std::wstring>{L"+" + unknownGroup + L" [2]", L"  " + unknown, L"  " + unknown}));

    // Device 5 keeps its id under another classifier, so this has to move its node and not add a
    // second one; the unknown group drops from [2] to [1].
    pane.OnRecord(MakeInterferer(5, 10, -55, {10}), 1);
    EXPECT_EQ(Lines(pane.Tree()), (std::vector<std::wstring>{L"+Appliances [1]", L"  +Microwave ovens [1]",
                                                             L"    Microwave oven", L"+" + unknownGroup + L" [1]", L"  " + unknown}));
    // From one known classifier to another, into a network.
    pane.OnRecord(MakeInterferer(5, 20, -55, {10}), 1);
    // Device 6 was the last one in the unknown group, so that group goes as well, as the oven
    // groups did when device 5 left them.
    pane.OnRecord(MakeInterferer(6, 20, -60, {10}), 1);
    const std::wstring kind = FormatResourceString(ids::kRoleIndexed, 1);
    EXPECT_EQ(Lines(pane.Tree()), (std::vector<std::wstring>{L"+ZigBee [2]", L"  +ZigBee network 0 [2]", L"    " + kind,
                                                             L"    " + kind}));
    EXPECT_EQ(pane.DeviceCount(), 2);
}

TEST_F(DevicePaneModelTest, ExportMarksGroupsWithOnePlusPerLevel) {
    pane.OnRecord(MakeInterferer(8, 10, -40, {9}), 1);
    pane.OnRecord(MakeInterferer(2, 20, -64, {3}), 1);
    const auto lines = pane.ExportLines(L"Devices");
    // The title comes first, then an empty line. Groups carry one "+" per level and a blank,
    // whereas devices have neither mark nor indentation, so their level shows only through the
    // group above them.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Devices", L"", L"+ Appliances [1]", L"++ Microwave ovens [1]",
                                                L"Microwave oven", L"+ ZigBee [1]", L"++ ZigBee network 0 [1]",
                                                FormatResourceString(ids::kRoleIndexed, 1)}));
}

TEST(DevicePaneAlert, StateImageTintAndTipFollowTheChannelAndSecurityLevels) {
    ConsoleEnvironment console;
    ASSERT_TRUE(console.moduleLoaded());
    const std::wstring security = LoadResString(ids::kTipSecurity);
    const std::wstring separator = FormatResourceString(ids::kTipSeparator);
    // One row holds both levels with the channel's message, then the expected look.
    struct Case {
        int channel;
        std::wstring message;
        int security, image;
        std::uint32_t tint;
        std::wstring tip;
    } const cases[] = {
        {0, L"", 0, 0, 0, L""},
        {1, L"low", 0, 2, DevicePaneAlert::kLowTint, L"low"},
        {2, L"high", 0, 2, DevicePaneAlert::kHighTint, L"high"},
        {0, L"", 2, 1, DevicePaneAlert::kHighTint, security},
        {1, L"low", 2, 3, DevicePaneAlert::kHighTint, L"low" + separator + security},
    };
    // The image adds 2 for a channel alert and 1 for a security alert, so both together give 3.
    // The tint follows the higher level: channel 1 with security 2 takes the high tint. The tip
    // puts the channel's message first and uses the separator only when both parts are there.
    for (const Case& c : cases) {
        const DevicePaneAlert::Look look = DevicePaneAlert::For(c.channel, c.message, c.security);
        EXPECT_EQ(look.stateImage, c.image) << c.channel << "/" << c.security;
        EXPECT_EQ(look.tint, c.tint) << c.channel << "/" << c.security;
        EXPECT_EQ(look.tip, c.tip) << c.channel << "/" << c.security;
    }
}

} // namespace
