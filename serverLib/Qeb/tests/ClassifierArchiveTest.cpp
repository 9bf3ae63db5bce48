/*
 * Checks the path from a classifier archive to the templates sent to a sensor. ZipBuilder writes
 * real zip files, ClassifierArchive::read unpacks them into a working folder and fills a
 * ClassifierSet from the template members, contents.xml and the description file of the chosen
 * major set and language. Further tests feed it damaged or oversized input. The rest work on
 * SensorClassifier and ClassifierSet directly: the bytes of load and unload messages, the loaded
 * state kept by download and unload, and the layouts on disk.
 */
#include "serverLib/Qeb/classifiers/ClassifierArchive.h"

#include "platform/locale/Locale.h"
#include "serverLib/Qeb/classifiers/ClassifierDescriptionHandler.h"
#include "serverLib/Qeb/classifiers/ClassifierXMLHandler.h"
#include "serverLib/Qeb/classifiers/LocaleFileSelector.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/classifiers/ZipArchiveReader.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds a zip file member by member; raw members may claim any uncompressed size.
class ZipBuilder {
public:
    // The file is created anew, and the zip stays open until close writes its directory.
    explicit ZipBuilder(const fs::path& path) : path_(path), zip_(zipOpen64(path.c_str(), 0)) {}
    ~ZipBuilder() { close(); }
    ZipBuilder& add(const std::string& name, const std::string& data)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 1);
        zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip_);
        return *this;
    }
    // Stored bytes that claim another uncompressed size.
    ZipBuilder& addLying(const std::string& name, const std::string& data, uint64_t claimedSize)
    {
        zip_fileinfo info{};
        // Raw mode with method 0 stores the bytes as they are and lets the closing call state the
        // size and checksum.
        zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 1);
        zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size()));
        // Only the size is false; the checksum is that of the real bytes, so a reader cannot
        // reject the member for a bad checksum alone.
        zipCloseFileInZipRaw64(zip_, claimedSize, crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                      static_cast<uInt>(data.size())));
        return *this;
    }
    void close()
    {
        // Clearing the handle makes a second call harmless, which is needed because bytes closes
        // the zip and the destructor closes it again.
        if (zip_)
            zipClose(zip_, nullptr);
        zip_ = nullptr;
    }
    std::vector<uint8_t> bytes()
    {
        // The zip directory is written on closing, so reading the file earlier would give an
        // incomplete archive. Nothing can be added afterwards.
        close();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path path_;
    zipFile zip_;
};

class ClassifierArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep the folders of parallel runs apart; removing the folder
        // first clears what an aborted run with the same id left.
        root_ = fs::temp_directory_path() / ("kestrane-cls-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "archive");
        work_ = root_ / "work";
        sysLocale_ = root_ / "system-locale";
        setLanguage("en_US.UTF-8");
    }
    void TearDown() override { fs::remove_all(root_); }

    void setLanguage(const char* lang)
    {
        // The environment and the system locale file are given the same language, so the result
        // does not depend on which of them the locale code looks at.
        setenv("LC_ALL", lang, 1);
        std::ofstream(sysLocale_) << "LANG=" << lang << "\n";
        platform::Locale::setSystemLocaleFile(sysLocale_.string());
    }
    // A caller that chains add onto this temporary has a finished zip at the end of the statement,
    // when the destructor closes it. A caller that needs the bytes keeps the builder in a
    // variable.
    ZipBuilder archive() { return ZipBuilder(root_ / "archive" / "classifierSet.zip"); }
    // No image is set, so read takes the archive from the folder.
    ClassifierArchive::Source source() const
    {
        ClassifierArchive::Source s;
        s.archiveFolder = (root_ / "archive").wstring();
        s.workingFolder = work_.wstring();
        return s;
    }
    static std::string contents(const std::string& body) { return "<?xml version=\"1.0\"?><set>" + body + "</set>"; }

    fs::path root_, work_, sysLocale_;
};

std::string description(uint32_t type, const std::string& name, const std::string& extra = {})
{
    return "<classifierDescription><type>" + std::to_string(type) + "</type><name>" + name + "</name>" + extra +
           "</classifierDescription>";
}

} // namespace

