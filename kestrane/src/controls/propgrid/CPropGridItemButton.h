#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgButton.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

// An item whose value area holds one or two buttons; a click reports 101 (first button) or 102
// (second). A text id 0 leaves that button without text, so it is hidden.
class CPropGridItemButton : public CPropGridItem, public CPropGridDlgListener {
public:
    CPropGridItemButton(std::uint32_t captionId, std::uint32_t firstTextId, bool enabled, bool followItem,
                        std::uint32_t secondTextId = 0);
    CPropGridItemButton(const std::wstring& caption, const std::wstring& firstText, bool enabled, bool followItem,
                        const std::wstring& secondText = {});
    ~CPropGridItemButton() override;

    void EnableButtons(bool enabled);
    void SetButtonTexts(std::uint32_t firstTextId, std::uint32_t secondTextId);
    void SetButtonTexts(const std::wstring& firstText, const std::wstring& secondText);
    CPropGridDlgButton* GetDialog() const { return dialog_; }

    bool OnDrawItemValue(QPainter& painter, const QRect& valueRect) override;
    void OnPlaceValue(const QRect* valueRect) override;
    QWidget* GetValueWidget() override;
    void SetReadOnly(bool readOnly) override;
    void OnDlgButton(std::uint32_t code) override;

private:
    QPointer<CPropGridDlgButton> dialog_;
};
