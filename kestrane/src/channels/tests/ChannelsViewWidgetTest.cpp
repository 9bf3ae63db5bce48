/*
 * Drives the channels view as a widget over a session that reports itself running while its
 * analysis instance hands out no summary buffer. The fixture prepares one settings object with
 * default values, and Make() builds a view that borrows it together with the session and the
 * catalogue. Because those settings outlive the view, a test can destroy the view and read what it
 * stored. The view names columns by id but removes and sorts them by position, so SectionOf
 * translates between the two.
 */
#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/channels/CChannelsView.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/settings/CChannelsViewSettings.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <QTableView>

#include <QTest>

#include "kestrane/src/uiutil/CHelpWindow.h"

#include <gtest/gtest.h>

namespace {

// Running, with an analysis instance that gives no summary buffer.
class IdleLibrarySession : public DeviceSession {
public:
    std::shared_ptr<Orvex> GetOrvex() const override { return orvex; }
    bool IsRunning() const override { return true; }
    int GetState() const override { return 1; }
    bool IsSlave() const override { return false; }
    std::int64_t GetCurrentTime() const override { return 0; }
    void AddCallback(SensorStateCallback*) override {}
    void RemoveCallback(SensorStateCallback*) override {}
    std::shared_ptr<FakeOrvex> orvex = std::make_shared<FakeOrvex>(nullptr);
};

class ChannelsViewWidgetTest : public ::testing::Test {
protected:
    ChannelsViewWidgetTest() {
        // Create has to come first, since the lookup and the loading of defaults on the next lines
        // work on the object it registers.
        CChannelsViewSettings::Create(*bed.settings);
        settings = GetChannelsViewSettings(*bed.settings);
        bed.settings->LoadDefaultSettings(*settings);
    }
    std::unique_ptr<CChannelsView> Make() {
        ChannelsViewParts parts;
        parts.session = &session;
        parts.catalogue = bed.catalogue.get();
        parts.settings = settings;
        parts.owner = bed.settings.get();
        // Reads the member at call time, so a test could change bandMode after the view is built.
        parts.bandMode = [this] { return bandMode; };
        return std::make_unique<CChannelsView>(std::move(parts));
    }
    // Turns a column id into its position among the displayed columns, or -1 when it is hidden.
    // With 5 removed, id 6 sits at position 5, so ids and positions must not be mixed.
    int SectionOf(const CChannelsView& view, int id) {
        const std::vector<int> shown = view.DisplayedColumns();
        const auto at = std::find(shown.begin(), shown.end(), id);
        return at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
    }

    BBCTestBed bed;
    IdleLibrarySession session;
    CChannelsViewSettings* settings = nullptr;
    int bandMode = 1;
};

TEST_F(ChannelsViewWidgetTest, ColumnsAreAddedRemovedResetAndKeptPerBandType) {
    auto view = Make();
    const std::vector<int> defaults = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12};
    EXPECT_EQ(view->DisplayedColumns(), defaults);
    EXPECT_EQ(view->HiddenColumns(), (std::vector<int>{8, 9, 11}));

    view->RemoveColumn(0);
    EXPECT_EQ(view->DisplayedColumns(), defaults) << "the channel column stays";
    // RemoveColumn takes a position, hence the lookup. Position 0, tried just before, is refused
    // without changing the layout.
    view->RemoveColumn(SectionOf(*view, 5));
    EXPECT_EQ(SectionOf(*view, 5), -1);
    // The arguments are a column id and the position it was asked from: column 5 asked from
    // position 0 lands at position 1.
    view->AddColumn(5, 0);
    EXPECT_EQ(SectionOf(*view, 5), 1) << "after the column the menu was opened on";
    view->AddColumn(9, -1);
    view->AddColumn(8, -1);
    view->AddColumn(11, -1);
    EXPECT_EQ(view->DisplayedColumns().size(), 13u);
    EXPECT_TRUE(view->HiddenColumns().empty());
    view->OnColumnClick(SectionOf(*view, 10)); // a column both band types offer

    // Another band type: its own five columns at most, never the Wi-Fi presence; back again, the
    // Wi-Fi layout as it was left.
    view->OnBandModeChanged(2);
    EXPECT_FALSE(view->WifiMode());
    EXPECT_EQ(view->DisplayedColumns(), (std::vector<int>{0, 1, 3, 5, 10}));
    EXPECT_EQ(view->HiddenColumns(), std::vector<int>{});
    // The sort column survives the change in both directions because column 10 is shown in both
    // layouts.
    EXPECT_EQ(view->Rows().SortId(), 10);
    view->OnBandModeChanged(1);
    EXPECT_EQ(view->DisplayedColumns().size(), 13u);
    EXPECT_EQ(view->Rows().SortId(), 10);

    view->ResetColumns();
    EXPECT_EQ(view->DisplayedColumns(), defaults);
    // The reset also returns sorting to column 0, not just the column list.
    EXPECT_EQ(view->Rows().SortId(), 0);

    // What the view was left with is what the settings keep.
    view->RemoveColumn(SectionOf(*view, 12));
    // Destroying the view comes before the check, so the list read next is what remains in the
    // settings without it. Column 12 is missing from it.
    view.reset();
    EXPECT_EQ(settings->GetColumns(0), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 10}));
}

TEST_F(ChannelsViewWidgetTest, WithoutMonitoredChannelsTheViewShowsItsNoticeAndExportsItsHeaderOnly) {
    auto view = Make();
    EXPECT_EQ(view->ExportLines().size(), 3u) << "title, empty line, header";
    view->StartView();
    EXPECT_FALSE(view->BufferOpen());
    // Row 0 is blank and row 1 carries the notice, split over the first three displayed columns as
    // three consecutive string ids. The fourth column stays empty.
    ASSERT_EQ(view->List()->model()->rowCount(), 2);
    const std::vector<int> shown = view->DisplayedColumns();
    for (int position = 0; position < 3; ++position) {
        EXPECT_EQ(view->CellAt(1, shown[static_cast<std::size_t>(position)]).text,
                  LoadResString(channels::ids::kNoChannel0 + static_cast<unsigned>(position)));
        EXPECT_EQ(view->CellAt(0, shown[static_cast<std::size_t>(position)]).text, L"");
    }
    EXPECT_EQ(view->CellAt(1, shown[3]).text, L"");
    view->StopView();
    EXPECT_EQ(view->List()->model()->rowCount(), 0);
}

TEST_F(ChannelsViewWidgetTest, F1AsksForTheViewsHelpTopic) {
    auto view = Make();
    QTest::keyClick(view.get(), Qt::Key_F1);
    CHelpWindow* help = CHelpWindow::Current();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Topic(), 26);
    EXPECT_TRUE(help->PageFound());
    help->close();
}

} // namespace
