#pragma once

#include <QRect>

#include <memory>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace platform::propgrid {

class PropertyGrid;
class PropertyGridHost;
class PropertyGridInplaceEdit;

// One row of a property grid: a caption and a value text, optionally bound to a string that always
// receives a copy of the value, with children below it. A top-level item added as a category is
// drawn as a heading. The grid owns its items; the virtual operations are what an item kind changes
// (how a typed text is taken, what covers the value area, what happens on selection).
class PropertyGridItem {
public:
    // What the value area offers: an in-place text edit, a drop-down list of the constraints.
    enum Flags : unsigned {
        kHasEdit = 1,
        kHasComboButton = 4,
    };

    explicit PropertyGridItem(std::wstring caption, std::wstring value = {}, std::wstring* bound = nullptr);
    virtual ~PropertyGridItem();
    PropertyGridItem(const PropertyGridItem&) = delete;
    PropertyGridItem& operator=(const PropertyGridItem&) = delete;

    // Children (owned); added to a grid's item, they take its grid.
    PropertyGridItem* AddChildItem(std::unique_ptr<PropertyGridItem> child);
    template <class T>
    T* AddChildItem(std::unique_ptr<T> child) {
        T* raw = child.get();
        AddChildItem(std::unique_ptr<PropertyGridItem>(std::move(child)));
        return raw;
    }
    const std::vector<std::unique_ptr<PropertyGridItem>>& GetChildren() const { return children_; }
    bool HasChildren() const { return !children_.empty(); }
    PropertyGridItem* GetParentItem() const { return parent_; }
    // 0 for a top-level item, one more per level below.
    int GetIndent() const;
    bool IsCategory() const { return category_; }

    void Expand();
    void Collapse();
    bool IsExpanded() const { return expanded_; }
    // Whether the item has a row now (in a grid, every ancestor expanded).
    bool IsVisible() const;

    int GetID() const { return id_; }
    void SetID(int id) { id_ = id; }
    const std::wstring& GetCaption() const { return caption_; }
    virtual void SetCaption(const std::wstring& caption);
    const std::wstring& GetValue() const { return value_; }
    std::wstring* GetBoundString() const { return bound_; }

    unsigned GetFlags() const { return flags_; }
    void SetFlags(unsigned flags);
    // The entries of the drop-down list (kHasComboButton).
    std::vector<std::wstring>& GetConstraints() { return constraints_; }
    const std::vector<std::wstring>& GetConstraints() const { return constraints_; }

    bool GetReadOnly() const { return readOnly_; }
    virtual void SetReadOnly(bool readOnly);

    // Stores the value text, copies it into the bound string and shows it (in the in-place edit
    // when that edits this item).
    virtual void SetValue(const std::wstring& value);
    // A value the user gave (typed and confirmed, or chosen from the list): takes it and tells the
    // grid's owner (code 3).
    virtual void OnValueChanged(const std::wstring& value);

    PropertyGrid* GetGrid() const { return grid_; }
    // The widget the rows are drawn on; an item's own value widgets are its children.
    QWidget* GetGridView() const;
    bool IsSelected() const;
    void Select();

    // In the grid view's pixels; empty while the item has no row.
    QRect GetItemRect() const;
    virtual QRect GetValueRect() const;

    // Painting: true when the item covers its value area itself, so no value text is drawn.
    virtual bool OnDrawItemValue(QPainter& painter, const QRect& valueRect);
    // After every change of the layout: the value rectangle while the row is on screen, else null.
    virtual void OnPlaceValue(const QRect* valueRect);
    // The widget covering the value area (it takes the focus when the item is edited), if any.
    virtual QWidget* GetValueWidget() { return nullptr; }
    virtual void OnSelect();
    virtual void OnDeselect();
    // The in-place edit used while the item is selected; the grid's shared one unless the kind
    // brings its own.
    virtual PropertyGridInplaceEdit* GetInplaceEdit();
    // Takes the in-place edit's text when it differs from the value.
    virtual void OnValidateEdit();
    // Whether a selected item shows an in-place text edit or list.
    bool HasInplaceEdit() const { return !readOnly_ && (flags_ & kHasEdit) != 0 && (flags_ & kHasComboButton) == 0; }
    bool HasInplaceList() const { return !readOnly_ && (flags_ & kHasComboButton) != 0; }

    // Asks for a repaint of the item's row.
    void Invalidate() const;

private:
    friend class PropertyGrid;
    // The grid and what the item asks of it: the same object, one pointer for each view.
    void Attach(PropertyGrid* grid, PropertyGridHost* host);

    std::wstring caption_;
    std::wstring value_;
    std::wstring* bound_;
    std::vector<std::wstring> constraints_;
    std::vector<std::unique_ptr<PropertyGridItem>> children_;
    PropertyGridItem* parent_ = nullptr;
    PropertyGrid* grid_ = nullptr;
    PropertyGridHost* host_ = nullptr;
    int id_ = 0;
    unsigned flags_ = kHasEdit;
    bool readOnly_ = false;
    bool expanded_ = false;
    bool category_ = false;
};

} // namespace platform::propgrid
