/*
 * Turns a tree of items into a scrolling list of rows and runs its selection, in-place editors,
 * input and painting. Changes to the tree mark the row table dirty and queue one layout; code that
 * needs row numbers calls EnsureRows first, and the layout then places value widgets and the
 * selected item's editor. Keyboard, mouse and focus changes meet in SelectItem, which lets the old
 * item finish before the new one gets an editor. Item callbacks and owner notifications may change
 * the selection or empty the grid in the middle of a call, so the code after them compares its
 * pointers again, and removed items outlive the running event.
 */
#include "platform/propgrid/PropertyGrid.h"

#include "platform/propgrid/PropertyGridDrawItem.h"
#include "platform/propgrid/PropertyGridInplaceEdit.h"
#include "platform/propgrid/PropertyGridInplaceList.h"
#include "platform/ui/WindowMessage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace platform::propgrid {
namespace {

constexpr int kIndentWidth = 14;  // one level of indentation, and the strip left of the captions
constexpr int kExpandBoxSize = 9;
constexpr int kTextMargin = 4;    // value text from the divider
constexpr char kFocusSetProperty[] = "propgridClickFocus";

// The controls of a value widget are reached through the grid (Tab walks the items), so the
// window's own Tab chain must not stop in them.
void KeepOutOfTabChain(QWidget* widget) {
    // PlaceTree calls this at each layout, so the mark keeps it to one pass per widget. Children
    // added to the widget after that pass keep their Tab policy.
    if (widget->property(kFocusSetProperty).toBool()) return;
    widget->setProperty(kFocusSetProperty, true);
    auto strip = [](QWidget* w) {
        // Clearing just the Tab bit leaves a StrongFocus control reachable by click.
        if (w->focusPolicy() & Qt::TabFocus) w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->focusPolicy() & ~Qt::TabFocus));
    };
    strip(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) strip(child);
}

} // namespace

PropertyGrid::PropertyGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Qt does not clear the viewport before painting, so paintEvent has to cover each pixel
    // itself: the rows and the band below the last one. An owner that reports a row as drawn takes
    // on that duty for the row.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    categoryFont_ = font();
    categoryFont_.setBold(true);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Focus moving between value widgets does not pass through the grid's own focus events, so
        // the whole application is watched. The connection is kept for the destructor to cut.
        focusWatch_ = connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    }
}

PropertyGrid::~PropertyGrid() {
    // Focus moves while the widgets go; this grid is no longer one to tell by then.
    disconnect(focusWatch_);
    selected_ = nullptr;
    activeEdit_ = nullptr; // the items going now find no editor to hand back
    list_ = nullptr;
    // The row table hands out raw item pointers, so it is emptied before the items are destroyed.
    rows_.Clear();
    items_.clear();
    retired_.clear();
}

PropertyGridItem* PropertyGrid::AddCategory(const std::wstring& caption) {
    auto item = std::make_unique<PropertyGridItem>(caption);
    item->SetFlags(0); // a heading: nothing to edit
    return AddCategory(std::move(item));
}

PropertyGridItem* PropertyGrid::AddCategory(std::unique_ptr<PropertyGridItem> item) {
    PropertyGridItem* raw = item.get();
    // The grid owns the item from here on and the caller's pointer is borrowed; ResetContent ends
    // its life. Both flags are set before the item is attached and the rows are marked for
    // rebuilding.
    raw->category_ = true;
    raw->expanded_ = true;
    items_.push_back(std::move(item));
    raw->Attach(this, this);
    OnItemsChanged();
    return raw;
}

void PropertyGrid::ResetContent() {
    HideInplace();
    // Cleared directly rather than through SelectItem, so the old item gets no OnDeselect.
    selected_ = nullptr;
    rows_.Clear();
    std::vector<std::unique_ptr<PropertyGridItem>> gone;
    // The grid is already empty while the old items are taken apart, so a call that comes back in
    // meanwhile finds none of them.
    gone.swap(items_);
    // Out of the grid first, so nothing they do while their widgets go reaches the owner.
    for (auto& item : gone) Detach(item.get());
    for (auto& item : gone) HideValues(item.get());
    // The call may have come from a method of one of these items, so they are parked here instead
    // of deleted; deleting now would pull the object from under its own running code.
    for (auto& item : gone) retired_.push_back(std::move(item));
    // Several resets within one event share a single queued flush.
    if (!flushPending_) {
        flushPending_ = true;
        QMetaObject::invokeMethod(this, [this]() { FlushRetired(); }, Qt::QueuedConnection);
    }
    OnItemsChanged();
}

