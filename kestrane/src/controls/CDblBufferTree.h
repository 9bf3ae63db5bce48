#pragma once

#include <QTreeView>

// The console's tree (the device tree is one): one column of expandable items without a header,
// painted flicker-free on the window colour.
class CDblBufferTree : public QTreeView {
public:
    explicit CDblBufferTree(QWidget* parent = nullptr);
};
