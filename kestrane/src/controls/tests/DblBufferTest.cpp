#include "kestrane/src/controls/CDblBufferList.h"
#include "kestrane/src/controls/CDblBufferTree.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QHeaderView>

namespace {

TEST(DblBuffer, ListShowsColumnsUnderAHeaderOnTheWindowColour) {
    CDblBufferList list;
    list.resize(240, 160);
    list.setHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Busy")});
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("1"), QStringLiteral("12%")}));
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("6"), QStringLiteral("40%")}));
    list.show();
    EXPECT_FALSE(list.rootIsDecorated());
    EXPECT_FALSE(list.header()->isHidden());
    const QImage image = list.grab().toImage();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_list"));
    const QPoint below = list.viewport()->mapTo(&list, QPoint(120, list.viewport()->height() - 4));
    EXPECT_EQ(image.pixelColor(below), list.palette().color(QPalette::Base));
    // The rows start in the first column, with no room for tree lines.
    EXPECT_EQ(list.visualItemRect(list.topLevelItem(0)).left(), 0);
}

TEST(DblBuffer, TreeShowsItsItemsWithoutAHeader) {
    CDblBufferTree tree;
    tree.resize(200, 140);
    auto* top = new QTreeWidgetItem({QStringLiteral("Interferers")});
    top->addChild(new QTreeWidgetItem({QStringLiteral("Microwave oven")}));
    tree.addTopLevelItem(top);
    tree.expandAll();
    tree.show();
    EXPECT_TRUE(tree.header()->isHidden());
    const QImage image = tree.grab().toImage();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_tree"));
    EXPECT_GT(tree.visualItemRect(top->child(0)).left(), tree.visualItemRect(top).left());
    EXPECT_EQ(image.pixelColor(QPoint(100, 130)), tree.palette().color(QPalette::Base));
}

} // namespace
