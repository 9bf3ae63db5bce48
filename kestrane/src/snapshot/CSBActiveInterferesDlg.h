#pragma once

#include <QDialog>

// What a classifier-triggered capture waits for: an information text and OK.
class CSBActiveInterferesDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kTemplate = 715 };
    explicit CSBActiveInterferesDlg(QWidget* parent = nullptr);
};
