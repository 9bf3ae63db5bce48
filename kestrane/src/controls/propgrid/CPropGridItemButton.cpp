/*
 * Puts one or two push buttons on a grid row and turns their clicks into notifications. The
 * constructors and setters forward to the editor, which keeps the values until its buttons are
 * made. A click reaches OnDlgButton as a control id and goes on through Notify to the grid's
 * owner.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"

namespace {
std::wstring TextOf(std::uint32_t id) {
    // Id 0 stands for no text, and the editor hides a button without text, so a second id of 0
    // leaves button 1 alone.
    return id ? LoadResString(id) : std::wstring();
}
} // namespace

CPropGridItemButton::CPropGridItemButton(std::uint32_t captionId, std::uint32_t firstTextId, bool enabled,
                                         bool followItem, std::uint32_t secondTextId)
    : CPropGridItemButton(LoadResString(captionId), TextOf(firstTextId), enabled, followItem, TextOf(secondTextId)) {}

CPropGridItemButton::CPropGridItemButton(const std::wstring& caption, const std::wstring& firstText, bool enabled,
                                         bool followItem, const std::wstring& secondText)
    : CPropGridDlgItem(caption, new CPropGridDlgButton(followItem ? this : nullptr)) {
    dialog_->SetButtonTexts(firstText, secondText);
    dialog_->EnableButtons(enabled);
}

void CPropGridItemButton::EnableButtons(bool enabled) {
    dialog_->EnableButtons(enabled);
}

void CPropGridItemButton::SetButtonTexts(std::uint32_t firstTextId, std::uint32_t secondTextId) {
    dialog_->SetButtonTexts(TextOf(firstTextId), TextOf(secondTextId));
}

void CPropGridItemButton::SetButtonTexts(const std::wstring& firstText, const std::wstring& secondText) {
    dialog_->SetButtonTexts(firstText, secondText);
}

void CPropGridItemButton::OnDlgButton(std::uint32_t code) {
    // The owner gets a notification code in place of the editor's control id; any other id sends
    // nothing.
    if (code == static_cast<std::uint32_t>(controls::kIdButton1)) Notify(controls::kPgnButton1);
    if (code == static_cast<std::uint32_t>(controls::kIdButton2)) Notify(controls::kPgnButton2);
}
