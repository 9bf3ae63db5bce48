// The options dialog on screen: its pages, switching between them, applying, and entries that
// must not reach the settings file. Each page is rendered under the build's screens folder.

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CIpAddressCtrl.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/CSensorSetupDlg.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/options/CSettings.h"
#include "kestrane/src/options/CSettingsAlert.h"
#include "kestrane/src/options/CSettingsBandsChannels_RFID.h"
#include "kestrane/src/options/CSettingsBandsChannels_WIFI.h"
#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/channels/CChannelSelector.h"
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/options/CSettingsConsole.h"
#include "kestrane/src/options/CSettingsSNMPTabs.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/options/CSettingsSensor.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <fstream>
#include <sstream>

namespace {

using SM = BSensorStateMachine;

// Finds a control by its object name, the id written in decimal: id 12 is looked up as "12" at any
// depth below the parent. The result is null when no child has both that name and type T, and
// callers use it unchecked, so the type asked for must match the real widget. The QWidget default
// is enough for enabled and visible checks.
template <typename T = QWidget> T* Control(QWidget& parent, int id) { return parent.findChild<T*>(QString::number(id)); }

// Reads in binary so that two calls can be compared byte for byte, with no line-end translation. A
// file that cannot be opened gives an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The sensor choice as the file holds it (the session itself saves other sections as it connects).
std::string SensorSection(const std::filesystem::path& path) {
    const std::string text = FileText(path);
    const auto begin = text.find("<GlobalSensorSettings>");
    const auto end = text.find("</GlobalSensorSettings>");
    // The result starts at the opening tag and stops just before the closing one. Empty means that
    // a tag was not found, so a caller comparing two sections should first check that the first
    // one is not empty.
    return begin == std::string::npos || end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

// Builds on the session fixture an options context whose callbacks count or record instead of
// touching views or opening nested dialogs. Tests adjust the context, then build a CSettings from
// it and drive its pages as a user would, and afterwards read the settings object, the file and
// the recorded messages. The page fixtures further down derive from this one.
class OptionsDialogTest : public SessionFixture {
protected:
    OptionsDialogTest() {
        // Writes the settings out first, so that there is a file on disk to compare with before
        // any dialog is opened.
        bed.settings->Save();
        context.settings = bed.settings.get();
        context.session = machine.get();
        context.refreshViews = [this] { ++refreshes; };
        context.notifyViews = [this] { ++notifies; };
        // Stands in for running a nested modal dialog, which would block the test. An error dialog
        // has its code noted in errors, and each dialog is answered as if it had been cancelled.
        context.runDialog = [this](QDialog& d) {
            if (auto* error = dynamic_cast<CSensorErrorDlg*>(&d)) errors.push_back(error->Code());
            return static_cast<int>(QDialog::Rejected);
        };
    }
    // The widget is shown and its posted events are delivered before the grab; otherwise the
    // picture could show a layout that is not settled yet.
    void Shot(QWidget& w, const char* name) {
        w.show();
        QCoreApplication::sendPostedEvents(); // pending layouts
        platform::testing::SaveScreen(w.grab().toImage(), name);
    }
    OptionsContext context;
    // Answers must be set before the step that asks. The boxes shown pile up in order, so a test
    // that counts them either clears the list first or counts from the start of the test.
    ScriptedMessages messages;
    int refreshes = 0, notifies = 0;
    std::vector<int> errors;
};

TEST_F(OptionsDialogTest, OpensOnTheSensorPageAndShowsEachPage) {
    CSettings dialog(context);
    dialog.show();
    EXPECT_EQ(dialog.CurrentPosition(), 0);
    // The window title is the dialog's caption followed directly by the title of the current page,
    // so it has to change with each switch.
    EXPECT_EQ(dialog.windowTitle().toStdWString(), LoadResString(options::ids::kCaption) + LoadResString(options::ids::kTitleSensor));
    Shot(dialog, "options_sensor_page");
    ASSERT_NE(dynamic_cast<CSettingsSensor*>(dialog.CurrentPage()), nullptr);
    // Nothing has been edited yet, so there is nothing to apply.
    EXPECT_FALSE(dialog.CurrentPage()->ApplyButton()->isEnabled());

    dialog.SelectPage(1);
    ASSERT_NE(dynamic_cast<CSettingsConsole*>(dialog.CurrentPage()), nullptr);
    EXPECT_EQ(dialog.windowTitle().toStdWString(), LoadResString(options::ids::kCaption) + LoadResString(options::ids::kTitleConsole));
    Shot(dialog, "options_console_page");

    // A click beside the icons keeps the current one selected.
    dialog.PageList()->clearSelection();
    // Clearing the selection in a QListWidget can leave the current row as it was, so both are
    // checked: the row is still 1 and it is selected again.
    EXPECT_EQ(dialog.PageList()->currentRow(), 1);
    EXPECT_FALSE(dialog.PageList()->selectedItems().isEmpty());
    EXPECT_TRUE(messages.boxes.empty());
}

// On a 1280 x 720 screen the page column shows every page, each caption whole, without scrolling.
TEST_F(OptionsDialogTest, ThePageColumnShowsEveryPageWholeOnASmallScreen) {
    // With a catalogue and LOCP available the list holds five pages, the number asserted below.
    // Both must be set before the dialog is built.
    context.catalogue = bed.catalogue.get();
    context.locpAvailable = true;
    CSettings dialog(context);
    // Holds 60 pixels back from the screen height, so the limit is 1280 by 660. boundedTo only
    // shrinks: a dialog that is already smaller keeps its size.
    dialog.resize(dialog.size().boundedTo(QSize(1280, 720 - 60)));
    Shot(dialog, "options_pages_1280x720");
    QListWidget* list = dialog.PageList();
    ASSERT_EQ(list->count(), 5);
    const QRect viewport = list->viewport()->rect();
    const QFontMetrics fm = list->fontMetrics();
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        SCOPED_TRACE(item->text().toStdString());
        // The cell's rectangle is in viewport coordinates, so a cell that is scrolled or cut off
        // falls outside the viewport rectangle.
        const QRect cell = list->visualItemRect(item);
        EXPECT_TRUE(viewport.contains(cell)) << "cell " << cell.top() << ".." << cell.bottom() << " of " << viewport.height();
        // Measures the caption as wrapped in a column 4 pixels narrower than the grid cell. The
        // height of 1000 is merely generous, so that the wrapped lines are not limited by it.
        const QRect text = fm.boundingRect(QRect(0, 0, list->gridSize().width() - 4, 1000),
                                           Qt::AlignHCenter | Qt::TextWordWrap, item->text());
        // Word wrap does not break inside a word. One word wider than the column makes the
        // measured rectangle wider than asked for, and this line catches that.
        EXPECT_LE(text.width(), list->gridSize().width() - 4);
        // The icon and the wrapped caption share the cell's height, so their sum has to fit. A
        // caption that wraps to one line too many fails here even if its width is fine.
        EXPECT_LE(text.height() + list->iconSize().height(), list->gridSize().height());
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
}

TEST_F(OptionsDialogTest, SwitchingFromAnEditedPageAsksAndFollowsTheAnswer) {
    ASSERT_EQ(goLive(), SM::kOk); // the view-keeping choice is enabled while live
    CSettings dialog(context);
    dialog.show();
    dialog.SelectPage(1);
    auto* page = dialog.CurrentPage();
    // click() acts like a user's press and emits clicked as well as toggled, whereas setChecked()
    // would emit toggled alone.
    Control<QRadioButton>(*page, CSettingsConsole::kKeepView1)->click();
    ASSERT_TRUE(page->IsModified());
    EXPECT_TRUE(page->ApplyButton()->isEnabled());

    // Cancel stays on the edited page: the position remains 1, the list's row goes back to 1 and
    // the edit is still there to be applied.
    messages.answers = {BUserMessages::kIdCancel};
    dialog.SelectPage(0);
    EXPECT_EQ(dialog.CurrentPosition(), 1);
    EXPECT_EQ(dialog.PageList()->currentRow(), 1);
    EXPECT_TRUE(Control<QRadioButton>(*page, CSettingsConsole::kKeepView1)->isChecked()) << "edits intact";

    // No drops the edits and goes on to the page asked for.
    messages.answers = {BUserMessages::kIdNo};
    dialog.SelectPage(0);
    EXPECT_EQ(dialog.CurrentPosition(), 0);
    // One question for each attempt to leave: the first was cancelled, the second answered No. The
    // count is asserted first because the next line reads the second box.
    ASSERT_EQ(messages.boxes.size(), 2u) << "the next pick asked again";
    EXPECT_EQ(messages.boxes[1].text, LoadResString(options::ids::kApplyChanges));
    dialog.SelectPage(1);
    // The page pointer taken before the switch is used again here, so the test relies on the
    // dialog keeping its page objects while another page is shown. The choice is back at the
    // stored value, not at the edit dropped by No.
    EXPECT_TRUE(Control<QRadioButton>(*page, CSettingsConsole::kKeepView0)->isChecked()) << "reloaded from the settings";
    EXPECT_FALSE(page->ApplyButton()->isEnabled());
    EXPECT_EQ(bed.settings->GetKeepCurrentView(), 0);
}

TEST_F(OptionsDialogTest, ApplyOnTheConsolePageSavesTheFileAndRaisesTheRestartFlag) {
    ASSERT_EQ(goLive(), SM::kOk);
    CSettings dialog(context);
    dialog.show();
    dialog.SelectPage(1);
    auto* page = dialog.CurrentPage();
    // click() flips the box, so the value 1 expected in the file below depends on the box starting
    // unticked.
    Control<QCheckBox>(*page, CSettingsConsole::kCci)->click();
    Control<QRadioButton>(*page, CSettingsConsole::kPlot1)->click();
    page->ApplyButton()->click();
    EXPECT_FALSE(page->IsModified());
    EXPECT_TRUE(bed.settings->GetRestartRequired());
    // Two controls were changed, but one Apply gives one notification. The refresh callback is a
    // separate one and is not used for these two choices.
    EXPECT_EQ(notifies, 1);
    EXPECT_EQ(refreshes, 0);
    const std::string file = FileText(bed.LocalFile());
    EXPECT_NE(file.find("<CountWifiCCI>1</CountWifiCCI>"), std::string::npos);
    EXPECT_NE(file.find("<ShowWhitePlot>1</ShowWhitePlot>"), std::string::npos);

    // Esc on an edited page drops the edit and still ends accepted.
    Control<QRadioButton>(*page, CSettingsConsole::kKeepView1)->click();
    // reject() is what Esc leads to in a QDialog. The unsaved view choice is dropped without
    // reaching the settings, while the dialog's result is still Accepted, so a caller cannot take
    // the result as a sign that nothing was applied.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(bed.settings->GetKeepCurrentView(), 0);
}

TEST_F(OptionsDialogTest, BadEntriesChangeNothingOnDisk) {
    ASSERT_EQ(goLive(), SM::kOk);
    // The console page: lengths out of range settle within 1 to 60 on screen; nothing is written
    // until Apply.
    {
        // The inner scope closes this dialog before the sensor cases below build their own.
        CSettings dialog(context);
        dialog.show();
        dialog.SelectPage(1);
        auto* page = dialog.CurrentPage();
        auto* length = Control<QSpinBox>(*page, CSettingsConsole::kLength);
        Control<QCheckBox>(*page, CSettingsConsole::kFifo)->setChecked(true);
        // Taken after the box above is ticked and before any typing. Each comparison in the loop
        // therefore shows that neither the tick nor the typed length has been written since.
        const std::string before = FileText(bed.LocalFile());
        struct Case {
            const char* typed;
            int shown;
        };
        // Typed as a user types: the old text selected, then the keys (an empty text: Delete).
        for (const Case& c : {Case{"0", 1}, Case{"75", 60}, Case{"", 1}, Case{"7", 7}, Case{"600", 60}}) {
            // 30 is none of the expected results, so a value left over from this line cannot be
            // mistaken for a correct one.
            length->setValue(30);
            // A QSpinBox does its text editing in a child QLineEdit, and the keys have to be sent
            // there.
            QLineEdit* text = length->findChild<QLineEdit*>();
            text->setFocus();
            text->selectAll();
            // Sending the keys of an empty text would send nothing and leave 30 in place, so the
            // empty case presses Delete on the selected text instead.
            if (*c.typed)
                QTest::keyClicks(text, c.typed);
            else
                QTest::keyClick(text, Qt::Key_Delete);
            EXPECT_EQ(length->value(), c.shown) << c.typed;
            // The text is checked apart from the value, because a spin box can show text that
            // differs from its value while someone is typing.
            EXPECT_EQ(length->text(), QString::number(c.shown)) << c.typed;
            EXPECT_EQ(FileText(bed.LocalFile()), before) << c.typed;
        }
        Shot(dialog, "options_console_page_live");
    }
    // The sensor page: a sensor that refuses shows the error dialog; the settings file keeps the
    // old sensor and the page stays modified.
    struct Case {
        const char* name;
        const char* address;
        // Used twice: the fake sensor's start returns this code, and the error dialog must then
        // report the same one.
        int code;
    };
    const Case cases[] = {{"no answer", "192.168.7.41", 5}, {"wrong key", "192.168.7.42", 35}};
    for (const Case& c : cases) {
        const std::string before = SensorSection(bed.LocalFile());
        // Without this check two missing sections would compare as equal, and the test would pass
        // without having compared anything.
        ASSERT_FALSE(before.empty());
        // The address is also kept from the settings object, since a refusal has to leave both the
        // memory and the file as they were.
        const std::wstring storedAddress = bed.settings->GetRemoteIP();
        CSettings dialog(context);
        dialog.show();
        auto* page = dialog.CurrentPage();
        Control<QRadioButton>(*page, CSettingsSensor::kNetworked)->click();
        auto* address = Control<CIpAddressCtrl>(*page, CSettingsSensor::kAddress);
        ASSERT_TRUE(address->isEnabled());
        const QStringList parts = QString(c.address).split('.');
        for (int i = 0; i < 4; ++i) address->Part(i)->setText(parts[i]);
        Control<QLineEdit>(*page, CSettingsSensor::kKey)->setText("k");
        // Copied to a local so that the script holds its own number and not a reference to the
        // loop's case.
        const int code = c.code;
        // Must be in place before Apply is clicked, because applying the networked choice tries to
        // start the sensor, and that attempt is what gets the code.
        script = [code](FakeOrvex& f, const std::wstring&) { f.startResult = code; };
        errors.clear();
        page->ApplyButton()->click();
        // Comparing the whole list checks two things at once: exactly one error dialog was shown,
        // and it carried this code.
        ASSERT_EQ(errors, std::vector<int>{c.code}) << c.name;
        EXPECT_TRUE(page->IsModified()) << c.name;
        EXPECT_EQ(SensorSection(bed.LocalFile()), before) << c.name;
        EXPECT_EQ(bed.settings->GetRemoteIP(), storedAddress) << c.name;
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << c.name << ": a refused page keeps the dialog open";
        // Cleared only after accept(), so that a further attempt made while closing would meet the
        // same refusal.
        script = nullptr;
        Shot(dialog, "options_sensor_page_refused");
    }
}

TEST_F(OptionsDialogTest, SensorPageEnablesTheNetworkedSensorsControlsForItsChoiceOnly) {
    // Set before the session starts and before the page is built, so that the page opens on a
    // choice that needs no address.
    bed.settings->SetSensorMode(0);
    ASSERT_EQ(goLive(), SM::kOk);
    CSettings dialog(context);
    dialog.show();
    auto* page = dialog.CurrentPage();
    EXPECT_TRUE(Control(*page, CSettingsSensor::kLocal)->isEnabled());
    EXPECT_FALSE(Control(*page, CSettingsSensor::kAddress)->isEnabled()) << "mode 0: no address";
    Control<QRadioButton>(*page, CSettingsSensor::kNetworked)->click();
    EXPECT_TRUE(Control(*page, CSettingsSensor::kKey)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(*page, CSettingsSensor::kKey)->echoMode(), QLineEdit::Password);
    // The radios have the names the set-up dialog gives them.
    SensorSetupModel::Sources sources;
    sources.settings = bed.settings.get();
    CSensorSetupDlg setup(nullptr, sources);
    // Each pair holds the page's id and the set-up dialog's id for the same choice. The texts are
    // compared with each other, so rewording one dialog alone fails here.
    for (auto [pageRadio, setupRadio] : {std::pair{CSettingsSensor::kRadio0, CSensorSetupDlg::kRadio0},
                                         std::pair{CSettingsSensor::kRadio1, CSensorSetupDlg::kRadio1}})
        EXPECT_EQ(Control<QRadioButton>(*page, pageRadio)->text(), Control<QRadioButton>(setup, setupRadio)->text());
}

} // namespace

namespace {

// Adds the SNMP and LOCP sections to the settings before any dialog is opened, and makes LOCP
// available so that the page has its third tab.
class ManagementPageTest : public OptionsDialogTest {
protected:
    ManagementPageTest() {
        BSettingsContainerSNMP::Create(*bed.settings);
        BLocpSettings::Create(*bed.settings);
        // Saved again so that the file already holds both new sections. Later comparisons then
        // show what the page itself wrote.
        bed.settings->Save();
        context.locpAvailable = true;
    }
    CSettingsSNMPTabs* Open(CSettings& dialog) {
        dialog.show();
        // Relies on the management page being the last in the list. If another page is put after
        // it, the cast below gives null and the callers' assertions stop the test.
        dialog.SelectPage(dialog.PageList()->count() - 1);
        return dynamic_cast<CSettingsSNMPTabs*>(dialog.CurrentPage());
    }
};

TEST_F(ManagementPageTest, BadEntriesGetTheirMessageAndChangeNothingOnDisk) {
    struct Case {
        const char* name;
        // Makes one bad edit on a freshly opened page; the loop below then does the applying and
        // checking in the same way for each case.
        std::function<void(CSettingsSNMPTabs&)> edit;
        std::uint32_t message;
    };
    const Case cases[] = {
        {"traps without an address",
         [](CSettingsSNMPTabs& p) {
             // An address made of blanks counts as missing, just like the empty one in the next
             // case. Neither matters until something that needs an address is switched on.
             Control<QLineEdit>(p, CSettingsSNMPTabs::kAddress)->setText("  ");
             Control<QCheckBox>(p, CSettingsSNMPTabs::kSendTraps)->click();
         },
         options::ids::kNeedAddress},
        {"LOCP without an address",
         [](CSettingsSNMPTabs& p) {
             Control<QLineEdit>(p, CSettingsSNMPTabs::kAddress)->setText("");
             Control<QCheckBox>(p, CSettingsSNMPTabs::kLocpEnabled)->click();
         },
         options::ids::kNeedAddress},
        {"an empty LOCP interval",
         [](CSettingsSNMPTabs& p) { Control<QLineEdit>(p, CSettingsSNMPTabs::kNotifyInterval)->setText(""); },
         options::ids::kNeedAllFields},
    };
    for (const Case& c : cases) {
        const std::string before = FileText(bed.LocalFile());
        messages.boxes.clear();
        // Each case gets a new dialog, so a bad entry from the case before cannot cause this one's
        // message.
        CSettings dialog(context);
        CSettingsSNMPTabs* page = Open(dialog);
        ASSERT_NE(page, nullptr) << c.name;
        c.edit(*page);
        // Apply is enabled for an edited page, and click() on a disabled button does nothing.
        // Without this check a missing message could simply mean that Apply did not run.
        ASSERT_TRUE(page->IsModified()) << c.name;
        page->ApplyButton()->click();
        ASSERT_EQ(messages.boxes.size(), 1u) << c.name;
        EXPECT_EQ(messages.boxes[0].text, LoadResString(c.message)) << c.name;
        // A refused Apply keeps the page modified, so the user can correct the entry and try
        // again.
        EXPECT_TRUE(page->IsModified()) << c.name;
        EXPECT_EQ(FileText(bed.LocalFile()), before) << c.name;
    }
}

TEST_F(ManagementPageTest, ShowsItsTabsAndStoresTheStationAddress) {
    CSettings dialog(context);
    CSettingsSNMPTabs* page = Open(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Tabs()->count(), 3);
    Shot(dialog, "options_management_basic");
    page->Tabs()->setCurrentIndex(1);
    Shot(dialog, "options_management_filters");
    page->Tabs()->setCurrentIndex(2);
    Shot(dialog, "options_management_advanced");
    page->Tabs()->setCurrentIndex(0);
    Control<QCheckBox>(*page, CSettingsSNMPTabs::kSendTraps)->click();
    // Blanks around the address do not make Apply refuse it: the page is no longer modified
    // afterwards and the address is in the file.
    Control<QLineEdit>(*page, CSettingsSNMPTabs::kAddress)->setText(" 192.0.2.9 ");
    page->ApplyButton()->click();
    EXPECT_FALSE(page->IsModified());
    EXPECT_NE(FileText(bed.LocalFile()).find("192.0.2.9"), std::string::npos);

    // Defaults on one tab changes only that tab and marks the page modified.
    Control<QLineEdit>(*page, CSettingsSNMPTabs::kNotifyInterval)->setText("999");
    page->ApplyButton()->click();
    // The button is looked up under the first tab's own widget, not under the whole page, so that
    // the Defaults pressed is the one for that tab.
    page->Tabs()->widget(0)->findChild<QPushButton*>(QString::number(CSettingsSNMPTabs::kDefaults))->click();
    EXPECT_TRUE(page->IsModified());
    EXPECT_FALSE(Control<QCheckBox>(*page, CSettingsSNMPTabs::kSendTraps)->isChecked()) << "traps off by default";
    EXPECT_EQ(Control<QLineEdit>(*page, CSettingsSNMPTabs::kNotifyInterval)->text(), "999") << "other tabs untouched";

    // Idle (no Wi-Fi band mode): the access-point filter and the power delta are hidden.
    page->Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(Control(*page, CSettingsSNMPTabs::kApFilter)->isVisible());
    EXPECT_FALSE(Control(*page, CSettingsSNMPTabs::kPowerDelta)->isVisible());
    EXPECT_TRUE(Control(*page, CSettingsSNMPTabs::kPowerAbsolute)->isVisible());

    // Changed before the second dialog is built, which then has two tabs instead of three. The
    // management page is still the last in the list, so Open works as before.
    context.locpAvailable = false;
    CSettings plain(context);
    CSettingsSNMPTabs* two = Open(plain);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->Tabs()->count(), 2) << "no Advanced tab without LOCP";
    EXPECT_FALSE(Control(*two, CSettingsSNMPTabs::kLocpEnabled)->isVisible());
}


TEST_F(ManagementPageTest, TheFiltersTabListsTheSensorsDeviceCategoriesAndStoresTheTickedOnes) {
    script = [](FakeOrvex& f, const std::wstring&) {
        // The pairs decay the string literals to pointers, so names of different lengths have one
        // type and can stand in the same list. Of the three categories, the one with id -2 is
        // there to be left out by the page.
        for (auto [id, name] : {std::pair{-2, L"Trusted networks"}, std::pair{7, L"Microwave oven"}, std::pair{9, L"Video camera"}}) {
            orvex::DeviceCategory c;
            c.id = id;
            std::wcsncpy(c.name, name, orvex::DeviceCategory::kNameLength - 1);
            f.categories.push_back(c);
        }
    };
    {
        CSettings dialog(context);
        CSettingsSNMPTabs* page = Open(dialog);
        ASSERT_NE(page, nullptr);
        // The script has been set but no session has started, so its categories have not been
        // delivered yet.
        EXPECT_EQ(Control<QListWidget>(*page, CSettingsSNMPTabs::kCategories)->count(), 0) << "no sensor yet";
    }
    ASSERT_EQ(goLive(), SM::kOk);
    CSettings dialog(context);
    CSettingsSNMPTabs* page = Open(dialog);
    ASSERT_NE(page, nullptr);
    auto* list = Control<QListWidget>(*page, CSettingsSNMPTabs::kCategories);
    // Three categories were supplied and two are listed: ids 7 and 9, in that order. Row numbers
    // and ids therefore differ, which matters for the last check.
    ASSERT_EQ(list->count(), 2) << "networks are not listed";
    EXPECT_EQ(list->item(0)->text(), "Microwave oven");
    // Unticks the filter first so that the click that follows is sure to end with it ticked,
    // whatever the stored state was.
    Control<QCheckBox>(*page, CSettingsSNMPTabs::kDeviceFilter)->setChecked(false);
    Control<QCheckBox>(*page, CSettingsSNMPTabs::kDeviceFilter)->click();
    EXPECT_TRUE(list->isEnabled()) << "with the device filter";
    // Sets each row explicitly, so ticks loaded from the settings cannot remain. Row 1 is the
    // category with id 9.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(i == 1 ? Qt::Checked : Qt::Unchecked);
    EXPECT_TRUE(page->IsModified());
    page->Tabs()->setCurrentIndex(1);
    Shot(dialog, "options_management_filters_live");
    page->ApplyButton()->click();
    const auto* snmp = bed.settings->GetSectionAs<BSettingsContainerSNMP>(BLocalSettings::Section::Snmp);
    ASSERT_NE(snmp, nullptr);
    // What is stored is the category's id, 9, and not its row, 1.
    EXPECT_EQ(snmp->GetAllowedDevices(), std::vector<int>{9});
}

} // namespace

