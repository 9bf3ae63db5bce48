#pragma once

#include "kestrane/src/dialogs/CaptureFolder.h"
#include "kestrane/src/dialogs/CaptureStopRule.h"

#include <QFileDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

// Asks for the name of a new recording and its stop rule (the file dialog with template 176
// below it). Opens in the remembered capture folder, proposes a name from the local time, and
// refuses names with forbidden characters and limits out of range (asking first).
class CCaptureSaveDlg : public QFileDialog {
    Q_OBJECT
public:
    enum : int { kStopCombo = 1149, kLimit = 1165, kLimitLabel = 1202, kRuleLabel = 1243 };

    // Stop rule and limit as the settings hold them.
    CCaptureSaveDlg(QWidget* parent, int stopCriteria, int stopParam);

    std::wstring ChosenPath() const;
    int StopCriteria() const { return rule_.Criteria(); }
    int StopParam() const { return rule_.Param(); }
    const CaptureFolder& Folder() const { return folder_; }

public slots:
    void accept() override;

private:
    void OnRuleSelected(int index);
    bool ReadLimit();

    CaptureFolder folder_;
    CaptureStopRule rule_;
    QComboBox* combo_;
    QLineEdit* limit_;
    QLabel* limitLabel_;
};
