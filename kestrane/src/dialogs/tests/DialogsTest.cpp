// The dialogs on screen: what they show, what they allow, what they answer. Each is rendered to a
// picture under the build's screens folder.

#include "kestrane/src/dialogs/CAboutDlg.h"
#include "kestrane/src/dialogs/CAboutSensorDlg.h"
#include "kestrane/src/dialogs/CCapturePropertiesDlg.h"
#include "kestrane/src/dialogs/CCaptureSaveDlg.h"
#include "kestrane/src/dialogs/CIpAddressCtrl.h"
#include "kestrane/src/dialogs/CRecordInfoDlg.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/CSensorSetupDlg.h"
#include "kestrane/src/dialogs/CSplashScreen.h"
#include "kestrane/src/dialogs/CaptureFormat.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "lantrove/LantroveIds.h"
#include "platform/resources/ResourceModule.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "serverLib/Orvex/libsrc/AboutSensorInfo.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"

#include "CaptureFiles.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace {

// Finds a control by the decimal object name that SetControlId gives it. The result is null when
// no child has that name and type T, so tests that want a clear failure assert on it first.
template <typename T = QWidget> T* Control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

// Saves a picture of the widget and also leaves it shown, which the splash test depends on when it
// checks visibility afterwards.
QImage Shot(QWidget& widget, const char* name) {
    widget.show();
    widget.adjustSize();
    const QImage image = widget.grab().toImage();
    platform::testing::SaveScreen(image, name);
    return image;
}

// Takes the settings and the session machine from SessionFixture and adds the scripted message
// boxes, so that no test waits for a user.
class DialogsTest : public SessionFixture {
protected:
    // The sources of an ordinary start. No playback is running in the tests that use them, so Fill
    // reads the settings.
    SensorSetupModel::Sources Sources() {
        SensorSetupModel::Sources s;
        s.settings = bed.settings.get();
        s.session = machine.get();
        // Not empty, so capture-file mode would allow OK; a test that needs it empty clears it.
        s.captureFilePath = L"/captures/last.jrf";
        return s;
    }
    // Records each box shown in boxes and gives back the replies queued in answers.
    ScriptedMessages messages;
};

// Follows one dialog through the local, networked and capture-file choices, then types an address
// and reads it back from the model.
TEST_F(DialogsTest, SensorSetupEnablesTheNetworkedSensorsControlsOnlyForItsChoice) {
    // Has to be set before the dialog is built, because the model is filled from the settings at
    // construction.
    bed.settings->SetSensorMode(0);
    bed.settings->SetRemoteIP(L"10.1.2.3");
    CSensorSetupDlg dialog(nullptr, Sources());
    Shot(dialog, "dialog_sensor_setup_local");
    EXPECT_TRUE(Control<QRadioButton>(dialog, CSensorSetupDlg::kLocal)->isChecked());
    // The address is stored, yet its control stays disabled until the networked choice is made.
    EXPECT_FALSE(Control(dialog, CSensorSetupDlg::kAddress)->isEnabled());
    EXPECT_FALSE(Control(dialog, CSensorSetupDlg::kKey)->isEnabled());
    EXPECT_FALSE(Control(dialog, CSensorSetupDlg::kFile)->isEnabled());

    // click() acts like a user and sends the signals that update the controls; setting the state
    // directly could miss part of that path.
    Control<QRadioButton>(dialog, CSensorSetupDlg::kNetworked)->click();
    Shot(dialog, "dialog_sensor_setup_networked");
    // The labels are checked too, since they are enabled and disabled together with their fields.
    for (int id : {CSensorSetupDlg::kAddress, CSensorSetupDlg::kRadio0, CSensorSetupDlg::kRadio1, CSensorSetupDlg::kKey,
                   CSensorSetupDlg::kAddressLabel, CSensorSetupDlg::kRadioLabel, CSensorSetupDlg::kKeyLabel}) {
        EXPECT_TRUE(Control(dialog, id)->isEnabled()) << id;
    }
    auto* address = Control<CIpAddressCtrl>(dialog, CSensorSetupDlg::kAddress);
    // The parts are read through this pointer, so a missing control must end the test here.
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->Part(0)->text(), "10");
    EXPECT_EQ(address->Part(3)->text(), "3");
    Control<QRadioButton>(dialog, CSensorSetupDlg::kCaptureFile)->click();
    EXPECT_FALSE(Control(dialog, CSensorSetupDlg::kAddress)->isEnabled());
    EXPECT_TRUE(Control(dialog, CSensorSetupDlg::kFile)->isEnabled());
    // Capture-file mode clears and disables the do-not-prompt box.
    EXPECT_FALSE(Control(dialog, CSensorSetupDlg::kDontPrompt)->isEnabled());

    // Back to the networked sensor: an address typed comes back unchanged.
    Control<QRadioButton>(dialog, CSensorSetupDlg::kNetworked)->click();
    address->ClearAddress();
    // Types 192, 168, 7 and 40 into the four parts.
    for (int i = 0; i < 4; ++i) address->Part(i)->setText(QString::number(i == 0 ? 192 : i == 1 ? 168 : i == 2 ? 7 : 40));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Model().mode, SensorSetupModel::kNetworked);
    // The address comes from the four parts, not from the setting of 10.1.2.3.
    EXPECT_EQ(dialog.Model().address, L"192.168.7.40");
}

