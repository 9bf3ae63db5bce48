#pragma once

#include "platform/propgrid/PropertyGridHost.h"
#include "platform/propgrid/PropertyGridItem.h"
#include "platform/propgrid/PropertyGridRows.h"
#include "platform/propgrid/PropertyGridTheme.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TimerScheduler;
}

namespace platform::propgrid {

class PropertyGridInplaceEdit;
class PropertyGridInplaceList;

// A property grid: rows of items with a caption part and a value part split by a divider, grouped
// under categories that expand and collapse, with an in-place edit or list on the selected item and
// value areas that item kinds may cover with widgets of their own. Whatever the user changes is
// reported to the owner window with one message (kNotifyMessage, sent, wParam a code, lParam the
// item). Keyboard: arrows, Page Up/Down, Home and End move; Left/Right or -/+ collapse and expand;
// Enter or F2 (or typing) edits; in an editor Enter takes the value, Esc drops it; Tab and Shift+Tab
// take the value and go to the next or previous item that takes input, leaving the grid at its ends.
class PropertyGrid : public QAbstractScrollArea, public PropertyGridHost {
public:
    static constexpr std::uint32_t kNotifyMessage = 0x89E5;
    // Codes of the grid itself (besides kValueChanged).
    static constexpr std::uintptr_t kDrawItem = 6; // lParam: a PropertyGridDrawItem*

    explicit PropertyGrid(QWidget* parent = nullptr);
    ~PropertyGrid() override;

    // Top-level rows; a category is drawn as a heading. Both are expanded from the start.
    PropertyGridItem* AddCategory(const std::wstring& caption);
    PropertyGridItem* AddCategory(std::unique_ptr<PropertyGridItem> item);
    template <class T>
    T* AddCategory(std::unique_ptr<T> item) {
        T* raw = item.get();
        AddCategory(std::unique_ptr<PropertyGridItem>(std::move(item)));
        return raw;
    }
    // Removes every item. Safe from inside a notification: the items go at once from the grid and
    // from the screen, and are deleted once the event that led here has been handled.
    void ResetContent();
    const std::vector<std::unique_ptr<PropertyGridItem>>& GetCategories() const { return items_; }
    // The first item with that id, depth first; null when none.
    PropertyGridItem* FindItem(int id) const;

    PropertyGridItem* GetSelectedItem() const override { return selected_; }
    void SelectItem(PropertyGridItem* item) override;

    // Where notifications go: the owner set here, else the parent widget.
    void SetOwner(QObject* owner) { owner_ = owner; }
    QObject* GetOwner() const;
    std::intptr_t SendNotify(std::uintptr_t code, std::intptr_t lParam) override;

    void SetRowHeight(int height);
    int GetRowHeight() const { return rows_.RowHeight(); }
    // The divider as a share of the width (0.5 at start).
    void SetDividerPos(double fraction);
    int GetDividerX() const;
    // Rows drawn by the owner (code 6) rather than by the grid.
    void SetOwnerDrawRows(bool ownerDraw);
    const PropertyGridTheme& GetTheme() const { return theme_; }
    void SetTheme(const PropertyGridTheme& theme);
    // The clock for the repeat timers of the editors in the grid; null: the event loop's.
    void SetTimerScheduler(TimerScheduler* scheduler) { scheduler_ = scheduler; }
    TimerScheduler* GetTimerScheduler() const { return scheduler_; }

    // Puts the keyboard into the selected item's editor (with a typed text replacing the value).
    bool BeginEdit(const QString* typed = nullptr);
    // Gives the in-place edit's text to the selected item; back to the rows when asked.
    void CommitEdit(bool backToRows) override;
    // Puts the value back into the in-place edit and returns to the rows.
    void CancelEdit() override;
    void MoveSelection(int rows) override;
    void EnsureVisible(const PropertyGridItem* item);

    // Lays out rows and editors now (otherwise done once the current event has been handled).
    void UpdateLayout();

    // For items (PropertyGridHost).
    QWidget* GridView() const override { return viewport(); }
    void OnItemsChanged() override;
    void OnItemGone(PropertyGridItem* item) override;
    void InvalidateItem(const PropertyGridItem* item) override;
    QRect ItemRect(const PropertyGridItem* item) override;
    QRect ValueRect(const PropertyGridItem* item) override;
    PropertyGridInplaceEdit* SharedInplaceEdit() override;
    // The in-place editor attached to this item, or null.
    PropertyGridInplaceEdit* ActiveEditFor(const PropertyGridItem* item) const override;
    PropertyGridInplaceList* ActiveListFor(const PropertyGridItem* item) const override;
    // Shows the selected item's in-place editor anew (after a change of its kind or state).
    void RefreshInplace() override;
    const PropertyGridRows& Rows();

    // Where a row's caption and value texts go (viewport coordinates), as the grid draws them and
    // as owners drawing rows should: a text wider than its rectangle is drawn with an ellipsis.
    QRect CaptionTextRect(const PropertyGridItem* item, const QRect& row) const;
    QRect ValueTextRect(const QRect& row) const;
    // The whole caption or value at a viewport point while it is cut there; empty otherwise.
    std::wstring CutTextAt(const QPoint& at);
    // The font of category captions (an owner drawing rows may draw them in its own).
    void SetCategoryFont(const QFont& font) { categoryFont_ = font; }

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void EnsureRows();
    void ScheduleLayout();
    void PlaceEditors();
    void PlaceTree(PropertyGridItem* item, int first, int last);
    void HideInplace();
    void ShowInplace();
    void Detach(PropertyGridItem* item);
    void HideValues(PropertyGridItem* item);
    void FlushRetired();
    bool TakesInput(const PropertyGridItem* item) const;
    bool KeyboardInside() const;
    void OnFocusChanged(QWidget* now);
    QRect ExpandBox(const PropertyGridItem* item, const QRect& row) const;
    void DrawRow(QPainter& painter, PropertyGridItem* item, const QRect& rect, bool selected, bool focused);

    std::vector<std::unique_ptr<PropertyGridItem>> items_;
    std::vector<std::unique_ptr<PropertyGridItem>> retired_;
    PropertyGridRows rows_;
    bool rowsDirty_ = false;
    bool layoutPending_ = false;
    bool flushPending_ = false;
    PropertyGridItem* selected_ = nullptr;
    QPointer<QObject> owner_;
    QPointer<PropertyGridInplaceEdit> sharedEdit_;
    QPointer<PropertyGridInplaceEdit> activeEdit_;
    QPointer<PropertyGridInplaceList> list_;
    PropertyGridTheme theme_;
    QFont categoryFont_;
    double divider_ = 0.5;
    bool ownerDraw_ = false;
    TimerScheduler* scheduler_ = nullptr;
    QMetaObject::Connection focusWatch_;
};

} // namespace platform::propgrid
