#pragma once

#include <QRect>

#include <cstdint>

class QWidget;

namespace platform::propgrid {

class PropertyGridInplaceEdit;
class PropertyGridInplaceList;
class PropertyGridItem;

// What the items and in-place editors of a grid ask of it. The grid implements it, so they need
// not know the grid widget, and the grid alone builds on them.
class PropertyGridHost {
public:
    // The notification code of a value the user gave (lParam: the item).
    static constexpr std::uintptr_t kValueChanged = 3;

    // The widget the rows are drawn on.
    virtual QWidget* GridView() const = 0;

    // Items: their tree changed, one is being deleted, one's row wants repainting.
    virtual void OnItemsChanged() = 0;
    virtual void OnItemGone(PropertyGridItem* item) = 0;
    virtual void InvalidateItem(const PropertyGridItem* item) = 0;
    // In the view's pixels; empty while the item has no row.
    virtual QRect ItemRect(const PropertyGridItem* item) = 0;
    virtual QRect ValueRect(const PropertyGridItem* item) = 0;
    virtual PropertyGridItem* GetSelectedItem() const = 0;
    virtual void SelectItem(PropertyGridItem* item) = 0;
    // Sends the owner window a notification.
    virtual std::intptr_t SendNotify(std::uintptr_t code, std::intptr_t lParam) = 0;

    // In-place editing: the shared edit, the editor attached to an item (or null), showing the
    // selected item's editor anew, and what the edit's keys ask for.
    virtual PropertyGridInplaceEdit* SharedInplaceEdit() = 0;
    virtual PropertyGridInplaceEdit* ActiveEditFor(const PropertyGridItem* item) const = 0;
    virtual PropertyGridInplaceList* ActiveListFor(const PropertyGridItem* item) const = 0;
    virtual void RefreshInplace() = 0;
    virtual void CommitEdit(bool backToRows) = 0;
    virtual void CancelEdit() = 0;
    virtual void MoveSelection(int rows) = 0;

protected:
    ~PropertyGridHost() = default;
};

} // namespace platform::propgrid
