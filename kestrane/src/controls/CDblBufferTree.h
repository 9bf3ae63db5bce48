#pragma once

#include <QTreeWidget>

// The console's tree (the device tree derives from it): one column of expandable items without a
// header, painted flicker-free on the window colour.
class CDblBufferTree : public QTreeWidget {
public:
    explicit CDblBufferTree(QWidget* parent = nullptr);
};
