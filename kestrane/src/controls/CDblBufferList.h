#pragma once

#include <QTreeWidget>

// The console's list with columns (the channels list derives from it): rows of cells under a
// header, painted flicker-free with the window colour below the last row. Qt paints every widget
// through its own off-screen buffer, so nothing further is needed for that.
class CDblBufferList : public QTreeWidget {
public:
    explicit CDblBufferList(QWidget* parent = nullptr);
};
