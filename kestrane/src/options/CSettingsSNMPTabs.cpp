/*
 * Shows and stores the management settings on tabs for basic options, filters and, when LOCP is
 * available, advanced fields. Values come from two settings sections, SNMP and LOCP, and
 * ManagementPageModel converts them to and from what the controls hold. Show is the one path into
 * the controls, used for stored settings and for defaults alike, and its callers set loading_
 * around it. Edits pass through Edited, which updates the enabled states and marks the page
 * modified. Apply hands each tab's controls to the model, which may refuse the basic or the
 * advanced values.
 */
#include "kestrane/src/options/CSettingsSNMPTabs.h"

#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/options/LibraryCategories.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {

QCheckBox* Check(QWidget* parent, QFormLayout* form, std::uint32_t text, int id) {
    auto* box = new QCheckBox(ResText(text), parent);
    SetControlId(box, id);
    form->addRow(box);
    return box;
}

QLineEdit* Edit(QWidget* parent, QFormLayout* form, std::uint32_t text, int id) {
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    form->addRow(ResText(text), edit);
    return edit;
}

} // namespace

CSettingsSNMPTabs::CSettingsSNMPTabs(const OptionsContext& context, QWidget* parent)
    : CSettingsBaseDlg(kTemplate, context.locpAvailable ? 64 : 61, parent), context_(context) {
    namespace ids = options::ids;
    tabs_ = new QTabWidget(this);
    SetControlId(tabs_, kTabs);
    Body()->addWidget(tabs_);

    auto* basic = new QWidget(tabs_);
    auto* basicForm = new QFormLayout(basic);
    sendTraps_ = Check(basic, basicForm, ids::kMgmtSendTraps, kSendTraps);
    locpEnabled_ = Check(basic, basicForm, ids::kMgmtLocpEnabled, kLocpEnabled);
    address_ = Edit(basic, basicForm, ids::kMgmtAddress, kAddress);
    tabs_->addTab(basic, ResText(ids::kMgmtTabBasic));
    // The Defaults buttons share one control id, so the captured index is what tells
    // RestoreDefaults which tab to refill. It must match the tab numbers used in Show.
    auto addDefaults = [this](QWidget* tab, QFormLayout* form, int index) {
        auto* button = new QPushButton(ResText(options::ids::kMgmtDefaults), tab);
        SetControlId(button, kDefaults);
        form->addRow(button);
        connect(button, &QPushButton::clicked, this, [this, index] { RestoreDefaults(index); });
    };
    addDefaults(basic, basicForm, 0);

    auto* filters = new QWidget(tabs_);
    auto* filterForm = new QFormLayout(filters);
    apFilter_ = Check(filters, filterForm, ids::kMgmtApFilter, kApFilter);
    utilFilter_ = Check(filters, filterForm, ids::kMgmtUtilFilter, kUtilFilter);
    utilPct_ = Edit(filters, filterForm, ids::kMgmtUtilPct, kUtilPct);
    powerFilter_ = Check(filters, filterForm, ids::kMgmtPowerFilter, kPowerFilter);
    powerDelta_ = Edit(filters, filterForm, ids::kMgmtPowerDelta, kPowerDelta);
    powerAbsolute_ = Edit(filters, filterForm, ids::kMgmtPowerAbsolute, kPowerAbsolute);
    deviceFilter_ = Check(filters, filterForm, ids::kMgmtDeviceFilter, kDeviceFilter);
    categories_ = new QListWidget(filters);
    SetControlId(categories_, kCategories);
    categories_->setFixedWidth(250);
    filterForm->addRow(ResText(ids::kMgmtCategories), categories_);
    connect(categories_, &QListWidget::itemChanged, this, [this] { Edited(); });
    addDefaults(filters, filterForm, 1);
    tabs_->addTab(filters, ResText(ids::kMgmtTabFilters));

    // Built even when LOCP is unavailable, because Show writes to these fields regardless.
    advanced_ = new QWidget(tabs_);
    auto* advancedForm = new QFormLayout(advanced_);
    // String ids and control ids both run consecutively from the trap port: field 3 uses
    // kMgmtTrapPort + 3 and kTrapPort + 3. The position is also the index into
    // ManagementPageModel::Advanced, so the orders must agree.
    for (int i = 0; i < 6; ++i) {
        advancedFields_[static_cast<std::size_t>(i)] =
            Edit(advanced_, advancedForm, ids::kMgmtTrapPort + static_cast<std::uint32_t>(i), kTrapPort + i);
    }
    addDefaults(advanced_, advancedForm, 2);
    advancedFields_[0]->setEnabled(false); // the trap port is shown, not edited
    // Row numbers equal field indexes here because each Edit call adds exactly one row. The hidden
    // field is still filled by Show and read by Apply.
    advancedForm->setRowVisible(1, false); // the agent port keeps the settings file's value
    if (context_.locpAvailable) tabs_->addTab(advanced_, ResText(ids::kMgmtTabAdvanced));
    else advanced_->hide();
    locpEnabled_->setVisible(context_.locpAvailable);

    for (QCheckBox* box : {sendTraps_, locpEnabled_, apFilter_, utilFilter_, powerFilter_, deviceFilter_}) {
        connect(box, &QCheckBox::clicked, this, [this] { Edited(); });
    }
    for (QLineEdit* edit : {address_, utilPct_, powerDelta_, powerAbsolute_}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { Edited(); });
    }
    for (QLineEdit* edit : advancedFields_) connect(edit, &QLineEdit::textChanged, this, [this] { Edited(); });
}

