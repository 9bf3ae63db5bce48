#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlg.h"

#include <QPointer>

#include <string>

#include <QCheckBox>

// A check box filling the value area; a click stores the new state and reports it.
class CPropGridDlgCheck : public CPropGridDlg {
public:
    explicit CPropGridDlgCheck(platform::propgrid::PropertyGridItem* followed = nullptr);

    void SetText(const std::wstring& text);
    void SetCheck(bool checked);
    bool GetCheck() const { return checked_; }
    void SetReadOnly(bool readOnly);
    QCheckBox* GetCheckBox() const { return check_; }

protected:
    void OnInitDialog() override;
    void LayoutControls() override;

private:
    QPointer<QCheckBox> check_;
    std::wstring text_;
    bool checked_ = false;
    bool readOnly_ = false;
};
