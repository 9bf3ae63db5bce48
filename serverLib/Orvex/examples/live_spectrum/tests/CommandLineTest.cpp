// The example programs refuse what they cannot follow, at once and in words, before any sensor or
// capture is touched.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string programFolder() {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

// Exit status and what the program wrote; a program that does not stop is ended after 20 s.
std::pair<int, std::string> run(const std::string& commandLine) {
    FILE* p = ::popen(("timeout 20 " + programFolder() + commandLine + " </dev/null 2>&1").c_str(), "r");
    std::string out;
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
    const int status = p ? ::pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ExampleCommandLineTest, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        const char* commandLine;
        const char* said;
    };
    const Case cases[] = {
        {"live_spectrum ''", "not a number of seconds"},
        {"live_spectrum 99999999999999999999999", "not a number of seconds"},
        {"live_spectrum 10x", "not a number of seconds"},
        {"live_spectrum --record /nonexistent/dir/x.jrf", "does not exist"},
        {"playback_spectrum /nonexistent/x.jrf", "no such file"},
        {"playback_spectrum", "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const auto [status, out] = run(c.commandLine);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

} // namespace