BSettingsContainerSNMP* CSettingsSNMPTabs::Snmp() const {
    return context_.settings->GetSectionAs<BSettingsContainerSNMP>(BLocalSettings::Section::Snmp);
}

BLocpSettings* CSettingsSNMPTabs::Locp() const {
    return context_.settings->GetSectionAs<BLocpSettings>(BLocalSettings::Section::Locp);
}

std::wstring CSettingsSNMPTabs::GetTitle() const {
    return LoadResString(context_.locpAvailable ? options::ids::kTitleManagementLocp : options::ids::kTitleManagement);
}

void CSettingsSNMPTabs::Edited() {
    // Runs during loading as well; only the modified mark is held back then.
    Enable();
    if (!loading_) SetModified(true);
}

void CSettingsSNMPTabs::Enable() {
    // Only the two switches matter here, so the address is passed empty.
    address_->setEnabled(ManagementPageModel::AddressEnabled(
        {sendTraps_->isChecked(), locpEnabled_->isChecked(), {}}, context_.locpAvailable));
    utilPct_->setEnabled(utilFilter_->isChecked());
    powerDelta_->setEnabled(powerFilter_->isChecked());
    powerAbsolute_->setEnabled(powerFilter_->isChecked());
    categories_->setEnabled(deviceFilter_->isChecked());
}

