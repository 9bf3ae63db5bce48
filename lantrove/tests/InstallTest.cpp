// The install step into a private prefix: the extensions where the file managers look, the
// libraries and the language module they load from their own folder, and the media type that
// makes a ".jrf" file a capture for the desktop's type lookup.

#include "CaptureFiles.h"

#include "lantrove/CaptureFileType.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
};

// A shell command's exit status and output (standard error joined).
Outcome run(const std::string& command)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, {}};
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = new TestFolder;
        const Outcome r = run(std::string(CMAKE_PROGRAM) + " --install " + quoted(LANTROVE_BINARY_DIR) +
                          " --component lantrove --prefix " + quoted(prefix->path()));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
    }
    static fs::path libdir() { return prefix->path() / LANTROVE_LIBDIR; }

    static TestFolder* prefix;
};

TestFolder* InstallTest::prefix = nullptr;

TEST_F(InstallTest, ExtensionsGoWhereTheFileManagersLookAndFindWhatTheyNeed)
{
    for (const char* name : {"liblantrove.so", "liborvex.so", "libqeb.so", "libkestrane_sync.so", "KestraneENU.so"})
        EXPECT_TRUE(fs::exists(libdir() / "kestrane" / name)) << name;
    std::vector<fs::path> extensions;
#ifdef NAUTILUS_MODULE
    extensions.push_back(libdir() / "nautilus/extensions-4/liblantrove-nautilus.so");
#endif
#ifdef THUNAR_MODULE
    extensions.push_back(libdir() / "thunarx-3/liblantrove-thunar.so");
#endif
    for (const fs::path& e : extensions) {
        SCOPED_TRACE(e.string());
        ASSERT_TRUE(fs::exists(e));
        // Resolved from the installed folder, with nothing missing.
        const Outcome ldd = run("env -u LD_LIBRARY_PATH ldd " + quoted(e));
        EXPECT_EQ(ldd.status, 0) << ldd.out;
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
        // Each library of the page from the installed folder.
        for (const char* lib : {"liblantrove.so", "liborvex.so", "libqeb.so", "libkestrane_sync.so"}) {
            const std::string key = std::string(lib) + " => ";
            const size_t at = ldd.out.find(key);
            ASSERT_NE(at, std::string::npos) << lib << "\n" << ldd.out;
            const size_t from = at + key.size();
            const fs::path resolved = ldd.out.substr(from, ldd.out.find(' ', from) - from);
            EXPECT_EQ(fs::canonical(resolved), fs::canonical(libdir() / "kestrane" / lib));
        }
    }
}

TEST_F(InstallTest, TheDesktopNamesTheCaptureTypeOfACaptureFile)
{
    const fs::path share = prefix->path() / "share";
    ASSERT_TRUE(fs::exists(share / "mime/packages/kestrane-capture.xml"));
    ASSERT_TRUE(fs::exists(share / "mime/mime.cache")) << "the install updates its prefix's database";

    TestFolder dir;
    writeCapture(dir.file("recorded.jrf"), CaptureSpec{});
    // Named by its extension, and by its magic when it has none.
    writeCapture(dir.file("recorded"), CaptureSpec{});
    std::ofstream(dir.file("notes.txt")) << "plain text\n";
    const std::string env = "env XDG_DATA_HOME=" + quoted(share) + " XDG_CURRENT_DESKTOP=GNOME ";
    for (const char* name : {"recorded.jrf", "recorded"}) {
        SCOPED_TRACE(name);
        const Outcome q = run(env + "xdg-mime query filetype " + quoted(dir.file(name)));
        EXPECT_EQ(q.status, 0) << q.out;
        EXPECT_EQ(q.out, std::string(lantrove::kCaptureMimeType) + "\n");
    }
    const Outcome text = run(env + "xdg-mime query filetype " + quoted(dir.file("notes.txt")));
    EXPECT_EQ(text.out, "text/plain\n");
}

} // namespace
