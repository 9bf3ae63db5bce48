#pragma once

#include <QComboBox>

class QAbstractScrollArea;

namespace platform::propgrid {

class PropertyGridItem;

// The drop-down list laid over the value of a selected item whose value is one of its constraints.
// Choosing an entry gives the item that text; Esc and Enter hand the keyboard back to the rows.
class PropertyGridInplaceList : public QComboBox {
public:
    // Laid on the grid's viewport; of the grid it needs only the widget, to hand the keyboard back.
    explicit PropertyGridInplaceList(QAbstractScrollArea* grid);

    void Show(PropertyGridItem* item);
    PropertyGridItem* GetItem() const { return item_; }
    void SetItem(PropertyGridItem* item) { item_ = item; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Chosen(int index);

    QAbstractScrollArea* grid_;
    PropertyGridItem* item_ = nullptr;
    bool filling_ = false;
};

} // namespace platform::propgrid