namespace {

// Gives the session two device categories when it goes live and counts the notices sent when alert
// settings are applied.
class AlertPageTest : public OptionsDialogTest {
protected:
    AlertPageTest() {
        script = [](FakeOrvex& f, const std::wstring&) {
            for (auto [id, name] : {std::pair{7, L"Microwave oven"}, std::pair{9, L"Video camera"}}) {
                orvex::DeviceCategory c;
                c.id = id;
                std::wcsncpy(c.name, name, orvex::DeviceCategory::kNameLength - 1);
                f.categories.push_back(c);
            }
        };
        context.alertsChanged = [this] { ++alertNotices; };
    }
    CSettingsAlert* Open(CSettings& dialog) {
        dialog.show();
        // Looks for the page by its type, so the tests do not depend on its position. It must be
        // called on an unedited dialog, since leaving an edited page asks a question. Null means
        // that the page is not listed.
        for (int i = 0; i < dialog.PageList()->count(); ++i) {
            dialog.SelectPage(i);
            if (auto* page = dynamic_cast<CSettingsAlert*>(dialog.CurrentPage())) return page;
        }
        return nullptr;
    }
    int alertNotices = 0;
};

TEST_F(AlertPageTest, BadCellEntriesGetTheirMessageAndChangeNothingOnDisk) {
    ASSERT_EQ(goLive(), SM::kOk);
    CAlertSettings* alerts = bed.settings->GetAlertSettings();
    // Switched on before a dialog is opened, so that the pages built in the loop start with their
    // alerts enabled.
    alerts->channelAlertEnabled = alerts->deviceAlertEnabled = alerts->viduvudaAlertEnabled = 1;
    bed.settings->Save();
    struct Case {
        const char* name;
        // In the rows used here column 1 holds the high threshold and column 2 the low one; column
        // 0 is the caption.
        int grid, row, column;
        const char* typed;
        std::wstring message;
    };
    // Two kinds of bad entry are mixed. Some are outside the cell's own range or not a number,
    // such as 150 or "-1x". Others are valid numbers that break the order of the pair: a duty
    // cycle high of 40 is within 0 to 100 but below its low of 50.
    const Case cases[] = {
        {"150 percent", AlertPageModel::kChannelGrid, 0, 1, "150", L"Enter a whole number from 0 to 100."},
        {"power above 0 dBm", AlertPageModel::kChannelGrid, 2, 2, "3", L"Enter a whole number from -100 to 0."},
        {"duty cycle high below low", AlertPageModel::kChannelGrid, 0, 1, "40", LoadResString(AlertPageModel::kHighBelowLow)},
        {"bss power high above low", AlertPageModel::kChannelGrid, 1, 1, "0", LoadResString(AlertPageModel::kHighAboveLow)},
        {"device duty cycle low above high", AlertPageModel::kDeviceGrid, 0, 2, "100",
         LoadResString(AlertPageModel::kHighBelowLow)},
        {"count above 10000", AlertPageModel::kChannelGrid, 6, 2, "20000", L"Enter a whole number from 0 to 10000."},
        {"utilisation text", AlertPageModel::kSpectrumGrid, 1, 1, "-1x", L"Enter a whole number from 0 to 100."},
    };
    // Put the rows where the order rules bite.
    alerts->totalDutyCycleHigh = 80;
    // With 80 and 50 stored, typing 40 as the high value breaks the order. In the device grid, 60
    // and 30 do the same for a low value of 100.
    alerts->totalDutyCycleLow = 50;
    // For this power the order is reversed: the high threshold, -85, lies below the low one, -75.
    // Typing 0 as the high value is within -100 to 0 but goes above -75, so it is refused.
    alerts->bssMaxPowerHigh = -85;
    alerts->bssMaxPowerLow = -75;
    alerts->interfererDutyCycleHigh = 60;
    alerts->interfererDutyCycleLow = 30;
    // Saved before the loop, so that the thresholds set here are already part of each case's
    // snapshot.
    bed.settings->Save();
    for (const Case& c : cases) {
        const std::string before = FileText(bed.LocalFile());
        messages.boxes.clear();
        CSettings dialog(context);
        CSettingsAlert* page = Open(dialog);
        ASSERT_NE(page, nullptr) << c.name;
        page->Tabs()->setCurrentIndex(AlertPageModel::TabOf(c.grid));
        QTableWidgetItem* cell = page->Grid(c.grid)->item(c.row, c.column);
        const QString old = cell->text();
        // Changing an item's text makes the table report the change at once, so the entry is
        // checked here and the message comes without Apply.
        cell->setText(c.typed);
        ASSERT_EQ(messages.boxes.size(), 1u) << c.name;
        EXPECT_EQ(messages.boxes[0].text, c.message) << c.name;
        EXPECT_EQ(cell->text(), old) << c.name << ": the cell keeps its value";
        // A refused entry does not count as an edit, unlike on the management page, where the bad
        // text stays and the page remains modified.
        EXPECT_FALSE(page->IsModified()) << c.name;
        // Closing would apply a modified page. As the entry was taken back, the file has to be the
        // same afterwards.
        dialog.accept();
        EXPECT_EQ(FileText(bed.LocalFile()), before) << c.name;
    }
}

TEST_F(AlertPageTest, ShowsItsTabsAndAppliesThresholdsSwitchesAndCategories) {
    {
        // Before any sensor: no categories, switches off (no Wi-Fi band mode).
        CSettings dialog(context);
        CSettingsAlert* page = Open(dialog);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetTitle(), LoadResString(options::ids::kTitleAlerts));
        EXPECT_EQ(Control<QListWidget>(*page, CSettingsAlert::kCategories)->count(), 0);
        EXPECT_FALSE(Control<QCheckBox>(*page, CSettingsAlert::kDeviceSwitch)->isChecked());
        EXPECT_FALSE(page->Grid(AlertPageModel::kDeviceGrid)->isEnabled());
    }
    ASSERT_EQ(goLive(), SM::kOk);
    // Added before the dialog is built so that the page opens with this category ticked; it is row
    // 1 of the two listed.
    bed.settings->GetAlertSettings()->AddSelectedCategory(9);
    CSettings dialog(context);
    CSettingsAlert* page = Open(dialog);
    ASSERT_NE(page, nullptr);
    auto* categories = Control<QListWidget>(*page, CSettingsAlert::kCategories);
    ASSERT_EQ(categories->count(), 2);
    EXPECT_EQ(categories->item(1)->checkState(), Qt::Checked);

