/*
 * Drives a strip of tool buttons with the mouse and a clock advanced by hand, and checks what it
 * posts to its parent and what it paints. A click or a repeat is posted as a message whose wParam
 * is the button's image index, and it reaches the parent when Deliver() runs. Tests name buttons
 * by position, and positions 0 to 3 show images 3, 4, 0 and 1, so the two numbers must not be
 * mixed up. Holding, leaving, disabling and locking each change when posting happens.
 */
#include "kestrane/src/controls/CToolCtrl.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"
#include "kestrane/src/core/ResourceIds.h"
#include "platform/ui/ManualTimerScheduler.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

namespace {

using controls::test::Deliver;
using controls::test::Recorder;

constexpr std::uint32_t kClicked = 0x8200;

// The marker tools' strip of the language module, showing images 3, 4, 0 and 1.
class CToolCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, where resetting an
        // empty parent does no harm.
        ASSERT_TRUE(env.moduleLoaded());
        parent = std::make_unique<Recorder>();
        parent->resize(200, 40);
        strip = new CToolCtrl(parent.get(), &clock);
        strip->setGeometry(10, 10, 120, 21);
        strip->SetButtonMetrics(18, 17, 1, 2);
        // The tips are in image order, not button order: position 2 shows image 0 and so has the
        // first tip.
        static constexpr std::uint32_t kTips[] = {res::kIdsMarkerToolHighestPeak, res::kIdsMarkerToolHigherPeak,
                                                  res::kIdsMarkerToolLowerPeak, res::kIdsMarkerToolLeftPeak,
                                                  res::kIdsMarkerToolRightPeak};
        ASSERT_TRUE(strip->Init(res::kIdbMarkerTools, res::kIdbMarkerToolsDisabled, 5, kTips, false, kClicked, true));
        const int images[] = {3, 4, 0, 1};
        strip->AddButtons(4, images);
        parent->show();
    }
    void TearDown() override { parent.reset(); }

    // Asks the strip's own model for the place, so the tests follow the layout if the button
    // metrics change.
    QPoint at(int pos) const { return strip->Model().HighlightRect(pos, strip->size()).center(); }
    void press(int pos) {
        // The pointer moves there before the press, so the button is reached the way a real mouse
        // reaches it.
        QTest::mouseMove(strip, at(pos));
        QTest::mousePress(strip, Qt::LeftButton, {}, at(pos));
    }
    void release(int pos) { QTest::mouseRelease(strip, Qt::LeftButton, {}, at(pos)); }
    // Returns the clicks since the test began, not since the last call, so expected lists grow:
    // {4} and then {4, 0}.
    std::vector<std::uintptr_t> clicks() const {
        std::vector<std::uintptr_t> out;
        for (const auto& m : parent->messages)
            if (m.message == kClicked) out.push_back(m.wParam);
        return out;
    }

    ConsoleEnvironment env;
    // Declared before parent, so it is destroyed after it: the strip keeps a pointer to this
    // clock.
    platform::ManualTimerScheduler clock;
    std::unique_ptr<Recorder> parent;
    CToolCtrl* strip = nullptr;
};

TEST_F(CToolCtrlTest, AClickPostsTheButtonsImageIndex) {
    press(1);
    release(1);
    EXPECT_TRUE(clicks().empty()); // posted, not sent
    Deliver();
    EXPECT_EQ(clicks(), (std::vector<std::uintptr_t>{4}));
    press(2);
    release(2);
    Deliver();
    EXPECT_EQ(clicks(), (std::vector<std::uintptr_t>{4, 0}));
    EXPECT_EQ(parent->messages[0].lParam, 0);
}

TEST_F(CToolCtrlTest, AHeldButtonRepeatsEvery200Milliseconds) {
    press(0);
    // Stops one millisecond short of the first repeat, which also shows that the press itself
    // posts nothing.
    clock.Advance(199);
    Deliver();
    EXPECT_TRUE(clicks().empty());
    clock.Advance(1);
    Deliver();
    EXPECT_EQ(clicks().size(), 1u);
    clock.Advance(800); // 400, 600, 800, 1000
    Deliver();
    // The round brackets matter: they build five elements of value 3, the image at position 0,
    // where braces would build the two elements 5 and 3.
    EXPECT_EQ(clicks(), (std::vector<std::uintptr_t>(5, 3)));
    release(0); // the release clicks once more, and the repeat stops
    // Long enough for five more repeats, so a timer still running would show in the count.
    clock.Advance(1000);
    Deliver();
    EXPECT_EQ(clicks().size(), 6u);
    EXPECT_EQ(clock.Running(), 0u);
}

