/*
 * Checks the log files that QebLog writes, by logging into a directory of its own per test and
 * reading the files back. Lines written without a session go to the library log, qeblib.txt, until
 * a session sets its target; that session then takes the file over as its own head file. Once the
 * head is full, lines alternate between two running files. The library log and its count are
 * static state shared by the tests, so the fixture closes the log after each test.
 */
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/SensorStatus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using qeb::QebLog;
using qeb::QebSensorLog;

namespace {

std::string slurp(const fs::path& p)
{
    // Binary mode keeps the \r\n line ends visible to the comparisons.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class QebLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's files.
        dir = fs::temp_directory_path() / ("qeb_log_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The log must be closed before its directory goes, or the next test would start with a
        // log that still belongs to this one.
        QebLog::closeLibraryLog();
        fs::remove_all(dir);
    }
    fs::path dir;
};

} // namespace

TEST_F(QebLogTest, LineFormatLevelsAndLength)
{
    QebLog::openLibraryLog(dir.wstring());
    QebLog::write(nullptr, qeb::QEB_INFO, 0x12345678, L"hello %d %ls", 42, L"w\u00e9rld");
    // Level 5 has no letter of its own and is written as a question mark.
    QebLog::write(nullptr, 5, 0, L"odd level");
    QebLog::write(nullptr, qeb::QEB_DEBUG, 0, L"d");
    QebLog::write(nullptr, qeb::QEB_WARNING, 0, L"w");
    QebLog::write(nullptr, qeb::QEB_ERROR, 0, L"e");
    // The 600 characters are longer than a message may be; the checks below expect exactly 511 of
    // them to survive.
    qebAddLogEntry(qeb::QEB_INFO, L"%ls", std::wstring(600, L'x').c_str());
    // The log is still open here, so the test also relies on finished lines being visible in the
    // file at once.
    const std::string text = slurp(dir / "qeblib.txt");
    // "HH:MM:SS mm/dd/yy (tttttttt) I: message\r\n"
    const std::string first = text.substr(0, text.find('\n') + 1);
    // A pattern, not literal text: 0 stands for any digit and x for a lower-case hex digit, so the
    // sample message must contain neither character. The accented letter takes two bytes in UTF-8.
    const std::string shape = "00:00:00 00/00/00 (xxxxxxxx) I: hello 42 w\xC3\xA9rld\r\n";
    // Must stop the test on a mismatch, since the loop indexes first by the length of shape.
    ASSERT_EQ(first.size(), shape.size()) << first;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '0')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first[i]))) << first;
        else if (shape[i] == 'x')
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(first[i])) && !std::isupper(static_cast<unsigned char>(first[i]))) << first;
        else
            EXPECT_EQ(first[i], shape[i]) << first;
    }
    EXPECT_NE(text.find(") ?: odd level\r\n"), std::string::npos);
    EXPECT_NE(text.find(") D: d\r\n"), std::string::npos);
    EXPECT_NE(text.find(") W: w\r\n"), std::string::npos);
    EXPECT_NE(text.find(") E: e\r\n"), std::string::npos);
    EXPECT_NE(text.find("I: " + std::string(511, 'x') + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(512, 'x')), std::string::npos);
    EXPECT_EQ(text.find("12345678"), std::string::npos); // the code is not written
}

TEST_F(QebLogTest, NewSessionShiftsGenerationsAndTakesOverTheLibraryLog)
{
    // A new session moves each of these files up by three: 0 to 3, 1 to 4, 2 to 5 and 3 to 6. The
    // old 6 is overwritten, and 3 has to move away before 0 can take its place.
    for (char d : {'0', '1', '2', '3', '6'})
        std::ofstream(dir / (std::string("qeb_peer_") + d + ".txt")) << "old" << d;
    QebLog::openLibraryLog(dir.wstring());
    QebLog::write(nullptr, qeb::QEB_INFO, 0, L"library line");
    QebSensorLog session;
    session.setTarget(dir.wstring(), L"peer");
    QebLog::write(&session, qeb::QEB_INFO, 0, L"session line");

    // The library file is not copied but becomes the session's file 0, so its earlier line must
    // show up there.
    EXPECT_FALSE(fs::exists(dir / "qeblib.txt"));
    EXPECT_EQ(slurp(dir / "qeb_peer_3.txt"), "old0");
    EXPECT_EQ(slurp(dir / "qeb_peer_4.txt"), "old1");
    EXPECT_EQ(slurp(dir / "qeb_peer_5.txt"), "old2");
    EXPECT_EQ(slurp(dir / "qeb_peer_6.txt"), "old3");
    // Old file 1 has moved to 4, and no new one appears while the head still has room.
    EXPECT_FALSE(fs::exists(dir / "qeb_peer_1.txt"));
    const std::string head = slurp(dir / "qeb_peer_0.txt");
    EXPECT_NE(head.find("library line"), std::string::npos);
    EXPECT_NE(head.find("session line"), std::string::npos);
    // Library lines continue in the session's head file.
    QebLog::write(nullptr, qeb::QEB_INFO, 0, L"later library line");
    EXPECT_NE(slurp(dir / "qeb_peer_0.txt").find("later library line"), std::string::npos);
}

