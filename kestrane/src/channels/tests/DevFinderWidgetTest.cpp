#include "kestrane/src/channels/CDevFinderView.h"
#include "kestrane/src/channels/CDevFinderViewControl.h"
#include "kestrane/src/channels/CLevelMeter.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/controls/CTextEditingMiniDialog.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/session/tests/FakeOrvex.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/CLabel.h"
#include "kestrane/src/uiutil/CRotatedLabel.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/chart/ChartWidget.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/DeviceFinderBuffer.h"
#include "serverLib/Orvex/libsrc/DeviceFinderCallback.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>

#include "kestrane/src/uiutil/CHelpWindow.h"

#include <gtest/gtest.h>

namespace {

// The library's finder stream as a script: the latest batch, and what the view did with it.
class ScriptedFinderBuffer : public DeviceFinderBuffer {
public:
    // Copies from the start of the batch and no more than the caller has room for. The batch stays
    // in place until the next one, so reading twice gives the same samples.
    int getSamples(DeviceTxValue* out, int capacity) override {
        const int n = std::min(capacity, static_cast<int>(batch.size()));
        std::copy_n(batch.begin(), n, out);
        return n;
    }
    int getSampleCount() override { return static_cast<int>(batch.size()); }
    int getCapacity() override { return 10; }
    // Counts the request and reports success, so a test can tell that a reset reached the library.
    bool restart() override { return ++restarts, true; }
    uint64_t getDeviceId() override { return 0; }
    void close() override { closed = true; }
    int getStatus() override { return 0; }
    int getCount() override { return getSampleCount(); }
    void detach() override {}

    std::vector<DeviceTxValue> batch;
    int restarts = 0;
    bool closed = false;
};

class ScriptedSession : public DeviceSession {
public:
    std::shared_ptr<Orvex> GetOrvex() const override { return orvex; }
    // Each state but 0 counts as running, which lets a test offer a playback: running, yet not a
    // state to follow a device in.
    bool IsRunning() const override { return state != 0; }
    int GetState() const override { return state; }
    bool IsSlave() const override { return false; }
    std::int64_t GetCurrentTime() const override { return now; }
    void AddCallback(SensorStateCallback*) override {}
    void RemoveCallback(SensorStateCallback*) override {}

