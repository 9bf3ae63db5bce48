/*
 * Loads real shared objects to test ResourceModule: a small language module for the look-ups, then
 * a missing file, a library without a string table and a file that is no object at all for the
 * refusals.
 */
#include "platform/resources/ResourceModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using platform::ResourceModule;

namespace {
// Resolves against the running executable, so the result does not depend on the working directory.
std::string besideTest(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}
} // namespace

TEST(ResourceModule, LooksUpStringsAndBitmapsById) {
    std::string error;
    auto module = ResourceModule::load(besideTest("libkestrane_test_resENU.so"), &error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->string(2041), std::wstring(L"%d - %d kHz"));
    EXPECT_EQ(module->string(30001), std::wstring(L"Error"));
    // Id 7 has an empty text, which is a value, while 2042 below is absent.
    EXPECT_EQ(module->string(7), std::wstring());
    EXPECT_FALSE(module->string(2042));
    auto icon = module->bitmap(100);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), 3u);
    EXPECT_EQ((*icon)[0], 0x42);
    EXPECT_FALSE(module->bitmap(101));
}

TEST(ResourceModule, MissingOrForeignFilesAreRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(ResourceModule::load(besideTest("libkestrane_test_resXXX.so"), &error));
    EXPECT_FALSE(error.empty());

    // A shared object without a string table is not a language module.
    error.clear();
    // Without a slash in the name dlopen searches the system library paths. The load succeeds and
    // the refusal comes from the symbol check.
    EXPECT_FALSE(ResourceModule::load("libm.so.6", &error));
    EXPECT_NE(error.find("not a language module"), std::string::npos);

    const auto junk = std::filesystem::temp_directory_path() / ("kestrane-junk-" + std::to_string(getpid()) + ".so");
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // load.
    std::ofstream(junk) << "not an object";
    EXPECT_FALSE(ResourceModule::load(junk.string(), &error));
    std::filesystem::remove(junk);
}