// Mode 2 is the networked sensor. An empty address has to keep the dialog open and tell the user
// why.
TEST_F(DialogsTest, ANetworkedSensorWithABlankAddressIsNotAccepted) {
    bed.settings->SetSensorMode(2);
    bed.settings->SetRemoteIP(L"");
    CSensorSetupDlg dialog(nullptr, Sources());
    dialog.show();
    // Empty text turns into no bytes at all, which leaves the control blank instead of showing
    // 0.0.0.0.
    EXPECT_TRUE(Control<CIpAddressCtrl>(dialog, CSensorSetupDlg::kAddress)->IsBlank());
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The result alone proves little, as it is not Accepted before the call either; staying
    // visible shows that the dialog did not close.
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(res::kIdsSetupNeedAddress));
}

// Covers a start with a file on the command line but no stored path: the other choices are locked,
// and OK depends on the name.
TEST_F(DialogsTest, StartedWithACaptureFileOnlyTheFileChoiceIsOpenAndOkWaitsForAName) {
    SensorSetupModel::Sources sources = Sources();
    sources.fileOnCommandLine = true;
    // Without a path the model reports OK as disabled.
    sources.captureFilePath.clear();
    CSensorSetupDlg dialog(nullptr, sources);
    Shot(dialog, "dialog_sensor_setup_capture");
    EXPECT_TRUE(Control<QRadioButton>(dialog, CSensorSetupDlg::kCaptureFile)->isChecked());
    for (int id : {CSensorSetupDlg::kLocal, CSensorSetupDlg::kLocalExternal, CSensorSetupDlg::kNetworked}) {
        EXPECT_FALSE(Control(dialog, id)->isEnabled()) << id;
    }
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    // Calling accept directly goes past the disabled button, so this tests the check in the model
    // as well.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "OK with an empty name keeps the dialog open";
    Control<QLineEdit>(dialog, CSensorSetupDlg::kFile)->setText("/captures/morning.jrf");
    // Changing the text is enough to enable OK, without clicking a choice again.
    EXPECT_TRUE(ok->isEnabled());

    // Browsing to a file closes the dialog with it.
    dialog.browse = [] { return std::optional<std::wstring>(L"/captures/chosen.jrf"); };
    // The replaced browse function answers at once, so no file chooser opens. One click both takes
    // the path and accepts the dialog.
    Control<QPushButton>(dialog, CSensorSetupDlg::kBrowse)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Model().captureFile, L"/captures/chosen.jrf");
}