    std::shared_ptr<FakeOrvex> orvex = std::make_shared<FakeOrvex>(nullptr);
    int state = 1;
    std::int64_t now = 1'700'000'000;
};

// The time equals the session's and the fixture's fixed clock, so the samples are current. The
// default deviation is a valid one; a test passes 255 for a reading without one.
DeviceTxValue Sample(int kind, float level, float deviation = 2.0f) {
    DeviceTxValue v;
    v.kind = kind, v.level = level, v.deviation = deviation, v.time = 1'700'000'000;
    return v;
}

// Builds a view whose links to the outside are lambdas on this fixture: the library's answer, the
// messages, the clock and the confirmation.
class DevFinderWidgetTest : public ::testing::Test {
protected:
    DevFinderWidgetTest() {
        // Runs when the view asks for a finder stream. It keeps the callback for Deliver and notes
        // the request before deciding, so a refused request is recorded too.
        session.orvex->deviceFinder = [this](DeviceFinderCallback* c, int kind, uint64_t id) -> DeviceFinderBuffer* {
            callback = c;
            asked.emplace_back(kind, id);
            return refuse ? nullptr : &buffer;
        };
        DevFinderViewParts parts;
        parts.session = &session;
        parts.tell = [this](const std::wstring& text) { told.push_back(text); };
        parts.wallClock = [] { return std::time_t{1'700'000'000}; };
        // With no function set the answer is no, so nothing can be confirmed by accident.
        parts.confirm = [this](const std::wstring& q) { return confirm && confirm(q); };
        view = std::make_unique<CDevFinderView>(std::move(parts));
        view->resize(1000, 700);
    }
    // The library delivers a batch (or its stop) on its thread; the view takes it from its queue.
    void Deliver(std::vector<DeviceTxValue> samples) {
        buffer.batch = std::move(samples);
        // The batch has to be in the buffer before this call, as the notification itself carries
        // no data. The callback is null until the view has asked for a stream.
        callback->notify();
        // Delivers the posted events at once, so the view has taken the batch in by the time
        // Deliver returns.
        QCoreApplication::sendPostedEvents();
    }
    void Start() {
        Bss ap;
        // The name is what a test later finds as the text of the target; the record itself is left
        // at its defaults.
        view->StartFinding(nullptr, L"Harbour-Guest", 0, ap);
    }

    ConsoleEnvironment env;
    ScriptedSession session;
    ScriptedFinderBuffer buffer;
    DeviceFinderCallback* callback = nullptr;
    std::vector<std::pair<int, uint64_t>> asked;
    bool refuse = false;
    std::vector<std::wstring> told;
    std::function<bool(const std::wstring&)> confirm;
    // Declared last and so destroyed first, while the buffer, the session and the records its
    // lambdas write to still exist.
    std::unique_ptr<CDevFinderView> view;
};

TEST_F(DevFinderWidgetTest, NothingIsFollowedWhileIdleInPlaybackOrWhenTheLibraryRefuses) {
    CDevFinderViewControl& panel = *view->Panel();
    for (QPushButton* b : {panel.StopButton(), panel.RestartButton(), panel.ResetButton()}) EXPECT_FALSE(b->isEnabled());
    // 0 is a session that is not running and 3 one that runs but is not live. In both the view
    // must not even ask the library.
    for (int state : {0, 3}) {
        session.state = state;
        Start();
        EXPECT_TRUE(asked.empty()) << state;
    }
    session.state = 1;
    refuse = true;
    Start();
    // This time the library was asked, once, and its null answer leaves the view without a device
    // and with one message for the user.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(view->Following());
    EXPECT_EQ(view->GetDeviceId(), DeviceFinder::kNoDevice);
    EXPECT_EQ(told, std::vector<std::wstring>{LoadResString(channels::ids::kFinderRefused)});
}

TEST_F(DevFinderWidgetTest, BatchesFillTheTransmitterChoiceLabelsAndMeter) {
    Start();
    ASSERT_TRUE(view->Following());
    EXPECT_TRUE(view->Panel()->StopButton()->isEnabled());
    // Stop is available as soon as the finder follows, but there is nothing to reset before the
    // first batch.
    EXPECT_FALSE(view->Panel()->ResetButton()->isEnabled());
    Deliver({Sample(0, -47.6f), Sample(0, -70), Sample(1, -80)});
    QComboBox* choice = view->Transmitters();
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0).toStdWString(), FormatResourceString(channels::ids::kTransmitter0, 1));
    EXPECT_EQ(choice->itemText(1).toStdWString(), FormatResourceString(channels::ids::kTransmitter0, 2));
    // Numbering starts again for each kind: the two samples of kind 0 are numbers 1 and 2, and the
    // one of kind 1 is number 1 under the next string id.
    EXPECT_EQ(choice->itemText(2).toStdWString(), FormatResourceString(channels::ids::kTransmitter0 + 1, 1));
    EXPECT_TRUE(choice->isEnabled());
    // The fraction is cut off, not rounded: -47.6 shows as -47 and not as -48.
    EXPECT_EQ(view->LevelLabel()->text(), QStringLiteral("-47 \u00B1 2"));
    EXPECT_EQ(view->Meter()->Model().Level(), -47);
    EXPECT_EQ(view->LevelLabel()->palette().color(QPalette::Window), QColor(254, 254, 0)) << "the meter's middle zone";
    EXPECT_TRUE(view->Panel()->ResetButton()->isEnabled());

    // A reading without a valid deviation changes nothing; surplus samples are ignored.
    Deliver({Sample(0, -20, 255), Sample(0, -60), Sample(1, -75), Sample(2, -10)});
    // The first transmitter is selected, and its new -20 came with the deviation 255, so -47
    // stands.
    EXPECT_EQ(view->Meter()->Model().Level(), -47);
    // The fourth sample of that batch adds no entry, because the first batch had three.
    EXPECT_EQ(view->Model().Count(), 3);

    // Another transmitter: its own readings and peak.
    choice->setCurrentIndex(1);
    EXPECT_EQ(view->Meter()->Model().Level(), -60);
    // The second transmitter went from -70 to -60, so its peak is -60. The first one's -47 does
    // not show through.
    EXPECT_EQ(view->PeakLabel()->text(), QStringLiteral("-60 \u00B1 2"));
    choice->setCurrentIndex(0);

