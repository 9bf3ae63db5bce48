/*
 * Fills a combo box from an item's constraints and hands a chosen entry back to that item as a
 * value the user gave. The item is borrowed, so item_ must be null or alive whenever a choice
 * arrives.
 */
#include "platform/propgrid/PropertyGridInplaceList.h"

#include "platform/propgrid/PropertyGridItem.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>

namespace platform::propgrid {

PropertyGridInplaceList::PropertyGridInplaceList(QAbstractScrollArea* grid) : QComboBox(grid->viewport()), grid_(grid) {
    setFocusPolicy(Qt::ClickFocus);
    hide();
    connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

void PropertyGridInplaceList::Show(PropertyGridItem* item) {
    item_ = item;
    // While this is set Chosen ignores what it gets, so refilling the box cannot write to the
    // item.
    filling_ = true;
    clear();
    int current = -1;
    const auto& entries = item->GetConstraints();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        addItem(QString::fromStdWString(entries[i]));
        // The last match wins among duplicates: entries a, b, a with value a select index 2. No
        // match leaves -1.
        if (entries[i] == item->GetValue()) current = static_cast<int>(i);
    }
    // A value that is no entry still shows.
    setPlaceholderText(QString::fromStdWString(item->GetValue()));
    setCurrentIndex(current);
    filling_ = false;
}

void PropertyGridInplaceList::Chosen(int index) {
    if (filling_ || !item_ || index < 0) return;
    // A copy, because OnValueChanged can lead to RefreshInplace and so to this list being
    // refilled. Choosing the current value again notifies nobody.
    const std::wstring text = itemText(index).toStdWString();
    if (text != item_->GetValue()) item_->OnValueChanged(text);
}

void PropertyGridInplaceList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        grid_->setFocus(Qt::OtherFocusReason);
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

} // namespace platform::propgrid