TEST_F(ClassifierArchiveTest, TemplatesInIdOrderWithVersionsAndDescriptions)
{
    // The id is the first of three numbers that end a template's name. The member with only two
    // numbers is unpacked like the others but makes no template, and the second template for id 7
    // does not replace the first. The description of type 99 matches no template and adds none.
    archive()
        .add("classifier.wifi.7.1.2", "SEVEN")
        .add("fakeclassifier.x.3.0.0", "THREE")
        .add("classifier.other.7.9.9", "SECOND SEVEN")
        .add("classifier.wifi.7.1", "not a template")
        .add("contents.xml", contents("<classifier><type>7</type><compatibility>2</compatibility><minor>5</minor>"
                                      "</classifier><classifier><type>3</type><minor>1</minor></classifier>"))
        .add("description.1.en.US.xml",
             "<d>" + description(7, "Wi-Fi", "<category>Net</category><displayDevice>0</displayDevice>"
                                             "<tag>findable</tag><device>AP</device><device>STA</device>") +
                 description(99, "nobody") + "</d>");
    ClassifierSet set;
    ASSERT_TRUE(ClassifierArchive::read(set, source()));
    ASSERT_EQ(set.map().size(), 2u);
    EXPECT_EQ(set.map().begin()->first, 3u);
    EXPECT_EQ(set.loadedTemplateIds(), (std::list<uint32_t>{3, 7}));

    auto seven = set.find(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->templateBytes(), (std::vector<uint8_t>{'S', 'E', 'V', 'E', 'N'})); // the first one stays
    // The version is the compatibility in the upper 16 bits and the minor number in the lower: 2
    // and 5 give 0x20005. Type 3 names no compatibility and keeps the 2 read before it.
    EXPECT_EQ(seven->version, 0x20005u);
    EXPECT_EQ(set.find(3)->version, 0x20001u); // compatibility carries over
    EXPECT_EQ(seven->name, L"Wi-Fi");
    EXPECT_EQ(seven->category, L"Net");
    EXPECT_EQ(seven->description, L"unknown");
    // Without a typeToShow element a template is shown under its own type.
    EXPECT_EQ(seven->typeToShow, 7u);
    // The element being present sets the flag; its text, 0 in this archive, is not looked at.
    EXPECT_EQ(seven->displayDevice, 1);
    EXPECT_EQ(seven->findable, 1);
    EXPECT_EQ(seven->devices, (std::vector<std::wstring>{L"AP", L"STA"}));
    EXPECT_EQ(seven->deviceCount, 2u);
    EXPECT_EQ(set.find(3)->name, L"unknown");
    EXPECT_TRUE(fs::exists(work_ / "classifier.wifi.7.1"));
    EXPECT_TRUE(fs::exists(work_ / "contents.xml"));

    // Before the session is first opened every archive template reads as loaded.
    EXPECT_TRUE(set.isTemplateLoaded(7, false));
    EXPECT_FALSE(set.isTemplateLoaded(8, false));
    EXPECT_FALSE(set.isTemplateLoaded(7, true));
}

TEST_F(ClassifierArchiveTest, ArchiveFromMemoryImageAndMajorSet)
{
    auto z = archive();
    z.add("classifier.bt.1.1.0", "B")
        .add("contents.xml", contents("<major>2</major>"))
        .add("description.1.en.US.xml", "<d>" + description(1, "one") + "</d>")
        .add("description.2.en.US.xml", "<d>" + description(1, "two") + "</d>");
    const auto image = z.bytes();
    // With the file gone, the templates can only come from the image.
    fs::remove(root_ / "archive" / "classifierSet.zip");
    auto src = source();
    src.image = image;
    ClassifierSet set;
    ASSERT_TRUE(ClassifierArchive::read(set, src));
    // The major number in contents.xml picks the description file: 2 selects description.2,
    // although description.1 names the same type.
    EXPECT_EQ(set.find(1)->name, L"two");
}

