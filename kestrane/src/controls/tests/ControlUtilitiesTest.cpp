/*
 * Exercises shortcut creation and resolving on real files under the environment's root, and the
 * comparison of wide with narrow text. Each shortcut test presets the output string to
 * "unchanged", so a failed resolve that still wrote to it would show. The recorded message boxes
 * then tell a failure the user is told about from a quiet one.
 */
#include "kestrane/src/controls/ControlUtilities.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"
#include "kestrane/src/core/ResourceIds.h"

#include "common/AppFolders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class ControlUtilitiesTest : public ::testing::Test {
protected:
    std::wstring Path(const char* name) const { return (env.root() / name).wstring(); }

    ConsoleEnvironment env;
};

TEST_F(ControlUtilitiesTest, AShortcutLeadsToItsTarget) {
    std::ofstream(env.root() / "view.svc") << "view";
    ASSERT_EQ(createShortcut(Path("view.svc"), Path("view.lnk"), L"my view"), S_OK);
    std::wstring target = L"unchanged";
    EXPECT_TRUE(ResolveShortcut(Path("view.lnk"), target));
    EXPECT_EQ(target, Path("view.svc"));
    EXPECT_TRUE(env.messages.boxes.empty());
}

TEST_F(ControlUtilitiesTest, AShortcutToAMissingFileIsReportedAndChangesNothing) {
    // Creating a shortcut does not need its target to exist, so the failure below comes from
    // resolving alone.
    ASSERT_EQ(createShortcut(Path("gone.svc"), Path("gone.lnk"), L"gone"), S_OK);
    std::filesystem::create_directory(env.root() / "folder");
    // This folder does exist, yet it must fail like the missing file.
    ASSERT_EQ(createShortcut(Path("folder"), Path("folder.lnk"), L"a folder"), S_OK);
    std::wstring target = L"unchanged";
    EXPECT_FALSE(ResolveShortcut(Path("gone.lnk"), target));
    EXPECT_FALSE(ResolveShortcut(Path("folder.lnk"), target));
    EXPECT_EQ(target, L"unchanged");
    ASSERT_EQ(env.messages.boxes.size(), 2u);
    EXPECT_EQ(env.messages.boxes[0].text, LoadResString(res::kIdsShortcutTargetMissing));
    // Without this, a string that failed to load could leave both sides of the comparison above
    // empty and equal.
    EXPECT_FALSE(env.messages.boxes[0].text.empty());
}

TEST_F(ControlUtilitiesTest, AFileThatIsNoShortcutChangesNothingQuietly) {
    std::ofstream(env.root() / "plain.svc") << "<view/>";
    std::wstring target = L"unchanged";
    EXPECT_FALSE(ResolveShortcut(Path("plain.svc"), target));
    EXPECT_FALSE(ResolveShortcut(Path("absent.lnk"), target));
    EXPECT_EQ(target, L"unchanged");
    EXPECT_TRUE(env.messages.boxes.empty());
}

TEST(ControlUtilities, NarrowTextsCompareExactlyWithWideOnes) {
    EXPECT_TRUE(EqualsAnsiText(L"Channel 6", "Channel 6"));
    // The narrow side is UTF-8: c3 bc is one letter and c3 9f another. The literal is split before
    // the last letter because "e" is a hex digit and would be read into the escape.
    EXPECT_TRUE(EqualsAnsiText(L"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_FALSE(EqualsAnsiText(L"channel 6", "Channel 6"));
    EXPECT_FALSE(EqualsAnsiText(L"Channel 6 ", "Channel 6"));
    EXPECT_TRUE(EqualsAnsiText(L"", ""));
}

} // namespace
