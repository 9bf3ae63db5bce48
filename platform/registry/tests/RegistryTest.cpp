/*
 * Tests of Registry, each in its own empty directory that the fixture makes and removes. The tests
 * write values through one instance and often read them through another, so what is checked is the
 * content of the file and not state held in memory. They cover the value types, deletion of single
 * values and whole subtrees, a damaged file, writers on several threads and the file location of
 * each scope.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <unistd.h>

using platform::Registry;

namespace {
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time, in one process
        // or several, out of each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrane-reg-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so an interrupted run may have left a directory of the same
        // name.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};
const std::string kKey = "Software\\Varno\\Kestrane";
} // namespace

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveANewInstance) {
    {
        Registry reg(dir_ / "user.reg");
        EXPECT_TRUE(reg.setDword(kKey, "CrashDumps", 0xDEADBEEF));
        // The text mixes the characters that structure the file (equals sign, brackets, percent,
        // line break) with non-ASCII ones, so it comes back intact only if it is escaped on
        // writing.
        EXPECT_TRUE(reg.setString(kKey, "Installation Id", L"caf\u00e9=[x]%\n\U0001F4E1"));
        EXPECT_TRUE(reg.setBinary(kKey, "Layout", {0x00, 0xFF, 0x10}));
        EXPECT_TRUE(reg.setString(kKey, "Empty", L""));
    }
    Registry reg(dir_ / "user.reg");
    EXPECT_EQ(reg.getDword(kKey, "CrashDumps"), 0xDEADBEEFu);
    EXPECT_EQ(reg.getString(kKey, "Installation Id"), std::wstring(L"caf\u00e9=[x]%\n\U0001F4E1"));
    EXPECT_EQ(reg.getBinary(kKey, "Layout"), (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
    // An empty string is a stored value: it must differ from the nullopt that a missing name
    // gives.
    EXPECT_EQ(reg.getString(kKey, "Empty"), std::wstring());
    // Names ignore case, types do not mix.
    EXPECT_EQ(reg.getDword("software\\varno\\KESTRANE", "crashdumps"), 0xDEADBEEFu);
    EXPECT_FALSE(reg.getString(kKey, "CrashDumps"));
    EXPECT_FALSE(reg.getDword(kKey, "Missing"));
    EXPECT_FALSE(reg.getDword("Software\\Other", "CrashDumps"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "user.reg.tmp"));
}

TEST_F(RegistryTest, DeleteValueAndKeyWithSubkeys) {
    Registry reg(dir_ / "user.reg");
    reg.setDword(kKey, "A", 1);
    reg.setDword(kKey, "B", 2);
    reg.setDword(kKey + "\\Window", "X", 3);
    // A key outside the subtree that is deleted below; it must survive.
    reg.setDword("Software\\VarnoOther", "Y", 4);
    EXPECT_TRUE(reg.deleteValue(kKey, "a"));
    EXPECT_FALSE(reg.deleteValue(kKey, "a"));
    EXPECT_EQ(reg.valueNames(kKey), std::vector<std::string>{"B"});
    // No value was set directly in this key; it exists through the Kestrane key below it.
    EXPECT_TRUE(reg.keyExists("SOFTWARE\\Varno"));
    EXPECT_TRUE(reg.deleteKey(kKey));
    EXPECT_FALSE(reg.keyExists(kKey));
    EXPECT_FALSE(reg.keyExists(kKey + "\\Window"));
    EXPECT_TRUE(reg.keyExists("Software\\VarnoOther"));
    EXPECT_FALSE(reg.getDword(kKey + "\\Window", "X"));
    EXPECT_EQ(reg.getDword("Software\\VarnoOther", "Y"), 4u);
}

TEST_F(RegistryTest, DamagedLineLosesOnlyItself) {
    {
        std::ofstream out(dir_ / "user.reg");
        // One good value (0x2A is 42), then a line without "=", non-hex digits in a binary value
        // and a key header with a broken escape.
        out << "[Software]\nGood=dword:0000002A\nBad line without separator\nBad2=hex:ZZ\n[%ZZ]\nLost=dword:00000001\n";
    }
    Registry reg(dir_ / "user.reg");
    EXPECT_EQ(reg.getDword("Software", "Good"), 42u);
    EXPECT_FALSE(reg.getBinary("Software", "Bad2"));
    // A change rewrites the whole file, so Good must be carried over from the damaged content.
    EXPECT_TRUE(reg.setDword("Software", "New", 7));
    EXPECT_EQ(reg.getDword("Software", "Good"), 42u);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // One instance per thread, so the threads share no Registry object and the updates
            // must be serialised through the file's lock.
            Registry reg(dir_ / "user.reg");
            for (int i = 0; i < 10; ++i) {
                reg.setDword(kKey, "v" + std::to_string(t) + "_" + std::to_string(i), static_cast<std::uint32_t>(i));
            }
        });
    }
    for (auto& th : threads) th.join();
    // 4 threads times 10 distinct names give 40; an update overwritten by another thread would
    // lower the count.
    EXPECT_EQ(Registry(dir_ / "user.reg").valueNames(kKey).size(), 40u);
}

TEST_F(RegistryTest, ScopesUseTheirOwnFiles) {
    // The variables must be set before the instances below are constructed, since the path is
    // fixed by then.
    setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    setenv("KESTRANE_MACHINE_DIR", (dir_ / "machine").c_str(), 1);
    Registry user(platform::RegistryScope::User);
    Registry machine(platform::RegistryScope::Machine);
    EXPECT_EQ(user.file(), dir_ / "cfg" / "kestrane" / "user.reg");
    EXPECT_EQ(machine.file(), dir_ / "machine" / "machine.reg");
    user.setDword(kKey, "Where", 1);
    machine.setDword(kKey, "Where", 2);
    EXPECT_EQ(Registry(platform::RegistryScope::User).getDword(kKey, "Where"), 1u);
    EXPECT_EQ(Registry(platform::RegistryScope::Machine).getDword(kKey, "Where"), 2u);
}