    // Reset: the peak drops, the library's request is made anew, and the button waits for a batch.
    view->Panel()->ResetButton()->click();
    EXPECT_EQ(view->Meter()->Model().Peak(), -120);
    EXPECT_EQ(buffer.restarts, 1);
    EXPECT_FALSE(view->Panel()->ResetButton()->isEnabled());
    Deliver({Sample(0, -55), Sample(0, -60), Sample(1, -75)});
    EXPECT_TRUE(view->Panel()->ResetButton()->isEnabled());
    // -55 is below the old peak of -47, so it can be the peak only because the reset really
    // cleared the old one.
    EXPECT_EQ(view->Meter()->Model().Peak(), -55);
}

TEST_F(DevFinderWidgetTest, TheLibrarysStopEndsTheFinderWithAMessage) {
    Start();
    Deliver({Sample(0, -50)});
    static_cast<DeviceFinderCallback*>(callback)->notifyStopped();
    // The stop arrives like a batch, through the event queue, and takes effect only once the
    // posted events are sent.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(view->Following());
    EXPECT_TRUE(buffer.closed);
    EXPECT_EQ(told, std::vector<std::wstring>{LoadResString(channels::ids::kFinderStopped)});
    EXPECT_FALSE(view->Panel()->StopButton()->isEnabled());
    // Readings survive the stop. A logged reading opens its note editor: Esc drops the new
    // reading, Enter keeps it with the note; Delete asks first.
    // The editor has no meta-object of its own: found by its C++ type.
    view->show();
    auto editor = [&]() -> CTextEditingMiniDialog* {
        for (QObject* child : view->children()) {
            // Visibility matters as well as type: a dismissed editor can remain a child until its
            // deletion is carried out.
            if (auto* e = dynamic_cast<CTextEditingMiniDialog*>(child); e && e->isVisible()) return e;
        }
        return nullptr;
    };
    view->LogReading();
    ASSERT_EQ(view->Log()->topLevelItemCount(), 1);
    ASSERT_NE(editor(), nullptr);
    // The note starts out as the name of the target that was followed.
    EXPECT_EQ(editor()->GetEdit()->text(), QStringLiteral("Harbour-Guest"));
    QTest::keyClick(editor()->GetEdit(), Qt::Key_Escape);
    EXPECT_EQ(view->Log()->topLevelItemCount(), 0);
    // Carries out the pending deletion of the dismissed editor before the next one is opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view->LogReading();
    editor()->GetEdit()->setText(QStringLiteral("by the stairs"));
    QTest::keyClick(editor()->GetEdit(), Qt::Key_Return);
    ASSERT_EQ(view->Log()->topLevelItemCount(), 1);
    EXPECT_EQ(view->Log()->topLevelItem(0)->text(1), QStringLiteral("by the stairs"));
    EXPECT_EQ(view->Log()->topLevelItem(0)->text(2), QStringLiteral("-50 ± 2"));
    // Delete acts on the selected row, so the row is selected first.
    view->Log()->topLevelItem(0)->setSelected(true);
    bool answer = false;
    // Counts the questions and hides the fixture's list of the same name. Both variables are
    // captured by reference, so changing answer later changes the next reply.
    int asked = 0;
    confirm = [&](const std::wstring&) { return ++asked, answer; };
    QTest::keyClick(view->Log(), Qt::Key_Delete);
    EXPECT_EQ(view->Log()->topLevelItemCount(), 1);
    answer = true;
    QTest::keyClick(view->Log(), Qt::Key_Delete);
    EXPECT_EQ(view->Log()->topLevelItemCount(), 0);
    EXPECT_EQ(asked, 2);
}

TEST(LevelMeterWidget, PaintsLitSegmentsInTheirZonesAndThePeakMarker) {
    ConsoleEnvironment env;
    CLevelMeter meter;
    // The order matters: -20 sets the peak, and the drop to -70 leaves it standing while the lit
    // part shrinks.
    meter.SetLevel(-20);
    meter.SetLevel(-70);
    const QImage shot = meter.grab().toImage();
    platform::testing::SaveScreen(shot, QStringLiteral("level_meter"));
    auto colourOf = [&](int k) {
        const LevelMeterModel::Rect r = LevelMeterModel::SegmentRect(k);
        // Samples one point per segment, in the middle of its width and just below its upper edge.
        return QColor(shot.pixel((r.left + r.right) / 2, r.top + 1));
    };
    EXPECT_EQ(meter.size(), QSize(111, 325));
    EXPECT_EQ(colourOf(0), QColor(0, 250, 0));
    // With 2 dB per segment from -120, a level of -70 is segment 25, (-70 + 120) / 2, and that
    // segment is still lit. Segment 26 is the first dark one and 59 the last checked.
    EXPECT_EQ(colourOf(25), QColor(0, 250, 0));
    EXPECT_EQ(colourOf(26), QColor(168, 168, 168)) << "above -70 dBm nothing is lit";
    EXPECT_EQ(colourOf(59), QColor(168, 168, 168));
    // The peak marker's outline around segment 50 (-20 dBm).
    const LevelMeterModel::Rect marker = LevelMeterModel::PeakRect(50);
    EXPECT_EQ(QColor(shot.pixel(marker.left, (marker.top + marker.bottom) / 2)), QColor(Qt::black));
    meter.SetLevel(-40);
    const QImage again = meter.grab().toImage();
    // At -40 the meter is lit up to segment 40. Segment 35 stands for -50 dBm and lies in the
    // middle zone, so it shows yellow where it was grey before.
    const LevelMeterModel::Rect middle = LevelMeterModel::SegmentRect(35);
    EXPECT_EQ(QColor(again.pixel(middle.left + 2, middle.top + 1)), QColor(254, 254, 0));
}

// The target's name sits on the view's background and, too long for the view, ends in an ellipsis
// with the whole name as its tooltip; the level axis has its caption, written upward beside it.
TEST_F(DevFinderWidgetTest, TheTargetNameIsCutWithATooltipAndTheLevelAxisHasItsCaption) {
    // 160 of the widest letters are far more than the 1000 pixels of the view can hold.
    const std::wstring name(160, L'W');
    Bss ap;
    view->StartFinding(nullptr, name, 0, ap);
    view->show();
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    platform::testing::SaveScreen(image, QStringLiteral("device_finder_long_name"));
    CLabel* target = view->TargetLabel();
    // The label still returns the whole name; the shortening affects only what is drawn.
    EXPECT_EQ(target->GetText().toStdWString(), name);
    EXPECT_FALSE(target->TextFits());
    EXPECT_EQ(target->toolTip().toStdWString(), name);
    // A point close to the label's upper right corner, mapped to the view because the image was
    // taken of the whole view.
    const QPoint corner = target->mapTo(view.get(), QPoint(target->width() - 2, 1));
    EXPECT_EQ(image.pixelColor(corner), image.pixelColor(QPoint(3, 3))) << "the view's background";

    CRotatedLabel* axis = view->LevelAxisCaption();
    EXPECT_EQ(axis->Text().toStdWString(), LoadResString(channels::ids::kFinderLevelAxis));
    // Both positions are mapped to the view first, since coordinates relative to different parents
    // could not be compared.
    EXPECT_LT(axis->mapTo(view.get(), QPoint()).x(), view->findChild<platform::chart::ChartWidget*>()->mapTo(view.get(), QPoint()).x());
    // Its text is drawn: dark pixels in a column taller than wide.
    int top = image.height(), bottom = -1;
    const QRect r(axis->mapTo(view.get(), QPoint()), axis->size());
    // QRect's right and bottom still belong to the rectangle, hence the inclusive limits.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y).lightness() < 80) top = std::min(top, y), bottom = std::max(bottom, y);
    // Text drawn across the narrow caption could hardly reach more than twice its width in height;
    // text written upward does.
    EXPECT_GT(bottom - top, r.width() * 2);
}

TEST_F(DevFinderWidgetTest, F1AsksForTheViewsHelpTopic) {
    // The view has not been shown here; the key event is sent straight to it.
    QTest::keyClick(view.get(), Qt::Key_F1);
    CHelpWindow* help = CHelpWindow::Current();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Topic(), 17);
    EXPECT_TRUE(help->PageFound());
    help->close();
}

} // namespace
