/*
 * Runs the classifier loader over small zip archives made on the spot, and checks the category
 * table built from the result. A test first writes an archive, then loads it, then inspects the
 * template table and the help table. Both tables are members that the loader updates in place, so
 * a second load in the same test starts from what the first one left. The category test feeds the
 * loaded table into DeviceCategoryTable, once for a Wi-Fi capable sensor and once for one that is
 * not.
 */
#include "serverLib/Orvex/libsrc/streams/devices/ClassifierLoader.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceCategoryTable.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A classifier archive in a folder of its own, removed with the fixture.
class ClassifierTableTest : public ::testing::Test {
protected:
    // The process id and the test name keep parallel runs out of each other's folders. Anything
    // left over under the same name is removed before the archive folder is created.
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kestrane-devcls-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "archive");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(std::initializer_list<std::pair<std::string, std::string>> members)
    {
        // Mode 0 creates the file afresh, so a second write() in a test replaces the archive and
        // does not append to it.
        zipFile zip = zipOpen64((root / "archive" / "classifierSet.zip").c_str(), 0);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, data] : members) {
            zip_fileinfo info{};
            zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1);
            zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
    }
    bool load() { return ClassifierLoader::read((root / "archive").wstring(), (root / "work").wstring(), table, help); }

    // The extra text goes in as raw XML after the category, and nothing is escaped, so callers
    // have to pass well-formed fragments.
    static std::string describe(int type, const std::string& category, const std::string& more = "")
    {
        return "<classifierDescription><type>" + std::to_string(type) + "</type><category>" + category +
               "</category>" + more + "</classifierDescription>";
    }
    static std::string helpEntry(const std::string& id, const std::string& about)
    {
        return "<ifrHelp><helpId>" + id + "</helpId><about>" + about + "</about><action>act " + id +
               "</action><imageFile>" + id + ".png</imageFile></ifrHelp>";
    }

    fs::path root;
    Orvex::ClassifierMap table;
    Orvex::ClassifierHelpMap help;
};

// A null text becomes a visible marker, since building a wstring from a null pointer is undefined.
// This matters because indexing the help map with an absent key inserts an empty entry.
std::wstring text(const std::shared_ptr<wchar_t[]>& t) { return t ? std::wstring(t.get()) : L"<none>"; }

// Stands in for the resource strings, so the category table can be built without them; ids not
// listed give "?".
const DeviceCategoryTable::ResourceText kTexts = [](int id) {
    switch (id) {
    case 2089: return std::wstring(L"Ad-hoc");
    case 2095: return std::wstring(L"Unknown");
    case 2097: return std::wstring(L"Wi-Fi");
    case 2107: return std::wstring(L"Trusted");
    case 2108: return std::wstring(L"Known");
    case 2109: return std::wstring(L"Unknown APs");
    default: return std::wstring(L"?");
    }
};