TEST_F(ClassifierArchiveTest, DescriptionLanguageFallback)
{
    fs::create_directories(work_);
    std::ofstream(work_ / "description.1.en.US.xml") << "<d/>";
    setLanguage("de_DE.UTF-8");
    {
        LocaleFileSelector german;
        EXPECT_EQ(ClassifierArchive::findDescriptionFile(1, work_.string(), german), "description.1.en.US.xml");
    }
    std::ofstream(work_ / "description.1.de.DE.xml") << "<d/>";
    std::ofstream(work_ / "description.1.LOC.LOC.xml") << "<d/>";
    {
        LocaleFileSelector german;
        EXPECT_EQ(ClassifierArchive::findDescriptionFile(1, work_.string(), german), "description.1.de.DE.xml");
    }
    setLanguage("en_US.UTF-8");
    LocaleFileSelector english;
    EXPECT_EQ(ClassifierArchive::findDescriptionFile(1, work_.string(), english), "description.1.en.US.xml");
    fs::remove(work_ / "description.1.en.US.xml");
    EXPECT_EQ(ClassifierArchive::findDescriptionFile(1, work_.string(), english), "description.1.LOC.LOC.xml");
    EXPECT_FALSE(ClassifierArchive::findDescriptionFile(3, work_.string(), english));
}

TEST_F(ClassifierArchiveTest, HostileMembersStayInsideTheWorkingFolder)
{
    // One byte more than a template may have. The largest one allowed makes a message of 24 +
    // 65511 = 65535 bytes, the highest value its 16-bit length field can hold.
    const std::string big(SensorClassifier::kMaxTemplateBytes + 1, 'x');
    archive()
        .add("../escaped.txt", "no")
        .add("sub/../../escaped2.txt", "no")
        .add((root_ / "absolute.txt").string(), "no")
        .add("..\\escaped3.txt", "no")
        .add("sub/inside.txt", "yes")
        .add("classifier.big.5.1.1", big)
        .add("classifier.fits.6.1.1", std::string(SensorClassifier::kMaxTemplateBytes, 'y'))
        .addLying("classifier.lies.9.1.1", "tiny", 5ull << 30)
        .addLying("huge.bin", "tiny", 5ull << 30)
        .add("contents.xml", "<set><classifier><type>6</type><minor>1</minor><unclosed></set>");
    ClassifierSet set;
    // Refused members do not fail the archive: the rest is still read, even with contents.xml
    // malformed.
    ASSERT_TRUE(ClassifierArchive::read(set, source()));
    EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root_ / "escaped2.txt"));
    EXPECT_FALSE(fs::exists(root_ / "escaped3.txt"));
    // On Linux a backslash is an ordinary character in a file name, so the unconverted name is
    // looked for as well.
    EXPECT_FALSE(fs::exists(root_ / "..\\escaped3.txt"));
    EXPECT_FALSE(fs::exists(root_ / "absolute.txt"));
    EXPECT_FALSE(fs::exists(work_ / "absolute.txt"));
    EXPECT_TRUE(fs::exists(work_ / "sub" / "inside.txt"));
    EXPECT_FALSE(set.find(5)); // too large for the ClassLoad length field
    EXPECT_FALSE(set.find(9));
    ASSERT_TRUE(set.find(6));
    EXPECT_EQ(set.find(6)->loadRecordLength, 65535);
    EXPECT_EQ(set.find(6)->version, 0u); // malformed contents: nothing applied after the error

    // Refused are empty names, absolute paths, drive letters and a parent step between either kind
    // of slash. Dots that are merely part of a longer name, as in the list below, are allowed.
    for (const char* name : {"../x", "/abs", "a/../b", "..", "C:\\x", "a\\..\\b", ""})
        EXPECT_FALSE(ZipArchiveReader::isSafeName(name)) << name;
    for (const char* name : {"a", "a/b.xml", "..a", "a..b/c", "description.1.en.US.xml"})
        EXPECT_TRUE(ZipArchiveReader::isSafeName(name)) << name;
}

