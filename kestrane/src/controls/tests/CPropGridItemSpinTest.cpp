/*
 * Steps numeric rows up and down through each of their inputs: direct Step calls, a held mouse
 * arrow, arrow keys in the edit and arrow keys on the arrow control. The number lives in the row,
 * and a hold changes it silently until the release reports the final value once, unless the row is
 * set to notify on every step. Time comes from a clock advanced by hand, so repeat counts are
 * exact and a timer left running can be detected. The remaining tests cover a grid rebuilt in the
 * middle of a press and where the arrows sit.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"
#include "kestrane/src/controls/propgrid/CPropGridSpinCtrl.h"
#include "kestrane/src/controls/tests/PropGridTestSupport.h"

#include <QKeyEvent>

namespace {

using controls::kPgnValueChanged;

class CPropGridItemSpinTest : public controls::test::PropGridFixture {
protected:
    void SetUp() override {
        PropGridFixture::SetUp();
        centre = Add(std::make_unique<CPropGridItemEditSpin>(L"Centre", 2, 2.4e9, 2.5e9, 2.437e9, 1));
        small = Add(std::make_unique<CPropGridItemEditSpin>(L"Small", 2, 0, 100, 50, 1));
        sweep = Add(std::make_unique<CPropGridItemEditSpin>(L"Sweep", 3, 0, 600, 100, 1));
        Show();
    }
    // Sends a single key event with a chosen auto-repeat flag, which separates a held key from a
    // real press or release. sendEvent delivers before it returns and does not take ownership, so
    // the event can live on the stack.
    void Key(QWidget* target, QEvent::Type type, Qt::Key key, bool autoRepeat) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(target, &event);
    }

    CPropGridItemEditSpin* centre = nullptr;
    CPropGridItemEditSpin* small = nullptr;
    CPropGridItemEditSpin* sweep = nullptr;
};

TEST_F(CPropGridItemSpinTest, StepsByKindAndRange) {
    EXPECT_DOUBLE_EQ(centre->GetStep(), 1); // the constructor's until the first step
    // Step works out the step size from kind and range before moving: centre spans 1e8 and gets
    // 1e6, so one step leads from 2.437e9 to 2.438e9.
    EXPECT_TRUE(centre->Step(1, false));
    EXPECT_DOUBLE_EQ(centre->GetStep(), 1e6);
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.438e9);
    EXPECT_TRUE(small->Step(1, false)); // steps of 1000 land on the limit
    EXPECT_DOUBLE_EQ(small->GetStep(), 1000);
    EXPECT_DOUBLE_EQ(small->GetNumber(), 100);
    // Three steps of 1000 down from 100 would give -2900, and the number stops at the minimum of
    // 0.
    EXPECT_TRUE(small->Step(-3, false));
    EXPECT_DOUBLE_EQ(small->GetNumber(), 0);
    // Two steps of 5 lead from 100 to 110.
    EXPECT_TRUE(sweep->Step(2, false));
    EXPECT_DOUBLE_EQ(sweep->GetStep(), 5);
    EXPECT_DOUBLE_EQ(sweep->GetNumber(), 110);
    // The step size is worked out again at each Step, so the wider range raises it from 5 to 50.
    // The minimum step set next then lifts it to 200.
    sweep->SetRange(0.0, 10000.0);
    sweep->Step(1, false);
    EXPECT_DOUBLE_EQ(sweep->GetStep(), 50);
    sweep->SetMinStep(200);
    sweep->Step(1, false);
    EXPECT_DOUBLE_EQ(sweep->GetStep(), 200);
    EXPECT_TRUE(notes.empty());
    sweep->SetReadOnly(true);
    // A read-only row refuses the step, and asking for a report with true does not produce one.
    EXPECT_FALSE(sweep->Step(1, true));
    EXPECT_TRUE(notes.empty());
}

TEST_F(CPropGridItemSpinTest, AHeldArrowStepsSilentlyAndItsReleaseReportsOnce) {
    grid->SelectItem(centre);
    CPropGridSpinCtrl* spin = centre->GetSpinCtrl();
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->isVisible());
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(7, 3)); // the up arrow
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.438e9);
    // Six repeats by 1, ten by 2 and one by 5 make 31 steps, and the press itself made the first.
    // At 1e6 each, 32 steps lead from 2.437e9 to 2.469e9.
    clock.Advance(2000);
    // Repeats at 400 .. 900 ms by 1, 1000 .. 1900 ms by 2, and at 2000 ms by 5: 32 steps in all.
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.469e9);
    EXPECT_EQ(centre->GetValue(), L"2.469 GHz");
    EXPECT_TRUE(notes.empty());
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(7, 3));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, kPgnValueChanged);
    EXPECT_EQ(notes[0].item, centre);
    EXPECT_EQ(notes[0].value, L"2.469 GHz");
    // Another second passes after the release to show that no late repeat steps or reports.
    clock.Advance(1000);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(clock.Running(), 0u);
}

TEST_F(CPropGridItemSpinTest, WithAlwaysNotifyEveryStepReports) {
    centre->SetAlwaysNotify(true);
    grid->SelectItem(centre);
    CPropGridSpinCtrl* spin = centre->GetSpinCtrl();
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(7, spin->height() - 3)); // down
    clock.Advance(500);
    // The release reports but does not step, so three steps down, from 2.437e9 to 2.434e9, give
    // four reports.
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(7, spin->height() - 3));
    // The first step, repeats at 400 and 500 ms, and the release.
    EXPECT_EQ(Count(kPgnValueChanged), 4u);
    EXPECT_DOUBLE_EQ(centre->GetNumber(), 2.434e9);
}

TEST_F(CPropGridItemSpinTest, TheOwnerMayRebuildTheGridWhileAnArrowIsHeld) {
    // Without this the first step would be silent, and the owner would not be called while the
    // press is still being handled.
    centre->SetAlwaysNotify(true);
    platform::propgrid::PropertyGridItem* fresh = nullptr;
    owner->onMessage = [&](const controls::test::Recorder::Message& m) {
        // fresh doubles as the guard: once the new row exists, later notifications must not
        // rebuild the grid again.
        if (m.message != controls::WM_PROPGRID_NOTIFY || fresh) return;
        grid->ResetContent();
        fresh = grid->AddCategory(L"Rebuilt")->AddChildItem(
            std::make_unique<CPropGridItemEditSpin>(L"Centre", 2, 2.4e9, 2.5e9, 2.437e9, 1));
    };
    grid->SelectItem(centre);
    // The rebuild discards the row that owns this control, so a QPointer is needed: it turns null
    // when the control is destroyed.
    QPointer<CPropGridSpinCtrl> spin = centre->GetSpinCtrl();
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(7, 3)); // the first step rebuilds the grid
    ASSERT_NE(fresh, nullptr);
    if (spin) {
        EXPECT_FALSE(spin->isVisible());
        EXPECT_EQ(spin->HeldArrow(), 0); // the press ended with its arrows
    }
    clock.Advance(1000);
    // A repeat timer that outlived the rebuild would go on stepping a discarded row.
    EXPECT_EQ(clock.Running(), 0u);
    if (spin) QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(7, 3));
    QCoreApplication::processEvents(); // the old items (and their arrows) go now
    EXPECT_TRUE(spin.isNull());
    EXPECT_EQ(grid->FindItem(0), grid->GetCategories()[0].get());
}

TEST_F(CPropGridItemSpinTest, HeldArrowKeysInTheEditStepSilentlyAndReportOnRelease) {
    grid->setFocus();
    grid->SelectItem(sweep);
    QTest::keyClick(grid, Qt::Key_Return);
    QWidget* edit = EditOf(sweep);
    // The edit must hold the focus before keys are sent, or the test would not describe a real
    // user's input.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // One real press and two repeated ones make three steps of 5, from 100 to 115. The releases
    // flagged as repeats must not end the hold, or each would report.
    Key(edit, QEvent::KeyPress, Qt::Key_Up, false);
    Key(edit, QEvent::KeyRelease, Qt::Key_Up, true); // a held key repeats
    Key(edit, QEvent::KeyPress, Qt::Key_Up, true);
    Key(edit, QEvent::KeyRelease, Qt::Key_Up, true);
    Key(edit, QEvent::KeyPress, Qt::Key_Up, true);
    EXPECT_DOUBLE_EQ(sweep->GetNumber(), 115);
    EXPECT_TRUE(notes.empty());
    Key(edit, QEvent::KeyRelease, Qt::Key_Up, false);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(static_cast<QLineEdit*>(edit)->text().toStdWString(), sweep->GetValue());
    // A full click is a press and a real release, so it steps once and reports once.
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(sweep->GetNumber(), 110);
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_EQ(grid->GetSelectedItem(), sweep); // Up and Down step here, they do not move rows
}

// Keys sent to the arrow control report once per click: two clicks give two notes and two steps of
// 5.
TEST_F(CPropGridItemSpinTest, ArrowKeysOnTheArrowsThemselvesReportEachStep) {
    grid->SelectItem(sweep);
    CPropGridSpinCtrl* spin = sweep->GetSpinCtrl();
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(sweep->GetNumber(), 110);
}

TEST_F(CPropGridItemSpinTest, TheArrowsSitAtTheRightOfTheSelectedRowOnly) {
    EXPECT_EQ(centre->GetSpinCtrl(), nullptr); // made at the first selection
    grid->SelectItem(centre);
    CPropGridSpinCtrl* spin = centre->GetSpinCtrl();
    const QRect row = centre->GetItemRect();
    // QRect::right() is left + width - 1, so starting at right - 14 with a width of 15 ends
    // exactly on the row's last pixel.
    EXPECT_EQ(spin->geometry(), QRect(row.right() - 14, row.top(), 15, row.height()));
    // The value gives up 17 pixels, 2 more than the arrows are wide, so its text keeps clear of
    // them.
    EXPECT_EQ(centre->GetValueRect().right(), grid->ValueRect(centre).right() - 17);
    EXPECT_LE(EditOf(centre)->geometry().right(), spin->geometry().left());
    EXPECT_TRUE(platform::testing::SaveScreen(owner->grab().toImage(), "propgrid_spin"));
    grid->SelectItem(small);
    // Moving the selection hides the old row's arrows and keeps the control, so spin can still be
    // used here.
    EXPECT_FALSE(spin->isVisible());
    EXPECT_TRUE(small->GetSpinCtrl()->isVisible());
    // small is selected afresh after becoming read-only. Its control from the earlier selection
    // still exists but must stay hidden.
    small->SetReadOnly(true);
    grid->SelectItem(centre);
    grid->SelectItem(small);
    EXPECT_FALSE(small->GetSpinCtrl()->isVisible());
}

} // namespace
