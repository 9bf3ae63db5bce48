/*
 * Shows a list and a tree, each over a small item model, and checks the looks they come with:
 * headers, whole-row selection, indentation and background. Colours are read from a grabbed
 * picture of the shown control, which is also saved under a fixed name.
 */
#include "kestrane/src/controls/CDblBufferList.h"
#include "kestrane/src/controls/CDblBufferTree.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>

namespace {

TEST(DblBuffer, ListShowsColumnsUnderAHeaderOnTheWindowColour) {
    CDblBufferList list;
    list.resize(240, 160);
    QStandardItemModel rows(0, 2);
    rows.setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Busy")});
    // The model takes ownership of the items, so nothing here deletes them.
    rows.appendRow({new QStandardItem(QStringLiteral("1")), new QStandardItem(QStringLiteral("12%"))});
    rows.appendRow({new QStandardItem(QStringLiteral("6")), new QStandardItem(QStringLiteral("40%"))});
    list.setModel(&rows);
    list.show();
    EXPECT_FALSE(list.horizontalHeader()->isHidden());
    EXPECT_TRUE(list.verticalHeader()->isHidden());
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    const QImage image = list.grab().toImage();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_list"));
    // The picture covers the whole control, header included, so a viewport point has to be mapped
    // first. Four pixels above the bottom edge lies below both rows, where only the background
    // shows.
    const QPoint below = list.viewport()->mapTo(&list, QPoint(120, list.viewport()->height() - 4));
    EXPECT_EQ(image.pixelColor(below), list.palette().color(QPalette::Base));
    // The rows start in the first column, with no row header before them.
    EXPECT_EQ(list.visualRect(rows.index(0, 0)).left(), 0);
}

TEST(DblBuffer, TreeShowsItsItemsWithoutAHeader) {
    CDblBufferTree tree;
    tree.resize(200, 140);
    QStandardItemModel items;
    auto* top = new QStandardItem(QStringLiteral("Interferers"));
    top->appendRow(new QStandardItem(QStringLiteral("Microwave oven")));
    items.appendRow(top);
    tree.setModel(&items);
    // A child of a collapsed parent has an empty visual rectangle, so the indentation check below
    // needs the tree expanded.
    tree.expandAll();
    tree.show();
    EXPECT_TRUE(tree.header()->isHidden());
    const QImage image = tree.grab().toImage();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_tree"));
    EXPECT_GT(tree.visualRect(top->child(0)->index()).left(), tree.visualRect(top->index()).left());
    EXPECT_EQ(image.pixelColor(QPoint(100, 130)), tree.palette().color(QPalette::Base));
}

} // namespace