// Takes the whole subtree off the grid. SelectItem turns away items whose grid is no longer this
// one, which is how a pointer held across a reset is caught while the item is parked.
void PropertyGrid::Detach(PropertyGridItem* item) {
    item->grid_ = nullptr;
    for (auto& child : item->children_) Detach(child.get());
}

void PropertyGrid::HideValues(PropertyGridItem* item) {
    // A null rectangle tells the item that its value has no place on screen; PlaceTree uses the
    // same call for rows out of view.
    item->OnPlaceValue(nullptr);
    for (auto& child : item->children_) HideValues(child.get());
}

void PropertyGrid::FlushRetired() {
    flushPending_ = false;
    retired_.clear();
}

PropertyGridItem* PropertyGrid::FindItem(int id) const {
    std::vector<PropertyGridItem*> stack;
    // Pushed in reverse so that the first item is popped first. With A (child A1) and B at the top
    // the order is A, A1, B. The walk follows children rather than rows, so items under a
    // collapsed parent are found too.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        PropertyGridItem* item = stack.back();
        stack.pop_back();
        if (item->GetID() == id) return item;
        const auto& children = item->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return nullptr;
}

QObject* PropertyGrid::GetOwner() const {
    // The owner is held by a QPointer, so once it is deleted notifications fall back to the
    // parent.
    return owner_ ? owner_.data() : parent();
}

std::intptr_t PropertyGrid::SendNotify(std::uintptr_t code, std::intptr_t lParam) {
    return SendWindowMessage(GetOwner(), kNotifyMessage, code, lParam);
}

void PropertyGrid::SetRowHeight(int height) {
    rows_.SetRowHeight(height);
    OnItemsChanged();
}

void PropertyGrid::SetDividerPos(double fraction) {
    // Neither part can shrink to nothing: at a width of 400 the divider stays between 20 and 380.
    // The rows themselves do not depend on it, so they are not marked dirty; the layout just moves
    // the editors.
    divider_ = std::clamp(fraction, 0.05, 0.95);
    ScheduleLayout();
    viewport()->update();
}

int PropertyGrid::GetDividerX() const {
    return static_cast<int>(viewport()->width() * divider_);
}

void PropertyGrid::SetOwnerDrawRows(bool ownerDraw) {
    ownerDraw_ = ownerDraw;
    viewport()->update();
}

void PropertyGrid::SetTheme(const PropertyGridTheme& theme) {
    theme_ = theme;
    viewport()->update();
}

// ---- layout

const PropertyGridRows& PropertyGrid::Rows() {
    EnsureRows();
    return rows_;
}

void PropertyGrid::EnsureRows() {
    if (!rowsDirty_) return;
    // Cleared before the work, because setRange below can change the scroll position, which leads
    // through scrollContentsBy and PlaceEditors back into this method. With the flag still set,
    // that inner call would rebuild the rows again.
    rowsDirty_ = false;
    rows_.Rebuild(items_);
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(rows_.RowHeight());
    bar->setPageStep(std::max(viewport()->height(), 1));
    // The range depends on both row count and viewport height, which is why a resize also marks
    // the rows dirty.
    bar->setRange(0, rows_.MaxOffset(viewport()->height()));
}

void PropertyGrid::OnItemsChanged() {
    rowsDirty_ = true;
    ScheduleLayout();
    viewport()->update();
}

void PropertyGrid::ScheduleLayout() {
    if (layoutPending_) return;
    // A burst of item changes leads to one layout after the current event instead of one per
    // change.
    layoutPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // A direct UpdateLayout clears the flag, which leaves this queued call with nothing to
            // do.
            if (layoutPending_) UpdateLayout();
        },
        Qt::QueuedConnection);
}

void PropertyGrid::UpdateLayout() {
    layoutPending_ = false;
    EnsureRows();
    if (selected_ && rows_.IndexOf(selected_) < 0) {
        // Its row went (a collapsed ancestor): the selection goes with it.
        SelectItem(nullptr);
    }
    PlaceEditors();
}

void PropertyGrid::PlaceEditors() {
    // Starts as an empty range, so with no rows in view no item counts as visible.
    int first = 0, last = -1;
    rows_.RowsIn(0, viewport()->height() - 1, verticalScrollBar()->value(), first, last);
    // The whole tree is walked, not just the visible rows, because widgets of items that scrolled
    // out or were collapsed away must be told to hide.
    for (auto& item : items_) PlaceTree(item.get(), first, last);
    ShowInplace();
}

