// The device-type text of the alarm traps, from the devices view's feed to net-snmp's snmptrapd.
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/ManagementFeed.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/BSnmpManager.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

// Owns its record, so rows can be moved but not copied.
struct Row {
    std::wstring label;    // what the case is
    std::unique_ptr<Interferer> record;
    std::wstring expected; // the category text the station must get
};

// (name, category) of every classifier the suite ships.
std::vector<std::pair<std::wstring, std::wstring>> ShippedCategories() {
    // A file that can't be opened yields no text and so an empty list, which the caller's minimum
    // of ten entries turns into a failure.
    std::ifstream in(KESTRANE_CLASSIFIER_DESCRIPTIONS);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // Uses [\s\S] because a dot stops at line ends, and lazy repeats so that each description
    // pairs with the nearest name and category after it.
    const std::regex entry("<classifierDescription>[\\s\\S]*?<name>([^<]*)</name>[\\s\\S]*?<category>([^<]*)</category>");
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        out.emplace_back(common::TextCodec::fromUtf8((*it)[1].str()), common::TextCodec::fromUtf8((*it)[2].str()));
    return out;
}

} // namespace

TEST(ManagementFeedTraps, EachDeviceCategoryReachesTheStationAsItsCategoryText) {
    if (!snmptest::HaveTool("snmptrapd")) GTEST_SKIP() << "snmptrapd is not installed";
    ConsoleEnvironment console;
    ASSERT_TRUE(console.moduleLoaded());
    const auto shipped = ShippedCategories();
    ASSERT_GE(shipped.size(), 10u);

    FakeDeviceSources sources;
    std::vector<Row> rows;
    std::uint32_t instance = 1;
    // Gives each row the next instance number, so each trap can be traced back to its row. The
    // returned reference is to the record on the heap and stays good when the vector grows.
    auto add = [&](const std::wstring& label, int classifier, const std::wstring& expected) -> Interferer& {
        rows.push_back({label, MakeInterferer(instance++, classifier, -40.0f, {6}), expected});
        return *rows.back().record;
    };
    for (std::size_t i = 0; i < shipped.size(); ++i) {
        // Numbering from 100 keeps clear of 90, and leaves 999 unknown as long as fewer than 900
        // classifiers are shipped.
        const int id = 100 + static_cast<int>(i);
        sources.AddClassifier(id, shipped[i].first, shipped[i].second);
        add(shipped[i].first, id, shipped[i].second);
    }
    // A device of its own whose modulation type 2 to 4 the lists file under category -5.
    sources.AddClassifier(90, L"Generic", L"Generic devices")->displayModulationType = 1;
    // Type 3 lies in the range, so the expected text is the fake's name for -5, "Other
    // transmitters"; type 1 below lies outside it and keeps "Generic devices".
    add(L"modulation type 3", 90, sources.GetCategoryName(-5)).modulation = 3;
    add(L"modulation type 1", 90, L"Generic devices").modulation = 1;
    // The same modulation on one transmitter of a network keeps the classifier's category.
    Interferer& member = add(L"network member, type 3", 90, L"Generic devices");
    member.modulation = 3;
    // The group id is all that sets this record apart from the first type 3 row.
    member.groupId = 1;
    // No classifier has this id, so GetClassifier returns null and the text must come from the
    // resource.
    add(L"unknown classifier", 999, LoadResString(devices::ids::kUnknownCategory));

    snmptest::FakeSnmpConsole snmpConsole;
    // The channel that each row's record names.
    snmpConsole.AddChannel(6, L"6");
    // The process id keeps runs going on at the same time out of each other's folder.
    const std::filesystem::path folder = testing::TempDir() + "feedtraps-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    int port = 0;
    // Comes before the settings because they take the port from it.
    auto trapd = snmptest::StartTrapd(folder, port);
    ASSERT_TRUE(trapd);
    BSettingsContainerSNMP settings;
    settings.SetSendTraps(true);
    settings.SetTrapTarget(L"127.0.0.1");
    settings.SetTrapPort(port);
    settings.SetChannelUtilFilterOn(false);
    settings.SetPowerFilterOn(false);
    BSnmpManager manager(snmpConsole, settings, static_cast<uint16_t>(snmptest::FreeUdpPort()));
    // Calls the manager through a reference, so the manager is declared first and outlives the
    // feed.
    const ManagementFeed feed(sources, [&](const SnmpInterferer* r) { manager.OnInterferer(r); }, {}, {});

    // Kept in the order of rows, because the final loop pairs converted[i] with rows[i].
    std::vector<SnmpInterferer> converted;
    for (const Row& row : rows) converted.push_back(SnmpdOrvexSource::Convert(*row.record, L""));
    // Puts the whole list in the source before the first record is fed.
    snmpConsole.source->SetInterferers(converted);
    for (const Row& row : rows) feed.OnInterferer(*row.record);

    const std::string E = ".1.3.6.1.4.1.32473";
    ASSERT_TRUE(trapd->WaitForCount(E + ".1.1.1.15 = STRING:", static_cast<int>(rows.size()), std::chrono::seconds(30)))
        << trapd->Output();
    // Unique id (as the low 32 bits travel) to the text of its trap.
    std::map<std::int32_t, std::string> texts;
    std::istringstream log(trapd->Output());
    // Expects both fields on one line of output, the id ahead of the text.
    const std::regex fields(E + "\\.1\\.1\\.1\\.4 = INTEGER: (-?\\d+)[\\s\\S]*" + E + "\\.1\\.1\\.1\\.15 = STRING: \"([^\"]*)\"");
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        // The id is printed as a signed number: low bits of 0xFFFFFFFF arrive as -1, which matches
        // the cast to int32 below.
        if (std::regex_search(line, m, fields)) texts[std::stoi(m[1].str())] = m[2].str();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto id = static_cast<std::int32_t>(converted[i].uniqueId);
        // Checked before texts[id], which would insert an empty text for a missing id and hide
        // that no trap came.
        ASSERT_TRUE(texts.count(id)) << common::TextCodec::toUtf8(rows[i].label) << "\n" << trapd->Output();
        EXPECT_EQ(texts[id], common::TextCodec::toUtf8(rows[i].expected)) << common::TextCodec::toUtf8(rows[i].label);
    }
    // A failed ASSERT returns before this, leaving the folder and its files behind.
    std::filesystem::remove_all(folder);
}
