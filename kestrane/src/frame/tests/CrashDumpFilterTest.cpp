// The crash report: a fatal signal in a child process leaves its report and its message.

#include "kestrane/src/frame/CrashDumpFilter.h"
#include "kestrane/src/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace {

std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Crash {
    int signal = 0;      // what ended the child
    std::string stderrText;
};

// Runs body in a child with the filter installed; the child's standard error comes back. The
// child may dump a core of at most coreLimit bytes (none by default).
Crash RunCrashing(const std::filesystem::path& folder, void (*body)(), rlim_t coreLimit = 0) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // No core by default, as installation finds it: the filter lets the process dump up to the hard limit.
        rlimit core{0, coreLimit};
        ::setrlimit(RLIMIT_CORE, &core);
        CrashDumpFilter::Install("Kestrane", folder.string());
        CrashDumpFilter::SetCaption("Kestrane Error");
        body();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Crash crash;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) crash.stderrText.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    crash.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return crash;
}

TEST(CrashDumpFilterTest, AFatalSignalWritesANumberedReportAndStillEndsTheProcess) {
    TempFolder folder("kestrane-crash");
    const Crash crash = RunCrashing(folder.path(), [] { std::raise(SIGSEGV); });
    EXPECT_EQ(crash.signal, SIGSEGV) << "the signal keeps its default course";
    const std::filesystem::path report = folder.path() / "Kestrane1.dmp";
    ASSERT_TRUE(std::filesystem::exists(report));
    const std::string text = Read(report);
    EXPECT_EQ(text.rfind("signal 11 ", 0), 0u) << text;
    EXPECT_NE(text.find("stack:"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(report).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_NE(crash.stderrText.find("Kestrane Error: An unhandled exception occurred in the application."),
              std::string::npos);
    EXPECT_NE(crash.stderrText.find("A diagnostic dump file was saved to '" + folder.path().string() + "'"),
              std::string::npos);

    const Crash abort = RunCrashing(folder.path(), [] { std::abort(); });
    EXPECT_EQ(abort.signal, SIGABRT);
    // A new process counts from 1 again.
    EXPECT_EQ(Read(folder.path() / "Kestrane1.dmp").rfind("signal 6 ", 0), 0u);
}

// With a core pattern that names a file, the kernel writes the process's core beside the report.
TEST(CrashDumpFilterTest, TheCoreDumpLandsInTheReportsFolder) {
    std::string pattern;
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    rlimit core {};
    ::getrlimit(RLIMIT_CORE, &core);
    if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/' || core.rlim_max < (1 << 20))
        GTEST_SKIP() << "core pattern '" << pattern << "' or the hard core limit sends no core here";
    TempFolder folder("kestrane-crash");
    // A small hard limit: the start of the core, its ELF header, is what is checked.
    const Crash crash = RunCrashing(folder.path(), [] { std::raise(SIGSEGV); }, 1 << 20);
    EXPECT_EQ(crash.signal, SIGSEGV);
    std::filesystem::path dump;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        if (e.path().filename().string().rfind("core", 0) == 0)
            dump = e.path();
    ASSERT_FALSE(dump.empty()) << "no core beside the report";
    std::ifstream in(dump, std::ios::binary);
    unsigned char head[18] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "ELF");
    EXPECT_EQ(head[16], 4) << "an ELF core file";  // e_type ET_CORE
    EXPECT_LE(std::filesystem::file_size(dump), 1u << 20);
    EXPECT_NE(Read(folder.path() / "Kestrane1.dmp").find("core:"), std::string::npos);
}

TEST(CrashDumpFilterTest, AFolderThatCannotTakeTheReportIsSaid) {
    TempFolder folder("kestrane-crash");
    const Crash crash = RunCrashing(folder.path() / "missing", [] { std::raise(SIGFPE); });
    EXPECT_EQ(crash.signal, SIGFPE);
    EXPECT_NE(crash.stderrText.find("Failed to create dump file"), std::string::npos) << crash.stderrText;
}

} // namespace
