#pragma once

#include "kestrane/src/options/SettingsPage.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

// A page of the options dialog: its controls above, its own Apply and Help buttons below. Apply is
// enabled exactly while the page is modified.
class CSettingsBaseDlg : public QWidget, public SettingsPage {
    Q_OBJECT
public:
    enum : int { kApplyButton = 1117, kHelpButton = 1062 };

    explicit CSettingsBaseDlg(int templateId, int helpTopic, QWidget* parent = nullptr);

    void ShowHelp() override;
    bool IsModified() const override { return modified_; }
    void SetModified(bool modified) override;
    QPushButton* ApplyButton() const { return apply_; }

signals:
    void applyRequested(CSettingsBaseDlg* page);

protected:
    // Where a page puts its controls.
    QVBoxLayout* Body() const { return body_; }

private:
    int helpTopic_;
    bool modified_ = false;
    QVBoxLayout* body_ = nullptr;
    QPushButton* apply_ = nullptr;
};
