/*
 * Builds throwaway daemon folders, runs the trail over them with a given verdict and checks both
 * the printed text and the copied files. Each case writes its files through Folders, calls its
 * keep(), and then looks at the returned output and at the kept path stored beside it. The
 * verdict, label and target folder are passed in, so neither the installed probe nor
 * KESTRANE_KEEP_DIR affects the results.
 */
#include "platform/process/DaemonTrail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using platform::DaemonTrail;

namespace {

// A test daemon's folder as the daemon leaves it, and where the trail keeps its copies; both go
// when the case ends.
struct Folders {
    Folders()
    {
        static int n = 0;
        base = fs::temp_directory_path() / ("daemon-trail-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // The nesting and the space are there for the flat copy names: common/daemon
        // logs/deLog0.txt becomes common_daemon_logs_deLog0.txt.
        logs = base / "test" / "common" / "daemon logs";
        fs::create_directories(logs);
    }
    ~Folders()
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // The stream is closed when the statement ends, so the scan sees the full size.
    void write(const std::string& name, const std::string& text) const { std::ofstream(logs / name, std::ios::binary) << text; }
    std::string keep(bool failed, const DaemonTrail::Limits& limits = DaemonTrail::Limits{}) const
    {
        std::ostringstream out;
        // The copies go beside the scanned folder and not into it, so the scan cannot come across
        // them.
        kept = DaemonTrail::keep(base / "test", failed, "Suite.Case", out, base / "kept", limits);
        return out.str();
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path base;
    fs::path logs;
    mutable fs::path kept;
};

TEST(DaemonTrailTest, KeepsOnlyWhenTheTestFailedOrADaemonEndedFatally)
{
    struct Case {
        const char* what;
        bool failed;
        const char* file;  // besides deLog0.txt
        const char* text;
        bool kept;
    };
    for (const Case& c : {
             Case{"passed, daemon stopped", false, nullptr, nullptr, false},
             Case{"failed", true, nullptr, nullptr, true},
             Case{"passed, fatal error logged", false, "deLog1.txt", "x\n\nFatalError:(hals0_buf.cpp:145:0)(overrun)\n", true},
             Case{"passed, crash file left", false, "crashFile", "\x01\x02", true},
         }) {
        Folders f;
        f.write("deLog0.txt", "*** Logfile #0 ***\nstarted\n");
        if (c.file)
            f.write(c.file, c.text);
        const std::string out = f.keep(c.failed);
        EXPECT_EQ(!f.kept.empty(), c.kept) << c.what;
        // Silence and an empty path go together: a passed test whose daemon stopped normally must
        // print nothing at all.
        EXPECT_EQ(out.empty(), !c.kept) << c.what << "\n" << out;
        if (!c.kept)
            continue;
        EXPECT_EQ(f.kept.parent_path(), f.base / "kept") << c.what;
        EXPECT_EQ(Folders::read(f.kept / "common_daemon_logs_deLog0.txt"), "*** Logfile #0 ***\nstarted\n") << c.what;
        if (c.file) {
            EXPECT_EQ(Folders::read(f.kept / (std::string("common_daemon_logs_") + c.file)), c.text) << c.what;
        }
        EXPECT_NE(out.find("started"), std::string::npos) << c.what;
    }
}

TEST(DaemonTrailTest, ATestWithoutDaemonLogsKeepsNothing)
{
    Folders f;
    f.write("notes.txt", "not a daemon's");
    // Even a failed test creates no kept folder when no file name matches.
    EXPECT_EQ(f.keep(true), "");
    EXPECT_TRUE(f.kept.empty());
    EXPECT_FALSE(fs::exists(f.base / "kept"));
}

TEST(DaemonTrailTest, CopiesAndOutputAreBounded)
{
    Folders f;
    DaemonTrail::Limits limits;
    limits.printTail = 100;
    limits.copyFile = 1000;
    limits.copyDump = 50;
    // Three logs of one daemon, the newest written last; the fatal error far before the end of the
    // newest, so that only its own excerpt shows it.
    std::string older(3000, 'o'), newest = std::string(400, 'a') + "FatalError:(x:1:0)(why)" + std::string(2000, 'b') + "END";
    // The newest log is 400 + 23 + 2000 + 3 = 2426 bytes. Its copy starts at byte 1426 and its
    // printed tail at 2326, both past the fatal error at 400, so that text can only come from the
    // excerpt.
    f.write("deLog2.txt", older);
    f.write("deLog3.txt", older);
    f.write("deLog4.txt", newest);
    // The files are written within moments of each other, so the older two are dated back to make
    // the order by time certain.
    fs::last_write_time(f.logs / "deLog2.txt", fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(f.logs / "deLog3.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // One byte over copyDump, so the dump is named in the output but not copied.
    f.write("tarnwick2.dmp", std::string(51, 'd'));
    // The verdict is "passed"; the fatal error in the log is the only reason to keep anything.
    const std::string out = f.keep(false, limits);
    ASSERT_FALSE(f.kept.empty()) << out;

    const std::string kept = Folders::read(f.kept / "common_daemon_logs_deLog4.txt");
    EXPECT_EQ(kept.size(), 1000u);
    EXPECT_EQ(kept.substr(kept.size() - 3), "END");
    EXPECT_FALSE(fs::exists(f.kept / "common_daemon_logs_tarnwick2.dmp"));
    EXPECT_NE(out.find("not kept: " + (f.logs / "tarnwick2.dmp").string()), std::string::npos) << out;
    // The two newest logs' tails, the oldest not printed; the fatal error with what came before it.
    EXPECT_NE(out.find("tail of " + (f.logs / "deLog4.txt").string()), std::string::npos);
    EXPECT_NE(out.find("tail of " + (f.logs / "deLog3.txt").string()), std::string::npos);
    EXPECT_EQ(out.find("tail of " + (f.logs / "deLog2.txt").string()), std::string::npos);
    EXPECT_NE(out.find(std::string(400, 'a') + "FatalError:(x:1:0)(why)"), std::string::npos);
    // Two tails of 100, the 400 bytes before the fatal error and 300 from it on, and 1000 to spare
    // for headings and paths: 1900 in all, against 8426 bytes of logs.
    EXPECT_LT(out.size(), 2u * 100 + 400 + 300 + 1000) << "bounded output";
}

} // namespace
