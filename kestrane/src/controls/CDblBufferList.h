#pragma once

#include <QTableView>

// The console's list with columns (the channels list is one): rows of cells under a header, whole
// rows selected, painted flicker-free with the window colour below the last row. Qt paints every
// widget through its own off-screen buffer, so nothing further is needed for that.
class CDblBufferList : public QTableView {
public:
    explicit CDblBufferList(QWidget* parent = nullptr);
};
