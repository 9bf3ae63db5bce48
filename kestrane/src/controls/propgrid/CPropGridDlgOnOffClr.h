#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlg.h"

#include <QPointer>

#include <string>

#include <QPushButton>
#include <QRadioButton>

// On and off radio buttons over the value, each (width - 40) / 2 wide, and optionally a colour
// button in the rest. A click that changes the state stores and reports it; the colour button
// reports its control id (1051). Locked or read-only, the radio buttons take no clicks.
class CPropGridDlgOnOffClr : public CPropGridDlg {
public:
    CPropGridDlgOnOffClr(bool hasColourButton, platform::propgrid::PropertyGridItem* followed = nullptr);

    void SetTexts(const std::wstring& on, const std::wstring& off, const std::wstring& colour = {});
    bool IsOn() const { return on_; }
    void SetOn(bool on);
    void LockOnOff(bool locked);
    void EnableColorButton(bool enabled);
    void SetReadOnly(bool readOnly);
    bool HasColourButton() const { return hasColourButton_; }

    QRadioButton* GetOnButton() const { return onButton_; }
    QRadioButton* GetOffButton() const { return offButton_; }
    QPushButton* GetColourButton() const { return colourButton_; }

protected:
    void OnInitDialog() override;
    void LayoutControls() override;

private:
    void Apply();
    void Clicked(bool onButton);

    QPointer<QRadioButton> onButton_;
    QPointer<QRadioButton> offButton_;
    QPointer<QPushButton> colourButton_;
    std::wstring onText_;
    std::wstring offText_;
    std::wstring colourText_;
    bool on_ = false;
    bool locked_ = false;
    const bool hasColourButton_;
    bool colourEnabled_ = false;
    bool readOnly_ = false;
};