// Three codes cover three kinds of answer: one from a consecutive block of strings, one unknown,
// and the antenna's own layout.
TEST_F(DialogsTest, TheErrorDialogShowsItsTextsAndAnswersRetry) {
    // Code 22 is the third of the capture errors, 22 - 20 = 2 past the first string; flag 1 offers
    // retry.
    CSensorErrorDlg error(22, 1, L"", nullptr);
    Shot(error, "dialog_sensor_error_22");
    EXPECT_EQ(error.windowTitle().toStdWString(), LoadResString(3024));
    EXPECT_EQ(Control<QLabel>(error, CSensorErrorDlg::kText)->text().toStdWString(), LoadResString(3027));
    ASSERT_NE(error.RetryButton(), nullptr);
    // The keep button belongs to the antenna layout.
    EXPECT_EQ(error.KeepButton(), nullptr);
    error.RetryButton()->click();
    // The button closes the dialog with its own result code, which the caller reads to know what
    // to do next.
    EXPECT_EQ(error.result(), CSensorErrorDlg::kRetry);

    // 99 lies above the known codes and gets the general title with the text for an unexpected
    // error.
    CSensorErrorDlg other(99, 0, L"", nullptr);
    Shot(other, "dialog_sensor_error_99");
    EXPECT_EQ(other.windowTitle().toStdWString(), LoadResString(3008));
    EXPECT_EQ(Control<QLabel>(other, CSensorErrorDlg::kText)->text().toStdWString(), LoadResString(3023));
    EXPECT_EQ(other.RetryButton(), nullptr) << "retry not offered";

    CSensorErrorDlg antenna(35, 1, L"", nullptr);
    Shot(antenna, "dialog_sensor_error_35");
    // Asserted because the next line clicks through the pointer.
    ASSERT_NE(antenna.KeepButton(), nullptr);
    antenna.KeepButton()->click();
    EXPECT_EQ(antenna.result(), CSensorErrorDlg::kKeep);
}

// Answers the same question twice, first with Cancel and then with OK, on one dialog.
TEST_F(DialogsTest, ASixHundredMegabyteLimitBecomesFiveHundredOnOkAndCancelKeepsTheDialog) {
    const std::filesystem::path folder = bed.env.root() / "captures";
    std::filesystem::create_directories(folder);
    // Stores an existing folder beforehand, so the dialog opens there and the full path expected
    // at the end is known.
    BConsoleRegEntry_CU().WriteString("CaptureStreamFolder", wide(folder));
    CCaptureSaveDlg dialog(nullptr, 2, 600);
    Shot(dialog, "dialog_capture_save");
    auto* combo = Control<QComboBox>(dialog, CCaptureSaveDlg::kStopCombo);
    auto* limit = Control<QLineEdit>(dialog, CCaptureSaveDlg::kLimit);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(limit, nullptr);
    // The combo's index is the rule's number: 0 none, 1 minutes, 2 megabytes.
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(combo->count(), 3);
    // The edit shows the limit it was given, although 600 is above the maximum of 500; the check
    // waits for OK.
    EXPECT_EQ(limit->text(), "600");
    EXPECT_TRUE(limit->isEnabled());
    // A usable name, so that the limit is the one thing that can hold the dialog open.
    dialog.selectFile("morning.jrf");

    messages.answers = {BUserMessages::kIdCancel};
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Cancel leaves the typed number for the user to correct.
    EXPECT_EQ(limit->text(), "600");
    ASSERT_EQ(messages.boxes.size(), 1u);
    // The question names the limit that OK would set.
    EXPECT_NE(messages.boxes[0].text.find(L"500"), std::wstring::npos);

    messages.answers = {BUserMessages::kIdOk};
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.StopCriteria(), 2);
    // Accepting the question replaces 600 with 500, and the dialog then closes in the same call.
    EXPECT_EQ(dialog.StopParam(), 500);
    // The bare name is joined to the folder the dialog opened in.
    EXPECT_EQ(dialog.ChosenPath(), wide(folder / "morning.jrf"));
}

// Looks first at the effect of the combo on the limit, then at the order of the checks made on OK.
TEST_F(DialogsTest, NoStopRuleResetsTheLimitAndNamesWithForbiddenCharactersAreRefused) {
    CCaptureSaveDlg dialog(nullptr, 1, 0);
    auto* combo = Control<QComboBox>(dialog, CCaptureSaveDlg::kStopCombo);
    auto* limit = Control<QLineEdit>(dialog, CCaptureSaveDlg::kLimit);
    combo->setCurrentIndex(0);
    // The starting limit of 0 gives way to the default as soon as the rule is none.
    EXPECT_EQ(limit->text(), "500");
    EXPECT_FALSE(limit->isEnabled());
    EXPECT_FALSE(Control(dialog, CCaptureSaveDlg::kLimitLabel)->isEnabled());

    combo->setCurrentIndex(1);
    // Typed after the rule is chosen again, since choosing none had replaced the limit.
    limit->setText("0");
    dialog.selectFile("a:b.jrf");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // One box, although the limit of 0 is out of range too: a refused name ends the attempt before
    // the limit is asked about.
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, LoadResString(res::kIdsInvalidFileName));

    dialog.selectFile("ok.jrf");
    // No answer is queued in this test, so it relies on the scripted messages replying OK by
    // themselves.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.StopParam(), 1) << "0 minutes answered OK becomes 1";
}