void PropertyGrid::PlaceTree(PropertyGridItem* item, int first, int last) {
    const int row = rows_.IndexOf(item);
    // An item under a collapsed ancestor has a negative row, fails this test and is hidden with
    // those out of view.
    if (row >= first && row <= last) {
        const QRect value = item->GetValueRect();
        item->OnPlaceValue(&value);
        if (QWidget* widget = item->GetValueWidget()) KeepOutOfTabChain(widget);
    } else {
        item->OnPlaceValue(nullptr);
    }
    for (auto& child : item->children_) PlaceTree(child.get(), first, last);
}

QRect PropertyGrid::ItemRect(const PropertyGridItem* item) {
    EnsureRows();
    const int row = rows_.IndexOf(item);
    // Callers take an empty rectangle to mean that the item has no row at present; a row that is
    // merely scrolled away still gets its real position.
    if (row < 0) return {};
    return QRect(0, rows_.RowTop(row, verticalScrollBar()->value()), viewport()->width(), rows_.RowHeight());
}

QRect PropertyGrid::ValueRect(const PropertyGridItem* item) {
    const QRect row = ItemRect(item);
    if (row.isEmpty()) return {};
    const int divider = GetDividerX();
    // Leaves out the divider column and the line at the bottom of the row. At width 200 with the
    // divider at 100 and rows 20 high, the value starts at 101 and is 99 wide and 19 high.
    return QRect(divider + 1, row.top(), std::max(row.width() - divider - 1, 0), row.height() - 1);
}

void PropertyGrid::InvalidateItem(const PropertyGridItem* item) {
    const QRect rect = ItemRect(item);
    if (!rect.isEmpty()) viewport()->update(rect);
}

void PropertyGrid::EnsureVisible(const PropertyGridItem* item) {
    EnsureRows();
    const int row = rows_.IndexOf(item);
    if (row < 0) return;
    // If the position changes, the scroll bar calls scrollContentsBy, which moves the editors
    // along.
    verticalScrollBar()->setValue(rows_.OffsetToShow(row, verticalScrollBar()->value(), viewport()->height()));
}

// ---- selection and editors

PropertyGridInplaceEdit* PropertyGrid::SharedInplaceEdit() {
    if (!sharedEdit_) sharedEdit_ = new PropertyGridInplaceEdit(this);
    return sharedEdit_;
}

PropertyGridInplaceEdit* PropertyGrid::ActiveEditFor(const PropertyGridItem* item) const {
    // An editor counts as active just for the item it is attached to. Painting, committing and
    // focus handling all rely on this test.
    return activeEdit_ && activeEdit_->GetItem() == item ? activeEdit_.data() : nullptr;
}

PropertyGridInplaceList* PropertyGrid::ActiveListFor(const PropertyGridItem* item) const {
    return list_ && list_->GetItem() == item ? list_.data() : nullptr;
}

void PropertyGrid::HideInplace() {
    if (activeEdit_) {
        // Read before hide(), which takes the focus away. Giving it back to the grid keeps the
        // keyboard here instead of letting it land on some other widget.
        const bool hadFocus = activeEdit_->hasFocus();
        activeEdit_->SetItem(nullptr);
        activeEdit_->hide();
        // Forgotten before setFocus, since the focus change calls back into OnFocusChanged.
        activeEdit_ = nullptr;
        if (hadFocus) setFocus(Qt::OtherFocusReason);
    }
    if (list_ && list_->GetItem()) {
        const bool hadFocus = list_->hasFocus();
        // The list widget is kept for the next use; having no item is what marks it as idle.
        list_->SetItem(nullptr);
        list_->hide();
        if (hadFocus) setFocus(Qt::OtherFocusReason);
    }
}

