// The snapshot capture dialogs on screen: the fields and the trigger mode, then captures that the
// library completes, the operator cancels, the file system refuses or the session ends.

#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/snapshot/CColorStatic.h"
#include "kestrane/src/snapshot/CSBCaptureStatusDlg.h"
#include "kestrane/src/snapshot/CSnapshotBufferCaptureDlg.h"
#include "kestrane/src/snapshot/SnapshotStrings.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/SnapShotCaptureInfo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

using D = CSnapshotBufferCaptureDlg;

// The dialogs name their controls by the decimal form of the id, and findChild also looks in
// nested widgets. The result is null when no child has both that name and type T; the QWidget
// default is enough for checks such as isEnabled.
template <typename T = QWidget> T* Control(QWidget& parent, int id) { return parent.findChild<T*>(QString::number(id)); }

// Runs the dialogs against a live session with no modal loop: the context's runDialog hook stands
// in for showing a dialog, and whileRunning plays the library or the operator meanwhile. Announce
// is public because the case lambdas call it through a SnapshotDialogTest reference, which
// protected access from a derived test class does not allow.
class SnapshotDialogTest : public SessionFixture {
protected:
    void SetUp() override {
        // The session must be live before its parts go into the context. A failed assertion here
        // also keeps the test body from running.
        ASSERT_EQ(goLive(), BSensorStateMachine::kOk);
        context.session = machine.get();
        context.settings = bed.settings.get();
        context.catalogue = bed.catalogue.get();
        // The hook looks up whileRunning when it is called, so a test can set it after SetUp. It
        // returns at once, which lets RunCapture go on as if the dialog had closed.
        context.runDialog = [this](QDialog& d) {
            if (auto* status = dynamic_cast<CSBCaptureStatusDlg*>(&d)) {
                if (whileRunning) whileRunning(*status);
            }
            return static_cast<int>(QDialog::Rejected);
        };
    }
public:
    // The library's announcement of one status record, heard on the interface thread.
    void Announce(int status, int done, int total, int error) {
        SnapShotCaptureInfo info;
        info.status = status;
        info.completedCount = done;
        info.totalCount = total;
        info.errorCode = error;
        // The record lives on this stack frame and the pointer is cleared before events are
        // processed, so the listener has to take what it needs during notify.
        live().snapshotCallback->data = &info;
        live().snapshotCallback->notify();
        live().snapshotCallback->data = nullptr;
        QCoreApplication::processEvents();
    }
protected:
    void Type(D& dialog, int id, const char* text) {
        auto* edit = Control<QLineEdit>(dialog, id);
        edit->setText(text);
        // QLineEdit::setText does not emit editingFinished, so the reading that follows an
        // operator's edit is asked for here.
        dialog.ReadFields();
    }

    D::Context context;
    // Stands in for the message boxes: answers is the queue of replies to give and boxes records
    // what was shown.
    ScriptedMessages messages;
    std::function<void(CSBCaptureStatusDlg&)> whileRunning;
};

TEST_F(SnapshotDialogTest, FieldsSettleAndTheTriggerModeEnablesItsFields) {
    D dialog(context);
    dialog.show();
    const QString folder = Control<QLineEdit>(dialog, D::kFolder)->text();
    EXPECT_TRUE(folder.endsWith("SnapshotBuffers/")) << folder.toStdString();
    EXPECT_FALSE(Control(dialog, D::kTriggerValue)->isEnabled()) << "no trigger at first";
    // The "m" is read as mega, and the settled value comes back in the display form with its own
    // unit. The step and count below are clamped to 20 MHz and 100 in the same way.
    Type(dialog, D::kStart, "2450m");
    EXPECT_EQ(Control<QLineEdit>(dialog, D::kStart)->text(), "2.450 GHz");
    Type(dialog, D::kStep, "30 MHz");
    EXPECT_EQ(Control<QLineEdit>(dialog, D::kStep)->text(), "20.000 MHz");
    Type(dialog, D::kCount, "250");
    EXPECT_EQ(Control<QLineEdit>(dialog, D::kCount)->text(), "100");
    // A click, unlike a call to set the state, goes through the button's signal, so this also
    // covers the link from the radio buttons to the fields.
    Control<QRadioButton>(dialog, D::kLevelTrigger)->click();
    EXPECT_TRUE(Control(dialog, D::kTriggerValue)->isEnabled());
    EXPECT_TRUE(Control(dialog, D::kRefLevel)->isEnabled());
    platform::testing::SaveScreen(dialog.grab().toImage(), "snapshot_capture_dialog");
    // Going from the level trigger to the classifier has to disable three fields that were enabled
    // a moment ago, including the reference level.
    Control<QRadioButton>(dialog, D::kClassifierTrigger)->click();
    EXPECT_FALSE(Control(dialog, D::kTriggerValue)->isEnabled());
    EXPECT_FALSE(Control(dialog, D::kTriggerDelay)->isEnabled());
    EXPECT_FALSE(Control(dialog, D::kRefLevel)->isEnabled());
}

