/*
 * Drives a real grid inside a shown window with key and mouse events and checks the selection, the
 * focus, the painted pixels and what the owner is told. The fixture builds two categories holding
 * five items; Owner records each value notification and may answer it through onNotify, while
 * ButtonItem puts its own widget over a row's value. A typical test selects an item, types into
 * the in-place editor, leaves it by some key or click, then compares the item's value with the
 * recorded notes. Layout changes made by a test need UpdateLayout before rectangles are read.
 */
#include "platform/propgrid/PropertyGrid.h"
#include "platform/propgrid/PropertyGridDrawItem.h"
#include "platform/propgrid/PropertyGridInplaceEdit.h"
#include "platform/propgrid/PropertyGridInplaceList.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <chrono>
#include <functional>

namespace platform::propgrid {
namespace {

// The window owning a grid: it records what the grid tells it.
class Owner : public QWidget {
public:
    struct Note {
        std::uintptr_t code;
        PropertyGridItem* item;
        // Copied at that moment, so later edits or the deletion of the item don't change what the
        // test compares.
        std::wstring value; // the item's value when told
    };
    std::vector<Note> notes;
    // When set, it gets the code and the raw parameter of each notification, and its return value
    // goes back to the grid as the result.
    std::function<std::intptr_t(std::uintptr_t, std::intptr_t)> onNotify;

protected:
    void customEvent(QEvent* event) override {
        WindowMessage* m = WindowMessage::Cast(event, PropertyGrid::kNotifyMessage);
        if (!m) return;
        // For kDrawItem the parameter points to a draw record, not to an item, so casting it here
        // would read the wrong type.
        if (m->WParam() != PropertyGrid::kDrawItem) {
            auto* item = reinterpret_cast<PropertyGridItem*>(m->LParam());
            notes.push_back({m->WParam(), item, item->GetValue()});
        }
        // Called after the note is stored, because the callback may reset the grid and the item
        // must still be readable above.
        if (onNotify) m->SetResult(onNotify(m->WParam(), m->LParam()));
    }
};

// A kind that covers its value area with a button, as the console's dialog items do.
class ButtonItem : public PropertyGridItem {
public:
    explicit ButtonItem(std::wstring caption) : PropertyGridItem(std::move(caption)) { SetFlags(0); }
    ~ButtonItem() override { delete button_; }
    QPushButton* button() const { return button_; }
    int placed = 0;

    bool OnDrawItemValue(QPainter&, const QRect&) override { return true; }
    // A null rect means the row isn't shown and hides the button; otherwise the button is created
    // on first use, then moved to the rect and shown.
    void OnPlaceValue(const QRect* rect) override {
        if (!rect) {
            if (button_) button_->hide();
            return;
        }
        // Made here and not in the constructor, since its parent is the view of a grid and the
        // item is constructed before it is added to one.
        if (!button_) button_ = new QPushButton(QStringLiteral("Go"), GetGridView());
        button_->setGeometry(*rect);
        button_->show();
        ++placed;
    }
    // Null until the row has been placed for the first time.
    QWidget* GetValueWidget() override { return button_; }

private:
    // The view is the button's parent and may delete it first. QPointer then turns null, and the
    // delete in the destructor does nothing.
    QPointer<QPushButton> button_;
};

class PropertyGridTest : public ::testing::Test {
protected:
    // Builds the rows General (Name, Fixed, Mode) and More (Note, Action), seven in all. At 20
    // pixels each they need 140 pixels, so the window shows them without scrolling.
    void SetUp() override {
        owner = std::make_unique<Owner>();
        auto* layout = new QVBoxLayout(owner.get());
        grid = new PropertyGrid(owner.get());
        // Created after the grid, so it follows the grid in Qt's tab order; the Tab test expects
        // the focus to end up here.
        after = new QLineEdit(owner.get());
        layout->addWidget(grid);
        layout->addWidget(after);
        owner->resize(320, 400);
        grid->SetRowHeight(20);

        general = grid->AddCategory(L"General");
        // The item is tied to bound: the string holds "alpha" once the item exists and follows the
        // value when an edit is taken.
        name = general->AddChildItem(std::make_unique<PropertyGridItem>(L"Name", L"alpha", &bound));
        name->SetID(1);
        fixed = general->AddChildItem(std::make_unique<PropertyGridItem>(L"Fixed", L"ro"));
        fixed->SetReadOnly(true);
        mode = general->AddChildItem(std::make_unique<PropertyGridItem>(L"Mode", L"Fast"));
        // Gives the item a drop-down list in place of the text edit that Name and Note get.
        mode->SetFlags(PropertyGridItem::kHasComboButton);
        mode->GetConstraints() = {L"Slow", L"Fast", L"Turbo"};
        mode->SetID(2);
        more = grid->AddCategory(L"More");
        note = more->AddChildItem(std::make_unique<PropertyGridItem>(L"Note", L"n"));
        action = more->AddChildItem(std::make_unique<ButtonItem>(L"Action"));
        owner->show();
        // Qt reports a focus widget only for the active window, so without this focus() could
        // return null.
        QApplication::setActiveWindow(owner.get());
        // Places the rows and value widgets now, so that tests can read rectangles straight away.
        grid->UpdateLayout();
        QApplication::processEvents();
    }
    // Destroys the window, and with it the grid and its items, before the fixture's members go.
    // bound is declared after owner and would otherwise be destroyed while an item still refers to
    // it.
    void TearDown() override { owner.reset(); }