// Brings the editors on screen in line with selected_. It runs on every scroll and layout, so
// repeating it must not disturb an editor that is already in use.
void PropertyGrid::ShowInplace() {
    if (!selected_) {
        HideInplace();
        return;
    }
    QRect value = selected_->GetValueRect();
    // The editor of a row out of view is hidden below but stays attached, so text typed into it
    // survives scrolling away and back.
    if (!value.intersects(viewport()->rect())) value = QRect(); // scrolled out of view
    if (selected_->HasInplaceList()) {
        if (activeEdit_) HideInplace();
        if (!list_) list_ = new PropertyGridInplaceList(this);
        // Filled when it comes to a new item; repeated calls for the same item just move it.
        // RefreshInplace detaches the list to force a new Show.
        if (list_->GetItem() != selected_) list_->Show(selected_);
        if (value.isEmpty()) {
            list_->hide();
        } else {
            list_->setGeometry(value);
            list_->show();
        }
        return;
    }
    if (list_ && list_->GetItem()) {
        list_->SetItem(nullptr);
        list_->hide();
    }
    if (!selected_->HasInplaceEdit()) {
        if (activeEdit_) HideInplace();
        return;
    }
    PropertyGridInplaceEdit* edit = selected_->GetInplaceEdit();
    if (!edit) return;
    // Items may bring different editors; the previous one is released before the new one takes its
    // place.
    if (activeEdit_ && activeEdit_ != edit) HideInplace();
    // The value is loaded just when the editor changes items. Loading it on each call would wipe
    // out half-typed text whenever the grid scrolls or resizes.
    if (edit->GetItem() != selected_) {
        edit->SetItem(selected_);
        edit->setText(QString::fromStdWString(selected_->GetValue()));
    }
    activeEdit_ = edit;
    if (value.isEmpty()) {
        edit->hide();
    } else {
        edit->setGeometry(value.adjusted(kTextMargin - 1, 0, 0, 0));
        edit->show();
    }
}

void PropertyGrid::RefreshInplace() {
    // Detaching makes ShowInplace fill the list again. A text editor that stays on its item keeps
    // its current text here.
    if (list_ && list_->GetItem() == selected_ && selected_) list_->SetItem(nullptr);
    if (activeEdit_ && selected_ && !selected_->HasInplaceEdit()) HideInplace();
    ShowInplace();
    if (selected_) InvalidateItem(selected_);
}

void PropertyGrid::SelectItem(PropertyGridItem* item) {
    // An item of another grid, or one taken out by a reset, is treated as null, so such a call
    // clears the selection.
    if (item && item->GetGrid() != this) item = nullptr;
    if (item == selected_) return;
    if (PropertyGridItem* old = selected_) {
        // The old item takes (or drops) what was typed while it still owns the editor.
        old->OnDeselect();
        // If OnDeselect led to another selection or a reset, the old item is no longer ours to
        // clean up.
        if (old == selected_) {
            InvalidateItem(old);
            selected_ = nullptr;
            HideInplace();
        }
        // A notification may have rebuilt the grid meanwhile.
        if (item && item->GetGrid() != this) item = nullptr;
    }
    selected_ = item;
    if (!item) return;
    EnsureRows();
    EnsureVisible(item);
    item->OnSelect();
    // OnSelect may have selected something else; the nested call has then already shown the right
    // editor.
    if (selected_ != item) return;
    ShowInplace();
    InvalidateItem(item);
}

void PropertyGrid::MoveSelection(int delta) {
    EnsureRows();
    int row = rows_.IndexOf(selected_);
    // Goes row by row so that the row table decides what follows what: a delta of -3 calls
    // Previous three times. The starting row is negative when nothing is selected.
    for (int i = 0; i < std::abs(delta); ++i) row = delta < 0 ? rows_.Previous(row) : rows_.Next(row);
    SelectItem(rows_.At(row));
}

// Returns true once the keyboard has been handed to an editor or value widget. False lets callers
// try something else: Enter then toggles the item, and Tab moves on to the next one.
bool PropertyGrid::BeginEdit(const QString* typed) {
    if (!selected_ || selected_->GetReadOnly()) return false;
    EnsureVisible(selected_);
    // The layout may still be queued, so the editor is placed now; it has to be attached and
    // visible before it can take the focus.
    PlaceEditors();
    if (PropertyGridInplaceList* list = ActiveListFor(selected_)) {
        list->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (PropertyGridInplaceEdit* edit = ActiveEditFor(selected_)) {
        edit->setFocus(Qt::OtherFocusReason);
        if (typed) {
            // A typed character replaces the whole value. Without one the value is selected, so
            // the next key replaces it while an arrow key keeps it.
            edit->setText(*typed);
        } else {
            edit->selectAll();
        }
        return true;
    }
    if (QWidget* widget = selected_->GetValueWidget()) {
        if (widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::OtherFocusReason);
            // With a focus proxy the focus goes to another widget, so having a proxy is accepted
            // as success.
            return widget->hasFocus() || widget->focusProxy();
        }
    }
    return false;
}

void PropertyGrid::CommitEdit(bool backToRows) {
    // Does nothing for an item without an active text editor, such as one using the list.
    if (selected_ && ActiveEditFor(selected_)) selected_->OnValidateEdit();
    if (backToRows) setFocus(Qt::OtherFocusReason);
}

