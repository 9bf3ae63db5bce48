/*
 * Checks the folder lookups by changing the process environment and asking again, which works
 * because no result is cached. The variables are not restored afterwards, so they stay set for
 * later tests in the same process.
 */
#include "platform/folders/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::Folders;

TEST(Folders, EnvironmentOverridesAndFallbacks) {
    setenv("HOME", "/home/tester", 1);
    // Cleared first so that values from the developer's own session can't hide the fallbacks.
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("KESTRANE_COMMON_DIR");
    unsetenv("KESTRANE_MACHINE_DIR");
    EXPECT_EQ(Folders::documentsFolder(), "/home/tester/Documents");
    EXPECT_EQ(Folders::commonAppDataFolder(), "/home/tester/.local/share/kestrane");
    EXPECT_EQ(Folders::userConfigFolder(), "/home/tester/.config/kestrane");
    EXPECT_EQ(Folders::machineConfigFolder(), "/home/tester/.config/kestrane");
    EXPECT_EQ(Folders::trashFolder(), "/home/tester/.local/share/Trash");

    setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
    setenv("XDG_DATA_HOME", "/data/share", 1);
    // A relative value must be ignored, so the settings folder below stays under HOME.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setenv("KESTRANE_MACHINE_DIR", "/etc/kestrane", 1);
    EXPECT_EQ(Folders::documentsFolder(), "/data/docs");
    EXPECT_EQ(Folders::commonAppDataFolder(), "/data/share/kestrane");
    EXPECT_EQ(Folders::userConfigFolder(), "/home/tester/.config/kestrane");
    EXPECT_EQ(Folders::machineConfigFolder(), "/etc/kestrane");
    // Set only now, since it would have hidden the XDG_DATA_HOME result checked above.
    setenv("KESTRANE_COMMON_DIR", "/srv/common", 1);
    EXPECT_EQ(Folders::commonAppDataFolder(), "/srv/common");
}

TEST(Folders, ExecutableIsThisTestProgram) {
    // Tied to the test binary's file name: renaming the build target breaks this.
    EXPECT_EQ(Folders::executablePath().filename(), "folders_tests");
}
