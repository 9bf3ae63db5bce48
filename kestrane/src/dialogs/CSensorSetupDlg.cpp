/*
 * Lets the user choose where sensor data comes from: one of two local sources, a networked sensor
 * or a capture file. The settings live in model_; ToControls copies them into the widgets,
 * FromControls copies them back, and UpdateControls enables what the model's states allow. The
 * constructor fills the model, builds and connects the widgets, then loads them once. OK goes
 * through accept(), which asks the model first, while a file picked with Browse closes the dialog
 * at once.
 */
#include "kestrane/src/dialogs/CSensorSetupDlg.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/CAboutDlg.h"
#include "kestrane/src/dialogs/CCaptureOpenDlg.h"
#include "kestrane/src/dialogs/CIpAddressCtrl.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/WindowUtilities.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QVBoxLayout>

CSensorSetupDlg::CSensorSetupDlg(QWidget* parent, const SensorSetupModel::Sources& sources) : QDialog(parent) {
    // Must come before ToControls, which copies the model into the widgets.
    model_.Fill(sources);
    setWindowTitle(ResText(res::kIdsSetupTitle));
    PaintWhite(this);
    // Browse() calls this member instead of opening the file dialog itself; nullopt stands for a
    // cancelled choice.
    browse = [this]() -> std::optional<std::wstring> {
        CCaptureOpenDlg dialog(this);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.ChosenPath();
    };

    auto* layout = new QVBoxLayout(this);
    auto* source = new QGroupBox(ResText(res::kIdsSetupSource), this);
    auto* grid = new QGridLayout(source);
    modeGroup_ = new QButtonGroup(this);
    // The place in this table becomes the button's id in modeGroup_ and so the number stored in
    // model_.mode. The order must therefore match the model's mode values; the first item of each
    // pair is only the control id.
    const std::pair<int, std::uint32_t> choices[] = {{kLocal, res::kIdsSetupLocal},
                                                     {kLocalExternal, res::kIdsSetupLocalExternal},
                                                     {kNetworked, res::kIdsSetupNetworked},
                                                     {kCaptureFile, res::kIdsSetupCapture}};
    int row = 0;
    for (int mode = 0; mode < 4; ++mode) {
        auto* choice = new QRadioButton(ResText(choices[mode].second), source);
        SetControlId(choice, choices[mode].first);
        modeGroup_->addButton(choice, mode);
        grid->addWidget(choice, row++, 0, 1, 4);
        // The address, radio and key rows sit directly below the networked choice. The last cell
        // of each line advances row, so a new line must do the same or the next one lands on top
        // of it.
        if (mode == SensorSetupModel::kNetworked) {
            addressLabel_ = new QLabel(ResText(res::kIdsSetupAddress), source);
            SetControlId(addressLabel_, kAddressLabel);
            address_ = new CIpAddressCtrl(source);
            SetControlId(address_, kAddress);
            grid->addWidget(addressLabel_, row, 1);
            grid->addWidget(address_, row++, 2, 1, 2);
            radioLabel_ = new QLabel(ResText(res::kIdsSetupRadio), source);
            SetControlId(radioLabel_, kRadioLabel);
            // The radio pair has a group of its own because it shares its parent with the mode
            // buttons. Without groups Qt treats such siblings as one exclusive set, and picking a
            // radio would clear the mode.
            radioGroup_ = new QButtonGroup(this);
            auto* radio0 = new QRadioButton(ResText(res::kIdsSetupRadio0), source);
            auto* radio1 = new QRadioButton(ResText(res::kIdsSetupRadio1), source);
            SetControlId(radio0, kRadio0);
            SetControlId(radio1, kRadio1);
            radioGroup_->addButton(radio0, 0);
            radioGroup_->addButton(radio1, 1);
            grid->addWidget(radioLabel_, row, 1);
            grid->addWidget(radio0, row, 2);
            grid->addWidget(radio1, row++, 3);
            keyLabel_ = new QLabel(ResText(res::kIdsSetupKey), source);
            SetControlId(keyLabel_, kKeyLabel);
            key_ = new QLineEdit(source);
            key_->setEchoMode(QLineEdit::Password);
            SetControlId(key_, kKey);
            grid->addWidget(keyLabel_, row, 1);
            grid->addWidget(key_, row++, 2, 1, 2);
        }
        if (mode == SensorSetupModel::kCaptureFile) {
            file_ = new QLineEdit(source);
            SetControlId(file_, kFile);
            browseButton_ = new QPushButton(ResText(res::kIdsSetupBrowse), source);
            SetControlId(browseButton_, kBrowse);
            grid->addWidget(file_, row, 1, 1, 2);
            grid->addWidget(browseButton_, row++, 3);
        }
    }
    // The dependent rows start in column 1, so the width of column 0 is their indent.
    grid->setColumnMinimumWidth(0, 16);
    layout->addWidget(source);

    dontPrompt_ = new QCheckBox(ResText(res::kIdsSetupDontPrompt), this);
    SetControlId(dontPrompt_, kDontPrompt);
    layout->addWidget(dontPrompt_);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    ok_->setText(ResText(res::kIdsButtonOk));
    buttons->addButton(QDialogButtonBox::Cancel)->setText(ResText(res::kIdsButtonCancel));
    auto* about = buttons->addButton(ResText(res::kIdsSetupAbout), QDialogButtonBox::HelpRole);
    SetControlId(about, kAbout);
    auto* help = buttons->addButton(ResText(res::kIdsSetupHelp), QDialogButtonBox::HelpRole);
    SetControlId(help, kHelp);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CSensorSetupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSensorSetupDlg::reject);
    connect(about, &QPushButton::clicked, this, [this] {
        CAboutDlg box(this);
        box.exec();
    });
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(32); });
    // F1 anywhere in the dialog: the same page.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, [] { ShowHelpTopic(32); });
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this](int) { UpdateControls(); });
    connect(dontPrompt_, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    // Unlike the clicked signals, textChanged also fires when setText changes the text, so this
    // runs while ToControls fills the field. The state OK gets at that moment is provisional, as
    // UpdateControls sets it again at the end of the constructor.
    connect(file_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.captureFile = text.toStdWString();
        ok_->setEnabled(!text.isEmpty());
    });
    connect(browseButton_, &QPushButton::clicked, this, &CSensorSetupDlg::Browse);

    ToControls();
    if (model_.startedWithFile) {
        // The lookup relies on SetControlId naming each widget by its id in decimal, and the
        // result is used without a test, so these three buttons must exist. UpdateControls does
        // not touch the mode buttons, so they stay disabled.
        for (int id : {kLocal, kLocalExternal, kNetworked}) findChild<QWidget*>(QString::number(id))->setEnabled(false);
    }
    // With the cursor at the end, a long path shows its file name rather than its first folders.
    file_->setCursorPosition(static_cast<int>(file_->text().size()));
    // Needed because setChecked does not emit clicked, so loading the widgets has not run this
    // yet.
    UpdateControls();
}