void PropertyGrid::CancelEdit() {
    if (selected_) {
        // The editor stays attached and shows the stored value again, so nothing typed is left for
        // a later commit.
        if (PropertyGridInplaceEdit* edit = ActiveEditFor(selected_)) edit->setText(QString::fromStdWString(selected_->GetValue()));
    }
    setFocus(Qt::OtherFocusReason);
}

void PropertyGrid::OnItemGone(PropertyGridItem* item) {
    if (selected_ == item) {
        // Cleared before HideInplace, so nothing reached from there finds the departing item as
        // the selection.
        selected_ = nullptr;
        HideInplace();
    }
    if (activeEdit_ && activeEdit_->GetItem() == item) HideInplace();
    if (list_ && list_->GetItem() == item) list_->SetItem(nullptr);
    // The row table still holds the item's pointer until EnsureRows rebuilds it, so row lookups
    // must not come before that call.
    rowsDirty_ = true;
}

bool PropertyGrid::TakesInput(const PropertyGridItem* item) const {
    // Read-only items are passed over by Tab, though the arrow keys and the mouse still select
    // them.
    if (!item || item->GetReadOnly()) return false;
    return item->HasInplaceEdit() || item->HasInplaceList() ||
           const_cast<PropertyGridItem*>(item)->GetValueWidget() != nullptr;
}

bool PropertyGrid::KeyboardInside() const {
    QWidget* focus = QApplication::focusWidget();
    // An editor inside the grid counts as well, so the selected row keeps its active highlight
    // during editing.
    return focus && (focus == this || isAncestorOf(focus));
}

void PropertyGrid::OnFocusChanged(QWidget* now) {
    // The highlight colour depends on where the keyboard is, so each focus change repaints.
    viewport()->update();
    if (!now || !viewport()->isAncestorOf(now)) return;
    // The in-place editors belong to the item that is already selected.
    if (now == activeEdit_ || now == list_) return;
    // The focus may sit deep inside a composite value widget. Climbing to the direct child of the
    // viewport gives the widget that items are compared with: for a line edit in a panel, the
    // panel.
    QWidget* top = now;
    while (top->parentWidget() && top->parentWidget() != viewport()) top = top->parentWidget();
    EnsureRows();
    for (int row = 0; row < rows_.Count(); ++row) {
        PropertyGridItem* item = rows_.At(row);
        if (item->GetValueWidget() == top) {
            if (item != selected_) SelectItem(item);
            return;
        }
    }
}

// ---- keyboard and mouse

bool PropertyGrid::focusNextPrevChild(bool next) {
    // Qt calls this for Tab and Shift+Tab. With the keyboard elsewhere the normal chain applies;
    // otherwise the walk below goes through the items that take input.
    if (!KeyboardInside()) return QWidget::focusNextPrevChild(next);
    EnsureRows();
    const bool inRows = hasFocus();
    // The typed value is taken before moving on. This can notify the owner, so the row number is
    // looked up afterwards.
    if (selected_ && ActiveEditFor(selected_)) selected_->OnValidateEdit();
    EnsureRows(); // the owner may have rebuilt the grid meanwhile
    int row = rows_.IndexOf(selected_);
    if (next && inRows && row >= 0 && TakesInput(selected_)) {
        // From the rows, Tab first enters the selected item.
        if (BeginEdit()) return true;
    }
    for (;;) {
        // With nothing selected the row is negative, so Tab starts at row 0 and Shift+Tab at the
        // last row. Of five rows, Tab from row 4 gives 5, which ends the walk.
        const int step = next ? row + 1 : (row < 0 ? rows_.Count() - 1 : row - 1);
        if (step < 0 || step >= rows_.Count()) break;
        row = step;
        PropertyGridItem* item = rows_.At(row);
        if (!TakesInput(item)) continue;
        SelectItem(item);
        // An item that cannot be entered after all, for instance because its widget is disabled,
        // is skipped and the walk goes on from its row.
        if (selected_ == item && BeginEdit()) return true;
    }
    // Past the last (or first) item the keyboard leaves the grid.
    setFocus(Qt::OtherFocusReason);
    // The grid itself has the focus now, so Qt continues from the grid's place in the window's
    // chain and not from an editor inside it.
    return QWidget::focusNextPrevChild(next);
}

