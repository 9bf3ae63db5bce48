// The program itself on command lines it refuses: exit status 2, the reason and the usage on the
// error output, nothing on the standard output; help alone goes to the standard output.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the daemon with `args` (shell words), its outputs into files of a folder of its own.
Outcome run(const std::string& args)
{
    char tmpl[] = "/tmp/tarnwick_cmdline_XXXXXX";
    Outcome r;
    if (!mkdtemp(tmpl))
        return r;
    const std::string dir = tmpl;
    const std::string cmd = "cd " + dir + " && timeout 20 " + TARNWICK2_PATH + " " + args + " >" + dir + "/out 2>" + dir + "/err";
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(dir + "/out");
    r.err = slurp(dir + "/err");
    std::system(("rm -rf " + dir).c_str());
    return r;
}

TEST(CommandLine, RefusedCommandLinesEndWithStatusTwoOnTheErrorOutput)
{
    struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"-lz", "Invalid option -- '-lz'"},
        {"-x", "Invalid option -- '-x'"},
        {"stray", "Unrecognized command line argument -- 'stray'"},
        {"-l -w", "Option requires a value -- '-w'"},
        {"-l -w /nonexistent/kestrane", "log (-w) folder /nonexistent/kestrane cannot be used"},
        {"-l -w /etc/passwd", "not a folder"},
        {"-l -d /nonexistent/kestrane", "dump (-d) folder /nonexistent/kestrane/ cannot be used"},
    };
    for (auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
    const Outcome help = run("-h");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-w <dir>"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
