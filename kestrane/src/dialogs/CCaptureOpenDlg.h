#pragma once

#include "kestrane/src/dialogs/CaptureFolder.h"

#include <QFileDialog>

#include <string>

// Asks for a recording to replay (or a sensor configuration, through the main frame's open
// command), starting in the remembered capture folder.
class CCaptureOpenDlg : public QFileDialog {
    Q_OBJECT
public:
    explicit CCaptureOpenDlg(QWidget* parent);

    std::wstring ChosenPath() const;
    const CaptureFolder& Folder() const { return folder_; }

public slots:
    void accept() override;

private:
    CaptureFolder folder_;
};