TEST_F(ClassifierTableTest, TemplatesVersionsDescriptionsAndHelp)
{
    write({{"classifier.wifi.7.1.2", "T"},
           {"classifier.cordless.3.0.1", "T"},
           {"fakeclassifier.micro.9.2.0", "T"},
           {"classifier.dup.3.5.5", "T"},
           {"contents.xml", "<set><major>1</major><classifier><type>3</type><compatibility>2</compatibility>"
                            "<minor>5</minor></classifier></set>"},
           {"description.1.LOC.LOC.xml",
            "<d>" + describe(3, "Phones", "<ifrHelpId>phone</ifrHelpId><device>handset one</device>") +
                describe(7, "Wi-Fi") + describe(9, "Ovens", "<ifrHelpId>oven</ifrHelpId>") + "<ifrHelpData>" +
                helpEntry("phone", "a phone") + helpEntry("oven", "an oven") + helpEntry("wifi_ap", "an AP") +
                helpEntry("phone", "second entry of one id") + "</ifrHelpData></d>"}});
    ASSERT_TRUE(load());
    // Four members name a template, but two of them share id 3, so three records remain.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.begin()->first, 3u) << "ascending template ids";
    EXPECT_EQ(table[3]->name, L"cordless") << "an id already in the table keeps its first record";
    // The compatibility number 2 sits above the low 16 bits and the minor number 5 below: 2 *
    // 0x10000 + 5.
    EXPECT_EQ(table[3]->version, 0x20005u) << "listed in contents.xml";
    // Template 7 is not listed in contents.xml, so the 1 and 2 that follow its id in the member
    // name are used: 1 in the top byte and 2 at the bottom.
    EXPECT_EQ(table[7]->version, 0x01000002u) << "from the member name";
    EXPECT_EQ(table[9]->name, L"micro");
    EXPECT_EQ(table[3]->category, L"Phones");
    ASSERT_EQ(table[3]->devices.size(), 1u);

    // One entry for each of the three described templates plus one for wifi_ap. The size is
    // checked before the lookups below, as indexing could add entries.
    ASSERT_EQ(help.size(), 4u);
    // Two help entries share the id "phone"; the first one is kept.
    EXPECT_EQ(text(help[3].about), L"a phone");
    EXPECT_EQ(text(help[7].about), L"a phone") << "the help id carries over to the next description";
    EXPECT_EQ(text(help[9].imageFile), L"oven.png");
    EXPECT_EQ(text(help[0xFFFFFFFFu].about), L"an AP");
    EXPECT_EQ(help.count(0xFFFFFFFEu), 0u) << "no entry for the ad-hoc help id";
    EXPECT_EQ(std::prev(help.end())->first, 0xFFFFFFFFu) << "the Wi-Fi kinds order last";

    // A later load without a help section keeps the help table; a missing archive keeps the table.
    write({{"classifier.other.4.1.1", "T"}, {"description.1.LOC.LOC.xml", "<d>" + describe(4, "X") + "</d>"}});
    ASSERT_TRUE(load());
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(help.size(), 4u);
    fs::remove(root / "archive" / "classifierSet.zip");
    EXPECT_FALSE(load());
    EXPECT_EQ(table.size(), 1u);
}

TEST_F(ClassifierTableTest, CategoryTableOrderAndFixedEntries)
{
    write({{"classifier.a.1.1.1", "T"},
           {"classifier.b.2.1.1", "T"},
           {"classifier.c.3.1.1", "T"},
           {"classifier.w.4.1.1", "T"},
           {"classifier.long.5.1.1", "T"},
           {"description.1.LOC.LOC.xml", "<d>" + describe(1, "A") + describe(2, "B") + describe(3, "A") +
                                             describe(4, "Wi-Fi") + describe(5, std::string(70, 'L')) + "</d>"}});
    ASSERT_TRUE(load());

    DeviceCategoryTable wifi;
    wifi.build(table, true, kTexts);
    const auto& c = wifi.categories();
    // Categories A, B and the long name, then five fixed ones. Templates 1 and 3 share A, so it
    // appears once, and ids follow the order of first appearance by template id.
    ASSERT_EQ(c.size(), 3u + 5u);
    EXPECT_EQ(std::wstring(c[0].name), L"A");
    EXPECT_EQ(c[0].id, 0);
    EXPECT_EQ(std::wstring(c[1].name), L"B");
    EXPECT_EQ(std::wcslen(c[2].name), 63u) << "names are cut to 63 characters";
    const int fixed[] = {-5, -6, -7, -3, -2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c[3 + i].id, fixed[i]);
    EXPECT_EQ(wifi.fixedCount(), 5);
    const auto ids = wifi.classifierCategoryIds();
    EXPECT_EQ(ids.at(1), 0);
    EXPECT_EQ(ids.at(3), 0);
    EXPECT_EQ(ids.at(2), 1);
    EXPECT_EQ(ids.count(4), 0u) << "Wi-Fi classifiers add no category on a Wi-Fi capable sensor";
    EXPECT_EQ(ids.count(5), 0u) << "a cut name matches no classifier";

    DeviceCategoryTable plain;
    plain.build(table, false, kTexts);
    // Without Wi-Fi capability the Wi-Fi category is an ordinary one, which gives A, B, Wi-Fi and
    // the long name, and only one fixed entry follows.
    ASSERT_EQ(plain.categories().size(), 4u + 1u);
    EXPECT_EQ(std::wstring(plain.categories()[2].name), L"Wi-Fi");
    EXPECT_EQ(plain.categories().back().id, -5);
    EXPECT_EQ(plain.fixedCount(), 1);
}

} // namespace
