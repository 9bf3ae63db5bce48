#pragma once

#include "kestrane/src/devices/ClassifierInfo.h"
#include "kestrane/src/uiutil/ExportFile.h"

#include <QDialog>

class QTreeWidget;

// Every measured property of a device as a two-column list, with the classifier's strings; a
// right click on the list exports it.
class CClassifierDetailDialog : public QDialog {
    Q_OBJECT
public:
    CClassifierDetailDialog(const ClassifierInfo& info, QWidget* parent = nullptr, SaveFileChooser chooser = {});

    void SetOffset(int x, int y);
    std::optional<std::wstring> Export();
    QTreeWidget* List() const { return list_; }

private:
    const ClassifierInfo& info_;
    SaveFileChooser chooser_;
    QTreeWidget* list_ = nullptr;
};