    void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(w, k, m); }
    QWidget* focus() const { return QApplication::focusWidget(); }
    QPoint valuePoint(PropertyGridItem* item) const { return grid->ValueRect(item).center(); }
    // 40 pixels in is well to the right of the left strip and of the expand box, which is clicked
    // at x = 6.
    QPoint captionPoint(PropertyGridItem* item) const { return QPoint(40, grid->ItemRect(item).center().y()); }
    // Looked up afresh on each call for the item selected at that time, so its result changes when
    // the selection moves. It is null for an item that uses a list.
    PropertyGridInplaceEdit* edit() const { return grid->ActiveEditFor(grid->GetSelectedItem()); }

    std::unique_ptr<Owner> owner;
    PropertyGrid* grid = nullptr;
    QLineEdit* after = nullptr;
    std::wstring bound;
    PropertyGridItem *general, *name, *fixed, *mode, *more, *note;
    ButtonItem* action;
};

TEST_F(PropertyGridTest, TypedTextTakenWithEnterIsReportedOnce) {
    EXPECT_EQ(bound, L"alpha");
    grid->setFocus();
    grid->SelectItem(name);
    key(grid, Qt::Key_Return); // into the edit, text selected
    ASSERT_NE(edit(), nullptr);
    EXPECT_EQ(focus(), edit());
    // The text was selected on entry, so typing replaces "alpha" and doesn't append to it.
    QTest::keyClicks(edit(), "beta");
    key(edit(), Qt::Key_Return);
    // Enter both takes the text and moves the focus back to the grid; losing the focus must not
    // report the same change again.
    ASSERT_EQ(owner->notes.size(), 1u);
    EXPECT_EQ(owner->notes[0].code, PropertyGrid::kValueChanged);
    EXPECT_EQ(owner->notes[0].item, name);
    EXPECT_EQ(owner->notes[0].value, L"beta");
    EXPECT_EQ(bound, L"beta");
    EXPECT_EQ(focus(), grid); // back in the rows

    // Enter again without a change tells nothing.
    key(grid, Qt::Key_Return);
    key(edit(), Qt::Key_Return);
    EXPECT_EQ(owner->notes.size(), 1u);
}

TEST_F(PropertyGridTest, EscapeDropsTheTypedText) {
    grid->setFocus();
    grid->SelectItem(name);
    key(grid, Qt::Key_G); // typing starts the edit with that letter
    ASSERT_EQ(focus(), edit());
    // The letter replaces the whole old text, as typing over a selection would.
    EXPECT_EQ(edit()->text(), "g");
    key(edit(), Qt::Key_Escape);
    // The edit still exists because its item stays selected; it shows the item's value again.
    EXPECT_EQ(edit()->text(), "alpha");
    EXPECT_EQ(name->GetValue(), L"alpha");
    EXPECT_EQ(focus(), grid);
    EXPECT_TRUE(owner->notes.empty());
}

TEST_F(PropertyGridTest, ArrowsMoveExpandAndCollapse) {
    grid->setFocus();
    key(grid, Qt::Key_Home);
    EXPECT_EQ(grid->GetSelectedItem(), general);
    key(grid, Qt::Key_Down);
    EXPECT_EQ(grid->GetSelectedItem(), name);
    key(grid, Qt::Key_Left); // on a child: to its category
    EXPECT_EQ(grid->GetSelectedItem(), general);
    key(grid, Qt::Key_Left); // collapses
    EXPECT_FALSE(general->IsExpanded());
    EXPECT_FALSE(name->IsVisible());
    // With General closed, its three children are skipped and the next row is More.
    key(grid, Qt::Key_Down);
    EXPECT_EQ(grid->GetSelectedItem(), more);
    // Up returns to General, so that Right has a closed category to open.
    key(grid, Qt::Key_Up);
    key(grid, Qt::Key_Right);
    EXPECT_TRUE(general->IsExpanded());
    key(grid, Qt::Key_End);
    EXPECT_EQ(grid->GetSelectedItem(), action);
    key(grid, Qt::Key_Minus); // no children: nothing
    EXPECT_EQ(grid->GetSelectedItem(), action);
    // Enter on a category without an editor toggles it.
    grid->SelectItem(more);
    key(grid, Qt::Key_Return);
    EXPECT_FALSE(more->IsExpanded());
}

// Down takes the typed text first and then moves by one row. Unlike Tab, it stops on the read-only
// item.
TEST_F(PropertyGridTest, UpAndDownInTheEditTakeTheTextAndMove) {
    grid->setFocus();
    grid->SelectItem(name);
    key(grid, Qt::Key_F2);
    QTest::keyClicks(edit(), "x");
    key(edit(), Qt::Key_Down);
    ASSERT_EQ(owner->notes.size(), 1u);
    EXPECT_EQ(name->GetValue(), L"x");
    EXPECT_EQ(grid->GetSelectedItem(), fixed);
}

// Walks Name, Mode, Note, Action and then out to the next widget. Fixed and the category More are
// passed over because they take no input.
TEST_F(PropertyGridTest, TabWalksTheItemsThatTakeInputAndLeavesAtTheEnd) {
    grid->setFocus();
    grid->SelectItem(name);
    key(grid, Qt::Key_Tab); // from the rows into the selected item
    EXPECT_EQ(focus(), edit());
    QTest::keyClicks(edit(), "typed");
    key(edit(), Qt::Key_Tab); // takes the text; skips the read-only item
    ASSERT_EQ(owner->notes.size(), 1u);
    EXPECT_EQ(name->GetValue(), L"typed");
    EXPECT_EQ(grid->GetSelectedItem(), mode);
    EXPECT_EQ(focus(), grid->ActiveListFor(mode));
    key(focus(), Qt::Key_Tab); // skips the category
    EXPECT_EQ(grid->GetSelectedItem(), note);
    key(focus(), Qt::Key_Tab);
    EXPECT_EQ(grid->GetSelectedItem(), action);
    EXPECT_EQ(focus(), action->button());
    // Qt delivers Shift+Tab as its own key, Backtab, and the grid has to catch it even when the
    // focus is in an item's own widget.
    key(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetSelectedItem(), note);
    key(focus(), Qt::Key_Tab);
    key(focus(), Qt::Key_Tab); // past the last: out of the grid
    EXPECT_EQ(focus(), after);
    // Passing through editors without changing anything adds no notes, so the one from Name is
    // still the only one.
    EXPECT_EQ(owner->notes.size(), 1u);
}

TEST_F(PropertyGridTest, AListItemOffersItsConstraints) {
    grid->setFocus();
    grid->SelectItem(mode);
    PropertyGridInplaceList* list = grid->ActiveListFor(mode);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // An item has either a list or an edit, so the other lookup gives null.
    EXPECT_EQ(grid->ActiveEditFor(mode), nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentText(), "Fast");
    key(grid, Qt::Key_Return);
    EXPECT_EQ(focus(), list);
    // Moves from "Fast" at index 1 to "Turbo" at index 2. The choice is reported at once, without
    // Enter.
    key(list, Qt::Key_Down);
    ASSERT_EQ(owner->notes.size(), 1u);
    EXPECT_EQ(owner->notes[0].item, mode);
    EXPECT_EQ(owner->notes[0].value, L"Turbo");
    key(list, Qt::Key_Escape);
    EXPECT_EQ(focus(), grid);
    // Read-only: no list.
    mode->SetReadOnly(true);
    // Mode is still selected, but making it read-only takes the list away.
    EXPECT_EQ(grid->ActiveListFor(mode), nullptr);
}

TEST_F(PropertyGridTest, ClickingAnotherRowTakesTheTypedText) {
    // A click on the value part selects the item and puts the focus into its edit.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, valuePoint(name));
    ASSERT_EQ(focus(), edit());
    // Sets the text without key presses, so the grid has to read it from the edit when the
    // selection leaves the row.
    edit()->setText("clicked away");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, captionPoint(note));
    EXPECT_EQ(grid->GetSelectedItem(), note);
    // Exactly one note, although the click changes both the selection and the focus.
    ASSERT_EQ(owner->notes.size(), 1u);
    EXPECT_EQ(name->GetValue(), L"clicked away");
    // The expand box of a category collapses it.
    const QRect row = grid->ItemRect(more);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(6, row.center().y()));
    EXPECT_FALSE(more->IsExpanded());
}