    Control<QCheckBox>(*page, CSettingsAlert::kDeviceSwitch)->click();
    Control<QCheckBox>(*page, CSettingsAlert::kSecuritySwitch)->click();
    EXPECT_TRUE(page->Grid(AlertPageModel::kDeviceGrid)->isEnabled());
    EXPECT_TRUE(categories->isEnabled());
    categories->item(0)->setCheckState(Qt::Checked);
    // A ticked category gets the same background colour as the high threshold column, checked two
    // lines below. The low column has a colour of its own.
    EXPECT_EQ(categories->item(0)->background().color(), QColor(252, 188, 188));
    // Column 2 of the first device row is the low duty cycle, which appears in the file below as
    // InterfererDutyCycleLowThreshold.
    page->Grid(AlertPageModel::kDeviceGrid)->item(0, 2)->setText("12");
    EXPECT_EQ(page->Grid(AlertPageModel::kDeviceGrid)->item(0, 1)->background().color(), QColor(252, 188, 188));
    EXPECT_EQ(page->Grid(AlertPageModel::kDeviceGrid)->item(0, 2)->background().color(), QColor(255, 255, 159));
    Shot(dialog, "options_alerts_devices");
    page->Tabs()->setCurrentIndex(1);
    Shot(dialog, "options_alerts_spectrum");
    page->Tabs()->setCurrentIndex(2);
    Control<QCheckBox>(*page, CSettingsAlert::kChannelSwitch)->click();
    QTableWidget* channels = page->Grid(AlertPageModel::kChannelGrid);
    EXPECT_EQ(channels->item(5, 1)->text(), "") << "count rows have no high threshold";
    EXPECT_FALSE(channels->item(5, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(channels->item(0, 0)->flags() & Qt::ItemIsEditable) << "captions are not edited";
    // Row 8 is a count row, so its one threshold is in column 2. It is saved as
    // InterfererCountThreshold.
    channels->item(8, 2)->setText("3");
    Shot(dialog, "options_alerts_channels");
    // No message so far means that each entry made above was accepted, so the values checked after
    // Apply are the typed ones.
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_TRUE(page->IsModified());
    page->ApplyButton()->click();
    EXPECT_FALSE(page->IsModified());
    // Thresholds, switches and categories changed on several tabs, yet one Apply sends one notice.
    EXPECT_EQ(alertNotices, 1);
    const std::string file = FileText(bed.LocalFile());
    EXPECT_NE(file.find("<InterfererDutyCycleLowThreshold>12</InterfererDutyCycleLowThreshold>"), std::string::npos);
    EXPECT_NE(file.find("<InterfererCountThreshold>3</InterfererCountThreshold>"), std::string::npos);
    CAlertSettings* alerts = bed.settings->GetAlertSettings();
    // 7 comes from the tick made on the page and 9 from the category added before it was opened,
    // so applying keeps earlier choices.
    EXPECT_EQ(alerts->GetSelectedCategories(), (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(alerts->deviceAlertEnabled, 1);
    EXPECT_EQ(alerts->channelAlertEnabled, 1);

    // Defaults on the channel tab leave the device tab's values alone.
    page->Tabs()->setCurrentIndex(2);
    Control<QPushButton>(*page, CSettingsAlert::kDefaults)->click();
    EXPECT_TRUE(page->IsModified());
    // 12 was typed on the device tab, so a Defaults that reached beyond the channel tab would
    // replace it.
    EXPECT_EQ(page->Grid(AlertPageModel::kDeviceGrid)->item(0, 2)->text(), "12");
}

} // namespace

namespace {

// Supplies the channel catalogue that the bands page works on, and counts the monitored channels
// by band so that tests can compare the page's ticks with what the session really uses.
class BandsPageTest : public OptionsDialogTest {
protected:
    BandsPageTest() { context.catalogue = bed.catalogue.get(); }
    CSettingsBandsChannels_WIFI* Open(CSettings& dialog) {
        dialog.show();
        for (int i = 0; i < dialog.PageList()->count(); ++i) {
            dialog.SelectPage(i);
            if (auto* page = dynamic_cast<CSettingsBandsChannels_WIFI*>(dialog.CurrentPage())) return page;
        }
        return nullptr;
    }
    void PickRegion(CSettingsBandsChannels_WIFI& page, int region) {
        auto* combo = Control<QComboBox>(page, CSettingsBandsChannels_WIFI::kRegion);
        // The region is found by the item's data, not by its row. A region that is not in the list
        // gives -1, which leaves the box with no choice.
        combo->setCurrentIndex(combo->findData(region));
    }
    int Monitored24() const {
        int n = 0;
        // Adds 1 for each channel whose range starts below 3 GHz, which separates the 2.4 GHz
        // channels from the higher Wi-Fi bands.
        for (const BBCChannel* c : bed.catalogue->GetMonitoredChannels()) n += c->GetRFRange().GetStartHz() < 3'000'000'000LL;
        return n;
    }
    // The remainder after the 2.4 GHz channels, so a monitored channel at 4.9 GHz would be counted
    // here as well.
    int Monitored5() const { return bed.catalogue->GetMonitoredChannelCount() - Monitored24(); }
};

TEST_F(BandsPageTest, ReadOnlyUnlessLiveAndACustomRegionNeedsABand) {
    {
        CSettings dialog(context);
        CSettingsBandsChannels_WIFI* page = Open(dialog);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetTitle(), LoadResString(options::ids::kTitleBandsChannels));
        EXPECT_FALSE(Control(*page, CSettingsBandsChannels_WIFI::kRegion)->isEnabled()) << "idle: nothing to edit";
        EXPECT_FALSE(Control(*page, CSettingsBandsChannels_WIFI::kUse24)->isEnabled());
        Shot(dialog, "options_bands_idle");
    }
    ASSERT_EQ(goLive(), SM::kOk);
    // Taken after going live, because the session saves some sections itself as it connects.
    const std::string before = FileText(bed.LocalFile());
    const BBCChannelIDList plans = bed.catalogue->GetActivePlans();
    CSettings dialog(context);
    CSettingsBandsChannels_WIFI* page = Open(dialog);
    ASSERT_NE(page, nullptr);
    PickRegion(*page, WifiBandsPageModel::kCustomRegion);
    for (int box : {CSettingsBandsChannels_WIFI::kBox24, CSettingsBandsChannels_WIFI::kBox49,
                    CSettingsBandsChannels_WIFI::kBox515, CSettingsBandsChannels_WIFI::kBox547,
                    CSettingsBandsChannels_WIFI::kBox5725}) {
        auto* check = Control<QCheckBox>(*page, box);
        ASSERT_TRUE(check->isEnabled());
        // click() toggles, so it is used on ticked boxes alone; an unticked one would be switched
        // on.
        if (check->isChecked()) check->click();
    }
    ASSERT_TRUE(page->IsModified());
    messages.answers = {BUserMessages::kIdYes};
    page->ApplyButton()->click();
    // Yes to the confirmation does not skip the check that follows it, so the refusal comes as the
    // second box.
    ASSERT_EQ(messages.boxes.size(), 2u) << "the confirmation, then the refusal";
    EXPECT_EQ(messages.boxes[1].text, LoadResString(options::ids::kBandsNoBandTicked));
    EXPECT_TRUE(page->IsModified());
    // A refused Apply must not leave the flag up, or the session would be restarted for a change
    // that was not made.
    EXPECT_FALSE(bed.settings->GetRestartRequired());
    EXPECT_EQ(bed.catalogue->GetActivePlans(), plans);
    EXPECT_EQ(FileText(bed.LocalFile()), before);
}

TEST_F(BandsPageTest, ChannelsTickedOnTheCustomRegionAreWhatTheSessionMonitorsAfterTheReconnect) {
    ASSERT_EQ(goLive(), SM::kOk);
    ASSERT_GT(Monitored24(), 2) << "the default plan monitors every 2.4 GHz channel";
    CSettings dialog(context);
    CSettingsBandsChannels_WIFI* page = Open(dialog);
    ASSERT_NE(page, nullptr);
    Shot(dialog, "options_bands_live");
    PickRegion(*page, WifiBandsPageModel::kCustomRegion);
    // On the custom region this box is ticked but locked: the separate band boxes below decide
    // what is monitored.
    EXPECT_TRUE(Control<QCheckBox>(*page, CSettingsBandsChannels_WIFI::kUse24)->isChecked());
    EXPECT_FALSE(Control(*page, CSettingsBandsChannels_WIFI::kUse24)->isEnabled());
    for (int box : {CSettingsBandsChannels_WIFI::kBox49, CSettingsBandsChannels_WIFI::kBox515,
                    CSettingsBandsChannels_WIFI::kBox547}) {
        auto* check = Control<QCheckBox>(*page, box);
        if (check->isChecked()) check->click();
    }
    for (int box : {CSettingsBandsChannels_WIFI::kBox24, CSettingsBandsChannels_WIFI::kBox5725}) {
        auto* check = Control<QCheckBox>(*page, box);
        if (!check->isChecked()) check->click();
    }
    CChannelSelector* upper = page->Selector(3);
    ASSERT_TRUE(upper->isEnabled());
    ASSERT_GE(upper->Model().GetCellCount(), 3);
    // Writes each cell, so ticks from the default plan cannot remain. Cells 0, 1 and 2 end up
    // ticked, the three channels counted above 3 GHz after the restart.
    for (int cell = 0; cell < upper->Model().GetCellCount(); ++cell) upper->Model().SetCheck(cell, cell < 3);
    CChannelSelector* selector = page->Selector(0);
    ASSERT_TRUE(selector->isEnabled());
    ASSERT_GE(selector->Model().GetCellCount(), 11);
    // Ticks cells 0 and 5 and clears the others, which gives the two 2.4 GHz channels expected
    // after the restart.
    for (int cell = 0; cell < selector->Model().GetCellCount(); ++cell) selector->Model().SetCheck(cell, cell == 0 || cell == 5);
    Shot(dialog, "options_bands_custom");
    messages.answers = {BUserMessages::kIdYes};
    page->ApplyButton()->click();
    EXPECT_FALSE(page->IsModified());
    ASSERT_TRUE(bed.settings->GetRestartRequired());
    EXPECT_NE(FileText(bed.LocalFile()).find("123456789018"), std::string::npos) << "the custom plan is saved";

    // The frame reconnects when the dialog closes; the new set-up monitors the two channels only.
    dialog.accept();
    // Applying stores the plan and raises the flag but does not reconnect. The test restarts the
    // session itself, as the frame would, and the counts below are read after that.
    ASSERT_EQ(machine->Restart(nullptr), SM::kOk);
    EXPECT_EQ(Monitored24(), 2);
    EXPECT_EQ(Monitored5(), 3);
    int in24 = 0, in5725 = 0;
    for (const orvex::MonitoredBand& b : bed.catalogue->GetLibraryMonitoredBands()) {
        // A band counts when it lies wholly inside the limits; the comparison adds 0 or 1. The two
        // ticked channels are not neighbours, yet they are covered by a single band.
        in24 += b.low >= 2'400'000'000LL && b.high <= 2'500'000'000LL;
        in5725 += b.low >= 5'725'000'000LL && b.high <= 5'850'000'000LL;
    }
    EXPECT_EQ(in24, 1);
    EXPECT_EQ(in5725, 1) << "the library's band list follows";
    // One band in each range and two in total, so no band is left over from the default plan.
    EXPECT_EQ(bed.catalogue->GetLibraryMonitoredBands().size(), 2u);
}


// With a radio over 902-928 MHz the dialog lists the 902-928 MHz bands page instead.
class RfidBandsPageTest : public OptionsDialogTest {
protected:
    RfidBandsPageTest() {
        // The selection stays the Wi-Fi radio's even while only 902-928 MHz is monitored.
        script = [](FakeOrvex& fake, const std::wstring&) {
            // Gives the fake sensor a radio band of 902 to 928 MHz while it still reports that it
            // can do Wi-Fi.
            fake.radioBands.emplace_back(902'000'000, 928'000'000, nullptr);
            fake.wifiCapable = true;
        };
        context.catalogue = bed.catalogue.get();
        // Set before the dialog is built, because the choice between the two bands pages depends
        // on it.
        context.lbr = true;
    }
    using Page = CSettingsBandsChannels_RFID;
    Page* Open(CSettings& dialog) {
        dialog.show();
        for (int i = 0; i < dialog.PageList()->count(); ++i) {
            dialog.SelectPage(i);
            if (auto* page = dynamic_cast<Page*>(dialog.CurrentPage())) return page;
        }
        return nullptr;
    }
    int Monitored902() const {
        int n = 0;
        // 1 GHz lies well above 928 MHz and well below the Wi-Fi bands, so channels starting under
        // it are those of the 902-928 MHz radio.
        for (const BBCChannel* c : bed.catalogue->GetMonitoredChannels()) n += c->GetRFRange().GetStartHz() < 1'000'000'000LL;
        return n;
    }
};

TEST_F(RfidBandsPageTest, ReloadsAsTheSessionGoesLiveRefusesNoBandAndMonitorsTheTickedChannels) {
    // Opened before the session starts, on purpose: the same dialog then has to follow the session
    // as it goes live and later restarts.
    CSettings dialog(context);
    Page* page = Open(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTitle(), LoadResString(options::ids::kTitleBandsChannels));
    EXPECT_FALSE(Control(*page, Page::kRegion)->isEnabled()) << "idle: nothing to edit";
    // Going live reloads the open page: now editable, showing the default plans' region.
    ASSERT_EQ(goLive(), SM::kOk);
    ASSERT_GT(Monitored902(), 2);
    // This pointer is used until the end of the test, across a reload and a restart, so reloading
    // must fill the existing controls and not replace them.
    auto* combo = Control<QComboBox>(*page, Page::kRegion);
    EXPECT_TRUE(combo->isEnabled());
    // The expected region is worked out from the live catalogue, so the check does not depend on
    // which region the default plans belong to.
    EXPECT_EQ(combo->currentData().toInt(), RfidBandsPageModel::FromCatalogue(*bed.catalogue));
    Shot(dialog, "options_bands_rfid_live");

    // The custom region without a band: refused, nothing on disk or in the catalogue changes.
    const std::string before = FileText(bed.LocalFile());
    // Taken after going live, which changes the catalogue, so that a difference further down can
    // only come from the refused Apply.
    const BBCChannelIDList plans = bed.catalogue->GetActivePlans();
    combo->setCurrentIndex(combo->findData(RfidBandsPageModel::kCustomRegion));
    for (int box : {Page::kBoxUs, Page::kBoxEurope, Page::kBoxJapan}) {
        auto* check = Control<QCheckBox>(*page, box);
        ASSERT_TRUE(check->isEnabled());
        if (check->isChecked()) check->click();
    }
    messages.answers = {BUserMessages::kIdYes};
    page->ApplyButton()->click();
    ASSERT_EQ(messages.boxes.size(), 2u) << "the confirmation, then the refusal";
    EXPECT_EQ(messages.boxes[1].text, LoadResString(options::ids::kBandsNoBandTicked));
    EXPECT_TRUE(page->IsModified());
    // Checked here before the valid Apply further down, where the same flag has to be raised.
    EXPECT_FALSE(bed.settings->GetRestartRequired());
    EXPECT_EQ(bed.catalogue->GetActivePlans(), plans);
    EXPECT_EQ(FileText(bed.LocalFile()), before);

    // The US band with two of its channels: after the reconnect those two are monitored.
    Control<QCheckBox>(*page, Page::kBoxUs)->click();
    // Selector 0 belongs to the US box and takes ticks once that box is on, so the box is clicked
    // first.
    CChannelSelector* us = page->Selector(0);
    ASSERT_TRUE(us->isEnabled());
    ASSERT_GE(us->Model().GetCellCount(), 3);
    // Cells 1 and 2 are ticked and the others cleared, so exactly two channels should be monitored
    // after the restart.
    for (int cell = 0; cell < us->Model().GetCellCount(); ++cell) us->Model().SetCheck(cell, cell == 1 || cell == 2);
    Shot(dialog, "options_bands_rfid_custom");
    page->ApplyButton()->click();
    EXPECT_FALSE(page->IsModified());
    ASSERT_TRUE(bed.settings->GetRestartRequired());
    dialog.accept();
    // The dialog has been accepted but still exists, so its page is reloaded as the session comes
    // back, and the region box can be read below.
    ASSERT_EQ(machine->Restart(nullptr), SM::kOk);
    EXPECT_EQ(Monitored902(), 2);
    EXPECT_EQ(combo->currentData().toInt(), RfidBandsPageModel::kCustomRegion) << "reloaded as the session came back";
}

} // namespace
