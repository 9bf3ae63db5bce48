/*
 * Drives the property items that carry an editor in their value area with simulated clicks and
 * keys, and checks their reports, layout, read-only state and focus. The fixture adds the items
 * before the grid is shown; a test then calls Show, acts on the widgets and reads the reports
 * gathered in notes. User actions are expected to add reports, while changes made by the program
 * must leave notes as they were.
 */
#include "kestrane/src/controls/CToolCtrl.h"
#include "kestrane/src/controls/propgrid/CPropGridItemButton.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"
#include "kestrane/src/controls/tests/PropGridTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

using namespace controls;

class CPropGridDialogItemsTest : public test::PropGridFixture {
protected:
    void SetUp() override {
        PropGridFixture::SetUp();
        one = Add(std::make_unique<CPropGridItemButton>(L"Scale", L"Auto", true, false));
        two = Add(std::make_unique<CPropGridItemButton>(L"Peaks", L"Next", true, false, L"Clear"));
        check = Add(std::make_unique<CPropGridItemCheck>(L"Auto couple", L"Coupled", true));
        // Selection 7 lies beyond the three entries on purpose; a test below expects it to become
        // 0 once the list shows.
        combo = Add(std::make_unique<CPropGridItemCombo>(L"Mode", 7, std::vector<std::wstring>{L"A", L"B", L"C"}));
        onOff = Add(std::make_unique<CPropGridItemOnOffClr>(L"Trace", L"On", L"Off", L"Colour"));
        plainOnOff = Add(std::make_unique<CPropGridItemOnOffClr>(L"Markers", L"On", L"Off"));
        tools = Add(std::make_unique<CPropGridItemTools>(L"Marker tools"));
        // Set before the editor is shown, so the tests also cover that an early state reaches the
        // buttons.
        onOff->SetOn(true);
        onOff->EnableColorButton(true);
    }
    // The notes, as codes.
    std::vector<std::uintptr_t> Codes() const {
        // Keeps the order of arrival, so that a test can compare a whole sequence at once.
        std::vector<std::uintptr_t> out;
        for (const auto& n : notes) out.push_back(n.code);
        return out;
    }

    // Plain pointers to the items handed over in SetUp as unique_ptr, so a test must not delete
    // them.
    CPropGridItemButton* one = nullptr;
    CPropGridItemButton* two = nullptr;
    CPropGridItemCheck* check = nullptr;
    CPropGridItemCombo* combo = nullptr;
    CPropGridItemOnOffClr* onOff = nullptr;
    CPropGridItemOnOffClr* plainOnOff = nullptr;
    CPropGridItemTools* tools = nullptr;
};

TEST_F(CPropGridDialogItemsTest, EditorsAreMadeWhenTheirRowsShowAndCoverTheValue) {
    // The dialog object is there before the grid is shown; only its initialisation waits.
    EXPECT_FALSE(one->GetDialog()->IsInitialised());
    Show();
    // The braces need one element type, hence the casts to the shared base.
    for (platform::propgrid::PropertyGridItem* item : {static_cast<platform::propgrid::PropertyGridItem*>(one), static_cast<platform::propgrid::PropertyGridItem*>(check),
                                                       static_cast<platform::propgrid::PropertyGridItem*>(combo), static_cast<platform::propgrid::PropertyGridItem*>(tools)}) {
        QWidget* editor = item->GetValueWidget();
        ASSERT_NE(editor, nullptr) << item->GetCaption();
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->geometry(), grid->ValueRect(item));
    }
    EXPECT_TRUE(platform::testing::SaveScreen(owner->grab().toImage(), "propgrid_editors"));
    // They follow their rows: gone with the collapsed category, back with it.
    category->Collapse();
    // The layout is run explicitly before visibility is checked, here and after the expansion.
    grid->UpdateLayout();
    EXPECT_FALSE(one->GetValueWidget()->isVisible());
    category->Expand();
    grid->UpdateLayout();
    EXPECT_TRUE(one->GetValueWidget()->isVisible());
}

TEST_F(CPropGridDialogItemsTest, ButtonItemsReport101And102) {
    Show();
    QPushButton* only = one->GetDialog()->GetButton(kIdButton1);
    EXPECT_TRUE(only->isVisible());
    EXPECT_FALSE(one->GetDialog()->GetButton(kIdButton2)->isVisible());
    // A lone button is 60 pixels wide at the right edge, with one pixel free above and below: in a
    // value area 200 wide it starts at 140.
    EXPECT_EQ(only->geometry(), QRect(one->GetValueWidget()->width() - 60, 1, 60, one->GetValueWidget()->height() - 2));
    QTest::mouseClick(only, Qt::LeftButton);
    QPushButton* left = two->GetDialog()->GetButton(kIdButton1);
    QPushButton* right = two->GetDialog()->GetButton(kIdButton2);
    EXPECT_EQ(left->geometry().left(), 0);
    // QRect::right() is the last column inside the rectangle, so a width of 200 ends at 199.
    EXPECT_EQ(right->geometry().right(), two->GetValueWidget()->width() - 1);
    // The right button is clicked before the left, so the codes show which button was hit and not
    // just the order of clicks.
    QTest::mouseClick(right, Qt::LeftButton);
    QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_EQ(Codes(), (std::vector<std::uintptr_t>{kPgnButton1, kPgnButton2, kPgnButton1}));
    EXPECT_EQ(notes[0].item, one);
    two->EnableButtons(false);
    EXPECT_FALSE(left->isEnabled());
    // An empty text hides a button even when the editor is already showing, while the other one
    // takes its new text.
    two->SetButtonTexts(L"", L"Only");
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(right->text(), "Only");
}