void PropertyGrid::keyPressEvent(QKeyEvent* event) {
    EnsureRows();
    const int row = rows_.IndexOf(selected_);
    const int page = viewport()->height();
    switch (event->key()) {
    case Qt::Key_Up:
        SelectItem(rows_.At(rows_.Previous(row)));
        return;
    case Qt::Key_Down:
        SelectItem(rows_.At(rows_.Next(row)));
        return;
    case Qt::Key_PageUp:
        SelectItem(rows_.At(rows_.PageUp(row, page)));
        return;
    case Qt::Key_PageDown:
        SelectItem(rows_.At(rows_.PageDown(row, page)));
        return;
    case Qt::Key_Home:
        SelectItem(rows_.At(rows_.First()));
        return;
    case Qt::Key_End:
        SelectItem(rows_.At(rows_.Last()));
        return;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        // Left closes an open item first, and on a closed or childless one goes to the parent.
        // Minus just closes.
        if (selected_ && selected_->HasChildren() && selected_->IsExpanded()) {
            selected_->Collapse();
        } else if (selected_ && selected_->GetParentItem() && event->key() == Qt::Key_Left) {
            SelectItem(selected_->GetParentItem());
        }
        return;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        if (selected_ && selected_->HasChildren() && !selected_->IsExpanded()) selected_->Expand();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
    case Qt::Key_Space:
        if (BeginEdit()) return;
        // Reached when the item has no editor to enter: the key then opens or closes it. F2 is
        // kept for editing and goes on to the base class.
        if (selected_ && selected_->HasChildren() && event->key() != Qt::Key_F2) {
            selected_->IsExpanded() ? selected_->Collapse() : selected_->Expand();
            return;
        }
        break;
    default: {
        const QString text = event->text();
        // Printable text starts an edit with that text. Ctrl, Alt and Meta combinations are left
        // to the base class so that shortcuts keep working; Shift is allowed because it makes
        // capitals.
        if (selected_ && selected_->HasInplaceEdit() && !text.isEmpty() && text.at(0).isPrint() &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            BeginEdit(&text);
            return;
        }
    }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

QRect PropertyGrid::ExpandBox(const PropertyGridItem* item, const QRect& row) const {
    const int indent = item->GetIndent();
    // Indents 0 and 1 share the first strip at x = 2; indent 3 gives 2 + 2 * 14 = 30. In a row 20
    // high the box starts (20 - 9) / 2 = 5 pixels down.
    const int x = 2 + (indent > 1 ? (indent - 1) * kIndentWidth : 0);
    return QRect(x, row.top() + (row.height() - kExpandBoxSize) / 2, kExpandBoxSize, kExpandBoxSize);
}

void PropertyGrid::mousePressEvent(QMouseEvent* event) {
    EnsureRows();
    const QPoint at = event->position().toPoint();
    PropertyGridItem* item = rows_.At(rows_.RowAt(at.y(), verticalScrollBar()->value()));
    if (!item) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    const QRect row = ItemRect(item);
    // Two extra pixels on each side make the 9-pixel box a 13-pixel target.
    if (item->HasChildren() && ExpandBox(item, row).adjusted(-2, -2, 2, 2).contains(at)) {
        item->IsExpanded() ? item->Collapse() : item->Expand();
        SelectItem(item);
        setFocus(Qt::MouseFocusReason);
        return;
    }
    SelectItem(item);
    // Callbacks during the selection may have chosen another item or emptied the grid, so the
    // click is not carried further.
    if (selected_ != item) return;
    if (event->button() == Qt::LeftButton && at.x() > GetDividerX()) {
        // SelectItem has already placed the editor, so one click on a value both selects the row
        // and opens its list or sets the text cursor.
        if (PropertyGridInplaceList* list = ActiveListFor(item)) {
            list->setFocus(Qt::MouseFocusReason);
            list->showPopup();
            return;
        }
        if (PropertyGridInplaceEdit* edit = ActiveEditFor(item)) {
            edit->setFocus(Qt::MouseFocusReason);
            // The press was delivered to the viewport, so its position is translated into the
            // editor's coordinates to put the cursor under the mouse.
            edit->setCursorPosition(edit->cursorPositionAt(edit->mapFrom(viewport(), at)));
            return;
        }
    }
    setFocus(Qt::MouseFocusReason);
}

void PropertyGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    EnsureRows();
    const QPoint at = event->position().toPoint();
    PropertyGridItem* item = rows_.At(rows_.RowAt(at.y(), verticalScrollBar()->value()));
    // Left of the divider, a double click opens or closes the item.
    if (item && item->HasChildren() && at.x() <= GetDividerX()) {
        item->IsExpanded() ? item->Collapse() : item->Expand();
        return;
    }
    // Qt sends a double click in place of the second press, so elsewhere it is handled as a press
    // and quick clicks are not lost.
    mousePressEvent(event);
}

void PropertyGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Entering by Tab starts at the first row and by Shift+Tab at the last. An existing selection
    // is kept, and a click picks its own row in mousePressEvent.
    if (!selected_ && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)) {
        EnsureRows();
        SelectItem(rows_.At(event->reason() == Qt::TabFocusReason ? rows_.First() : rows_.Last()));
    }
    viewport()->update();
}

void PropertyGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PropertyGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    rowsDirty_ = true;
    EnsureRows();
    // Done at once rather than queued, so the editors follow the new width without lagging behind
    // the rows.
    PlaceEditors();
}

void PropertyGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Laid out at once, without waiting for the queued layout.
    UpdateLayout();
}

void PropertyGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Derived anew from the grid's font, which also replaces a font given through
        // SetCategoryFont.
        categoryFont_ = font();
        categoryFont_.setBold(true);
        viewport()->update();
    }
}

void PropertyGrid::scrollContentsBy(int, int) {
    // The contents are not shifted as pixels: value widgets and the editor get new positions and
    // the rows are painted again.
    PlaceEditors();
    viewport()->update();
}

// ---- painting

void PropertyGrid::paintEvent(QPaintEvent* event) {
    EnsureRows();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int offset = verticalScrollBar()->value();
    const int width = viewport()->width();
    const bool focused = KeyboardInside();
    int first = 0, last = -1;
    // Just the rows touching the damaged area are drawn.
    rows_.RowsIn(area.top(), area.bottom(), offset, first, last);
    for (int row = first; row <= last; ++row) {
        PropertyGridItem* item = rows_.At(row);
        const QRect rect(0, rows_.RowTop(row, offset), width, rows_.RowHeight());
        const bool selected = item == selected_;
        if (ownerDraw_) {
            // The record lives on the stack, so the owner may use it during the call but must not
            // keep its address.
            PropertyGridDrawItem record{&painter, item, rect, GetDividerX(), selected, selected && focused};
            // Saved and restored so that a pen, font or clip set by the owner does not carry over
            // into the next row.
            painter.save();
            const bool drawn = SendNotify(kDrawItem, reinterpret_cast<std::intptr_t>(&record)) != 0;
            painter.restore();
            // A zero answer leaves the row to the grid, so an owner can draw some rows and decline
            // others.
            if (drawn) continue;
        }
        DrawRow(painter, item, rect, selected, focused);
    }
    // The top of the row after the last is the end of the content. Three rows of 20 unscrolled end
    // at 60; with the area reaching 99, the fill is 40 high.
    const int bottom = rows_.RowTop(rows_.Count(), offset);
    if (bottom <= area.bottom()) painter.fillRect(QRect(0, bottom, width, area.bottom() - bottom + 1), theme_.background);
}

// Used for drawing and for CutTextAt alike, so a tip appears exactly where an ellipsis was drawn.
// With the divider at 100, an item at indent 1 starts at 17 and has 82 pixels.
QRect PropertyGrid::CaptionTextRect(const PropertyGridItem* item, const QRect& row) const {
    const int divider = GetDividerX();
    if (item->IsCategory()) return QRect(kIndentWidth + 1, row.top(), std::max(divider - kIndentWidth - 3, 0), row.height() - 1);
    const int left = item->GetIndent() * kIndentWidth + 3;
    return QRect(left, row.top(), std::max(divider - 1 - left, 0), row.height() - 1);
}

QRect PropertyGrid::ValueTextRect(const QRect& row) const {
    const int divider = GetDividerX();
    // Has to agree with valueText in DrawRow: at width 200 and divider 100 both start at 105 and
    // are 93 wide.
    return QRect(divider + 1 + kTextMargin, row.top(), std::max(row.width() - divider - 3 - kTextMargin, 0), row.height() - 1);
}

std::wstring PropertyGrid::CutTextAt(const QPoint& at) {
    EnsureRows();
    const PropertyGridItem* item = rows_.At(rows_.RowAt(at.y(), verticalScrollBar()->value()));
    if (!item) return {};
    const QRect row = ItemRect(item);
    const bool onCaption = at.x() <= GetDividerX();
    const std::wstring& text = onCaption ? item->GetCaption() : item->GetValue();
    const QRect room = onCaption ? CaptionTextRect(item, row) : ValueTextRect(row);
    // Category captions are measured in their own font, the one they are drawn with; the bold
    // default runs wider than the grid's font.
    const QFontMetrics metrics(onCaption && item->IsCategory() ? categoryFont_ : font());
    return metrics.horizontalAdvance(QString::fromStdWString(text)) > room.width() ? text : std::wstring();
}

