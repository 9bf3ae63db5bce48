#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlg.h"

#include <QPointer>

#include <string>

#include <QPushButton>

// One or two push buttons over a value: with a second text, button 1 at the left and button 2 at
// the right, both 60 pixels wide; without, button 1 alone at the right. A button without text is
// hidden. Clicks report the control id (1052 or 1053).
class CPropGridDlgButton : public CPropGridDlg {
public:
    static constexpr int kButtonWidth = 60;

    explicit CPropGridDlgButton(platform::propgrid::PropertyGridItem* followed = nullptr);

    void SetButtonTexts(const std::wstring& first, const std::wstring& second);
    void EnableButtons(bool enabled);
    bool AreButtonsEnabled() const { return enabled_; }
    void SetReadOnly(bool readOnly);
    QPushButton* GetButton(int id) const;

protected:
    void OnInitDialog() override;
    void LayoutControls() override;

private:
    void Apply();

    QPointer<QPushButton> buttons_[2];
    std::wstring texts_[2];
    bool enabled_ = false;
    bool readOnly_ = false;
};
