/*
 * Tests the folder helpers against the real file system: resolving and creating application
 * folders, copying, deleting, splitting paths and shortcuts. The fixture points the helpers'
 * environment variables into a temporary tree, so expected paths can be built from root_ and
 * compared with what the helpers return and leave on disk. Folders beside the test program are
 * outside that tree, and the test that touches them cleans up by itself.
 */
#include "common/AppFolders.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using common::TextCodec;

namespace {

// Each test starts with an empty root_ and removes it afterwards. The environment variables stay
// set, but SetUp overwrites them before the next test calls a helper.
class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; the removal clears
        // what an earlier run with the same id may have left.
        root_ = fs::temp_directory_path() / ("kestrane-folders-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("KESTRANE_COMMON_DIR", (root_ / "common").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (root_ / "docs").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The helpers under test take and return wide strings while the file system checks use
    // fs::path, so w and p convert between the two through UTF-8.
    std::wstring w(const fs::path& p) const { return TextCodec::fromUtf8(p.string()); }
    static fs::path p(const std::wstring& s) { return TextCodec::toUtf8(s); }
    static void touch(const fs::path& file, const std::string& text = "x") { std::ofstream(file) << text; }
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

} // namespace

TEST_F(AppFoldersTest, EveryKindResolvesAndIsCreatedOnDemand) {
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path();
    // The program-folder kinds live beside the test program, shared with the rest of the build:
    // remove afterwards only what this test made.
    std::vector<fs::path> made;
    // What is missing must be noted before the loop below, since getAppFolder creates the folders.
    for (const auto& f : {"rfdefinitions", "Predefined", "Classifiers", "firmware"}) {
        if (!fs::exists(exe / f)) made.push_back(exe / f);
    }
    const fs::path common = root_ / "common" / "Varno" / "Varno Brisvane";
    const fs::path user = root_ / "docs" / "Varno" / "Varno Brisvane";
    // The position in this array is the kind number passed to getAppFolder, so the order matters:
    // 1 is the logs folder, 2 the local settings, 7 the certificates.
    const fs::path expected[12] = {
        exe / "rfdefinitions",     common / "logs",          common / "LocalSettings", exe / "Predefined",
        exe / "Classifiers",       common / "Classifiers",   user / "SnapshotBuffers", user / "Certs",
        user / "ViduvudaCaptures", user / "ViduvudaViewsWiFi", user / "ViduvudaViewsRFID", exe / "firmware",
    };
    for (int kind = 0; kind < 12; ++kind) {
        const fs::path got = p(getAppFolder(kind));
        EXPECT_EQ(got, expected[kind]) << kind;
        EXPECT_TRUE(fs::is_directory(got)) << kind;
    }
    // The base folders come back with a trailing slash, unlike the folders of the kinds above, so
    // a file name can be appended to them directly.
    EXPECT_EQ(getCommonDataFolder(), w(common) + L"/");
    EXPECT_EQ(getUserDataFolder(), w(user) + L"/");
    EXPECT_EQ(getExeFolder(), w(exe) + L"/");
    for (const auto& folder : made) {
        std::error_code ec;
        // remove deletes a directory only when it is empty. The error code keeps a folder that has
        // gained content from failing the test with an exception.
        fs::remove(folder, ec);
    }
}

TEST_F(AppFoldersTest, SubFoldersAreCreatedLevelByLevel) {
    const fs::path certs = root_ / "docs" / "Varno" / "Varno Brisvane" / "Certs";
    EXPECT_EQ(p(getAppFolder(7, L"Temp")), certs / "Temp");
    EXPECT_TRUE(fs::is_directory(certs / "Temp"));

    // The returned text keeps the doubled and the trailing slash as given, while on disk the empty
    // parts add no level: a//b/ makes just a and a/b.
    const std::wstring got = getAppFolder(2, L"a//b/");
    EXPECT_TRUE(got.ends_with(L"LocalSettings/a//b/"));
    const fs::path settings = root_ / "common" / "Varno" / "Varno Brisvane" / "LocalSettings";
    EXPECT_TRUE(fs::is_directory(settings / "a" / "b"));

    // A backslash is taken as a separator, and every level is made.
    EXPECT_TRUE(getAppFolder(2, L"x\\y\\z").ends_with(L"LocalSettings/x/y/z"));
    EXPECT_TRUE(fs::is_directory(settings / "x" / "y" / "z"));
}

TEST_F(AppFoldersTest, KindsOutsideTheTableYieldNothing) {
    EXPECT_EQ(getAppFolder(-1, L"sub"), L"");
    EXPECT_EQ(getAppFolder(12), L"");
    // With no base folder, the subfolder name alone would be a relative path, so this checks that
    // nothing was made in the working directory.
    EXPECT_FALSE(fs::exists("sub"));
}

TEST_F(AppFoldersTest, FolderExistsIgnoresOneTrailingSlashAndCountsFiles) {
    fs::create_directories(root_ / "d");
    touch(root_ / "f");
    EXPECT_TRUE(folderExists(w(root_ / "d")));
    EXPECT_TRUE(folderExists(w(root_ / "d") + L"/"));
    EXPECT_TRUE(folderExists(w(root_ / "f")));
    EXPECT_TRUE(folderExists(w(root_ / "f") + L"/"));
    EXPECT_FALSE(folderExists(w(root_ / "missing")));
    EXPECT_FALSE(folderExists(w(root_ / "missing") + L"/"));
    EXPECT_FALSE(folderExists(L""));
}

// The source has dot names at the top and one level down, to show that the rule holds in the
// recursion too. The destination already has a.txt with other content, which must survive the
// copy.
TEST_F(AppFoldersTest, CopyFolderSkipsDotNamesAndKeepsExistingFiles) {
    const fs::path src = root_ / "src", dst = root_ / "dst";
    fs::create_directories(src / "sub" / ".hidden");
    fs::create_directories(src / ".git");
    touch(src / "a.txt", "new");
    touch(src / ".secret", "s");
    touch(src / "sub" / "b.txt", "b");
    fs::create_directories(dst);
    touch(dst / "a.txt", "old");
    EXPECT_EQ(copyFolder(w(src), w(dst)), 0);
    EXPECT_EQ(read(dst / "a.txt"), "old");
    EXPECT_EQ(read(dst / "sub" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(dst / ".secret"));
    EXPECT_FALSE(fs::exists(dst / ".git"));
    EXPECT_FALSE(fs::exists(dst / "sub" / ".hidden"));
    // A missing source counts as success, with the same result 0 as a completed copy.
    EXPECT_EQ(copyFolder(w(root_ / "nothing"), w(root_ / "dst2")), 0);
}

TEST_F(AppFoldersTest, DeleteFolderPermanentlyOrToTrash) {
    fs::create_directories(root_ / "gone" / "inner");
    EXPECT_TRUE(deleteFolder(w(root_ / "gone") + L"/", true));
    EXPECT_FALSE(fs::exists(root_ / "gone"));
    // The folder is already gone, so a second delete reports false.
    EXPECT_FALSE(deleteFolder(w(root_ / "gone"), true));

    // The same folder is made and trashed twice, with the round number as the file's content. That
    // shows which copy is which: the first keeps the name old and the second becomes old.2, so
    // neither overwrites the other.
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(root_ / "old");
        touch(root_ / "old" / "capture.jrf", std::to_string(i));
        EXPECT_TRUE(deleteFolder(w(root_ / "old"), false));
        EXPECT_FALSE(fs::exists(root_ / "old"));
    }
    const fs::path trash = root_ / "data" / "Trash";
    EXPECT_EQ(read(trash / "files" / "old" / "capture.jrf"), "0");
    EXPECT_EQ(read(trash / "files" / "old.2" / "capture.jrf"), "1");
    // The info file beside the trashed folder records where it came from.
    EXPECT_NE(read(trash / "info" / "old.trashinfo").find("Path=" + (root_ / "old").string()), std::string::npos);
}

TEST_F(AppFoldersTest, SplitStringKeepsOnlyNonEmptyRuns) {
    struct Case {
        std::wstring text, delimiters;
        std::vector<std::wstring> parts;
    };
    // The delimiters are a set of single characters, not one separator string: in the last case
    // the comma, the space and the semicolon each split, and the empty run between comma and space
    // is dropped.
    const Case cases[] = {
        {L"/a//b/", L"/", {L"a", L"b"}},
        {L"", L"/", {}},
        {L"///", L"/", {}},
        {L"abc", L"/", {L"abc"}},
        {L"a, b;c", L", ;", {L"a", L"b", L"c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitString(c.text, c.delimiters), c.parts) << TextCodec::toUtf8(c.text);
    }
}

TEST_F(AppFoldersTest, ShortcutsRoundTripTargetAndDescription) {
    // The space, '&', '%' and the accented letter in the target, and the newline and backslash in
    // the description, would be damaged by a link format that wrote or read them without escaping.
    const std::wstring target = w(root_) + L"/Logs & more %/caf\u00e9";
    const std::wstring link = w(root_ / "Logs.lnk");
    ASSERT_EQ(createShortcut(target, link, L"line one\nline two \\ end"), S_OK);
    // The stale values show that a successful read replaces both strings; the missing link further
    // down shows that a failed read empties them.
    std::wstring gotTarget = L"stale", gotDescription = L"stale";
    ASSERT_EQ(readShortcut(nullptr, link, gotTarget, gotDescription), S_OK);
    EXPECT_EQ(gotTarget, target);
    EXPECT_EQ(gotDescription, L"line one\nline two \\ end");

    EXPECT_NE(readShortcut(nullptr, w(root_ / "none.lnk"), gotTarget, gotDescription), S_OK);
    EXPECT_EQ(gotTarget, L"");
    EXPECT_EQ(gotDescription, L"");
    touch(root_ / "junk.lnk", "not a link");
    EXPECT_NE(readShortcut(nullptr, w(root_ / "junk.lnk"), gotTarget, gotDescription), S_OK);

    // The shortcut is written to the user data folder as Logs.lnk, leads to folder kind 1 and
    // carries its own path as the description.
    ASSERT_EQ(createLogsShortcut(), S_OK);
    ASSERT_EQ(readShortcut(nullptr, getUserDataFolder() + L"Logs.lnk", gotTarget, gotDescription), S_OK);
    EXPECT_EQ(gotTarget, getAppFolder(1));
    EXPECT_EQ(gotDescription, getUserDataFolder() + L"Logs.lnk");
}

TEST_F(AppFoldersTest, NoLinuxReleaseCountsAsTheOldSystem) {
    EXPECT_FALSE(isXpSp2OrOlder());
}
