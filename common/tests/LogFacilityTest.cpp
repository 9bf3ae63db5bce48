/*
 * Tests logging end to end: the default configuration text, rolling of the main log through its
 * numbered generations, the lock around that rolling, and plain and shared shutdown. The fixture
 * puts the log and configuration folders in a temporary tree, and the tests then read back the
 * files that log4cxx writes. The root logger, the rolling log instance and the named semaphores
 * belong to the process, not to a test. A test that opens them therefore has to close them again,
 * and the shared configuration has to be tested last.
 */
#include "common/AppFolders.h"
#include "common/CustomRollingLog.h"
#include "common/LogFacility.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "platform/sync/ProcessSemaphore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class LogFacilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kestrane-log-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("KESTRANE_COMMON_DIR", root_.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str(), 1);
        // The environment must be set before these calls, which resolve against it. Asking for
        // folder kind 1 also creates the logs folder, so tests can write there straight away.
        common_ = common::TextCodec::toUtf8(getCommonDataFolder());
        logs_ = common::TextCodec::toUtf8(getAppFolder(1));
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // resize_file extends the empty file without writing the data, so a log at the rolling limit
    // is quick to make.
    static void writeSized(const fs::path& file, std::uintmax_t size) {
        std::ofstream(file).close();
        fs::resize_file(file, size);
    }
    // Tests use this count as the sign that the main log is open: 1 after a configuration or a
    // re-opening, 0 once it is closed.
    static std::size_t rootAppenders() { return log4cxx::Logger::getRootLogger()->getAllAppenders().size(); }

    fs::path root_, common_, logs_;
};

// Whether the thread sleeps in a futex wait (where a condition variable's waiter sleeps).
std::string semaphoreName(const char* prefix) {
    // The process id follows the prefix as eight hex digits, so process 4660 gives
    // LogRollover-00001234. The name must match the one the logging code uses, or the tests would
    // open an unrelated semaphore.
    char name[48];
    std::snprintf(name, sizeof name, "%s-%08x", prefix, static_cast<unsigned>(getpid()));
    return name;
}

} // namespace

TEST_F(LogFacilityTest, DefaultConfigurationIsTheDocumentedText) {
    const std::string text = LogFacility::defaultConfigText("/var/log/bv_log.txt");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // An assertion that stops the test, because the lines below are read by fixed index. The two
    // newlines at the end make the last of the 30 lines an empty one after the closing tag at
    // index 28.
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_TRUE(text.ends_with("</log4j:configuration>\n\n"));
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    EXPECT_EQ(lines[1], "  <!DOCTYPE log4j:configuration>");
    EXPECT_EQ(lines[2], "    <log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[5], "      <param name=\"File\" value=\"/var/log/bv_log.txt\"/>");
    EXPECT_EQ(lines[8], "        <param name=\"ConversionPattern\" value=\"%6r| %-5p | %t | %-10c{2} | %m%n\"/>");
    EXPECT_EQ(lines[12], "    <logger name=\"bv\">");
    EXPECT_EQ(lines[16], "    <logger name=\"bv.cons\">");
    EXPECT_EQ(lines[20], "    <logger name=\"bv.orvex\">");
    EXPECT_EQ(lines[21], "      <level value=\"info\" />");
    EXPECT_EQ(lines[25], "      <priority value =\"error\" />");
    EXPECT_EQ(lines[28], "  </log4j:configuration>");
    // A path that is not plain text stays well-formed.
    EXPECT_NE(LogFacility::defaultConfigText("/a&b\"c/bv_log.txt").find("value=\"/a&amp;b&quot;c/bv_log.txt\""),
              std::string::npos);
}

// The first configure call finds no file and writes the default, with the path of this test's log
// in it. The file is then given to log4cxx directly, because that call returns a status that shows
// whether the text was accepted.
TEST_F(LogFacilityTest, DefaultConfigurationIsWellFormedAndAccepted) {
    LogFacility::configure(L"log_cfg.xml", false);
    const fs::path cfg = common_ / "log_cfg.xml";
    ASSERT_TRUE(fs::exists(cfg));
    EXPECT_EQ(read(cfg), LogFacility::defaultConfigText((logs_ / "bv_log.txt").string()));
    // The outside check runs only where the tool is installed; elsewhere the test relies on
    // log4cxx alone.
    if (fs::exists("/usr/bin/xmllint")) {
        EXPECT_EQ(std::system(("xmllint --noout '" + cfg.string() + "'").c_str()), 0);
    }
    EXPECT_EQ(log4cxx::xml::DOMConfigurator::configure(cfg.string()), log4cxx::spi::ConfigurationStatus::Configured);
    EXPECT_EQ(log4cxx::Logger::getLogger("bv.orvex")->getLevel()->toString(), "INFO");

    // This logger has no entry of its own and inherits the info level of bv.orvex, which is why
    // the debug message is dropped. The pattern prints the last two parts of the name, hence
    // orvex.playback in the expected line.
    const LogHandle log("bv.orvex.playback");
    logInfo(log, L"opened %ls at %d", L"capture.jrf", 42);
    logDebug(log, L"filtered out");
    const std::string text = read(logs_ / "bv_log.txt");
    EXPECT_NE(text.find("| INFO  | "), std::string::npos);
    EXPECT_NE(text.find("orvex.playback | opened capture.jrf at 42"), std::string::npos);
    EXPECT_EQ(text.find("filtered out"), std::string::npos);
    LogFacility::shutdown();
}