// OK with a frequency left empty names the empty field and keeps the dialog open on it.
TEST_F(SnapshotDialogTest, OkWithoutTheFrequenciesSaysWhichIsMissing) {
    struct Case {
        const char* start;
        const char* stop;
        int missing; // the field named; 0: the dialog closes
    };
    // With both frequencies empty the start is the one named, so there is one message and not two.
    const Case cases[] = {{"", "", D::kStart}, {"2450m", "", D::kStop}, {"", "2460m", D::kStart}, {"2450m", "2460m", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " / " + c.stop);
        D dialog(context);
        dialog.show();
        // The texts are set without ReadFields, so pressing OK has to deal with them as they
        // stand, empty ones included.
        Control<QLineEdit>(dialog, D::kStart)->setText(c.start);
        Control<QLineEdit>(dialog, D::kStop)->setText(c.stop);
        // One message recorder serves all the rows, so boxes left from the previous row would
        // spoil the count.
        messages.boxes.clear();
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        if (c.missing == 0) {
            EXPECT_TRUE(messages.boxes.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            continue;
        }
        ASSERT_EQ(messages.boxes.size(), 1u);
        // The label ids run in the order of the model's fields, not of the dialog's control ids,
        // hence the mapping from c.missing to a model field.
        const QString label = QString::fromStdWString(LoadResString(
            snapshot::ids::kFieldLabels + static_cast<std::uint32_t>(c.missing == D::kStart ? SnapshotCaptureModel::kStart
                                                                                             : SnapshotCaptureModel::kStop)));
        // The label's last character is left out of the search, so the message need only contain
        // the rest of it.
        EXPECT_NE(QString::fromStdWString(messages.boxes[0].text).indexOf(label.chopped(1)), -1)
            << common::TextCodec::toUtf8(messages.boxes[0].text);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        // An empty field stays empty after the message; the dialog does not fill in a value for
        // the operator.
        EXPECT_EQ(Control<QLineEdit>(dialog, c.missing)->text(), QString::fromUtf8(c.missing == D::kStart ? c.start : c.stop));
    }
}

TEST_F(SnapshotDialogTest, TheNoteIsDarkRedAndItsButtonShowsTheInterferersDialog) {
    D dialog(context);
    auto* note = Control<CColorStatic>(dialog, D::kNote);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->TextColor(), QColor(127, 0, 0));
    EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor(127, 0, 0));
    // Setting the background rewrites the palette, and the text colour has to survive that.
    note->SetBackgroundColor(QColor(255, 255, 159));
    EXPECT_EQ(note->palette().color(QPalette::Window), QColor(255, 255, 159));
    EXPECT_EQ(note->TextColor(), QColor(127, 0, 0)) << "each colour on its own";
    std::vector<std::string> shown;
    // The hook is replaced first and a second dialog built afterwards, so the test does not depend
    // on when a dialog takes over its context.
    context.runDialog = [&](QDialog& d) {
        shown.push_back(d.metaObject()->className());
        return static_cast<int>(QDialog::Accepted);
    };
    D again(context);
    Control<QPushButton>(again, D::kInterferers)->click();
    EXPECT_EQ(shown, std::vector<std::string>{"CSBActiveInterferesDlg"});
}

