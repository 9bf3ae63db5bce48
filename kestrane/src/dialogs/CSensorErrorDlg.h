#pragma once

#include "kestrane/src/dialogs/SensorErrorTexts.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

// Explains a failed connection or replay and offers to try again: template 167 for code 35 (with
// its button 5 to keep the sensor), 160 otherwise. The result is kRetry (the OK button, shown only
// when retry is offered), kKeep (button 5) or QDialog::Rejected.
class CSensorErrorDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kRetry = 4, kKeep = 5, kText = 1109, kHelp = 1062 };

    // flag: retry is offered (and chooses between the two general texts).
    CSensorErrorDlg(int code, int flag, const std::wstring& errorText, QWidget* parent);

    const SensorErrorTexts& Texts() const { return texts_; }
    int Code() const { return code_; }
    QPushButton* RetryButton() const { return retry_; }
    QPushButton* KeepButton() const { return keep_; }

private:
    int code_;
    SensorErrorTexts texts_;
    QPushButton* retry_ = nullptr;
    QPushButton* keep_ = nullptr;
};
