/*
 * Configures the tree once, at construction; uniform row heights require items of equal height.
 */
#include "kestrane/src/controls/CDblBufferTree.h"

CDblBufferTree::CDblBufferTree(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}