TEST_F(CPropGridDialogItemsTest, CheckComboAndOnOffReport100WithTheirNewState) {
    Show();
    // The box starts checked, so one click clears it.
    QTest::mouseClick(check->GetDialog()->GetCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(check->GetCheck());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, kPgnStateChanged);
    check->SetCheck(true); // from the program: nothing reported
    EXPECT_TRUE(check->GetDialog()->GetCheckBox()->isChecked());

    QComboBox* list = combo->GetDialog()->GetList();
    EXPECT_EQ(combo->GetCurSel(), 0); // 7 was beyond the entries
    EXPECT_EQ(list->currentIndex(), 0);
    list->setFocus();
    // A key press in the list is a user's change, so it adds the second report.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(notes.size(), 2u);
    combo->SetCurSel(2); // from the program: shown, not reported
    EXPECT_EQ(list->currentIndex(), 2);
    combo->SetCurSel(-1); // nothing the list can show: the first entry, in both
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(list->currentIndex(), 0);
    combo->SetCurSel(2);
    // Still the check box click and the key press: none of the SetCurSel calls above added a
    // report.
    EXPECT_EQ(notes.size(), 2u);

    QRadioButton* on = onOff->GetDialog()->GetOnButton();
    QRadioButton* off = onOff->GetDialog()->GetOffButton();
    EXPECT_TRUE(on->isChecked());
    QTest::mouseClick(on, Qt::LeftButton); // already on: nothing
    EXPECT_EQ(notes.size(), 2u);
    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_FALSE(onOff->IsOn());
    // The reports pile up over the whole test: index 0 is the check box, 1 the list, 2 this change
    // to off and 3 the colour button below.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].code, kPgnStateChanged);
    EXPECT_EQ(notes[2].item, onOff);
    QTest::mouseClick(onOff->GetDialog()->GetColourButton(), Qt::LeftButton);
    EXPECT_EQ(notes[3].code, kPgnButton1);
    EXPECT_EQ(Codes().size(), 4u);
}

TEST_F(CPropGridDialogItemsTest, OnOffLayoutLockAndReadOnly) {
    Show();
    auto* dialog = onOff->GetDialog();
    const int w = dialog->width();
    // 40 pixels are set aside for the colour button and the two choices share the rest. With a
    // width of 200 each choice gets 80, and the colour button starts at 160 and is 38 wide.
    const int h = (w - 40) / 2;
    EXPECT_EQ(dialog->GetOnButton()->geometry(), QRect(0, 0, h, dialog->height()));
    EXPECT_EQ(dialog->GetOffButton()->geometry(), QRect(h, 0, h, dialog->height()));
    EXPECT_EQ(dialog->GetColourButton()->geometry(), QRect(2 * h, 1, w - 2 * h - 2, dialog->height() - 2));
    EXPECT_TRUE(dialog->GetColourButton()->isVisible());
    EXPECT_FALSE(plainOnOff->GetDialog()->GetColourButton()->isVisible());
    // The lock takes only the on/off choice away; read-only, tried below, disables the colour
    // button too.
    onOff->LockOnOff(true);
    EXPECT_FALSE(dialog->GetOnButton()->isEnabled());
    EXPECT_TRUE(dialog->GetColourButton()->isEnabled());
    onOff->LockOnOff(false);
    onOff->SetReadOnly(true);
    EXPECT_FALSE(dialog->GetOffButton()->isEnabled());
    EXPECT_FALSE(dialog->GetColourButton()->isEnabled());
    onOff->SetReadOnly(false);
    EXPECT_TRUE(dialog->GetOffButton()->isEnabled());
    onOff->SetOn(false);
    EXPECT_TRUE(dialog->GetOffButton()->isChecked());
    // Locking, read-only and SetOn all come from the program, so none of them may report.
    EXPECT_TRUE(notes.empty());
}

