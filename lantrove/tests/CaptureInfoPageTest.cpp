// What the property page shows of a table of capture files: the formats and rules of each text,
// the recording's own time zone applied without touching the process's, refused files showing
// their name alone, and a capture the local daemon recorded.

#include "CaptureFiles.h"
#include "DaemonRecording.h"

#include "lantrove/CaptureInfoPage.h"
#include "lantrove/LantroveLanguage.h"
#include "lantrove/RecordingZone.h"
#include "platform/resources/ResourceModule.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/streams/info/SerialNumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using Text = std::wstring CaptureInfoPage::*;

// The module is loaded at the first call and kept in a static, so the tests share one set of
// strings.
const platform::ResourceModule& strings()
{
    static const std::unique_ptr<platform::ResourceModule> module = LantroveLanguage::load();
    if (!module)
        ADD_FAILURE() << "no language module beside the page's library";
    return *module;
}

// Works out the expected text with the C library directly, not through RecordingZone, so the test
// does not compare that class with itself. Widening byte by byte suits the ASCII digits and signs
// of the formats used here.
std::wstring localText(std::int64_t t, const char* format)
{
    const std::time_t v = static_cast<std::time_t>(t);
    std::tm parts{};
    char out[128] = {};
    localtime_r(&v, &parts);
    std::strftime(out, sizeof out, format, &parts);
    return std::wstring(out, out + std::strlen(out));
}

// The computer's own zone abbreviation at t, which depends on t because standard and
// daylight-saving time have different names.
std::wstring localZone(std::int64_t t)
{
    const std::time_t v = static_cast<std::time_t>(t);
    std::tm parts{};
    localtime_r(&v, &parts);
    return parts.tm_zone ? std::wstring(parts.tm_zone, parts.tm_zone + std::strlen(parts.tm_zone)) : L"";
}

