#include "kestrane/src/controls/CDblBufferTree.h"

#include <QHeaderView>

CDblBufferTree::CDblBufferTree(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setUniformRowHeights(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}