TEST_F(SnapshotDialogTest, EachEndIsReportedAndStoppedAsItsStatusSays) {
    struct Case {
        const char* name;
        std::function<void(SnapshotDialogTest&, CSBCaptureStatusDlg&)> run;
        std::deque<int> answers;
        std::optional<std::uint32_t> message;
        std::vector<bool> stops;
    };
    // Each row plays one ending from inside the running status dialog. The stops column lists the
    // flag of each stop call: one call per row, true only when the operator answers No to the
    // question after cancelling.
    const Case cases[] = {
        {"completed",
         [](SnapshotDialogTest& t, CSBCaptureStatusDlg& d) {
             t.Announce(1, 1, 2, 0);
             EXPECT_EQ(Control<QLabel>(d, CSBCaptureStatusDlg::kProgress)->text(), "Snapshot 1 of 2 stored");
             d.show();
             platform::testing::SaveScreen(d.grab().toImage(), "snapshot_status_dialog");
             // Status 1 reports progress and leaves the capture running, even at 2 of 2. The
             // record with status 2 is what ends it.
             t.Announce(1, 2, 2, 0);
             t.Announce(2, 2, 2, 0);
         },
         {}, snapshot::ids::kDone, {false}},
        {"cancelled, snapshots dropped", [](SnapshotDialogTest&, CSBCaptureStatusDlg& d) { d.reject(); },
         {BUserMessages::kIdNo}, snapshot::ids::kCancelled, {true}},
        {"cancelled, snapshots kept", [](SnapshotDialogTest&, CSBCaptureStatusDlg& d) { d.reject(); },
         {BUserMessages::kIdYes}, snapshot::ids::kCancelled, {false}},
        {"disk full", [](SnapshotDialogTest& t, CSBCaptureStatusDlg&) { t.Announce(5, 0, 2, 14); }, {},
         snapshot::ids::kNoSpace, {false}},
        {"no folder", [](SnapshotDialogTest& t, CSBCaptureStatusDlg&) { t.Announce(6, 0, 2, 13); }, {},
         snapshot::ids::kFolderFailed, {false}},
    };
    for (const Case& c : cases) {
        // The boxes, answers and recorded library calls belong to the fixture and outlast a row,
        // so they are reset before the exact counts below.
        messages.boxes.clear();
        messages.answers = c.answers;
        live().snapshotStops.clear();
        live().snapshotStarts.clear();
        // The lambda holds c by reference, which works because RunCapture calls it within the same
        // pass of the loop.
        whileRunning = [this, &c](CSBCaptureStatusDlg& d) { c.run(*this, d); };
        D dialog(context);
        Type(dialog, D::kStart, "2412 MHz");
        Type(dialog, D::kStop, "2462 MHz");
        Type(dialog, D::kCount, "2");
        // The path has no closing slash and is set without ReadFields, so accept has to take the
        // raw text; the saved setting checked at the end has the slash added.
        Control<QLineEdit>(dialog, D::kFolder)->setText(QString::fromStdString((bed.env.root() / "snaps").string()));
        // Accepting comes first because it confirms the fields and the folder, and RunCapture then
        // starts the capture from them.
        dialog.accept();
        dialog.RunCapture();
        // This has to be an ASSERT, since the lines below index the first start record.
        ASSERT_EQ(live().snapshotStarts.size(), 1u) << c.name;
        EXPECT_EQ(live().snapshotStarts[0].startCentreKHz, 2'412'000u) << c.name;
        EXPECT_EQ(live().snapshotStarts[0].stopCentreKHz, 2'462'000u) << c.name;
        EXPECT_EQ(live().snapshotStarts[0].snapshotCount, 2u) << c.name;
        EXPECT_EQ(live().snapshotStops, c.stops) << c.name;
        ASSERT_EQ(messages.boxes.size(), c.message ? 1u : 0u) << c.name;
        if (c.message) EXPECT_EQ(messages.boxes[0].text, LoadResString(*c.message)) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(bed.env.root() / "snaps")) << "made on confirmation";
    EXPECT_EQ(bed.settings->GetSnapshotBufferDir(), (bed.env.root() / "snaps").wstring() + L"/");
}

TEST_F(SnapshotDialogTest, TheSessionEndingClosesTheStatusWithoutAMessage) {
    std::size_t starts = 0;
    int status = -1;
    // The start count and the status are noted inside the hook, because after Disconnect the live
    // instance that recorded them is gone.
    whileRunning = [this, &starts, &status](CSBCaptureStatusDlg& d) {
        starts = live().snapshotStarts.size();
        machine->Disconnect(true); // the instance goes with the session
        status = d.Status();
    };
    D dialog(context);
    Type(dialog, D::kStart, "2412 MHz");
    Type(dialog, D::kStop, "2462 MHz");
    dialog.accept();
    dialog.RunCapture();
    EXPECT_EQ(starts, 1u);
    // Status 0 is the one that calls for neither a message nor a stop. The initial -1 would still
    // be here if the hook had not run.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(messages.boxes.empty());
}

} // namespace