TEST_F(QebLogTest, RunningFilesAlternateOnceTheHeadIsFull)
{
    QebLog::openLibraryLog(dir.wstring());
    QebSensorLog session;
    session.setTarget(dir.wstring(), L"s");
    const std::wstring chunk(500, L'a');
    // Filling stops on the log's own count, not on a number of lines, so the next line is the
    // first one past the head's limit of 8064.
    for (int i = 0; QebLog::libraryLogCount() < 8064; ++i)
        QebLog::write(&session, qeb::QEB_INFO, 0, L"%d %ls", i, chunk.c_str());
    const auto headSize = fs::file_size(dir / "qeb_s_0.txt");
    QebLog::write(&session, qeb::QEB_INFO, 0, L"first running line");
    EXPECT_EQ(fs::file_size(dir / "qeb_s_0.txt"), headSize);
    EXPECT_NE(slurp(dir / "qeb_s_1.txt").find("first running line"), std::string::npos);
    // About 32,640 characters later the other digit takes over, emptied.
    for (int i = 0; i < 70; ++i)
        QebLog::write(&session, qeb::QEB_INFO, 0, L"%ls", chunk.c_str());
    ASSERT_TRUE(fs::exists(dir / "qeb_s_2.txt"));
    // The extra 600 leaves room for the one line that crosses the limit.
    EXPECT_LT(fs::file_size(dir / "qeb_s_1.txt"), 32640u + 600u);
    EXPECT_EQ(slurp(dir / "qeb_s_2.txt").find("first running line"), std::string::npos);

    // A second session finds no library-log name to rename; its count carries on, so its
    // very first line goes to its digit 1.
    QebSensorLog second;
    second.setTarget(dir.wstring(), L"t");
    QebLog::write(&second, qeb::QEB_INFO, 0, L"second session");
    EXPECT_NE(slurp(dir / "qeb_t_1.txt").find("second session"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "qeb_t_0.txt"));
}

TEST(QebLogHelpers, VersionAndErrorTexts)
{
    // The longest version text, 255.255.65535, has 13 characters and fills this buffer together
    // with its terminator.
    wchar_t buf[14];
    getQebVersionString(buf, _qebVerNo);
    // The packed number holds two 8-bit parts and a 16-bit part, as the all-ones value below
    // shows.
    EXPECT_STREQ(buf, L"4.1.11");
    getQebVersionString(buf, 0xFFFFFFFF);
    EXPECT_STREQ(buf, L"255.255.65535");
    EXPECT_EQ(QebLog::formatSysError(2), L"No such file or directory");
    EXPECT_EQ(QebLog::formatSysError(99999), L"syserr=99999");
    EXPECT_EQ(QebLog::levelLetter(-1), 'D');
    EXPECT_EQ(QebLog::levelLetter(7), '?');
}

TEST_F(QebLogTest, LinkStatisticsLine)
{
    QebLog::openLibraryLog(dir.wstring());
    // Called with neither bytes nor status, this sets the starting time of 1000 for the rate in
    // the next call.
    QebLog::logLinkStatistics(nullptr, nullptr, nullptr, 1000);
    SensorStatus status;
    status.cpuPercent = 12;
    status.memPercent = 34;
    status.smcPercent = 56;
    status.uptimeSecs = 9000;
    uint32_t bytes = 15000;
    // 15000 bytes are 120,000 bits; over the 10 seconds since the first call that is 12.0 kbps.
    // The 9000 seconds of uptime print as 2.50 hours. The byte count is reset for the next
    // interval.
    QebLog::logLinkStatistics(nullptr, &bytes, &status, 1010);
    EXPECT_EQ(bytes, 0u);
    QebLog::logLinkStatistics(nullptr, &bytes, &status, 1020); // nothing received
    const std::string text = slurp(dir / "qeblib.txt");
    EXPECT_NE(text.find("I: Initializing QEB version 4.1.11\r\n"), std::string::npos);
    EXPECT_NE(text.find("I: (12.0 kbps, CPU=12%, MEM=34%, SMC=56%) up=2.50 hrs\r\n"), std::string::npos);
    EXPECT_NE(text.find("I: (0.0 kbps, CPU=12%, MEM=34%, SMC=56%) up=2.50 hrs\r\n"), std::string::npos);
}

TEST_F(QebLogTest, HostDescriptionIsThreeInfoLines)
{
    QebLog::openLibraryLog(dir.wstring());
    QebLog::logHostInfo();
    const std::string text = slurp(dir / "qeblib.txt");
    size_t lines = 0;
    // Stepping one past each match keeps find from returning the same line again.
    for (size_t at = 0; (at = text.find(") I: ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(text.find(" cpu"), std::string::npos);
    EXPECT_NE(text.find(" MB RAM\r\n"), std::string::npos);
}