TEST_F(DialogsTest, RecordInformationShowsTheCapturesFacts) {
    CaptureInfo info;
    info.captureFile = L"/captures/morning.jrf";
    info.startTime = 1'600'000'000;
    // One hour, two minutes and five seconds after the start.
    info.endTime = 1'600'000'000 + 3725;
    info.sizeKB = 2048;
    CRecordInfoDlg dialog(info, L"%Y-%m-%d %H:%M:%S", nullptr);
    Shot(dialog, "dialog_record_info");
    EXPECT_EQ(Control<QLabel>(dialog, CRecordInfoDlg::kPath)->text(), "/captures/morning.jrf");
    // The expected texts come from the same formatting functions, so wording and the computer's
    // time zone do not matter.
    EXPECT_EQ(Control<QLabel>(dialog, CRecordInfoDlg::kDuration)->text().toStdWString(), FormatTimeSpan(3725));
    // The size is passed on in kilobytes, so 2048 counts as 2.0 of the next unit.
    EXPECT_EQ(Control<QLabel>(dialog, CRecordInfoDlg::kSize)->text().toStdWString(), FormatByteSize(2048));
    EXPECT_EQ(Control<QLabel>(dialog, CRecordInfoDlg::kStart)->text().toStdWString(),
              FormatLocalTime(1'600'000'000, L"%Y-%m-%d %H:%M:%S"));
}

TEST_F(DialogsTest, TheAboutBoxAddsItsThirdParagraphWithShift) {
    // The Shift state is handed in by address, so the test does not depend on the keyboard.
    const bool noShift = false, shift = true;
    CAboutDlg plain(nullptr, &noShift);
    Shot(plain, "dialog_about");
    const QString text = plain.TextControl()->toPlainText();
    EXPECT_TRUE(text.contains(QString::fromStdWString(LoadResString(res::kIdsAboutText1))));
    // Without Shift the third paragraph must be missing, not merely placed further down.
    EXPECT_FALSE(text.contains(QString::fromStdWString(LoadResString(res::kIdsAboutText3))));
    EXPECT_TRUE(Control<QLabel>(plain, CAboutDlg::kVersion)->text().contains("4.1.11"));
    CAboutDlg support(nullptr, &shift);
    EXPECT_TRUE(support.TextControl()->toPlainText().contains(QString::fromStdWString(LoadResString(res::kIdsAboutText3))));
}

// Compares both pictures and calls the two slots that close an ordinary dialog.
TEST_F(DialogsTest, TheSplashIsItsPictureWithABorderAndIgnoresEnterAndEscape) {
    CSplashScreen splash(false);
    const QImage image = Shot(splash, "dialog_splash");
    // A null picture would make the window 402 by 242 and turn the size check below into a
    // misleading failure.
    ASSERT_FALSE(splash.Picture().isNull()) << "the module has the splash picture";
    EXPECT_EQ(splash.size(), splash.Picture().size() + QSize(2, 2));
    // QDialog's own reject and accept would hide the window, so being visible afterwards proves
    // that both are overridden.
    splash.reject();
    splash.accept();
    EXPECT_TRUE(splash.isVisible());
    CSplashScreen locp(true);
    EXPECT_FALSE(locp.Picture().isNull());
    // The constructor falls back to the plain picture when the other is missing; a difference
    // shows that the fallback was not used.
    EXPECT_NE(locp.Picture().toImage(), splash.Picture().toImage()) << "the LOCP picture differs";
}

// Serves a fixed text through the library's interface and notes whether it was released.
class ScriptedSensorInfo : public AboutSensorInfo {
public:
    explicit ScriptedSensorInfo(std::wstring text) : text_(std::move(text)) {}
    // The length leaves out the terminator, so a caller needs one more character in its buffer.
    int getLength() override { return static_cast<int>(text_.size()); }
    int getText(wchar_t* destination, int size) override {
        std::wcsncpy(destination, text_.c_str(), static_cast<std::size_t>(size));
        // wcsncpy writes no terminator when the text fills the buffer. The size must be at least
        // 1, or this would write before the buffer.
        destination[size - 1] = L'\0';
        return static_cast<int>(std::wcslen(destination));
    }
    // Sets a flag instead of deleting, because the tests keep these objects on the stack and read
    // the flag afterwards.
    void release() override { released = true; }
    bool released = false;

private:
    std::wstring text_;
};

// Tries a text, an empty text and no object at all, then opens the dialog on a live session.
TEST_F(DialogsTest, SensorInformationShowsTheLibrarysTextOrSaysThereIsNone) {
    ScriptedSensorInfo info(L"Serial number: 00-11-22-33-44-55\nRadios: 2");
    EXPECT_EQ(SensorInfoText(&info), LoadResString(res::kIdsAboutText1) + L"\n\nSerial number: 00-11-22-33-44-55\nRadios: 2");
    EXPECT_TRUE(info.released);
    ScriptedSensorInfo empty(L"");
    EXPECT_EQ(SensorInfoText(&empty), LoadResString(res::kIdsNoSensorInfo));
    // An object with nothing to say still has to be released.
    EXPECT_TRUE(empty.released);
    EXPECT_EQ(SensorInfoText(nullptr), LoadResString(res::kIdsNoSensorInfo));

    // The dialog takes its library object from the machine, so the session has to be live first.
    ASSERT_EQ(goLive(), BSensorStateMachine::kOk);
    CAboutSensorDlg dialog(machine->GetOrvex().get(), nullptr);
    Shot(dialog, "dialog_sensor_info");
    EXPECT_EQ(dialog.TextControl()->toPlainText().toStdWString(), LoadResString(res::kIdsNoSensorInfo));
    // A cursor left at the end would scroll a long text down when the dialog opens.
    EXPECT_EQ(dialog.TextControl()->textCursor().position(), 0) << "the text opens at its top";
}

// Writes a recording, reads its page with the library function and expects the dialog to show the
// same texts.
TEST_F(DialogsTest, CapturePropertiesShowThePagesTextsOfTheRecording) {
    TestFolder dir;
    CaptureSpec spec;
    // Two frequency ranges, so that the page has bands to list.
    spec.bandsKHz = {{2400000, 2483500}, {5150000, 5850000}};
    const std::wstring path = dir.file("morning.jrf").wstring();
    writeCapture(path, spec);
    // The module is dereferenced on the next line.
    ASSERT_NE(GetResourceModule(), nullptr);
    const CaptureInfoPage expected = fillCaptureInfoPage(path, *GetResourceModule());
    // Checks the expected page itself first; two empty pages would be equal and prove nothing.
    ASSERT_EQ(expected.fileName, L"morning.jrf");
    ASSERT_FALSE(expected.bands.empty());

    CCapturePropertiesDlg dialog(path, nullptr);
    EXPECT_TRUE(dialog.Page() == expected);
    EXPECT_EQ(dialog.windowTitle().toStdWString(), LoadResString(lantrove::ids::kDialogCaption));
    // The table pairs each control number with a member of the page, so a field added there is
    // tested without a change here.
    for (const CaptureInfoPage::Field& f : CaptureInfoPage::fields()) {
        // Adds the control's number to a failure message, which would otherwise not say which
        // field differed.
        SCOPED_TRACE(f.control);
        auto* text = Control<QLabel>(dialog, static_cast<int>(f.control));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdWString(), expected.*f.text);
    }
    const QImage image = Shot(dialog, "capture_properties");
    // Counts pixels darker than grey level 96 in the right two thirds of the picture. Equal label
    // texts do not prove that anything was drawn, and a low bound of 100 leaves room for different
    // fonts.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 3; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 96;
    EXPECT_GT(dark, 100) << "the texts are drawn";

    // A file that is no capture shows its name alone.
    CCapturePropertiesDlg other(dir.file("none.jrf").wstring(), nullptr);
    // The name comes from the path, so it appears even though this file was never written, while
    // the start time stays empty.
    EXPECT_EQ(Control<QLabel>(other, lantrove::ids::kCtlFileName)->text(), "none.jrf");
    EXPECT_EQ(Control<QLabel>(other, lantrove::ids::kCtlStart)->text(), "");
    auto* buttons = other.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
    // OK closes the dialog normally even when there was nothing to read.
    EXPECT_EQ(other.result(), QDialog::Accepted);
}

} // namespace
