/*
 * Opens a small text editor over a cell of a recording parent and ends it by Enter, Escape or loss
 * of focus. Each ending sends the parent one message that carries the editor's pointer, and the
 * parent reads text and outcome while handling it. The editor then goes away through a deferred
 * deletion, so the results are copied into seen, and Gone() checks that it was destroyed and sends
 * pending deletions first.
 */
#include "kestrane/src/controls/CTextEditingMiniDialog.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {

using controls::test::Recorder;

constexpr std::uint32_t kEdited = 0x80CA;

// What the parent read from the editor while it was told.
struct Seen {
    std::uintptr_t wParam = 0;
    std::wstring text;
    bool accepted = false;
    int count = 0;
};

class CTextEditingMiniDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<Recorder>();
        parent->resize(300, 200);
        other = new QLineEdit(parent.get());
        other->setGeometry(10, 150, 100, 20);
        // lParam is cast straight to the editor, so this handler relies on the editor being the
        // sender of what arrives. Text and outcome are copied because the pointer is not valid for
        // long after the message.
        parent->onMessage = [this](const Recorder::Message& m) {
            auto* editor = reinterpret_cast<CTextEditingMiniDialog*>(m.lParam);
            seen.wParam = m.wParam;
            seen.text = editor->GetText();
            seen.accepted = editor->IsAccepted();
            ++seen.count;
        };
        parent->show();
        // Qt gives a widget the keyboard focus only in the active window, and both the focus check
        // and the ending by loss of focus depend on it.
        QApplication::setActiveWindow(parent.get());
        // The number (1 << 16) | 4 is 65540. It comes back unchanged as wParam, which lets a
        // parent tell which cell was edited.
        editor = new CTextEditingMiniDialog(kEdited, QRect(20, 30, 120, 22), (1u << 16) | 4u, L"old note");
        editor->Create(parent.get());
        watch = editor;
    }
    void TearDown() override { parent.reset(); }
    void Gone() {
        // No event loop runs in the test, so the pending deletion has to be delivered by hand
        // before watch can turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull());
    }

    std::unique_ptr<Recorder> parent;
    QLineEdit* other = nullptr;
    CTextEditingMiniDialog* editor = nullptr;
    QPointer<CTextEditingMiniDialog> watch;
    Seen seen;
};

TEST_F(CTextEditingMiniDialogTest, SitsOnItsCellWithTheTextReady) {
    EXPECT_EQ(editor->geometry(), QRect(20, 30, 120, 22));
    // The edit leaves a border of one pixel on each side: 120 - 2 = 118 wide and 22 - 2 = 20 high.
    EXPECT_EQ(editor->GetEdit()->geometry(), QRect(1, 1, 118, 20));
    EXPECT_EQ(editor->GetEdit()->text(), "old note");
    EXPECT_EQ(QApplication::focusWidget(), editor->GetEdit());
    // The editor counts as accepted from the start, and Escape turns that off.
    EXPECT_TRUE(editor->IsAccepted());
    EXPECT_TRUE(platform::testing::SaveScreen(parent->grab().toImage(), "controls_mini_editor"));
}

TEST_F(CTextEditingMiniDialogTest, EnterAcceptsTheEditedText) {
    // The typed text replaces the old note as a whole, which shows that the text is selected when
    // the editor opens.
    QTest::keyClicks(editor->GetEdit(), "new note");
    QTest::keyClick(editor->GetEdit(), Qt::Key_Return);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.wParam, (1u << 16) | 4u);
    EXPECT_TRUE(seen.accepted);
    EXPECT_EQ(seen.text, L"new note");
    Gone();
    EXPECT_EQ(seen.count, 1); // going away tells nothing more
}

TEST_F(CTextEditingMiniDialogTest, EscapeCancelsAndKeepsTheFirstText) {
    QTest::keyClicks(editor->GetEdit(), "typed");
    QTest::keyClick(editor->GetEdit(), Qt::Key_Escape);
    EXPECT_EQ(seen.count, 1);
    EXPECT_FALSE(seen.accepted);
    // After a cancel GetText returns the text given at construction, although the edit held
    // something else.
    EXPECT_EQ(seen.text, L"old note");
    Gone();
}

TEST_F(CTextEditingMiniDialogTest, LeavingTheEditorAccepts) {
    editor->GetEdit()->setText("moved on");
    other->setFocus(Qt::MouseFocusReason);
    // The count is checked without running events first: the parent is told during the focus
    // change itself.
    EXPECT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.accepted);
    EXPECT_EQ(seen.text, L"moved on");
    Gone();
}

} // namespace