// A caption or value cut at the divider or the edge is read whole by hovering over it.
bool PropertyGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::wstring tip = CutTextAt(help->pos());
        // Nothing cut here: other tips (an edit's limit note) stay as they are.
        if (tip.empty()) return QAbstractScrollArea::viewportEvent(event);
        const PropertyGridItem* item = rows_.At(rows_.RowAt(help->pos().y(), verticalScrollBar()->value()));
        // Given the row's rectangle, Qt takes the tip away once the mouse leaves that row.
        QToolTip::showText(help->globalPos(), QString::fromStdWString(tip), viewport(), item ? ItemRect(item) : QRect());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void PropertyGrid::DrawRow(QPainter& painter, PropertyGridItem* item, const QRect& rect, bool selected, bool focused) {
    const int divider = GetDividerX();
    // Both parts stop one pixel short of the row's height, leaving room for the line at the
    // bottom.
    const QRect caption(rect.left(), rect.top(), divider, rect.height() - 1);
    const QRect value(divider + 1, rect.top(), std::max(rect.width() - divider - 1, 0), rect.height() - 1);
    const QRect valueText = value.adjusted(kTextMargin, 0, -2, 0);
    constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

    if (item->IsCategory()) {
        painter.fillRect(rect, theme_.category);
        if (selected) painter.fillRect(caption.adjusted(kIndentWidth, 1, 0, -1), focused ? theme_.highlight : theme_.inactiveHighlight);
        painter.setFont(categoryFont_);
        painter.setPen(selected && focused ? theme_.highlightText : theme_.text);
        const QRect captionText = CaptionTextRect(item, rect);
        painter.drawText(captionText, kTextFlags,
                         painter.fontMetrics().elidedText(QString::fromStdWString(item->GetCaption()), Qt::ElideRight, captionText.width()));
        painter.setFont(font());
        painter.setPen(theme_.text);
        // An item that paints its value itself returns true, and the plain text is then left out.
        if (!item->OnDrawItemValue(painter, value) && !item->GetValue().empty())
            painter.drawText(valueText, kTextFlags,
                             painter.fontMetrics().elidedText(QString::fromStdWString(item->GetValue()), Qt::ElideRight, valueText.width()));
    } else {
        painter.fillRect(QRect(rect.left(), rect.top(), kIndentWidth, rect.height()), theme_.category);
        const QRect captionFill = caption.adjusted(kIndentWidth, 0, 0, 0);
        painter.fillRect(captionFill, selected ? (focused ? theme_.highlight : theme_.inactiveHighlight) : theme_.background);
        painter.fillRect(value, theme_.background);
        painter.setPen(theme_.line);
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        painter.drawLine(divider, rect.top(), divider, rect.bottom());
        QColor textColour = item->GetReadOnly() ? theme_.readOnlyText : theme_.text;
        // Just the caption is filled with the highlight, so its text alone takes the highlight
        // colour; the pen goes back to the normal colour for the value.
        painter.setPen(selected && focused ? theme_.highlightText : textColour);
        const QRect captionText = CaptionTextRect(item, rect);
        painter.drawText(captionText, kTextFlags,
                         painter.fontMetrics().elidedText(QString::fromStdWString(item->GetCaption()), Qt::ElideRight, captionText.width()));
        painter.setPen(textColour);
        // While an editor or list is attached it shows the value, so the text is not drawn
        // underneath it.
        if (!item->OnDrawItemValue(painter, value) && !ActiveEditFor(item) && !ActiveListFor(item))
            painter.drawText(valueText, kTextFlags,
                             painter.fontMetrics().elidedText(QString::fromStdWString(item->GetValue()), Qt::ElideRight, valueText.width()));
    }
    if (item->HasChildren()) {
        const QRect box = ExpandBox(item, rect);
        if (!item->IsCategory()) painter.fillRect(box, theme_.background);
        painter.setPen(theme_.text);
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle to the right
        // and below, so it is shrunk to stay within the box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        const QPoint c = box.center();
        painter.drawLine(c.x() - 2, c.y(), c.x() + 2, c.y());
        // The horizontal stroke alone is a minus for an open item; the vertical one makes it a
        // plus.
        if (!item->IsExpanded()) painter.drawLine(c.x(), c.y() - 2, c.x(), c.y() + 2);
    }
}

} // namespace platform::propgrid
