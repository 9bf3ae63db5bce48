/*
 * Runs the installation identity check against user and machine stores that belong to a test
 * environment. The tests set up values through the two Registry members, call the identity
 * functions, which open stores of their own, and then look at what is left. They cover the three
 * results of the check, the making of a missing machine identity, and the deletion of key trees.
 */
#include "kestrane/src/registry/InstallationIdentity.h"

#include "kestrane/src/core/NewGuidText.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/SettingsText.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using platform::Registry;
using platform::RegistryScope;

namespace {

// The standard form of a random identity: 8-4-4-4-12 lower-case hex digits, version 4.
bool isRandomGuidText(const std::wstring& t) {
    using testing_text::isHexDigits;
    // The length is tested first, so the indexes after it stay within the text: 32 digits and 4
    // hyphens make 36. The digit at 19 holds the variant and must be 8, 9, a or b.
    return t.size() == 36 && isHexDigits(t, 0, 8) && t[8] == L'-' && isHexDigits(t, 9, 4) && t[13] == L'-' &&
           t[14] == L'4' && isHexDigits(t, 15, 3) && t[18] == L'-' && std::wstring(L"89ab").find(t[19]) != std::wstring::npos &&
           isHexDigits(t, 20, 3) && t[23] == L'-' && isHexDigits(t, 24, 12);
}

class InstallationIdentityTest : public ::testing::Test {
protected:
    ConsoleEnvironment env_; // first: the stores below live in its folder
    Registry user{RegistryScope::User};
    Registry machine{RegistryScope::Machine};
};

TEST_F(InstallationIdentityTest, FirstStartClearsTheUsersValuesAndTheNextClearsNothing) {
    machine.setString(identity::kMachineKey, identity::kValueName, L"AAAAAAAA-1111-4111-8111-111111111111");
    user.setDword("Software\\Tellum\\Brisvane\\Kestrane", "SkipSplash", 1);
    user.setDword("Software\\Tellum\\Other\\Deep\\Deeper", "X", 1);
    user.setDword("Software\\Elsewhere", "Y", 2);
    // The user has no identity yet, and an empty one differs from the machine's, so the values are
    // cleared.
    EXPECT_EQ(CheckInstallationIdentity(), IdentityCheck::Renewed);
    EXPECT_FALSE(user.keyExists("Software\\Tellum\\Brisvane\\Kestrane"));
    EXPECT_FALSE(user.keyExists("Software\\Tellum\\Other"));
    // This key lies outside the tree Software\Tellum and must survive.
    EXPECT_EQ(user.getDword("Software\\Elsewhere", "Y"), 2u);
    // The user's identity is stored inside the tree that was just deleted. It is found here
    // because the check writes it a second time after clearing.
    EXPECT_EQ(GetUserInstanceId(), L"AAAAAAAA-1111-4111-8111-111111111111");

    // Put back so that the second check has something to lose.
    user.setDword("Software\\Tellum\\Brisvane\\Kestrane", "SkipSplash", 1);
    // Letter case does not make an identity differ.
    machine.setString(identity::kMachineKey, identity::kValueName, L"aaaaaaaa-1111-4111-8111-111111111111");
    EXPECT_EQ(CheckInstallationIdentity(), IdentityCheck::Unchanged);
    EXPECT_EQ(user.getDword("Software\\Tellum\\Brisvane\\Kestrane", "SkipSplash"), 1u);
}

TEST_F(InstallationIdentityTest, AMissingOrEmptyMachineIdentityIsMadeAndKept) {
    bool stored = false;
    const std::wstring made = GetMachineInstanceId(&stored);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(isRandomGuidText(made)) << std::string(made.begin(), made.end());
    EXPECT_EQ(GetMachineInstanceId(), made);

    // An empty identity counts as missing, so a new one is made and stored over it.
    machine.setString(identity::kMachineKey, identity::kValueName, L"");
    const std::wstring renewed = GetMachineInstanceId(&stored);
    EXPECT_TRUE(stored);
    EXPECT_NE(renewed, made);
    EXPECT_TRUE(isRandomGuidText(renewed));
    EXPECT_NE(NewGuidText(), NewGuidText());
}

TEST_F(InstallationIdentityTest, AStoreThatCannotKeepTheIdentityNeverClearsTheUsersValues) {
    user.setDword("Software\\Tellum\\Brisvane\\Kestrane", "SkipSplash", 1);
    // The machine's store cannot be written: its folder is a file.
    std::ofstream(env_.root() / "blocked") << "x";
    // The check can still make an identity but cannot store it, so it returns before it touches
    // the user's store.
    setenv("KESTRANE_MACHINE_DIR", (env_.root() / "blocked" / "machine").c_str(), 1);
    // Each of these starts makes another random identity, which could not match a recorded one.
    // Repeating the start shows that the user's value outlasts them all.
    for (int start = 0; start < 3; ++start) {
        EXPECT_EQ(CheckInstallationIdentity(), IdentityCheck::NotKept);
        EXPECT_EQ(user.getDword("Software\\Tellum\\Brisvane\\Kestrane", "SkipSplash"), 1u);
    }
    // The same when only the user's store cannot keep it (its lock cannot be taken).
    setenv("KESTRANE_MACHINE_DIR", (env_.root() / "machine").c_str(), 1);
    // A directory in place of the lock file blocks writing. A lock file left by the earlier write
    // has to go first, since a directory cannot be created over it.
    fs::remove(user.file().string() + ".lock");
    fs::create_directories(user.file().string() + ".lock");
    // The machine's identity can be stored again, so the check now gets as far as recording it for
    // the user. That write fails, and it comes before the clearing.
    EXPECT_EQ(CheckInstallationIdentity(), IdentityCheck::NotKept);
    EXPECT_EQ(user.getDword("Software\\Tellum\\Brisvane\\Kestrane", "SkipSplash"), 1u);
}

TEST_F(InstallationIdentityTest, DeletingATreeThatDoesNotExistSucceeds) {
    // The key is already absent, which is the state asked for, so this counts as success.
    EXPECT_TRUE(DeleteRegistryTree(RegistryScope::User, "Software\\Tellum\\Nothing"));
    user.setDword("Software\\Tellum\\A\\B\\C", "X", 1);
    EXPECT_TRUE(DeleteRegistryTree(RegistryScope::User, "Software\\Tellum\\A"));
    // The value was written three levels down; deleting A takes B and C with it.
    EXPECT_FALSE(user.keyExists("Software\\Tellum\\A"));
    EXPECT_TRUE(DeleteUserRegistryTrees());
}

} // namespace