TEST_F(LogFacilityTest, ExistingConfigurationIsNeverRewritten) {
    fs::create_directories(common_);
    // The content is not even XML, so the test shows that the existence of the file alone prevents
    // writing.
    std::ofstream(common_ / "log_cfg.xml") << "mine";
    LogFacility::writeDefaultConfig(common::TextCodec::fromUtf8((common_ / "log_cfg.xml").string()));
    EXPECT_EQ(read(common_ / "log_cfg.xml"), "mine");
}

// The limit is exceeded by one byte. Each generation's content names its old number, so after the
// roll file g must hold gen followed by g - 1; gen9 drops out and no tenth file appears.
// bv_log_old.txt shares the prefix but has no number, and must stay untouched.
TEST_F(LogFacilityTest, MainLogPastTheLimitRollsEveryGeneration) {
    writeSized(logs_ / "bv_log.txt", CustomRollingLog::kRollOverBytes + 1);
    for (int g = 1; g <= 9; ++g) {
        std::ofstream(logs_ / ("bv_log" + std::to_string(g) + ".txt")) << "gen" << g;
    }
    std::ofstream(logs_ / "bv_log_old.txt") << "keep";
    LogFacility::configure(L"log_cfg.xml", false);

    logError(LogHandle("bv"), L"after the roll");

    EXPECT_EQ(fs::file_size(logs_ / "bv_log1.txt"), CustomRollingLog::kRollOverBytes + 1);
    for (int g = 2; g <= 9; ++g) {
        EXPECT_EQ(read(logs_ / ("bv_log" + std::to_string(g) + ".txt")), "gen" + std::to_string(g - 1)) << g;
    }
    EXPECT_FALSE(fs::exists(logs_ / "bv_log10.txt"));
    EXPECT_EQ(read(logs_ / "bv_log_old.txt"), "keep");
    EXPECT_NE(read(logs_ / "bv_log.txt").find("after the roll"), std::string::npos);
    // A small size proves that the message went to a fresh file and was not appended to the rolled
    // one.
    EXPECT_LT(fs::file_size(logs_ / "bv_log.txt"), 1000u);
    LogFacility::shutdown();
}

// A log of exactly kRollOverBytes still fits; the roll starts one byte later.
TEST_F(LogFacilityTest, MainLogAtTheLimitDoesNotRoll) {
    writeSized(logs_ / "bv_log.txt", CustomRollingLog::kRollOverBytes);
    EXPECT_FALSE(CustomRollingLog::instance()->checkRollOver("bv_log", ".txt", LogFacility::kPattern));
    EXPECT_FALSE(fs::exists(logs_ / "bv_log1.txt"));
    EXPECT_EQ(fs::file_size(logs_ / "bv_log.txt"), CustomRollingLog::kRollOverBytes);
    CustomRollingLog::destroyInstance();
}

// Calls the roll directly, whatever the size, with generations 1 to 8 absent: the gap does not
// stop the main log from becoming number 1 or the old number 9 from being removed. No new main log
// appears, as nothing re-opens the appender.
TEST_F(LogFacilityTest, RollOverNowShiftsWithoutReopening) {
    std::ofstream(logs_ / "bv_log.txt") << "main";
    std::ofstream(logs_ / "bv_log9.txt") << "oldest";
    CustomRollingLog::instance()->rollOver("bv_log", ".txt", LogFacility::kPattern);
    EXPECT_EQ(read(logs_ / "bv_log1.txt"), "main");
    EXPECT_FALSE(fs::exists(logs_ / "bv_log.txt"));
    EXPECT_FALSE(fs::exists(logs_ / "bv_log9.txt"));
    CustomRollingLog::destroyInstance();
}

