/*
 * Drives the real selector widget with simulated mouse and key input and checks the marks, the
 * focus and the signal sent before a toggle. A second test measures channel labels against their
 * cells. Both load channels from an initialized catalogue, show the widget and save a picture of
 * it.
 */
#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/channels/CChannelSelector.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shows a selector of the fourteen 2.4 GHz channels with no selection plan, so each test starts
// with nothing ticked.
class ChannelSelectorWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bed.catalogue->Init());
        selector = std::make_unique<CChannelSelector>(*bed.catalogue);
        ASSERT_TRUE(selector->LoadChannels(ids::plan(17), ids::band(14), nullptr));
        selector->show();
    }
    QPoint CentreOf(int cell) const {
        const ChannelSelectorModel::Rect r = selector->Model().CellRect(cell);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    BBCTestBed bed;
    // Declared after bed so that it is destroyed first, while the catalogue it was built on still
    // exists.
    std::unique_ptr<CChannelSelector> selector;
};

TEST_F(ChannelSelectorWidgetTest, ClicksAndKeysToggleAfterTellingTheOwner) {
    std::vector<std::pair<int, bool>> told; // cell and its mark when the owner heard of it
    QObject::connect(selector.get(), &CChannelSelector::aboutToToggle,
                     [&](int cell) { told.emplace_back(cell, selector->Model().GetCheck(cell)); });
    // Margins, fourteen cells of 18 and thirteen gaps of 3 make 297 by 34.
    EXPECT_EQ(selector->size(), QSize(6 + 14 * 18 + 13 * 3, 34));

    QTest::mouseClick(selector.get(), Qt::LeftButton, {}, CentreOf(5));
    EXPECT_TRUE(selector->Model().GetCheck(5));
    EXPECT_EQ(selector->Model().GetFocusCell(), 5);
    // The system sends a press, then a double click, for the two presses of a double click.
    QTest::mouseClick(selector.get(), Qt::LeftButton, {}, CentreOf(7));
    QTest::mouseDClick(selector.get(), Qt::LeftButton, {}, CentreOf(7));
    // Cells begin at 3, 3, so this click hits none and must add no entry to the list.
    QTest::mouseClick(selector.get(), Qt::LeftButton, {}, QPoint(1, 1)); // margin
    EXPECT_FALSE(selector->Model().GetCheck(7)) << "a double click toggles twice";

    selector->Model().SetFocusCell(0);
    // Moving left from the first cell wraps to the last one, 13.
    QTest::keyClick(selector.get(), Qt::Key_Left);
    EXPECT_EQ(selector->Model().GetFocusCell(), 13);
    QTest::keyClick(selector.get(), Qt::Key_Space);
    EXPECT_TRUE(selector->Model().GetCheck(13));

    // Marks as they were before each toggle: cell 7 appears unticked, then ticked, for its two
    // presses. Moving the focus adds no entry.
    const std::vector<std::pair<int, bool>> expected = {{5, false}, {7, false}, {7, true}, {13, false}};
    EXPECT_EQ(told, expected);

    selector->SetReadOnly(true);
    QTest::mouseClick(selector.get(), Qt::LeftButton, {}, CentreOf(1));
    EXPECT_FALSE(selector->Model().GetCheck(1));
    EXPECT_EQ(told.size(), expected.size()) << "a locked selector tells nothing";
    selector->SetReadOnly(false);

    const QImage shot = selector->grab().toImage();
    platform::testing::SaveScreen(shot, QStringLiteral("channel_selector"));
    // Checked and unchecked cells draw their boxes differently.
    const ChannelSelectorModel::Rect on = selector->Model().CheckBoxRect(5), off = selector->Model().CheckBoxRect(6);
    // Cell 5 was ticked above and cell 6 never was. Their boxes have the same size, so pixels are
    // compared at equal offsets, and one difference is enough.
    bool differs = false;
    for (int dy = 0; dy < on.bottom - on.top; ++dy) {
        for (int dx = 0; dx < on.right - on.left; ++dx) {
            differs |= shot.pixel(on.left + dx, on.top + dy) != shot.pixel(off.left + dx, off.top + dy);
        }
    }
    EXPECT_TRUE(differs);
}

} // namespace

namespace {

// The 5.47 GHz band's channels are numbered 100 and up: each three-digit label stays inside its cell.
TEST(ChannelSelectorLabelsTest, ThreeDigitChannelsFitTheirCells) {
    BBCTestBed bed;
    ASSERT_TRUE(bed.catalogue->Init());
    CChannelSelector selector(*bed.catalogue);
    // The same plan supplies both the channels and the selection, so the cells are drawn ticked.
    const std::wstring selection = ids::plan(23);
    ASSERT_TRUE(selector.LoadChannels(ids::plan(23), ids::band(18), &selection));
    selector.show();
    const ChannelSelectorModel& model = selector.Model();
    ASSERT_GT(model.GetCellCount(), 3);
    bool threeDigits = false;
    for (int i = 0; i < model.GetCellCount(); ++i) {
        const QString label = QString::fromStdWString(model.GetCell(i).name);
        SCOPED_TRACE(label.toStdString());
        threeDigits |= label.size() >= 3;
        const ChannelSelectorModel::Rect cell = model.CellRect(i);
        // Measured with the widget's own font, so the result depends on the font in use where the
        // test runs.
        EXPECT_LE(selector.fontMetrics().horizontalAdvance(label), cell.right - cell.left);
        // The last cell of a row is skipped, because the next cell starts a new row at the left
        // edge.
        if (i + 1 < model.GetCellCount() && (i + 1) % ChannelSelectorModel::kCellsPerRow != 0) {
            EXPECT_LT(cell.right, model.CellRect(i + 1).left);
        }
    }
    // Without this, the loop could pass on short labels alone and prove nothing about three
    // digits.
    EXPECT_TRUE(threeDigits);
    platform::testing::SaveScreen(selector.grab().toImage(), QStringLiteral("channel_selector_5ghz"));
}

} // namespace