TEST_F(PropertyGridTest, ValueWidgetsFollowTheirRowsAndStayOutOfTheTabChain) {
    ASSERT_NE(action->button(), nullptr);
    EXPECT_TRUE(action->button()->isVisible());
    EXPECT_EQ(action->button()->geometry(), grid->ValueRect(action));
    // The grid does the walking with Tab itself; a button with Qt's tab focus would be reached a
    // second time through the window's own chain.
    EXPECT_FALSE(action->button()->focusPolicy() & Qt::TabFocus);
    more->Collapse();
    grid->UpdateLayout();
    // Checked after UpdateLayout, which hides the widgets of rows that are no longer shown.
    EXPECT_FALSE(action->button()->isVisible());
    // An item without a row has an empty rectangle.
    EXPECT_TRUE(grid->ItemRect(action).isEmpty());
    more->Expand();
    grid->UpdateLayout();
    EXPECT_TRUE(action->button()->isVisible());
    // A click into the widget selects its item.
    QTest::mouseClick(action->button(), Qt::LeftButton);
    // Gives the focus as a mouse would, since the selection has to follow the focus into the
    // widget.
    action->button()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(grid->GetSelectedItem(), action);
}

// The owner throws away all items while the grid is still handling a Tab in the edit of one of
// them. The grid must finish that key without using the old items, and the old items must outlive
// the notification.
TEST_F(PropertyGridTest, TheOwnerMayRebuildTheGridFromANotification) {
    PropertyGridItem* rebuilt = nullptr;
    owner->onNotify = [&](std::uintptr_t code, std::intptr_t) -> std::intptr_t {
        if (code != PropertyGrid::kValueChanged) return 0;
        // From here on the fixture's item pointers belong to discarded items, so the rest of the
        // test uses only rebuilt.
        grid->ResetContent();
        PropertyGridItem* cat = grid->AddCategory(L"Again");
        rebuilt = cat->AddChildItem(std::make_unique<PropertyGridItem>(L"Fresh", L"1"));
        return 1;
    };
    grid->setFocus();
    grid->SelectItem(name);
    key(grid, Qt::Key_Return);
    QTest::keyClicks(edit(), "go");
    key(edit(), Qt::Key_Tab); // takes the text (the grid is rebuilt), then walks on
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(grid->GetCategories().size(), 1u);
    // Name had ID 1; the new item was given no ID, so the lookup finds nothing.
    EXPECT_EQ(grid->FindItem(1), nullptr);
    EXPECT_EQ(grid->GetSelectedItem(), rebuilt); // Tab went on in the new rows
    QApplication::processEvents();             // the old items are deleted now
    grid->UpdateLayout();
    // Forces a paint after the deletion, which would touch any pointer to an old item still held
    // by the grid.
    grid->viewport()->grab();
    EXPECT_EQ(rebuilt->GetGrid(), grid);
}