// All fields have to be loaded before the first UpdateControls, which starts by reading the
// widgets back and would otherwise overwrite the model with blanks.
void CSensorSetupDlg::ToControls() {
    // A mode without a button, say 7, leaves no choice checked; FromControls then sees -1 and
    // stores mode 0.
    if (QAbstractButton* choice = modeGroup_->button(model_.mode)) choice->setChecked(true);
    // Any value other than 1 selects radio 0.
    if (QAbstractButton* radio = radioGroup_->button(model_.radio == 1 ? 1 : 0)) radio->setChecked(true);
    // An address that does not convert to four bytes leaves the control blank.
    if (const auto bytes = SensorSetupModel::AddressToBytes(model_.address)) address_->SetAddress(*bytes);
    else address_->ClearAddress();
    key_->setText(QString::fromStdWString(model_.key));
    file_->setText(QString::fromStdWString(model_.captureFile));
    dontPrompt_->setChecked(model_.dontPrompt != 0);
}

// Reads disabled widgets too, so an address or key already typed is kept when the user switches to
// another source and back.
void CSensorSetupDlg::FromControls() {
    model_.mode = modeGroup_->checkedId() < 0 ? 0 : modeGroup_->checkedId();
    model_.radio = radioGroup_->checkedId() < 0 ? 0 : radioGroup_->checkedId();
    model_.address = SensorSetupModel::BytesToAddress(address_->GetAddress());
    model_.key = key_->text().toStdWString();
    model_.captureFile = file_->text().toStdWString();
    model_.dontPrompt = dontPrompt_->isChecked() ? 1 : 0;
}

// Works in a fixed order: the widgets are read first so that States() judges what is on screen,
// then the result is applied to them.
void CSensorSetupDlg::UpdateControls() {
    FromControls();
    const SensorSetupModel::ControlStates states = model_.States();
    for (QWidget* w : std::initializer_list<QWidget*>{address_, addressLabel_, radioLabel_, key_, keyLabel_,
                                                      radioGroup_->button(0), radioGroup_->button(1)}) {
        w->setEnabled(states.networkControls);
    }
    // FromControls has already stored the old tick, so the model is cleared along with the box.
    // setChecked does not emit clicked, so this does not call UpdateControls again.
    if (states.dontPromptCleared) {
        dontPrompt_->setChecked(false);
        model_.dontPrompt = 0;
    }
    dontPrompt_->setEnabled(states.dontPromptEnabled);
    file_->setEnabled(states.captureControls);
    browseButton_->setEnabled(states.captureControls);
    ok_->setEnabled(states.okEnabled);
}

void CSensorSetupDlg::Browse() {
    // An unset browse function counts as a cancelled choice, and nothing changes.
    const std::optional<std::wstring> chosen = browse ? browse() : std::nullopt;
    if (!chosen) return;
    file_->setText(QString::fromStdWString(*chosen));
    // Stores the new path together with the other fields, because QDialog::accept below bypasses
    // this class's accept() and its call to FromControls.
    FromControls();
    QDialog::accept();
}

// Takes over OK from the button box and closes the dialog only when the model agrees.
void CSensorSetupDlg::accept() {
    FromControls();
    switch (model_.CanConfirm()) {
    case SensorSetupModel::Confirm::NeedCaptureFile:
        // Stays open without a message; the text handler already disables OK while the file field
        // is empty.
        return;
    case SensorSetupModel::Confirm::NeedAddress:
        ShowMessageBox(LoadResString(res::kIdsSetupNeedAddress), LoadResString(res::kIdsSetupTitle),
                       BUserMessages::kIconWarning);
        // Puts the user in the first part of the address, ready to type, once the warning is
        // closed.
        address_->Part(0)->setFocus();
        return;
    case SensorSetupModel::Confirm::Ok:
        break;
    }
    QDialog::accept();
}
