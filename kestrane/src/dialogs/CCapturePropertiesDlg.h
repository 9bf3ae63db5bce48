#pragma once

#include "lantrove/CaptureInfoPage.h"

#include <QDialog>

#include <string>

// The capture-file property page as the console's modal dialog for the recording played back:
// the same texts the file managers' pages show, each named by its control id.
class CCapturePropertiesDlg : public QDialog {
    Q_OBJECT
public:
    CCapturePropertiesDlg(const std::wstring& capturePath, QWidget* parent);

    const CaptureInfoPage& Page() const { return page_; }

private:
    CaptureInfoPage page_;
};