// The callback paints every row but returns 0 for General. Zero asks the grid to draw the row
// itself, over what was painted; 1 means that the owner has drawn it.
TEST_F(PropertyGridTest, AnOwnerMayDrawTheRows) {
    int drawn = 0;
    bool sawSelected = false;
    owner->onNotify = [&](std::uintptr_t code, std::intptr_t lParam) -> std::intptr_t {
        if (code != PropertyGrid::kDrawItem) return 0;
        auto* record = reinterpret_cast<PropertyGridDrawItem*>(lParam);
        ++drawn;
        sawSelected = sawSelected || (record->selected && record->item == note);
        record->painter->fillRect(record->rect, QColor(10, 200, 30));
        return record->item == general ? 0 : 1; // the first row is left to the grid
    };
    grid->SetOwnerDrawRows(true);
    grid->SelectItem(note);
    const QImage image = grid->viewport()->grab().toImage();
    // Two categories and five items, each offered once during the single grab.
    EXPECT_EQ(drawn, 7);
    EXPECT_TRUE(sawSelected);
    EXPECT_EQ(image.pixelColor(grid->ItemRect(note).center()), QColor(10, 200, 30));
    // The point lies 3 pixels left of the divider, past the end of the short caption, so it shows
    // background and no text.
    EXPECT_EQ(image.pixelColor(QPoint(grid->GetDividerX() - 3, grid->ItemRect(general).center().y())), grid->GetTheme().category);
}