// The process's TZ as a fill found it.
std::optional<std::string> tz()
{
    // The value is copied, since a later change to the environment could alter what getenv's
    // pointer shows. An unset TZ gives nullopt and so differs from one set to an empty string.
    const char* v = std::getenv("TZ");
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// The tests here fill their pages from files through this function, so the check on TZ covers
// good, refused and recorded files alike. It uses EXPECT because the ASSERT macros need a function
// that returns void.
CaptureInfoPage fill(const fs::path& path)
{
    const auto before = tz();
    CaptureInfoPage page = fillCaptureInfoPage(path.wstring(), strings());
    EXPECT_EQ(tz(), before) << "the fill leaves the process's TZ alone";
    return page;
}

TEST(CaptureInfoPage, GoodCapturesShowWhatTheirHeadersSay)
{
    TestFolder dir;
    struct Case {
        const char* what;
        std::function<void(CaptureSpec&)> change;
        // Pairs of a page member and its text, so a case lists just the texts it is about.
        std::vector<std::pair<Text, std::wstring>> expected;
    };
    // The default console version 0x0004000100020003 shows as 4.1.2: the upper three 16-bit words
    // appear and the lowest, 3, does not. The duration cases sit on both sides of a unit's start,
    // as 86399 s still begins with hours and 86400 s with a day. The size cases do the same: 1024
    // KB stays in KB, while 1025 KB becomes 1.0 MB.
    const std::vector<Case> cases = {
        {"a zone east of UTC in its daylight-saving time",
         [](CaptureSpec& s) {
             // Summer in a zone one hour east: 04:26:40 UTC plus one hour of bias and one of
             // daylight-saving time is 06:26:40.
             s.startTime = 1'690'000'000; // 2023-07-22 04:26:40 UTC
             // 3723 s is 3600 + 2 * 60 + 3, hence 01 h 02 min 03 s.
             s.endTime = s.startTime + 3723;
         },
         {{&CaptureInfoPage::timeZone, L"CEST"},
          {&CaptureInfoPage::startTime, L"2023-07-22 06:26:40"},
          {&CaptureInfoPage::endTime, L"2023-07-22 07:28:43"},
          {&CaptureInfoPage::duration, L"01 h 02 min 03 s"},
          {&CaptureInfoPage::consoleVersion, L"4.1.2"},
          {&CaptureInfoPage::fileVersion, L"1.22"},
          {&CaptureInfoPage::sensorSerial, L"123456"}}},
        {"the same zone in standard time",
         [](CaptureSpec&) {},
         {{&CaptureInfoPage::timeZone, L"CET"}, {&CaptureInfoPage::startTime, L"2023-11-14 23:13:20"}}},
        {"a bias of 18000 s with daylight saving, in summer",
         [](CaptureSpec& s) {
             // A positive bias lies west of UTC. Five hours back and one forward for
             // daylight-saving time turn 04:26:40 UTC into 00:26:40.
             s.bias = 18000;
             s.standardName = "EST";
             s.daylightName = "EDT";
             s.startTime = 1'690'000'000;
         },
         {{&CaptureInfoPage::timeZone, L"EDT"}, {&CaptureInfoPage::startTime, L"2023-07-22 00:26:40"}}},
        {"a bias of 18000 s with daylight saving, in winter",
         [](CaptureSpec& s) {
             // The default start, 14 November, comes after the change back on the 5th, so the full
             // five hours apply: 22:13:20 UTC becomes 17:13:20.
             s.bias = 18000;
             s.standardName = "EST";
             s.daylightName = "EDT";
         },
         {{&CaptureInfoPage::timeZone, L"EST"}, {&CaptureInfoPage::startTime, L"2023-11-14 17:13:20"}}},
        {"a zone half an hour off the hour keeps its half hour",
         [](CaptureSpec& s) {
             // 19800 s is 5 h 30 min, which carries 22:13:20 UTC past midnight to 03:43:20 on the
             // next day.
             s.bias = -19800;
             s.daylight = 0;
             s.standardName = "IST";
             s.daylightName = "IST";
         },
         {{&CaptureInfoPage::timeZone, L"IST"}, {&CaptureInfoPage::startTime, L"2023-11-15 03:43:20"}}},
        {"stored zone without names",
         [](CaptureSpec& s) {
             // Without names the zone text is empty, but the bias still counts: the start is shown
             // one hour ahead of UTC.
             s.standardName.reset();
             s.daylightName.reset();
         },
         {{&CaptureInfoPage::timeZone, L""}, {&CaptureInfoPage::startTime, L"2023-11-14 23:13:20"}}},
        {"no stored zone: the computer's own",
         [](CaptureSpec& s) { s.bias = -1; },
         {{&CaptureInfoPage::timeZone, localZone(1'700'000'000)},
          {&CaptureInfoPage::startTime, localText(1'700'000'000, "%Y-%m-%d %H:%M:%S")},
          {&CaptureInfoPage::endTime, localText(1'700'003'723, "%Y-%m-%d %H:%M:%S")}}},
        {"console version 0", [](CaptureSpec& s) { s.consoleVersion = 0; },
         {{&CaptureInfoPage::consoleVersion, L"Unknown"}}},
        {"59 s", [](CaptureSpec& s) { s.endTime = s.startTime + 59; }, {{&CaptureInfoPage::duration, L"59 s"}}},
        {"3,599 s", [](CaptureSpec& s) { s.endTime = s.startTime + 3599; },
         {{&CaptureInfoPage::duration, L"59 min 59 s"}}},
        {"86,399 s", [](CaptureSpec& s) { s.endTime = s.startTime + 86399; },
         {{&CaptureInfoPage::duration, L"23 h 59 min 59 s"}}},
        {"86,400 s", [](CaptureSpec& s) { s.endTime = s.startTime + 86400; },
         {{&CaptureInfoPage::duration, L"1 d 00 h 00 min 00 s"}}},
        {"an end before the start", [](CaptureSpec& s) { s.endTime = s.startTime - 10; },
         {{&CaptureInfoPage::duration, L"-10 s"}}},
        {"an end more than a minute before the start, still in seconds",
         [](CaptureSpec& s) { s.endTime = s.startTime - 70; }, {{&CaptureInfoPage::duration, L"-10 s"}}},
        {"exactly 1024 KB", [](CaptureSpec& s) { s.length = 1024 * 1024; }, {{&CaptureInfoPage::size, L"1024 KB"}}},
        {"1025 KB", [](CaptureSpec& s) { s.length = 1025 * 1024; }, {{&CaptureInfoPage::size, L"1.0 MB"}}},
        {"1,048,577 KB", [](CaptureSpec& s) { s.length = 1048577ull * 1024; }, {{&CaptureInfoPage::size, L"1.00 GB"}}},
        {"bands in each range, in header order",
         [](CaptureSpec& s) {
             // The second band shows that the right edge picks the unit: 1000 kHz puts it in MHz,
             // and whole division makes its left edge, 999 kHz, a 0. The expected text joins the
             // lines with a newline between them and none after the last.
             s.bandsKHz = {{100, 999}, {999, 1000}, {902000, 928000}, {2400000, 2483500}, {5150000, 5850000}};
         },
         {{&CaptureInfoPage::bands,
           L"100 - 999 kHz\n0 - 1 MHz\n902 - 928 MHz\n2.4 - 2.4835 GHz\n5.15 - 5.85 GHz"}}},
        {"no bands", [](CaptureSpec& s) { s.bandsKHz.clear(); }, {{&CaptureInfoPage::bands, L""}}},
        {"a serial that does not decode", [](CaptureSpec& s) { s.serial[0] = 1; },
         {{&CaptureInfoPage::sensorSerial, L"<Error>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh spec for each case, so that one case's changes do not reach the next.
        CaptureSpec spec;
        c.change(spec);
        const fs::path path = dir.file("morning.jrf");
        // The same path serves all the cases; the writer opens it with w+b, which empties the file
        // left by the case before.
        writeCapture(path, spec);
        const CaptureInfoPage page = fill(path);
        EXPECT_EQ(page.fileName, L"morning.jrf");
        for (const auto& [field, text] : c.expected)
            EXPECT_EQ(page.*field, text);
    }
}

TEST(CaptureInfoPage, RefusedFilesShowTheirNameAloneAndANewerVersionItsVersions)
{
    TestFolder dir;
    CaptureSpec spec;
    writeCapture(dir.file("good.jrf"), spec);
    std::ifstream in(dir.file("good.jrf"), std::ios::binary);
    // Stream buffer iterators take the bytes as they are, white space included. The parentheses
    // around the first argument keep the line from being read as a function declaration.
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        const char* what;
        std::function<void(std::string&)> change; // of the good file's bytes
        CaptureInfoPage expected;                 // besides the name
    };
    // For a version newer than the known one the two version texts are still expected, while the
    // other texts besides the name stay empty.
    CaptureInfoPage newer;
    newer.consoleVersion = L"4.1.2";
    newer.fileVersion = L"1.23";
    CaptureInfoPage nextMajor;
    nextMajor.consoleVersion = L"4.1.2";
    nextMajor.fileVersion = L"2.0";
    // The changes work on fixed places in the header: byte 6 holds the low part of the major
    // version and byte 8 that of the minor one, so 23 in byte 8 gives 1.23. Cutting the file to 8
    // bytes keeps bytes 0 to 7 and loses the minor version, and then no version is expected at
    // all.
    const std::vector<Case> cases = {
        {"a newer minor version", [](std::string& b) { b[8] = 23; }, newer},
        {"a newer major version", [](std::string& b) { b[6] = 2; b[8] = 0; }, nextMajor},
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, {}},
        {"cut inside the version", [](std::string& b) { b.resize(8); }, {}},
        {"a text file", [](std::string& b) { b = "JRF notes: not a capture\n"; }, {}},
        {"an empty file", [](std::string& b) { b.clear(); }, {}},
        {"a recording that never stopped", [](std::string& b) { b[10] = b[11] = b[12] = b[13] = 0; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.change(bytes);
        const fs::path path = dir.file("odd.jrf");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before fill reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        CaptureInfoPage expected = c.expected;
        expected.fileName = L"odd.jrf";
        // Compares whole pages, so a text that should have stayed empty fails the case too.
        EXPECT_EQ(fill(path), expected);
    }
    CaptureInfoPage missing;
    missing.fileName = L"none.jrf";
    EXPECT_EQ(fill(dir.file("none.jrf")), missing);
    // A folder has a name like any file but no bytes to read as a header, so it is expected to
    // show its name alone.
    fs::create_directory(dir.file("folder.jrf"));
    CaptureInfoPage folder;
    folder.fileName = L"folder.jrf";
    EXPECT_EQ(fill(dir.file("folder.jrf")), folder);
}

TEST(RecordingZone, DaylightSavingFollowsTheRulesOfItsYear)
{
    // Local standard times: 2007 on, second Sunday of March 02:00 to first Sunday of November
    // 02:00 daylight time (01:00 standard); before, first Sunday of April to last Sunday of October.
    const struct {
        const char* what;
        // Local clock time counted as if it were UTC: 1678586400 is 19428 days and 7200 s, or
        // 02:00 on 2023-03-12. The case of 2006-03-12 is a second Sunday of March and would count
        // as daylight-saving time under the rule from 2007. The negative time of 1969 checks the
        // day and year before the epoch.
        std::int64_t localStandard;
        bool daylight;
    } cases[] = {
        {"2023-03-12 01:59:59", 1678586399, false}, {"2023-03-12 02:00:00", 1678586400, true},
        {"2023-11-05 00:59:59", 1699145999, true},  {"2023-11-05 01:00:00", 1699146000, false},
        {"2006-04-02 02:00:00", 1143943200, true},  {"2006-03-12 12:00:00", 1142164800, false},
        {"2006-10-29 00:59:59", 1162083599, true},  {"2006-10-29 01:00:00", 1162083600, false},
        {"1969-07-01 00:00:00", -15897600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RecordingZone::daylightAt(c.localStandard), c.daylight);
    }
}

TEST(CaptureInfoPage, ACaptureTheDaemonRecordedShowsItsHeader)
{
    TestFolder dir;
    const fs::path file = dir.file("recorded.jrf");
    ASSERT_TRUE(recordFromDaemon(dir.path(), file));
    // The header is parsed a second time here, because a live recording has no fixed times, serial
    // or size to compare with. The expected texts are built from these values.
    PlaybackData header(file.wstring());
    ASSERT_EQ(header.parseHeader(), 0);

    const CaptureInfoPage page = fill(file);
    EXPECT_EQ(page.fileName, L"recorded.jrf");
    EXPECT_EQ(page.fileVersion, L"1.22");
    EXPECT_FALSE(page.consoleVersion.empty());
    const RecordingZone zone(header.timezone, header.daylight, header.standardName, header.daylightName);
    EXPECT_EQ(page.timeZone, zone.name(header.startTime));
    EXPECT_EQ(page.startTime, zone.format(header.startTime, L"%Y-%m-%d %H:%M:%S", 128));
    EXPECT_EQ(page.endTime, zone.format(header.endTime, L"%Y-%m-%d %H:%M:%S", 128));
    // format returns an empty text when it fails, and two empty texts would pass the comparisons
    // above.
    EXPECT_FALSE(page.startTime.empty());
    // From 2 to 59 s the duration is made of seconds alone, padded to two digits: 5 s would read
    // 05 s.
    ASSERT_GE(header.endTime - header.startTime, 2u);
    ASSERT_LT(header.endTime - header.startTime, 60u);
    wchar_t seconds[16];
    std::swprintf(seconds, 16, L"%02u s", header.endTime - header.startTime);
    EXPECT_EQ(page.duration, seconds);
    // Holds for a recording of up to 1024 KB; a larger one is shown in MB.
    EXPECT_EQ(page.size, std::to_wstring(header.sizeKB) + L" KB");
    const std::string serial = SerialNumberText::format(header.sensorStatus.mac);
    EXPECT_EQ(page.sensorSerial, std::wstring(serial.begin(), serial.end()));
    // Both monitored bands, in GHz.
    ASSERT_EQ(header.monitoredBands.size(), 2u);
    // One newline means two lines, as the last band has none after it.
    EXPECT_EQ(std::count(page.bands.begin(), page.bands.end(), L'\n'), 1) << page.bands.size();
    // The unit and its leading space take the four characters before the newline, so equal
    // positions mean that the first line ends in GHz. Without a newline the two sides differ and
    // the check fails.
    EXPECT_EQ(page.bands.find(L" GHz\n"), page.bands.find(L'\n') - 4);
    EXPECT_EQ(page.bands.substr(page.bands.size() - 4), L" GHz");
}

} // namespace