TEST_F(CToolCtrlTest, LeavingTheHeldButtonStopsTheRepeatAndTheClick) {
    press(0);
    // One repeat is posted at 200 ms. After that neither the waiting time nor the release over
    // another button may add to it.
    clock.Advance(200);
    QTest::mouseMove(strip, at(3));
    clock.Advance(1000);
    release(3);
    Deliver();
    EXPECT_EQ(clicks().size(), 1u);
    EXPECT_EQ(clock.Running(), 0u);
}

TEST_F(CToolCtrlTest, DisablingTheHeldButtonStopsItsRepeat) {
    press(1);
    // The repeats at 200 and 400 ms are the two clicks expected. The release over the disabled
    // button adds none.
    clock.Advance(400);
    strip->EnableButton(1, false);
    clock.Advance(1000);
    release(1);
    Deliver();
    EXPECT_EQ(clicks().size(), 2u);
}

TEST_F(CToolCtrlTest, ALockedStripShowsHotButtonsAndTipsButPostsNothing) {
    strip->SetLocked(true);
    press(2);
    EXPECT_EQ(strip->Model().Hot(), 2);
    clock.Advance(1000);
    release(2);
    Deliver();
    EXPECT_TRUE(clicks().empty());
    // The tip event is sent directly, so the test need not wait for the hover delay. It needs the
    // position both in the strip and on the screen.
    QHelpEvent tip(QEvent::ToolTip, at(2), strip->mapToGlobal(at(2)));
    QCoreApplication::sendEvent(strip, &tip);
    EXPECT_EQ(QToolTip::text().toStdWString(), LoadResString(res::kIdsMarkerToolHighestPeak));
    // The tip is shared by the whole application, so one left open could be seen by a later test.
    QToolTip::hideText();
}

TEST_F(CToolCtrlTest, DrawsImagesHighlightsAndDisabledButtons) {
    // One picture covers three states: position 1 is hot, 2 disabled and 3 pushed.
    strip->SetPushed(3, true);
    strip->EnableButton(2, false);
    QTest::mouseMove(strip, at(1));
    const QImage image = strip->grab().toImage();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_tool_strip"));
    const auto& m = strip->Model();
    // Hot: the light gradient at the top of its highlight; pushed: the pressed one.
    const QRect hot = m.HighlightRect(1, strip->size());
    // One pixel in from the corner skips the black border that is checked further down. The limits
    // are loose because a gradient's exact colour is not the point.
    const QColor hotTop = image.pixelColor(hot.left() + 1, hot.top() + 1);
    EXPECT_GT(hotTop.red(), 240);
    EXPECT_GT(hotTop.green(), 220);
    const QRect pushed = m.HighlightRect(3, strip->size());
    const QColor pushedTop = image.pixelColor(pushed.left() + 1, pushed.top() + 1);
    EXPECT_LT(pushedTop.green(), 170);
    EXPECT_EQ(image.pixelColor(hot.topLeft()), QColor(Qt::black));
    // Images drawn: the arrow of image 4 is blue; the disabled image 0 is grey only.
    bool blue = false;
    const QRect arrow(m.ImagePos(1, strip->size()), QSize(18, 17));
    // QRect::right() and bottom() are the last pixels inside, so the loops have to include them.
    for (int x = arrow.left(); x <= arrow.right(); ++x)
        for (int y = arrow.top(); y <= arrow.bottom(); ++y) blue = blue || image.pixelColor(x, y) == QColor(0x1F, 0x3F, 0x8F);
    EXPECT_TRUE(blue);
    bool coloured = false;
    const QRect off(m.ImagePos(2, strip->size()), QSize(18, 17));
    for (int x = off.left(); x <= off.right(); ++x)
        for (int y = off.top(); y <= off.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Grey means equal red, green and blue, so one pixel that differs anywhere in the
            // image area marks it as coloured.
            coloured = coloured || c.red() != c.green() || c.green() != c.blue();
        }
    EXPECT_FALSE(coloured);
    // A press shows the pressed gradient on the hot button.
    QTest::mousePress(strip, Qt::LeftButton, {}, at(1));
    const QImage pressed = strip->grab().toImage();
    // The same pixel had a green above 220 while the button was merely hot.
    EXPECT_LT(pressed.pixelColor(hot.left() + 1, hot.top() + 1).green(), 170);
    // Ends the hold, so the pressed button does not go on repeating.
    release(1);
}

} // namespace