TEST_F(PropertyGridTest, DrawsCategoriesCaptionsValuesAndSelection) {
    // The selected row is expected in the highlight colour while the grid has the focus.
    grid->setFocus();
    grid->SelectItem(note);
    QApplication::processEvents();
    const QImage image = owner->grab().toImage();
    EXPECT_TRUE(testing::SaveScreen(image, "propgrid_rows"));
    // Grabs the viewport alone, so that its pixels share coordinates with ItemRect and ValueRect;
    // the window image above has other widgets and margins.
    const QImage rows = grid->viewport()->grab().toImage();
    const auto& theme = grid->GetTheme();
    EXPECT_EQ(rows.pixelColor(QPoint(grid->GetDividerX() - 3, grid->ItemRect(general).center().y())), theme.category);
    EXPECT_EQ(rows.pixelColor(QPoint(grid->GetDividerX() - 3, grid->ItemRect(note).center().y())), theme.highlight);
    EXPECT_EQ(rows.pixelColor(QPoint(grid->GetDividerX() - 3, grid->ItemRect(name).center().y())), theme.background);
    EXPECT_EQ(rows.pixelColor(QPoint(5, grid->ItemRect(name).center().y())), theme.category); // the left strip
    // Some text was drawn in the read-only colour on the read-only row.
    bool greyText = false;
    const QRect ro = grid->ValueRect(fixed);
    // One pixel with red below 200 is enough, and the flag then ends both loops. This relies on a
    // background lighter than that.
    for (int x = ro.left(); x < ro.right() && !greyText; ++x)
        for (int y = ro.top(); y < ro.bottom() && !greyText; ++y) greyText = rows.pixelColor(x, y).red() < 200;
    EXPECT_TRUE(greyText);
}

