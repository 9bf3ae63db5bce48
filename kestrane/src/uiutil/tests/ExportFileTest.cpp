// The text export: a temporary file moved where the user says.

#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/ExportFile.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& p) { return common::TextCodec::fromUtf8(p.string()); }

// Reads the whole file into a string, so that a comparison also covers the final line end.
std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Plays the user in the save dialog: returns the prepared answer, where no value means cancel, and
// records what the dialog would have been given so that the test can check it afterwards.
struct Chooser {
    std::optional<std::wstring> answer;
    std::wstring title, extension, name, initial;
    SaveFileChooser Function() {
        // The lambda writes through this, so the Chooser must outlive the function it hands out.
        return [this](const std::wstring& t, const std::wstring&, const std::wstring& e, const std::wstring& n,
                      const std::wstring& i) {
            title = t;
            extension = e;
            name = n;
            initial = i;
            return answer;
        };
    }
};

TEST(ExportFileTest, TheExportIsMovedToTheChosenFileAndItsFolderRemembered) {
    ConsoleEnvironment env;
    auto file = ExportFile::Create();
    ASSERT_NE(file, nullptr);
    // Copied now because the export object is moved away below, and the test still needs the path
    // to see that the temporary file is gone.
    const std::string temp = file->Path();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(fs::path(temp).filename().string().rfind("exp", 0), 0u);
    ASSERT_TRUE(file->WriteLine(L"Frequency,Level"));
    fs::create_directories(env.root() / "out");
    Chooser chooser;
    chooser.answer = wide(env.root() / "out" / "peaks.csv");
    const auto saved = SaveExportFileAs(std::move(file), chooser.Function());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, *chooser.answer);
    EXPECT_EQ(Read(env.root() / "out" / "peaks.csv"), "Frequency,Level\n");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(chooser.title, LoadResString(res::kIdsExportFileTitle));
    EXPECT_EQ(chooser.extension, L"csv");
    EXPECT_EQ(chooser.name.rfind(LoadResString(res::kIdsExportNamePrefix), 0), 0u);
    std::wstring remembered;
    // The folder is kept in the console's registry entry, without the file name; this is what the
    // second export reads back as its initial folder.
    ASSERT_TRUE(BConsoleRegEntry_CU().ReadString("CaptureDisplayFolder", remembered, 520));
    EXPECT_EQ(remembered, wide(env.root() / "out"));

    // The next export starts there.
    auto second = ExportFile::Create();
    ASSERT_NE(second, nullptr);
    // Without an answer the chooser reports a cancel, yet it still records the initial folder it
    // was offered.
    chooser.answer.reset();
    const std::string secondTemp = second->Path();
    EXPECT_FALSE(SaveExportFileAs(std::move(second), chooser.Function()));
    EXPECT_EQ(chooser.initial, wide(env.root() / "out"));
    EXPECT_FALSE(fs::exists(secondTemp)) << "cancel deletes the temporary file";
}

// When the move to the chosen name fails, the export must still be saved, and the returned path
// must be the one really used, not the one the user chose.
TEST(ExportFileTest, ANameThatCannotBeReplacedGetsANumberedName) {
    ConsoleEnvironment env;
    // A folder of that name cannot be replaced by the file.
    fs::create_directories(env.root() / "taken.csv");
    auto file = ExportFile::Create();
    ASSERT_NE(file, nullptr);
    file->WriteLine(L"x");
    Chooser chooser;
    chooser.answer = wide(env.root() / "taken.csv");
    const auto saved = SaveExportFileAs(std::move(file), chooser.Function());
    ASSERT_TRUE(saved);
    // The number follows the whole name, extension included: "taken.csv" becomes "taken.csv.1".
    EXPECT_EQ(*saved, wide(env.root() / "taken.csv.1"));
    EXPECT_EQ(Read(env.root() / "taken.csv.1"), "x\n");
}

} // namespace
