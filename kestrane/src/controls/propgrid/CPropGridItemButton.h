#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgButton.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgItem.h"

// An item whose value area holds one or two buttons; a click reports 101 (first button) or 102
// (second). A text id 0 leaves that button without text, so it is hidden.
class CPropGridItemButton : public CPropGridDlgItem<CPropGridDlgButton> {
public:
    CPropGridItemButton(std::uint32_t captionId, std::uint32_t firstTextId, bool enabled, bool followItem,
                        std::uint32_t secondTextId = 0);
    CPropGridItemButton(const std::wstring& caption, const std::wstring& firstText, bool enabled, bool followItem,
                        const std::wstring& secondText = {});

    void EnableButtons(bool enabled);
    void SetButtonTexts(std::uint32_t firstTextId, std::uint32_t secondTextId);
    void SetButtonTexts(const std::wstring& firstText, const std::wstring& secondText);

    void OnDlgButton(std::uint32_t code) override;
};
