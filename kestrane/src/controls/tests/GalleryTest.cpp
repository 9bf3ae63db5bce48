/*
 * Runs the whole gallery window on a manual clock. One test compares single pixels of the rendered
 * window with the colours and rectangles the controls themselves give, so it follows theme and
 * layout changes. The other drives the controls with mouse and keys and reads back, in order, what
 * the window heard from them.
 */
#include "kestrane/src/controls/CSxGroupBox.h"
#include "kestrane/src/controls/CToolCtrl.h"
#include "kestrane/src/controls/gallery/ControlsGallery.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/ui/ManualTimerScheduler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The gallery shows every control and item kind; its pictures are for a person to look at.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // gallery.
        ASSERT_TRUE(env.moduleLoaded());
        gallery = std::make_unique<ControlsGallery>(&clock);
        gallery->show();
        // Key events are sent to the application's focus widget, and there is none without an
        // active window.
        QApplication::setActiveWindow(gallery.get());
        // Rows need their final places before the tests read item rectangles or look for visible
        // value widgets.
        gallery->grid->UpdateLayout();
        QApplication::processEvents();
    }
    // The window goes first, while the clock whose address it was given and the environment still
    // exist.
    void TearDown() override { gallery.reset(); }

    ConsoleEnvironment env;
    platform::ManualTimerScheduler clock;
    std::unique_ptr<ControlsGallery> gallery;
};

TEST_F(GalleryTest, ShowsEveryKindAndPicturesIt) {
    auto* g = gallery.get();
    for (platform::propgrid::PropertyGridItem* item :
         {static_cast<platform::propgrid::PropertyGridItem*>(g->check), static_cast<platform::propgrid::PropertyGridItem*>(g->combo),
          static_cast<platform::propgrid::PropertyGridItem*>(g->trace), static_cast<platform::propgrid::PropertyGridItem*>(g->markers),
          static_cast<platform::propgrid::PropertyGridItem*>(g->oneButton), static_cast<platform::propgrid::PropertyGridItem*>(g->twoButtons),
          static_cast<platform::propgrid::PropertyGridItem*>(g->tools)}) {
        // Fatal, because the next check dereferences the widget. The caption tells which item
        // failed.
        ASSERT_NE(item->GetValueWidget(), nullptr) << item->GetCaption();
        EXPECT_TRUE(item->GetValueWidget()->isVisible()) << item->GetCaption();
    }
    g->grid->SelectItem(g->span); // shows the spin arrows
    // Grabbed only after the selection, so that the spin arrows are in the picture.
    const QImage window = g->grab().toImage();
    EXPECT_TRUE(platform::testing::SaveScreen(window, "controls_gallery"));
    EXPECT_TRUE(platform::testing::SaveScreen(g->grid->grab().toImage(), "propgrid_items"));
    // Probes: a category row, the pushed tool, a group box frame.
    const QRect numbers = g->grid->ItemRect(g->grid->GetCategories()[0].get());
    // The row rectangle is in viewport coordinates and the picture in window coordinates. The
    // point is 40 pixels right of the divider, halfway down the first category row.
    const QPoint inCategory = g->grid->viewport()->mapTo(g, QPoint(g->grid->GetDividerX() + 40, numbers.center().y()));
    EXPECT_EQ(window.pixelColor(inCategory), g->grid->GetTheme().category);
    const QRect pushed = g->toolStrip->Model().HighlightRect(2, g->toolStrip->size());
    // One pixel inside the corner hits the highlight and not the tool's image. Only the green
    // channel is bounded, so the exact shade may vary.
    EXPECT_LT(window.pixelColor(g->toolStrip->mapTo(g, pushed.topLeft() + QPoint(1, 1))).green(), 170);
    CSxGroupBox* etched = g->groupBoxes[0];
    QColor shadow, highlight;
    etched->GetBorderColors(shadow, highlight);
    // The left edge at half height is clear of the caption, and an etched frame has its dark line
    // outermost there.
    EXPECT_EQ(window.pixel(etched->mapTo(g, QPoint(0, etched->height() / 2))), shadow.rgb());
}

TEST_F(GalleryTest, WhatTheControlsReportReachesTheWindow) {
    auto* g = gallery.get();
    QTest::mouseClick(g->check->GetDialog()->GetCheckBox(), Qt::LeftButton);
    const auto& strip = g->toolStrip->Model();
    const QPoint at = strip.HighlightRect(0, g->toolStrip->size()).center();
    // The strip's model takes the button from the last mouse move, so the pointer has to arrive
    // before the click.
    QTest::mouseMove(g->toolStrip, at);
    QTest::mouseClick(g->toolStrip, Qt::LeftButton, {}, at);
    // Posted reports must arrive before the cell edit starts, or the order checked below would not
    // hold.
    controls::test::Deliver();
    g->EditCell();
    QTest::keyClicks(QApplication::focusWidget(), "renamed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(g->Heard().size(), 3u);
    EXPECT_EQ(g->Heard()[0], L"code 100 from Auto couple: ");
    // The click was on position 0, but the report carries the index of the image shown there.
    EXPECT_EQ(g->Heard()[1], L"tool image 3");
    EXPECT_EQ(g->Heard()[2], L"editor accepted: renamed");
    EXPECT_EQ(g->cell->text(), "renamed");
}

} // namespace
