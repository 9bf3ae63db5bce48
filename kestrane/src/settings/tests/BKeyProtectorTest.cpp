/*
 * Exercises the sealing of secrets with a key kept in a file, each case in its own temporary
 * folder. Sealed text must come back unchanged through the same key file and must be refused when
 * the text is damaged or the key is another one. The key file itself is checked too: its mode, the
 * refusal of a file that others can read or that is reached through a link, and its creation by
 * several threads at once.
 */
#include "kestrane/src/settings/BKeyProtector.h"

#include "kestrane/src/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives 0 when the file cannot be examined, so a missing key file fails both the 0600 check and
// the check for read bits.
unsigned mode(const fs::path& p) {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(BKeyProtectorTest, ASecretSurvivesAndIsNeverInTheClear) {
    TempFolder dir("kestrane-key");
    BKeyProtector protector(dir / "nested" / "settings.key");
    const std::wstring secret = L"sensor key \u00e9\U0001F511";
    const auto sealed = protector.Protect(secret);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(BKeyProtector::IsProtected(*sealed));
    EXPECT_EQ(sealed->find(L"sensor"), std::wstring::npos);
    EXPECT_EQ(mode(dir / "nested" / "settings.key"), 0600u);
    EXPECT_EQ(protector.Unprotect(*sealed), secret);
    // A fresh nonce every time.
    EXPECT_NE(protector.Protect(secret), sealed);
    // Another key file cannot read it; neither can a damaged text.
    EXPECT_FALSE(BKeyProtector(dir / "other.key").Unprotect(*sealed));
    std::wstring damaged = *sealed;
    // Swaps one character for a different one: A becomes B, anything else becomes A, so the text
    // is sure to change.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == L'A' ? L'B' : L'A';
    EXPECT_FALSE(protector.Unprotect(damaged));
    EXPECT_FALSE(protector.Unprotect(L"kpk1:!!!"));
    EXPECT_FALSE(protector.Unprotect(L"kpk1:"));
    EXPECT_FALSE(protector.Unprotect(L"plain"));
    EXPECT_EQ(protector.Protect(L""), std::wstring());
}

TEST(BKeyProtectorTest, AKeyFileOthersCanReadIsNotUsedNorReplaced) {
    TempFolder dir("kestrane-key");
    const fs::path file = dir / "settings.key";
    BKeyProtector protector(file);
    const auto sealed = protector.Protect(L"k");
    ASSERT_TRUE(sealed);
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    EXPECT_FALSE(protector.Unprotect(*sealed));
    EXPECT_FALSE(protector.Protect(L"k"));
    EXPECT_NE(mode(file) & 044, 0u); // left for the user to look at, not overwritten

    const fs::path link = dir / "link.key";
    // Back to 0600 first, so that the link is the only reason left to refuse.
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::remove);
    fs::create_symlink(file, link);
    EXPECT_FALSE(BKeyProtector(link).Protect(L"k"));
}

TEST(BKeyProtectorTest, ProcessesRacingForTheFirstKeyShareOne) {
    TempFolder dir("kestrane-key");
    const fs::path file = dir / "settings.key";
    std::vector<std::optional<std::wstring>> sealed(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        // Each thread has its own protector and writes only its own slot of the presized vector,
        // so no lock is needed; i is copied because the loop changes it.
        threads.emplace_back([&, i] { sealed[i] = BKeyProtector(file).Protect(L"shared"); });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : sealed) {
        ASSERT_TRUE(s);
        // Had two threads kept different keys, the one in the file could not open all four texts.
        EXPECT_EQ(BKeyProtector(file).Unprotect(*s), std::wstring(L"shared"));
    }
}

} // namespace