// An archive's XML files made to stall the reader: each parse ends quickly, what was read before
// the bound stays (as after any other error), and a fitting file is read whole.
TEST_F(ClassifierArchiveTest, HostileXmlFilesEndTheirParseQuickly)
{
    auto repeat = [](const std::string& unit, size_t n) {
        std::string out;
        out.reserve(unit.size() * n);
        for (size_t i = 0; i < n; ++i)
            out += unit;
        return out;
    };
    // Every case starts with major 7. A later major 8, where present, shows whether the parser got
    // past the nesting.
    const std::string head = "<set><major>7</major>";
    struct Case {
        const char* name;
        std::string text;
        // 1 is also what the handler reports for a file that is not read at all, as huge.xml below
        // shows.
        int major; // what the handler kept
    };
    // The set element takes one level, so kMaxXmlDepth - 1 nested elements reach the limit exactly
    // and the 8 behind them is read. The entities grow tenfold per step, d standing for 10000
    // characters, and a thousand uses would expand to ten million. The flat file leaves 64 bytes
    // for its head and closing tag, which need 27.
    const Case cases[] = {
        {"10k deep", head + repeat("<a>", 10'000) + repeat("</a>", 10'000) + "<major>8</major></set>", 1},
        {"100k deep", head + repeat("<a>", 100'000) + repeat("</a>", 100'000) + "</set>", 1},
        {"1M deep: past the size bound, not read", head + repeat("<a>", 1'000'000) + repeat("</a>", 1'000'000) + "</set>", 1},
        {"200k deep, never closed", head + repeat("<a>", 200'000), 1},
        {"at the bound", head + repeat("<a>", ClassifierArchive::kMaxXmlDepth - 1) +
                             repeat("</a>", ClassifierArchive::kMaxXmlDepth - 1) + "<major>8</major></set>",
         8},
        {"exponential entities",
         "<!DOCTYPE set [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>" +
             head + repeat("<x>&d;</x>", 1000) + "</set>",
         7},
        {"60k attributes", head + "<x" + repeat(" a=\"\"", 60'000) + "/></set>", 1},
        {"flat, near the size bound", head + repeat("<a/>", (ClassifierArchive::kMaxXmlBytes - 64) / 4) + "</set>", 7},
    };
    fs::create_directories(work_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(work_ / "hostile.xml", std::ios::binary) << c.text;
        ClassifierSet set;
        ClassifierXMLHandler handler(set.map(), nullptr);
        const auto start = std::chrono::steady_clock::now();
        ClassifierArchive::parseXmlFile(work_.string(), "hostile.xml", handler, nullptr);
        // The limit is on elapsed time, measured with a clock that system time changes do not
        // move.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(handler.major(), c.major);
    }
    // Past the size bound nothing is read (a sparse file of 100 MB).
    {
        std::ofstream(work_ / "huge.xml", std::ios::binary) << "<set><major>9</major></set>";
        // Growing the file fills it with zeros behind a complete document. The 9 at its front must
        // not show up, so the size has to be checked before anything is parsed.
        fs::resize_file(work_ / "huge.xml", 100u << 20);
        ClassifierSet set;
        ClassifierXMLHandler handler(set.map(), nullptr);
        ClassifierArchive::parseXmlFile(work_.string(), "huge.xml", handler, nullptr);
        EXPECT_EQ(handler.major(), 1);
    }
}

TEST_F(ClassifierArchiveTest, UnreadableArchivesLeaveTheMapEmpty)
{
    ClassifierSet set;
    EXPECT_FALSE(ClassifierArchive::read(set, source())); // no file

    auto z = archive();
    z.add("classifier.a.1.1.1", "A").add("contents.xml", contents(""));
    auto bytes = z.bytes();
    // A zip's directory stands at its end, so half the file has lost it, even if the template's
    // own bytes are still there.
    bytes.resize(bytes.size() / 2);
    auto src = source();
    src.image = bytes;
    EXPECT_FALSE(ClassifierArchive::read(set, src));
    // A failed read must leave no partly filled set behind.
    EXPECT_TRUE(set.map().empty());
    const std::vector<uint8_t> junk(100, 0x50);
    src.image = junk;
    EXPECT_FALSE(ClassifierArchive::read(set, src));
}

TEST_F(ClassifierArchiveTest, DescriptionRules)
{
    // Two descriptions of one type are applied in order. The second replaces what it names, and
    // the fields it leaves out follow different rules: texts and the device list stay, while the
    // display flags start again from 0 and typeToShow from the type itself.
    archive()
        .add("classifier.a.4.1.1", "A")
        .add("contents.xml", contents(""))
        .add("description.1.en.US.xml",
             "<d>" +
                 description(4, "first", "<description>long</description><displayNetwork/><displayAddr/>"
                                         "<typeToShow>29</typeToShow><device>x</device>") +
                 description(4, "second", "<displayAddr/><tag>other</tag>") + "</d>");
    ClassifierSet set;
    ASSERT_TRUE(ClassifierArchive::read(set, source()));
    auto t = set.find(4);
    EXPECT_EQ(t->name, L"second");
    EXPECT_EQ(t->description, L"long");   // not given again: kept
    EXPECT_EQ(t->displayNetwork, 0);      // not given again: cleared
    EXPECT_EQ(t->displayAddr, 1);
    EXPECT_EQ(t->findable, 0);
    EXPECT_EQ(t->typeToShow, 4u);         // the type sets it again
    EXPECT_EQ(t->devices, std::vector<std::wstring>{L"x"}); // no devices: the list stays
}

// A load message is a 24-byte header and the template, then an optional channel list. The same
// object builds load and unload messages in turn into one buffer, so the bytes are fetched again
// after each build.
TEST(SensorClassifier, ClassLoadRecords)
{
    SensorClassifier t(nullptr, 7, {1, 2, 3, 4, 5}, 0x7FF);
    t.requestValue = 20000000;
    t.requestByte = 3;
    using qeb::NsiBytes;
    ASSERT_TRUE(t.buildLoadRecord({}, 0x01000001));
    auto r = t.loadRecordBytes();
    // 24 bytes of header and a 5-byte template; the template's offset, 24, stands at byte 12.
    ASSERT_EQ(r.size(), 29u);
    EXPECT_EQ(NsiBytes::getU16(r.data()), 29);
    EXPECT_EQ(NsiBytes::getU16(r.data() + 2), 0x2019);
    EXPECT_EQ(NsiBytes::getU16(r.data() + 4), 0);
    EXPECT_EQ(r[7], 3);
    EXPECT_EQ(NsiBytes::getU32(r.data() + 8), 7u);
    EXPECT_EQ(NsiBytes::getU16(r.data() + 12), 24);
    EXPECT_EQ(r[14], 0);
    EXPECT_EQ(r[15], 1);
    EXPECT_EQ(NsiBytes::getU32(r.data() + 16), 20000000u);
    EXPECT_EQ(NsiBytes::getU32(r.data() + 20), 0x7FFu);
    EXPECT_EQ(r[28], 5);

    // With a channel list: padded to a multiple of 4, length and offset follow.
    ASSERT_TRUE(t.buildLoadRecord({{2401000, 2423000}, {2426000, 2448000}}, 0x01010000));
    r = t.loadRecordBytes();
    // The 29 bytes are padded to 32 so that the list starts on a multiple of 4; two pairs of 8
    // bytes bring the total to 48. Byte 4 holds the list's offset, byte 6 its count, and byte 40
    // is the lower edge of the second pair.
    ASSERT_EQ(r.size(), 32u + 16);
    EXPECT_EQ(NsiBytes::getU16(r.data()), 48);
    EXPECT_EQ(NsiBytes::getU16(r.data() + 4), 32);
    EXPECT_EQ(r[6], 2);
    // Bytes 14 and 15 depend on the NSI version given: 0 and 1 for 0x01000001 above, 1 and 0 for
    // 0x01010000.
    EXPECT_EQ(r[14], 1);
    EXPECT_EQ(r[15], 0);
    EXPECT_EQ(r[29], 0);
    EXPECT_EQ(NsiBytes::getU32(r.data() + 40), 2426000u);

    t.buildUnloadRecord();
    r = t.loadRecordBytes();
    // An unload message is the header alone: no template, no channels and a zero at byte 20, while
    // the request value at byte 16 stays as it was.
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(NsiBytes::getU16(r.data()), 24);
    EXPECT_EQ(NsiBytes::getU16(r.data() + 4), 0);
    EXPECT_EQ(r[6], 0);
    EXPECT_EQ(NsiBytes::getU16(r.data() + 12), 0);
    EXPECT_EQ(NsiBytes::getU32(r.data() + 20), 0u);
    EXPECT_EQ(NsiBytes::getU32(r.data() + 16), 20000000u);

    // A template whose message would pass the 16-bit length is refused, never wrapped.
    SensorClassifier big(nullptr, 8, std::vector<uint8_t>(SensorClassifier::kMaxTemplateBytes - 4, 0), 0);
    EXPECT_TRUE(big.buildLoadRecord({}, 0x01010000));
    EXPECT_FALSE(big.buildLoadRecord({{1, 2}}, 0x01010000));
    EXPECT_EQ(big.loadRecordLength, 65531); // the last good message stays
}

TEST(ClassifierSet, DownloadAndUnload)
{
    ClassifierSet set;
    // Inserted in falling order on purpose: the downloads below must still go out by rising id.
    for (uint32_t id : {7u, 3u})
        set.insert(std::make_shared<SensorClassifier>(nullptr, id, std::vector<uint8_t>{0xAB}, 0x7FF));
    set.resetLoadedIds();

    auto map40 = std::make_shared<ChannelMap>(40);
    for (unsigned i = 0; i < 40; ++i)
        map40->entries[i] = {i + 1, 2412000 + 5000 * i, 10000};
    // Version 0x01000001 takes at most 32 channels, so eight of the forty are cut; 0x01010000
    // takes them all. A pair is centre minus and plus the half width: 2412000 with 10000 gives
    // 2402000 and 2422000.
    EXPECT_EQ(ClassifierSet::channelPairs(map40.get(), 0x01000001, nullptr).size(), 32u);
    EXPECT_EQ(ClassifierSet::channelPairs(map40.get(), 0x01010000, nullptr).size(), 40u);
    EXPECT_EQ(ClassifierSet::channelPairs(map40.get(), 0x01010000, nullptr)[0],
              (SensorClassifier::ChannelPair{2402000, 2422000}));

    std::vector<std::pair<uint32_t, bool>> sent;
    ClassifierSet::Download d;
    d.templateSecs = 0;
    d.templateValue = 9;
    d.nsiVersion = 0x01000001;
    d.channelMap = map40;
    // Stands in for the exchange with the sensor and returns the id named in the answer. Template
    // 7 gets 99 back, so it does not count as loaded, though the download as a whole still
    // succeeds.
    d.send = [&](SensorClassifier& t, bool unload) -> std::optional<uint32_t> {
        sent.push_back({t.templateId, unload});
        EXPECT_EQ(t.channelCount, unload ? 0 : 32);
        if (t.templateId == 7)
            return 99; // a mismatching answer
        return t.templateId;
    };
    EXPECT_TRUE(set.download(d));
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, bool>>{{3, false}, {7, false}}));
    EXPECT_TRUE(set.isTemplateLoaded(3, true));
    EXPECT_FALSE(set.isTemplateLoaded(7, true));
    EXPECT_EQ(set.loadedTemplateIds(), std::list<uint32_t>{3});
    // templateSecs of 0 leads to a request value of 20000000.
    EXPECT_EQ(set.find(3)->requestValue, 20000000u);
    EXPECT_EQ(set.find(3)->requestByte, 9);

    sent.clear();
    set.unload(true, true, 0x01000001, d.send);
    // Only template 3 was loaded, so only 3 is unloaded and marked for another download; 7 is left
    // alone.
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, bool>>{{3, true}}));
    EXPECT_EQ(set.find(3)->downloadPending, 1);
    EXPECT_EQ(set.find(7)->downloadPending, 0);

    // A slave session sends nothing and reports every template loaded.
    sent.clear();
    d.master = false;
    EXPECT_TRUE(set.download(d));
    EXPECT_TRUE(sent.empty());
    // Even 7 counts as loaded now, the template whose download failed above, because a slave takes
    // the templates to be on the sensor already.
    EXPECT_TRUE(set.isTemplateLoaded(7, true));

    ClassifierSet empty;
    // Having no templates at all is a failure, unlike a slave's download, which sends nothing yet
    // succeeds.
    EXPECT_FALSE(empty.download(d));
}

