/*
 * Gives property-grid items texts from string ids and reports new values to the window that owns
 * the grid. The id overloads load the string and hand it to the text overloads, so a subclass that
 * overrides those sees both. OnValueChanged stores the value before Notify sends the message, so
 * an owner reading the item finds the new one.
 */
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "platform/propgrid/PropertyGrid.h"
#include "platform/ui/WindowMessage.h"

CPropGridItem::CPropGridItem(std::uint32_t captionId, const std::wstring& value, std::wstring* bound)
    : PropertyGridItem(LoadResString(captionId), value, bound) {}

CPropGridItem::CPropGridItem(const std::wstring& caption, const std::wstring& value, std::wstring* bound)
    : PropertyGridItem(caption, value, bound) {}

void CPropGridItem::SetCaption(std::uint32_t captionId) {
    SetCaption(LoadResString(captionId));
}

void CPropGridItem::SetCaption(const std::wstring& caption) {
    PropertyGridItem::SetCaption(caption);
}

void CPropGridItem::SetValue(const std::wstring& value) {
    PropertyGridItem::SetValue(value);
}

void CPropGridItem::SetValue(std::uint32_t stringId) {
    SetValue(LoadResString(stringId));
}

void CPropGridItem::OnValueChanged(const std::wstring& value) {
    SetValue(value);
    Notify(controls::kPgnValueChanged);
}

void CPropGridItem::SetReadOnly(bool readOnly) {
    PropertyGridItem::SetReadOnly(readOnly);
}

CPropGridItem* CPropGridItem::FromNotifyParam(std::intptr_t lParam) {
    // Only for an lParam made by AsNotifyParam: the cast checks nothing, and an item with a second
    // base class, such as an editor's listener, must come back as the pointer type it was sent as.
    return reinterpret_cast<CPropGridItem*>(lParam);
}

void CPropGridItem::Notify(std::uintptr_t code) {
    if (platform::propgrid::PropertyGrid* grid = GetGrid()) {
        platform::SendWindowMessage(grid->GetOwner(), controls::WM_PROPGRID_NOTIFY, code, AsNotifyParam());
    }
}