TEST_F(CPropGridDialogItemsTest, ReadOnlySetBeforeTheEditorsExistHoldsWhenTheyAreMade) {
    // Nothing is shown yet, so each item has to remember the setting until its editor is made.
    combo->SetReadOnly(true);
    check->SetReadOnly(true);
    one->SetReadOnly(true);
    plainOnOff->SetReadOnly(true);
    tools->SetReadOnly(true);
    // Read-only stops the user, not the program: the new text must still appear.
    one->SetButtonTexts(L"Set", L"");
    Show();
    EXPECT_FALSE(combo->GetDialog()->GetList()->isEnabled());
    EXPECT_FALSE(check->GetDialog()->GetCheckBox()->isEnabled());
    EXPECT_FALSE(one->GetDialog()->GetButton(kIdButton1)->isEnabled());
    EXPECT_EQ(one->GetDialog()->GetButton(kIdButton1)->text(), "Set");
    EXPECT_FALSE(plainOnOff->GetDialog()->GetOnButton()->isEnabled());
    EXPECT_FALSE(tools->GetDialog()->GetToolCtrl()->Model().IsEnabled(0));
    // Lifting read-only has to work on an editor that was made while it was in force.
    combo->SetReadOnly(false);
    EXPECT_TRUE(combo->GetDialog()->GetList()->isEnabled());
}

TEST_F(CPropGridDialogItemsTest, AToolClickReportsItsMarkerCode) {
    Show();
    CToolCtrl* strip = tools->GetDialog()->GetToolCtrl();
    ASSERT_NE(strip, nullptr);
    const auto& m = strip->Model();
    EXPECT_EQ(m.Count(), 5);
    EXPECT_EQ(m.GetMetrics().width, 18);
    // The indexes skip some tools, so the codes must follow the tool's index and not a count of
    // clicks.
    for (int i : {0, 3, 4}) {
        const QPoint at = m.HighlightRect(i, strip->size()).center();
        QTest::mouseMove(strip, at);
        QTest::mouseClick(strip, Qt::LeftButton, {}, at);
    }
    test::Deliver(); // the strip posts to its editor, which tells the owner
    EXPECT_EQ(Codes(), (std::vector<std::uintptr_t>{kPgnMarkerTool0, kPgnMarkerTool0 + 3, kPgnMarkerTool0 + 4}));
    EXPECT_EQ(notes[0].item, tools);
    // Held, a tool repeats every 200 ms.
    const QPoint at = m.HighlightRect(1, strip->size()).center();
    QTest::mouseMove(strip, at);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    // The clock is moved by hand. 600 ms hold three repeats, which with the press itself make the
    // 4 reports expected below.
    clock.Advance(600);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at);
    test::Deliver();
    EXPECT_EQ(Count(kPgnMarkerTool0 + 1), 4u);
    tools->SetReadOnly(true);
    QTest::mouseClick(strip, Qt::LeftButton, {}, at);
    test::Deliver();
    // Three clicks and four reports from the held tool make 7; the click on the read-only strip
    // adds none.
    EXPECT_EQ(notes.size(), 7u);
}

TEST_F(CPropGridDialogItemsTest, TheKeyboardReachesTheEditors) {
    Show();
    grid->setFocus();
    grid->SelectItem(check);
    QTest::keyClick(grid, Qt::Key_Return); // into the check box
    QWidget* box = check->GetDialog()->GetCheckBox();
    EXPECT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Space);
    // Space acts as a click would: the state flips and one report follows.
    EXPECT_FALSE(check->GetCheck());
    EXPECT_EQ(Count(kPgnStateChanged), 1u);
    QTest::keyClick(box, Qt::Key_Tab); // to the next item's editor
    EXPECT_EQ(grid->GetSelectedItem(), combo);
    EXPECT_EQ(QApplication::focusWidget(), combo->GetDialog()->GetList());
    // Escape leaves the editor and gives the focus back to the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    // Clicking into an editor selects its row.
    QTest::mouseClick(two->GetDialog()->GetButton(kIdButton2), Qt::LeftButton);
    // The focus is also given explicitly, with the mouse as its reason, before the selection is
    // checked.
    two->GetDialog()->GetButton(kIdButton2)->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(grid->GetSelectedItem(), two);
}

TEST_F(CPropGridDialogItemsTest, AnItemWithAnEditorCanHeadACategory) {
    // Here the category's own row carries the editor, and an ordinary item sits below it.
    auto* trace = grid->AddCategory(std::make_unique<CPropGridItemOnOffClr>(L"Trace 2", L"On", L"Off", L"Colour"));
    auto* type = trace->AddChildItem(std::make_unique<CPropGridItem>(L"Type", L"Clear/write"));
    Show();
    ASSERT_NE(trace->GetValueWidget(), nullptr);
    EXPECT_EQ(trace->GetValueWidget()->geometry(), grid->ValueRect(trace));
    QTest::mouseClick(trace->GetDialog()->GetOnButton(), Qt::LeftButton);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].item, trace);
    // The click went to the editor and did not collapse the category, so the child still shows.
    EXPECT_TRUE(type->IsVisible());
}

} // namespace