// In a narrow grid a caption or value too long for its part ends in an ellipsis, and hovering
// over it shows it whole; a text that fits has no tooltip.
TEST_F(PropertyGridTest, ACutCaptionOrValueIsShownWholeAsATooltip) {
    const std::wstring longCaption = L"Reference level of the trace", longValue = L"2.400 - 2.500 GHz band of the region";
    PropertyGridItem* longer = general->AddChildItem(std::make_unique<PropertyGridItem>(longCaption, longValue));
    // At 180 pixels wide, the long texts can't fit in either part of the row, while "Note" and "n"
    // still do.
    owner->resize(180, 400);
    grid->UpdateLayout();
    QApplication::processEvents();
    struct Case {
        const char* name;
        PropertyGridItem* item;
        bool onCaption;
        std::wstring tip; // empty: none
    };
    const Case cases[] = {{"cut caption", longer, true, longCaption},
                          {"cut value", longer, false, longValue},
                          {"short caption", note, true, L""},
                          {"short value", note, false, L""},
                          {"short category", more, true, L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect row = grid->ItemRect(c.item);
        const QPoint at = c.onCaption ? QPoint(grid->GetDividerX() / 2, row.center().y()) : valuePoint(c.item);
        // The grid's own answer is checked first, so a failure shows whether the text or the
        // tooltip is wrong.
        EXPECT_EQ(grid->CutTextAt(at), c.tip);
        // Sent directly, so the test needn't wait for the hover delay.
        QHelpEvent hover(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &hover);
        // The text counts only while a tip is visible; a hidden one is treated as empty.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text().toStdWString() : std::wstring(), c.tip);
        // A tip fades out after a moment; the next case starts without one.
        QToolTip::hideText();
        // Bounds the wait, so a tip that never closes fails the test and doesn't hang it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (QToolTip::isVisible() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Stops here, because a tip left open would make the following cases fail for the wrong
        // reason.
        ASSERT_FALSE(QToolTip::isVisible());
    }
    const QImage image = owner->grab().toImage();
    EXPECT_TRUE(testing::SaveScreen(image, "propgrid_cut_texts"));
}

TEST_F(PropertyGridTest, ALongGridScrollsToTheSelection) {
    PropertyGridItem* many = grid->AddCategory(L"Many");
    PropertyGridItem* last = nullptr;
    // With these the grid has 208 rows, or 4160 pixels, far more than the 400-pixel window.
    for (int i = 0; i < 200; ++i)
        last = many->AddChildItem(std::make_unique<PropertyGridItem>(L"Item " + std::to_wstring(i), std::to_wstring(i)));
    grid->UpdateLayout();
    EXPECT_GT(grid->verticalScrollBar()->maximum(), 0);
    grid->setFocus();
    key(grid, Qt::Key_End);
    EXPECT_EQ(grid->GetSelectedItem(), last);
    const QRect rect = grid->ItemRect(last);
    EXPECT_GE(rect.top(), 0);
    // A QRect's bottom is its top plus height less one, so a fully visible last row stays within
    // this bound.
    EXPECT_LE(rect.bottom(), grid->viewport()->height());
    key(grid, Qt::Key_PageUp);
    EXPECT_NE(grid->GetSelectedItem(), last);
    // Paging must scroll as well as select: the new row has to lie wholly inside the view.
    EXPECT_TRUE(grid->viewport()->rect().contains(grid->ItemRect(grid->GetSelectedItem())));
    // The edit follows its row when the grid scrolls.
    grid->SelectItem(last);
    ASSERT_NE(edit(), nullptr);
    EXPECT_EQ(edit()->geometry().top(), grid->ValueRect(last).top());
    // Row 207 is now far below the view. The edit is hidden but not destroyed, since its item is
    // still selected.
    grid->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(edit()->isVisible());
    EXPECT_EQ(grid->FindItem(2), mode);
}

} // namespace
} // namespace platform::propgrid
