// pdreplay as a person runs it: a dump of the daemon replayed prints the dwell's pulses; bad
// arguments and unreadable files give their reasons.

#include "sensor/pid/src/tests/PdFixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

using pdtest::PdHarness;

// Runs pdreplay with `args`; its standard output and exit code.
std::string run(const std::string& args, int* code) {
    const std::string cmd = std::string(PDREPLAY_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int status = p ? pclose(p) : -1;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(ReplayToolTest, ADumpReplaysToItsPulses) {
    PdHarness h;
    h.dwell.Owner = reinterpret_cast<smc0dwell_t*>(&h);
    h.triggerResult = 1;  // the dwell is dumped
    for (int k = 0; k < 5; ++k)
        h.add({100, 110, 100, 110, h.at(6400 + 64000 * k), 10, 1000, -3200});
    h.run();
    ASSERT_EQ(h.dwell.nPulses, 5);
    int code = 0;
    const std::string out = run(h.folder + "/pdRaw0", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("dwell=7 tstmp=1000000 cf=2437000 span=40000"), std::string::npos) << out;
    EXPECT_NE(out.find("pulses=5"), std::string::npos) << out;
    EXPECT_NE(out.find("\n1006400 2560 2433406 1719 "), std::string::npos) << out;
}

TEST(ReplayToolTest, BadArgumentsAndFilesAreReported) {
    int code = 0;
    EXPECT_NE(run("", &code).find("usage: pdreplay"), std::string::npos);
    EXPECT_EQ(code, 2);
    const std::string out = run("/nonexistent/pdRaw9", &code);
    EXPECT_NE(out.find("/nonexistent/pdRaw9: cannot be opened"), std::string::npos) << out;
    EXPECT_EQ(code, 1);
}

}  // namespace