TEST_F(LogFacilityTest, ContendedRollOverNeitherReopensNorReleasesWhenItTimesOut) {
    auto rolling = CustomRollingLog::instance();
    auto lock = platform::ProcessSemaphore::open(semaphoreName("LogRollover"));
    ASSERT_TRUE(lock);
    // The test plays the part of another holder of the lock. While it keeps the single unit, the
    // count is 0 and checkRollOver in the other thread has to wait.
    ASSERT_TRUE(lock->tryWait());
    // Starting with no appender lets the count below tell whether checkRollOver opened one.
    log4cxx::Logger::getRootLogger()->removeAllAppenders();

    // Set to the opposite of what is expected, so that the false can only come from the call. The
    // join lasts until the waiter gives up.
    bool reopened = true;
    std::thread waiter([&] { reopened = rolling->checkRollOver("bv_log", ".txt", LogFacility::kPattern); });
    waiter.join();
    EXPECT_FALSE(reopened);
    EXPECT_EQ(rootAppenders(), 0u);
    EXPECT_EQ(lock->count(), 0); // still ours: nobody released it

    // Released in time: the waiter re-opens the appender and gives the lock back. It is released
    // only once the waiter sleeps on the lock itself (a late waiter would find it free and take the
    // other path; a thread asleep on anything else, say an allocator's lock, is not yet waiting).
    std::thread waiter2([&] { reopened = rolling->checkRollOver("bv_log", ".txt", LogFacility::kPattern); });
    // The deadline keeps a waiter that never sleeps from hanging the test. The lock is released
    // even then, so the thread can be joined.
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    while (lock->waiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(lock->waiting(), 1) << "the waiter never slept on the lock";
    lock->release();
    waiter2.join();
    // There is no main log in this folder, so the re-opening comes from having waited for the lock
    // and not from a file past the limit.
    EXPECT_TRUE(reopened);
    EXPECT_EQ(rootAppenders(), 1u);
    EXPECT_EQ(lock->count(), 1);
    // The root logger outlives this test, so the appender is taken off before the next test
    // counts.
    log4cxx::Logger::getRootLogger()->removeAllAppenders();
    CustomRollingLog::destroyInstance();
}

TEST_F(LogFacilityTest, ShutdownWithoutSharedConfigurationClosesAtOnce) {
    LogFacility::configure(L"log_cfg.xml", false);
    EXPECT_EQ(rootAppenders(), 1u);
    EXPECT_TRUE(LogFacility::shutdown());
    EXPECT_EQ(rootAppenders(), 0u);
}

// Of the 10000 characters between 4001 and 4095 must arrive, so the message is cut and not
// dropped. The second message, sent with a file name and line number, shows that logging still
// works after the cut.
TEST_F(LogFacilityTest, OverlongMessageIsCutNotLost) {
    LogFacility::configure(L"log_cfg.xml", false);
    const std::wstring big(10000, L'x');
    logError(LogHandle("bv.cons"), L"%ls", big.c_str());
    logError(LogHandle("bv.cons"), "file.cpp", 12, L"next %d", 7);
    const std::string text = read(logs_ / "bv_log.txt");
    // Ten in a row are searched for, so that a single x elsewhere in the log is not taken for the
    // message.
    const auto first = text.find("xxxxxxxxxx");
    ASSERT_NE(first, std::string::npos);
    const auto run = text.find_first_not_of('x', first) - first;
    EXPECT_GT(run, 4000u);
    EXPECT_LT(run, 4096u);
    EXPECT_NE(text.find("next 7"), std::string::npos);
    LogFacility::shutdown();
}

// Last in the file: the admin semaphore of a shared configuration lasts as long as the process,
// so when the whole program runs in one process, a plain configuration after it would count as shared.
TEST_F(LogFacilityTest, SharedConfigurationClosesAtTheLastShutdown) {
    ASSERT_TRUE(LogFacility::configureShared(L"log_cfg.xml", false));
    ASSERT_TRUE(LogFacility::configureShared(L"log_cfg.xml", false)); // changes nothing
    auto admin = platform::ProcessSemaphore::open(semaphoreName("LogFacilityAdmin"));
    ASSERT_TRUE(admin);
    // The semaphore stands at 999 after both calls, yet two shutdowns are needed below before the
    // appender goes. Repeated calls in one process are thus matched by shutdowns one for one.
    EXPECT_EQ(admin->count(), 999);
    EXPECT_EQ(rootAppenders(), 1u);
    // Both shutdowns return true, so only the appender count tells the one that left the log open
    // from the one that closed it.
    EXPECT_TRUE(LogFacility::shutdown());
    EXPECT_EQ(rootAppenders(), 1u);
    EXPECT_TRUE(LogFacility::shutdown());
    EXPECT_EQ(rootAppenders(), 0u);
}
