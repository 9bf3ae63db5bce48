#include "kestrane/src/registry/BConsoleRegEntry.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(BConsoleRegEntryTest, TheUsersKeyComesFromTheLanguageModuleAndReadsKeepTheCallersValue) {
    ConsoleEnvironment env;
    const BConsoleRegEntry_CU user;
    EXPECT_EQ(user.SubKey(), "Software\\Tellum\\Brisvane\\Kestrane");
    std::uint32_t dword = 7;
    EXPECT_FALSE(user.ReadDword("SkipSplash", dword));
    EXPECT_EQ(dword, 7u);
    ASSERT_TRUE(user.WriteDword("SkipSplash", 0));
    EXPECT_TRUE(user.ReadDword("SkipSplash", dword));
    EXPECT_EQ(dword, 0u);

    // Strings and binaries must fit the caller's buffer (a character is two bytes, plus the end).
    ASSERT_TRUE(user.WriteString("CaptureFilePath", L"abcd"));
    std::wstring text = L"kept";
    EXPECT_FALSE(user.ReadString("CaptureFilePath", text, 9));
    EXPECT_EQ(text, L"kept");
    EXPECT_TRUE(user.ReadString("CaptureFilePath", text, 10));
    EXPECT_EQ(text, L"abcd");
    ASSERT_TRUE(user.WriteBinary("MainWindowPlacement", std::vector<std::uint8_t>(44, 0xAB)));
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(user.ReadBinary("MainWindowPlacement", data, 43));
    EXPECT_TRUE(user.ReadBinary("MainWindowPlacement", data, 44));
    EXPECT_EQ(data.size(), 44u);

    // Machine and user values live apart.
    EXPECT_FALSE(BConsoleRegEntry_LM().ReadDword("SkipSplash", dword));

    // Without a language module the user's key has no name, and nothing is read or written.
    SetResourceModule(nullptr);
    const BConsoleRegEntry_CU nameless;
    EXPECT_TRUE(nameless.SubKey().empty());
    EXPECT_FALSE(nameless.WriteDword("SkipSplash", 1));
    EXPECT_FALSE(nameless.ReadDword("SkipSplash", dword));
}

} // namespace
