/*
 * Sets the table's look once, in the constructor; everything else is left to Qt's table view.
 */
#include "kestrane/src/controls/CDblBufferList.h"

#include <QHeaderView>

CDblBufferList::CDblBufferList(QWidget* parent) : QTableView(parent) {
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
}
