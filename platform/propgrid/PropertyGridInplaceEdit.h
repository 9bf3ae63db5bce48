#pragma once

#include <QLineEdit>

namespace platform::propgrid {

class PropertyGridHost;
class PropertyGridItem;

// The text edit laid over the value of the selected item. Enter takes the text, Esc puts the value
// back, Up and Down take it and move to the neighbouring row; Tab is the grid's (next item).
class PropertyGridInplaceEdit : public QLineEdit {
public:
    explicit PropertyGridInplaceEdit(PropertyGridHost* grid);

    // The item being edited (null while the edit is unused).
    PropertyGridItem* GetItem() const { return item_; }
    void SetItem(PropertyGridItem* item) { item_ = item; }
    PropertyGridHost* GetGrid() const { return grid_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    PropertyGridHost* grid_;
    PropertyGridItem* item_ = nullptr;
};

} // namespace platform::propgrid
