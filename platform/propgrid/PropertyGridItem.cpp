#include "platform/propgrid/PropertyGridItem.h"

#include "platform/propgrid/PropertyGrid.h"
#include "platform/propgrid/PropertyGridInplaceEdit.h"

namespace platform::propgrid {

PropertyGridItem::PropertyGridItem(std::wstring caption, std::wstring value, std::wstring* bound)
    : caption_(std::move(caption)), value_(std::move(value)), bound_(bound) {
    if (bound_) *bound_ = value_;
}

PropertyGridItem::~PropertyGridItem() {
    if (grid_) grid_->OnItemGone(this);
}

PropertyGridItem* PropertyGridItem::AddChildItem(std::unique_ptr<PropertyGridItem> child) {
    PropertyGridItem* raw = child.get();
    raw->parent_ = this;
    children_.push_back(std::move(child));
    if (grid_) {
        raw->Attach(grid_);
        grid_->OnItemsChanged();
    }
    return raw;
}

int PropertyGridItem::GetIndent() const {
    int indent = 0;
    for (const PropertyGridItem* p = parent_; p; p = p->parent_) ++indent;
    return indent;
}

void PropertyGridItem::Expand() {
    if (expanded_) return;
    expanded_ = true;
    if (grid_) grid_->OnItemsChanged();
}

void PropertyGridItem::Collapse() {
    if (!expanded_) return;
    expanded_ = false;
    if (grid_) grid_->OnItemsChanged();
}

bool PropertyGridItem::IsVisible() const {
    if (!grid_) return false;
    for (const PropertyGridItem* p = parent_; p; p = p->parent_) {
        if (!p->expanded_) return false;
    }
    return true;
}

void PropertyGridItem::SetCaption(const std::wstring& caption) {
    caption_ = caption;
    Invalidate();
}

void PropertyGridItem::SetFlags(unsigned flags) {
    flags_ = flags;
    if (grid_ && IsSelected()) grid_->RefreshInplace();
}

void PropertyGridItem::SetReadOnly(bool readOnly) {
    if (readOnly_ == readOnly) return;
    readOnly_ = readOnly;
    if (grid_ && IsSelected()) grid_->RefreshInplace();
    Invalidate();
}

void PropertyGridItem::SetValue(const std::wstring& value) {
    value_ = value;
    if (bound_) *bound_ = value_;
    if (grid_) {
        PropertyGridInplaceEdit* edit = grid_->ActiveEditFor(this);
        if (edit) {
            edit->setText(QString::fromStdWString(value_));
            if (edit->isVisible()) return;
        }
        if (grid_->ActiveListFor(this)) grid_->RefreshInplace();
    }
    Invalidate();
}

void PropertyGridItem::OnValueChanged(const std::wstring& value) {
    SetValue(value);
    if (grid_) grid_->SendNotify(PropertyGrid::kValueChanged, reinterpret_cast<std::intptr_t>(this));
}

QWidget* PropertyGridItem::GetGridView() const {
    return grid_ ? grid_->viewport() : nullptr;
}

bool PropertyGridItem::IsSelected() const {
    return grid_ && grid_->GetSelectedItem() == this;
}

void PropertyGridItem::Select() {
    if (grid_) grid_->SelectItem(this);
}

QRect PropertyGridItem::GetItemRect() const {
    return grid_ ? grid_->ItemRect(this) : QRect();
}

QRect PropertyGridItem::GetValueRect() const {
    return grid_ ? grid_->ValueRect(this) : QRect();
}

bool PropertyGridItem::OnDrawItemValue(QPainter&, const QRect&) {
    return false;
}

void PropertyGridItem::OnPlaceValue(const QRect*) {}

void PropertyGridItem::OnSelect() {}

void PropertyGridItem::OnDeselect() {
    OnValidateEdit();
}

PropertyGridInplaceEdit* PropertyGridItem::GetInplaceEdit() {
    return grid_ ? grid_->SharedInplaceEdit() : nullptr;
}

void PropertyGridItem::OnValidateEdit() {
    if (!grid_) return;
    PropertyGridInplaceEdit* edit = grid_->ActiveEditFor(this);
    if (!edit) return;
    const std::wstring text = edit->text().toStdWString();
    if (text != value_) OnValueChanged(text);
}

void PropertyGridItem::Invalidate() const {
    if (grid_) grid_->InvalidateItem(this);
}

void PropertyGridItem::Attach(PropertyGrid* grid) {
    grid_ = grid;
    for (auto& child : children_) child->Attach(grid);
}

} // namespace platform::propgrid
