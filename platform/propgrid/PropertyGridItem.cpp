/*
 * Keeps an item's value, its bound string and what the grid shows in step. Changes are stored
 * first and then reported through host_, which stays null until Attach runs; until then setters
 * just store, and questions about the grid answer null, false or an empty rectangle. Typed text
 * goes from OnValidateEdit through OnValueChanged to SetValue, and the owner is notified last, so
 * it reads the new value.
 */
#include "platform/propgrid/PropertyGridItem.h"

#include "platform/propgrid/PropertyGridHost.h"
#include "platform/propgrid/PropertyGridInplaceEdit.h"

namespace platform::propgrid {

PropertyGridItem::PropertyGridItem(std::wstring caption, std::wstring value, std::wstring* bound)
    : caption_(std::move(caption)), value_(std::move(value)), bound_(bound) {
    // Overwrites whatever the bound string held. SetValue writes through the same pointer later,
    // so the string must outlive the item's use.
    if (bound_) *bound_ = value_;
}

PropertyGridItem::~PropertyGridItem() {
    // Runs before children_ is destroyed, so the host hears of a parent first and then of its
    // descendants. The host must still be alive here, and virtual calls it makes on the item no
    // longer reach a derived class.
    if (host_) host_->OnItemGone(this);
}

PropertyGridItem* PropertyGridItem::AddChildItem(std::unique_ptr<PropertyGridItem> child) {
    PropertyGridItem* raw = child.get();
    raw->parent_ = this;
    children_.push_back(std::move(child));
    if (host_) {
        // Attached before the host is told, so the host finds the child's pointers set when it
        // reacts. Without a host, the child gets them later, when Attach recurses from above.
        raw->Attach(grid_, host_);
        host_->OnItemsChanged();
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
    if (host_) host_->OnItemsChanged();
}

void PropertyGridItem::Collapse() {
    if (!expanded_) return;
    expanded_ = false;
    if (host_) host_->OnItemsChanged();
}

bool PropertyGridItem::IsVisible() const {
    if (!host_) return false;
    // Starts at the parent: a collapsed item still has its own row, and just its descendants lose
    // theirs.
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
    // The flags decide between edit, list and neither, so a selected item's editor has to be
    // chosen anew.
    if (host_ && IsSelected()) host_->RefreshInplace();
}

void PropertyGridItem::SetReadOnly(bool readOnly) {
    if (readOnly_ == readOnly) return;
    readOnly_ = readOnly;
    if (host_ && IsSelected()) host_->RefreshInplace();
    Invalidate();
}

void PropertyGridItem::SetValue(const std::wstring& value) {
    value_ = value;
    if (bound_) *bound_ = value_;
    if (host_) {
        PropertyGridInplaceEdit* edit = host_->ActiveEditFor(this);
        if (edit) {
            // A hidden edit gets the text too; otherwise OnValidateEdit would later take its stale
            // text for something the user typed. A visible edit covers the value, so no repaint is
            // needed.
            edit->setText(QString::fromStdWString(value_));
            if (edit->isVisible()) return;
        }
        if (host_->ActiveListFor(this)) host_->RefreshInplace();
    }
    Invalidate();
}

void PropertyGridItem::OnValueChanged(const std::wstring& value) {
    SetValue(value);
    if (host_) host_->SendNotify(PropertyGridHost::kValueChanged, reinterpret_cast<std::intptr_t>(this));
}

QWidget* PropertyGridItem::GetGridView() const {
    return host_ ? host_->GridView() : nullptr;
}

bool PropertyGridItem::IsSelected() const {
    return host_ && host_->GetSelectedItem() == this;
}

void PropertyGridItem::Select() {
    if (host_) host_->SelectItem(this);
}

QRect PropertyGridItem::GetItemRect() const {
    return host_ ? host_->ItemRect(this) : QRect();
}

QRect PropertyGridItem::GetValueRect() const {
    return host_ ? host_->ValueRect(this) : QRect();
}

bool PropertyGridItem::OnDrawItemValue(QPainter&, const QRect&) {
    return false;
}

void PropertyGridItem::OnPlaceValue(const QRect*) {}

void PropertyGridItem::OnSelect() {}

void PropertyGridItem::OnDeselect() {
    // Leaving the row takes pending text. This works while the host still reports the edit as
    // attached to this item; after that the text is dropped.
    OnValidateEdit();
}

PropertyGridInplaceEdit* PropertyGridItem::GetInplaceEdit() {
    return host_ ? host_->SharedInplaceEdit() : nullptr;
}

void PropertyGridItem::OnValidateEdit() {
    if (!host_) return;
    PropertyGridInplaceEdit* edit = host_->ActiveEditFor(this);
    if (!edit) return;
    // Copied, since SetValue writes back into this same edit. Equal text is skipped, so a repeated
    // call or a visit without typing sends no notification.
    const std::wstring text = edit->text().toStdWString();
    if (text != value_) OnValueChanged(text);
}

void PropertyGridItem::Invalidate() const {
    if (host_) host_->InvalidateItem(this);
}

void PropertyGridItem::Attach(PropertyGrid* grid, PropertyGridHost* host) {
    grid_ = grid;
    host_ = host;
    for (auto& child : children_) child->Attach(grid, host);
}

} // namespace platform::propgrid
