/*
 * Checks how predefined view files are turned into a user's saved views. The first test feeds file
 * names to the parser, which splits them into a base name and a number and rejects those of the
 * other band type. The second runs the whole migration in a temporary folder: matching files are
 * copied to the views folder, shortcuts to the copies are made in the links folder, and the
 * defaults are returned as pairs of index and shortcut path. It then runs again over the same
 * folders, so its later steps depend on what the first run left behind.
 */
#include "kestrane/src/frame/SavedViewMigration.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using common::TextCodec;

TEST(SavedViewMigrationTest, NamesOfPredefinedViews) {
    struct Case {
        const wchar_t* name;
        int mode;
        bool ok;
        const wchar_t* base;
        int number;
    };
    const Case cases[] = {
        {L"Overview.1.dsv.wifi", 1, true, L"Overview", 1},
        {L"Two words.2.dsv.rfid", 2, true, L"Two words", 2},
        {L"Overview.1.dsv.rfid", 1, false, L"", 0},  // the other band type
        {L"Overview.1.dsv.wifi", 2, false, L"", 0},
        {L"Overview.dsv.wifi", 1, false, L"", 0},    // no number
        {L"a.b.dsv.wifi", 1, false, L"", 0},         // not a number
        {L".1.dsv.wifi", 1, false, L"", 0},          // no base
        {L"x.y.12abc.dsv.wifi", 1, true, L"x.y", 12}, // read as "%d" reads it
        {L"Overview.1.dsv.wifi.bak", 1, false, L"", 0},
    };
    for (const Case& c : cases) {
        std::wstring base;
        int number = 0;
        // The name is added to the failure text because the loop would not otherwise tell which
        // row failed.
        ASSERT_EQ(SavedViewMigration::ParseName(c.name, c.mode, base, number), c.ok) << TextCodec::toUtf8(c.name);
        // For rejected names the base and number in the table are only fillers and are not
        // compared.
        if (c.ok) {
            EXPECT_EQ(base, c.base);
            EXPECT_EQ(number, c.number);
        }
    }
}

TEST(SavedViewMigrationTest, CopiesLinksAndNamesTheDefaultsOnlyForANewFolder) {
    TempFolder root("kestrane-migration");
    const fs::path predefined = root / "Predefined", views = root / "views", links = root / "links";
    for (const fs::path& p : {predefined, views, links})
        fs::create_directories(p);
    const std::string overview = "<ViduvudaViewSettings><OpenPlots/></ViduvudaViewSettings>\n";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the migration reads it.
    std::ofstream(predefined / "Overview.1.dsv.wifi") << overview;
    std::ofstream(predefined / "Busy.2.dsv.wifi") << "<ViduvudaViewSettings/>\n";
    // Neither this file nor the text file may add a default when mode 1 runs.
    std::ofstream(predefined / "Other.1.dsv.rfid") << "x";
    std::ofstream(predefined / "notes.txt") << "x";
    const SavedViewMigration::Folders folders{TextCodec::fromUtf8(predefined.string()),
                                              TextCodec::fromUtf8(views.string()),
                                              TextCodec::fromUtf8(links.string())};

    const auto defaults = SavedViewMigration::Run(1, folders, true);
    ASSERT_EQ(defaults.size(), 2u);
    // The index is the number in the name less one: Busy.2 gives 1 and Overview.1 gives 0. Busy
    // still comes first, so the list is not ordered by number.
    EXPECT_EQ(defaults[0], std::make_pair(1, TextCodec::fromUtf8((links / "Busy.svc").string())));
    EXPECT_EQ(defaults[1], std::make_pair(0, TextCodec::fromUtf8((links / "Overview.svc").string())));
    std::ifstream copied(views / "Overview.svc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), overview);
    EXPECT_FALSE(fs::exists(views / "Other.svc")) << "the other band type's view stays";
    std::wstring target, description;
    ASSERT_GE(readShortcut(nullptr, defaults[1].second, target, description), 0);
    // The shortcut must lead to the user's copy in the views folder, not to the predefined
    // original.
    EXPECT_EQ(target, TextCodec::fromUtf8((views / "Overview.svc").string()));
    EXPECT_EQ(fs::status(links / "Overview.svc").permissions() & fs::perms::owner_write, fs::perms::none)
        << "the shortcut is read-only";

    // A folder that existed already: its files stay, the shortcuts are made again, no defaults.
    std::ofstream(views / "Overview.svc") << "edited by the user";
    // The shortcuts of the first run are still there and read-only, so this run has to cope with
    // existing ones.
    EXPECT_TRUE(SavedViewMigration::Run(1, folders, false).empty());
    std::ifstream kept(views / "Overview.svc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "edited by the user");
    EXPECT_TRUE(fs::exists(links / "Busy.svc"));

    // A predefined folder that cannot be listed migrates nothing.
    EXPECT_TRUE(SavedViewMigration::Run(1, {L"/nonexistent/kestrane", folders.views, folders.links}, true).empty());
}

} // namespace