TEST(Classifier, BodiesRoundTripAndOlderLayouts)
{
    SensorClassifier c(nullptr, 26, {}, 0);
    c.version = 0x10003;
    c.typeToShow = 26;
    c.name = L"DECT Phone";
    c.category = L"Cordless Phones";
    c.displayInstanceId = 1;
    c.findable = 1;
    c.loaded = 1;
    c.setDevices({L"handset", L"base"});
    FILE* f = std::tmpfile();
    ASSERT_TRUE(c.diskIO(diskWrite, f, 1, 22));
    std::rewind(f);
    // Starts with id 0 and no texts, so the values checked below must have come from the file.
    SensorClassifier back(nullptr, 0, {}, 0);
    ASSERT_TRUE(back.diskIO(std::fread, f, 1, 22));
    EXPECT_EQ(back.templateId, 26u);
    EXPECT_EQ(back.version, 0x10003u);
    EXPECT_EQ(back.name, L"DECT Phone");
    EXPECT_EQ(back.category, L"Cordless Phones");
    EXPECT_TRUE(back.supercategory.empty());
    EXPECT_EQ(back.displayInstanceId, 1);
    EXPECT_EQ(back.findable, 1);
    EXPECT_EQ(back.loaded, 1);
    EXPECT_EQ(back.devices, c.devices);
    std::fclose(f);

    // Fixed layout of 1.4: 64-unit texts, a 512-unit description, 32-unit device names.
    std::vector<uint8_t> old;
    // The old layout is written by hand: numbers with the low byte first, and texts as two-byte
    // units filled up with zeros. Since the upper byte is always 0, the texts here must be plain
    // ASCII.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) old.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto text = [&](const std::string& s, size_t units) {
        for (size_t i = 0; i < units; ++i) { old.push_back(i < s.size() ? s[i] : 0); old.push_back(0); }
    };
    u32(8); u32(8); u32(0xFFFF);
    text("Microwave", 64); text("Ovens", 64); text("", 64); text("", 64); text("Oven", 64);
    text("Kitchen appliance", 512);
    u32(0x10002);
    // Eight flag bytes, of which the one at index 5 is displayDevice. The number after them is the
    // count of device names that follow.
    for (int i = 0; i < 8; ++i) old.push_back(i == 5 ? 1 : 0);
    u32(1);
    text("oven", 32);
    f = std::tmpfile();
    std::fwrite(old.data(), 1, old.size(), f);
    std::rewind(f);
    SensorClassifier legacy(nullptr, 0, {}, 0);
    ASSERT_TRUE(legacy.diskIO(std::fread, f, 1, 4));
    EXPECT_EQ(legacy.loaded, 1);
    EXPECT_EQ(legacy.templateId, 8u);
    EXPECT_EQ(legacy.name, L"Microwave");
    EXPECT_EQ(legacy.devicelabel, L"Oven");
    EXPECT_EQ(legacy.description, L"Kitchen appliance");
    EXPECT_EQ(legacy.version, 0x10002u);
    EXPECT_EQ(legacy.displayDevice, 1);
    EXPECT_EQ(legacy.devices, std::vector<std::wstring>{L"oven"});
    // The reader must have used all 1756 bytes; a field read with a wrong width would leave some
    // over or run out early.
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
}

TEST_F(ClassifierArchiveTest, ShippedArchiveNamesEveryKindTheDaemonReports)
{
    // The path of the shipped archive comes from a macro set by the build.
    fs::copy_file(QEB_CLASSIFIER_SET, root_ / "archive" / "classifierSet.zip");
    ClassifierSet set;
    ASSERT_TRUE(ClassifierArchive::read(set, source()));
    const std::vector<uint32_t> ids{1, 8, 10, 17, 18, 19, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 256, 512};
    // Equal size together with finding every id means the archive holds exactly this list, so a
    // template added to it has to be added here too.
    ASSERT_EQ(set.map().size(), ids.size());
    for (uint32_t id : ids) {
        auto t = set.find(id);
        ASSERT_TRUE(t) << id;
        EXPECT_NE(t->name, L"unknown") << id;
        EXPECT_NE(t->version, 0u) << id;
        EXPECT_GT(t->deviceCount, 0u) << id;
    }
    EXPECT_EQ(set.find(35)->name, L"Game Controller");
    // Type 30 is presented under type 29, which is why typeToShow can differ from the template's
    // id.
    EXPECT_EQ(set.find(30)->typeToShow, 29u);
}
