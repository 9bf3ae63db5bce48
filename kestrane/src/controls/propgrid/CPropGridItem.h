#pragma once

#include "platform/propgrid/PropertyGridItem.h"

#include <cstdint>
#include <string>

// The console's property-grid item: every value it takes is reported to the window owning the grid
// (WM_PROPGRID_NOTIFY, code 3, lParam this item). Captions and value texts may be string ids of the
// language module.
class CPropGridItem : public platform::propgrid::PropertyGridItem {
public:
    CPropGridItem(std::uint32_t captionId, const std::wstring& value = {}, std::wstring* bound = nullptr);
    CPropGridItem(const std::wstring& caption, const std::wstring& value = {}, std::wstring* bound = nullptr);

    void SetCaption(std::uint32_t captionId);
    void SetCaption(const std::wstring& caption) override;
    using PropertyGridItem::SetValue;
    void SetValue(const std::wstring& value) override;
    // The string resource as the value text.
    virtual void SetValue(std::uint32_t stringId);
    void OnValueChanged(const std::wstring& value) override;
    void SetReadOnly(bool readOnly) override;

    // The item as its notifications carry it.
    std::intptr_t AsNotifyParam() { return reinterpret_cast<std::intptr_t>(this); }
    static CPropGridItem* FromNotifyParam(std::intptr_t lParam);

protected:
    // Sends a notification to the grid's owner (nothing outside a grid).
    void Notify(std::uintptr_t code);
};