// Fills one tab, or all three when tab is negative. The caller must set loading_ first, since
// setText and the list items fire signals that end in Edited.
void CSettingsSNMPTabs::Show(const BSettingsContainerSNMP& snmp, const BLocpSettings& locp, int tab) {
    if (tab < 0 || tab == 0) {
        const ManagementPageModel::Basic basic = ManagementPageModel::LoadBasic(snmp, locp);
        sendTraps_->setChecked(basic.sendTraps);
        locpEnabled_->setChecked(basic.locpEnabled);
        address_->setText(QString::fromStdWString(basic.address));
    }
    if (tab < 0 || tab == 1) {
        const ManagementPageModel::Filters f = ManagementPageModel::LoadFilters(snmp);
        apFilter_->setChecked(f.apFilter);
        utilFilter_->setChecked(f.utilFilter);
        utilPct_->setText(QString::fromStdWString(f.utilPct));
        powerFilter_->setChecked(f.powerFilter);
        powerDelta_->setText(QString::fromStdWString(f.powerDelta));
        powerAbsolute_->setText(QString::fromStdWString(f.powerAbsolute));
        deviceFilter_->setChecked(f.deviceFilter);
        // Checked from the container shown (the stored one, or the defaults).
        categories_->clear();
        for (const ManagementPageModel::Category& c :
             ManagementPageModel::FilterCategories(LibraryCategories(context_.session), snmp)) {
            // Passing the list as parent appends the item and gives the list ownership, so the
            // clear() above deletes the old ones.
            auto* item = new QListWidgetItem(QString::fromStdWString(c.name), categories_);
            // The id travels with the item so that Apply can hand it back whatever row the
            // category is in.
            item->setData(Qt::UserRole, c.id);
            item->setCheckState(c.ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    if (tab < 0 || tab == 2) {
        const ManagementPageModel::Advanced a = ManagementPageModel::LoadAdvanced(locp);
        for (std::size_t i = 0; i < a.size(); ++i) advancedFields_[i]->setText(QString::fromStdWString(a[i]));
    }
}

void CSettingsSNMPTabs::RestoreDefaults(int tab) {
    // Defaults are loaded into temporary containers, so the stored settings stay unchanged until
    // Apply, and the other tabs keep their unsaved edits.
    BSettingsContainerSNMP snmp;
    BLocpSettings locp;
    context_.settings->LoadDefaultSettings(snmp);
    context_.settings->LoadDefaultSettings(locp);
    loading_ = true;
    Show(snmp, locp, tab);
    loading_ = false;
    // Needed because setChecked does not emit clicked, so a changed tick alone would not reach
    // Enable.
    Enable();
    // Set even if the defaults equal what was shown before; the values are not compared.
    SetModified(true);
}

void CSettingsSNMPTabs::LoadFromSettings() {
    loading_ = true;
    BSettingsContainerSNMP* snmp = Snmp();
    BLocpSettings* locp = Locp();
    // If either section is absent, the controls keep their previous content.
    if (snmp && locp) Show(*snmp, *locp, -1);
    // The access-point filter and the power delta mean something only in the Wi-Fi band mode.
    const bool wifi = context_.session && context_.session->IsBandMode(BSensorStateMachine::kBandModeWifi);
    // Relies on utilPct_ being a direct child of the filters tab, whose layout is the form built
    // in the constructor.
    auto* filterForm = static_cast<QFormLayout*>(utilPct_->parentWidget()->layout());
    // Naming the field hides its label along with it. Hidden controls keep their values, and Apply
    // still passes them on.
    filterForm->setRowVisible(apFilter_, wifi);
    filterForm->setRowVisible(powerDelta_, wifi);
    Enable();
    tabs_->setCurrentIndex(0);
    SetModified(false);
    loading_ = false;
}

bool CSettingsSNMPTabs::Apply() {
    BSettingsContainerSNMP* snmp = Snmp();
    BLocpSettings* locp = Locp();
    // Fails without a message when a section is absent, before anything is written.
    if (!snmp || !locp) return false;
    bool ok = true;
    // Called once per refusing tab, so the user may see two messages in a row. The result is then
    // false, but values already accepted from other tabs are not rolled back.
    auto refuse = [this, &ok](std::uint32_t text) {
        ShowMessageBox(LoadResString(text), GetTitle(), BUserMessages::kIconWarning);
        ok = false;
    };
    // Every tab runs, even after one refused.
    if (auto refused = ManagementPageModel::ApplyBasic(
            {sendTraps_->isChecked(), locpEnabled_->isChecked(), address_->text().toStdWString()},
            *snmp, *locp)) {
        refuse(*refused);
    }
    ManagementPageModel::Filters filters{apFilter_->isChecked(), utilFilter_->isChecked(), utilPct_->text().toStdWString(),
                                         powerFilter_->isChecked(), powerDelta_->text().toStdWString(),
                                         powerAbsolute_->text().toStdWString(), deviceFilter_->isChecked(), {}};
    // Rebuilds the category list from the items: id from the user role, name from the text, tick
    // from the check state.
    for (int i = 0; i < categories_->count(); ++i) {
        const QListWidgetItem* item = categories_->item(i);
        filters.categories.push_back(
            {item->data(Qt::UserRole).toInt(), item->text().toStdWString(), item->checkState() == Qt::Checked});
    }
    ManagementPageModel::ApplyFilters(filters, *snmp);
    // Without LOCP the tab is not shown, so its fields are not applied either.
    if (context_.locpAvailable) {
        ManagementPageModel::Advanced fields;
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = advancedFields_[i]->text().toStdWString();
        if (auto refused = ManagementPageModel::ApplyAdvanced(fields, *locp)) refuse(*refused);
    }
    return ok;
}
