/*
 * Shows the sensor choice as mode, address, radio, key and prompt controls, and connects through
 * the session when applied. Loading fills model_ from the settings and copies the stored values
 * into the controls. Edits then run through OnChange, which reads the controls back, compares them
 * with model_ and switches the network controls on or off. Apply passes the same control values to
 * SensorPageModel::Apply with two callbacks, one that connects and one that asks whether to retry.
 */
#include "kestrane/src/options/CSettingsSensor.h"

#include "kestrane/src/dialogs/CIpAddressCtrl.h"
#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/dialogs/SensorSetupModel.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CSettingsSensor::CSettingsSensor(const OptionsContext& context, QWidget* parent)
    : CSettingsBaseDlg(kTemplate, 25, parent), context_(context) {
    mode_ = new QButtonGroup(this);
    // The button ids count up from 0 in list order and are the mode values ReadControls returns
    // and ShowValues expects, so reordering the list changes what a stored mode selects.
    int index = 0;
    for (auto [id, text] : {std::pair{kLocal, options::ids::kSensorLocal}, std::pair{kExternal, options::ids::kSensorExternal},
                            std::pair{kNetworked, options::ids::kSensorNetworked}}) {
        auto* button = new QRadioButton(ResText(text), this);
        SetControlId(button, id);
        mode_->addButton(button, index++);
        Body()->addWidget(button);
    }
    auto* grid = new QGridLayout;
    auto* addressLabel = new QLabel(ResText(options::ids::kSensorAddress), this);
    SetControlId(addressLabel, kAddressLabel);
    address_ = new CIpAddressCtrl(this);
    SetControlId(address_, kAddress);
    grid->addWidget(addressLabel, 0, 0);
    grid->addWidget(address_, 0, 1, 1, 2);
    auto* radioLabel = new QLabel(ResText(options::ids::kSensorRadio), this);
    SetControlId(radioLabel, kRadioLabel);
    radio_ = new QButtonGroup(this);
    grid->addWidget(radioLabel, 1, 0);
    for (int r = 0; r < 2; ++r) {
        // Named as the set-up dialog names them, so that one radio has one name.
        auto* button = new QRadioButton(ResText(r == 0 ? res::kIdsSetupRadio0 : res::kIdsSetupRadio1), this);
        SetControlId(button, r == 0 ? kRadio0 : kRadio1);
        radio_->addButton(button, r);
        grid->addWidget(button, 1, 1 + r);
    }
    auto* keyLabel = new QLabel(ResText(options::ids::kSensorKey), this);
    SetControlId(keyLabel, kKeyLabel);
    key_ = new QLineEdit(this);
    SetControlId(key_, kKey);
    key_->setEchoMode(QLineEdit::Password); // the key is a secret: never shown in clear
    grid->addWidget(keyLabel, 2, 0);
    grid->addWidget(key_, 2, 1, 1, 2);
    Body()->addLayout(grid);
    noPrompt_ = new QCheckBox(ResText(options::ids::kSensorNoPrompt), this);
    SetControlId(noPrompt_, kNoPrompt);
    Body()->addWidget(noPrompt_);

    // idClicked and clicked do not fire on setChecked, but textChanged also fires when ShowValues
    // sets the key, so OnChange has to check loading_.
    connect(mode_, &QButtonGroup::idClicked, this, [this] { OnChange(); });
    connect(radio_, &QButtonGroup::idClicked, this, [this] { OnChange(); });
    connect(noPrompt_, &QCheckBox::clicked, this, [this] { OnChange(); });
    connect(address_, &CIpAddressCtrl::changed, this, [this] { OnChange(); });
    connect(key_, &QLineEdit::textChanged, this, [this] { OnChange(); });
}

std::wstring CSettingsSensor::GetTitle() const { return ResText(options::ids::kTitleSensor).toStdWString(); }

SensorPageModel::Values CSettingsSensor::ReadControls() const {
    SensorPageModel::Values v;
    // checkedId is -1 while no button is checked; that counts as mode 0.
    v.mode = std::max(0, mode_->checkedId());
    v.address = SensorSetupModel::BytesToAddress(address_->GetAddress());
    v.radio = radio_->checkedId() == 1 ? 1 : 0;
    v.key = key_->text().toStdWString();
    v.noPrompt = noPrompt_->isChecked();
    return v;
}

void CSettingsSensor::ShowValues(const SensorPageModel::Values& v) {
    // A mode outside 0 to 2 falls back to button 0, so a stored 7 still shows a definite choice.
    if (QAbstractButton* b = mode_->button(v.mode >= 0 && v.mode <= 2 ? v.mode : 0)) b->setChecked(true);
    if (const auto bytes = SensorSetupModel::AddressToBytes(v.address)) {
        address_->SetAddress(*bytes);
    } else {
        address_->ClearAddress();
    }
    radio_->button(v.radio == 1 ? 1 : 0)->setChecked(true);
    key_->setText(QString::fromStdWString(v.key));
    noPrompt_->setChecked(v.noPrompt);
}

void CSettingsSensor::LoadFromSettings() {
    loading_ = true;
    model_.Load(*context_.settings);
    SetModified(false);
    ShowValues(model_.Stored());
    loading_ = false;
    // While loading_ was set the comparison was skipped, so it is made here once, on what the
    // controls really show. This has to precede the block below, because OnChange can switch
    // network controls on again.
    OnChange();
    // A missing session counts as state 0. On a disabled page the Apply and Help buttons keep
    // their state.
    if (!SensorPageModel::PageEnabled(context_.session ? context_.session->GetState() : 0)) {
        for (QWidget* w : findChildren<QWidget*>()) {
            if (w != ApplyButton() && w->objectName() != QString::number(kHelpButton)) w->setEnabled(false);
        }
    }
}

void CSettingsSensor::OnChange() {
    const SensorPageModel::Values shown = ReadControls();
    // The flag is only raised here: typing a value and then the old one again does not lower it.
    if (!loading_ && model_.Differs(shown)) SetModified(true);
    const bool network = SensorPageModel::NetworkControlsEnabled(shown.mode);
    // Widgets are found by object name, which is the control number as text; a number that finds
    // nothing is skipped.
    for (int id : {kAddress, kAddressLabel, kRadio0, kRadio1, kRadioLabel, kKey, kKeyLabel}) {
        if (QWidget* w = findChild<QWidget*>(QString::number(id))) w->setEnabled(network);
    }
}

bool CSettingsSensor::Apply() {
    BSensorStateMachine* session = context_.session;
    if (!session) return false;
    return SensorPageModel::Apply(
        ReadControls(), *context_.settings,
        [session](const wchar_t* address, bool antenna, int radio, const wchar_t* key) {
            return session->GoLive(address, antenna, radio, key);
        },
        [this, session](int code, bool) {
            // Only kRetry returns true to the model; any other way of closing the dialog returns
            // false.
            CSensorErrorDlg dialog(code, 1, session->GetErrorText(), this);
            const int answer = context_.runDialog ? context_.runDialog(dialog) : dialog.exec();
            return answer == CSensorErrorDlg::kRetry;
        });
}
