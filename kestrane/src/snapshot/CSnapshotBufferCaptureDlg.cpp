/*
 * Lets the operator set up a capture and then runs it. The edits hold only text: ReadFields passes
 * all of them through the model, which clamps the values, and writes the resulting display texts
 * back. A change of trigger mode goes to the model too and decides which edits are enabled. accept
 * checks for missing frequencies, reads the fields and stores the folder; RunCapture belongs after
 * it, since it builds its record from the model and folder left there.
 */
#include "kestrane/src/snapshot/CSnapshotBufferCaptureDlg.h"

#include "common/AppFolders.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/snapshot/CColorStatic.h"
#include "kestrane/src/snapshot/CSBActiveInterferesDlg.h"
#include "kestrane/src/snapshot/CSBCaptureStatusDlg.h"
#include "kestrane/src/snapshot/SnapshotStrings.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace {

using M = SnapshotCaptureModel;

// Copies the catalogue's bands into the model's own type, so that the model needs no catalogue.
// Without a catalogue the list is empty.
std::vector<M::Band> MonitoredBands(const BBCManager* catalogue) {
    std::vector<M::Band> bands;
    if (!catalogue) return bands;
    for (const orvex::MonitoredBand& b : catalogue->GetLibraryMonitoredBands()) {
        bands.push_back({b.low, b.high, b.minRefAmplitude, b.maxRefAmplitude});
    }
    return bands;
}

// Gives 0 when there is no session or no library instance; the model tests for that before it
// divides by the unit.
int ResolutionUnit(BSensorStateMachine* session) {
    const std::shared_ptr<Orvex> orvex = session ? session->GetOrvex() : nullptr;
    return orvex ? orvex->getRadioResolutionUnit() : 0;
}

} // namespace

// context_ is declared before model_ and so is initialised first; the model's arguments read the
// session and catalogue from the member because the parameter has been moved from.
CSnapshotBufferCaptureDlg::CSnapshotBufferCaptureDlg(Context context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)),
      model_(ResolutionUnit(context_.session), MonitoredBands(context_.catalogue)) {
    namespace ids = snapshot::ids;
    SetControlId(this, kTemplate);
    setWindowTitle(ResText(ids::kCaption));
    auto* form = new QFormLayout;
    const int fieldIds[M::kFieldCount] = {kCount, kTriggerValue, kTriggerDelay, kRefLevel, kSweepTime, kStart, kStop, kStep};
    mode_ = new QButtonGroup(this);
    auto* modes = new QHBoxLayout;
    const int modeIds[] = {kNoTrigger, kLevelTrigger, kClassifierTrigger};
    // The index is at once the button id, the model's trigger mode and the offset of the label: 1
    // is the level trigger with string 35083.
    for (int m = 0; m < 3; ++m) {
        auto* radio = new QRadioButton(ResText(ids::kModeNone + static_cast<std::uint32_t>(m)), this);
        SetControlId(radio, modeIds[m]);
        mode_->addButton(radio, m);
        modes->addWidget(radio);
    }
    mode_->button(0)->setChecked(true);
    form->addRow(ResText(ids::kModeLabel), modes);
    // The field number picks the control id, the edit and the label alike, so fieldIds must keep
    // the order of the model's enum. The start frequency, field 5, gets label 35085 + 5 = 35090.
    for (int f = 0; f < M::kFieldCount; ++f) {
        auto* edit = new QLineEdit(QString::fromStdWString(model_.Text(static_cast<M::Field>(f))), this);
        SetControlId(edit, fieldIds[f]);
        edits_[static_cast<std::size_t>(f)] = edit;
        form->addRow(ResText(ids::kFieldLabels + static_cast<std::uint32_t>(f)), edit);
        // One finished edit reads all fields again, because a new start frequency can change the
        // limits of the stop frequency and the reference level.
        connect(edit, &QLineEdit::editingFinished, this, [this] { ReadFields(); });
    }
    folderEdit_ = new QLineEdit(this);
    SetControlId(folderEdit_, kFolder);
    // An empty first argument makes the saved folder the initial one, or the application folder if
    // none is saved.
    folder_ = M::NormaliseFolder({}, context_.settings ? context_.settings->GetSnapshotBufferDir() : std::wstring(),
                                 getAppFolder(6));
    folderEdit_->setText(QString::fromStdWString(folder_));
    auto* browse = new QPushButton(ResText(ids::kBrowse), this);
    SetControlId(browse, kBrowse);
    // An auto-default button takes Enter as a click when it has the focus; switched off, the key
    // reaches keyPressEvent and moves the focus on.
    browse->setAutoDefault(false);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit_, 1);
    folderRow->addWidget(browse);
    form->addRow(ResText(ids::kFolderLabel), folderRow);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), folderEdit_->text());
        // A cancelled folder dialog returns an empty string, and the present folder stays.
        if (chosen.isEmpty()) return;
        folder_ = M::NormaliseFolder(chosen.toStdWString(), {}, {});
        folderEdit_->setText(QString::fromStdWString(folder_));
    });
    // idClicked comes from the user's clicks and not from setChecked, so the initial selection
    // above does not pass through here.
    connect(mode_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.triggerMode = id;
        EnableTriggerFields();
    });

    auto* note = new CColorStatic(ResText(ids::kNote), this);
    SetControlId(note, kNote);
    note->setWordWrap(true);
    note->SetTextColor(QColor(kNoteColor));
    auto* interferers = new QPushButton(ResText(ids::kInterferersButton), this);
    SetControlId(interferers, kInterferers);
    interferers->setAutoDefault(false);
    connect(interferers, &QPushButton::clicked, this, [this] {
        CSBActiveInterferesDlg dialog(this);
        // A runDialog given in the context takes the place of exec, here and in RunCapture.
        if (context_.runDialog) context_.runDialog(dialog);
        else dialog.exec();
    });
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(note, 1);
    noteRow->addWidget(interferers);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* b : buttons->buttons()) static_cast<QPushButton*>(b)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSnapshotBufferCaptureDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSnapshotBufferCaptureDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(noteRow);
    layout->addWidget(buttons);
    // Brings the edits in line with the initial mode, for which no click arrives.
    EnableTriggerFields();
}

void CSnapshotBufferCaptureDlg::EnableTriggerFields() {
    for (int f = 0; f < M::kFieldCount; ++f) {
        edits_[static_cast<std::size_t>(f)]->setEnabled(model_.IsEnabled(static_cast<M::Field>(f)));
    }
}

void CSnapshotBufferCaptureDlg::ReadFields() {
    std::array<std::wstring, M::kFieldCount> texts;
    // All texts are collected before the first one is written back, so the model sees the fields
    // as the operator left them. setText does not emit editingFinished, and the write-back
    // therefore does not call this method again.
    for (std::size_t f = 0; f < texts.size(); ++f) texts[f] = edits_[f]->text().toStdWString();
    model_.ReadAll(texts);
    for (std::size_t f = 0; f < texts.size(); ++f) {
        edits_[f]->setText(QString::fromStdWString(model_.Text(static_cast<M::Field>(f))));
    }
    folder_ = M::NormaliseFolder(folderEdit_->text().toStdWString(),
                                 context_.settings ? context_.settings->GetSnapshotBufferDir() : std::wstring(),
                                 getAppFolder(6));
    folderEdit_->setText(QString::fromStdWString(folder_));
}

void CSnapshotBufferCaptureDlg::keyPressEvent(QKeyEvent* event) {
    // Enter moves on to the next field instead of ending the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSnapshotBufferCaptureDlg::accept() {
    // Without a start and a stop frequency the sensor has nothing to capture: say which is missing.
    std::array<std::wstring, M::kFieldCount> texts;
    for (std::size_t f = 0; f < texts.size(); ++f) texts[f] = edits_[f]->text().toStdWString();
    // This test has to come before ReadFields, which turns an empty text into a number and writes
    // it back, after which nothing would count as missing.
    if (const std::optional<M::Field> missing = M::FirstMissing(texts)) {
        // The form label serves as the field's name in the message, without its closing colon and
        // spaces: "Start: " becomes "Start".
        std::wstring label = LoadResString(snapshot::ids::kFieldLabels + static_cast<std::uint32_t>(*missing));
        while (!label.empty() && (label.back() == L':' || label.back() == L' ')) label.pop_back();
        ShowMessageBox(FormatResourceString(snapshot::ids::kMissingField, label.c_str()), windowTitle().toStdWString(),
                       BUserMessages::kOk | BUserMessages::kIconWarning);
        edits_[static_cast<std::size_t>(*missing)]->setFocus();
        return;
    }
    ReadFields();
    std::error_code ignored;
    // Creates just the last level of the path. An existing folder is no error, and the error code
    // overload reports a failure without throwing, so the dialog still closes.
    std::filesystem::create_directory(std::filesystem::path(folder_), ignored);
    if (context_.settings) context_.settings->SetSnapshotBufferDir(folder_);
    QDialog::accept();
}

void CSnapshotBufferCaptureDlg::RunCapture() {
    // The record refers to the text of folder_, which must stay unchanged while the capture uses
    // it.
    const SnapshotBufferParams params = model_.Params(folder_);
    int status = 0, subCode = 0;
    {
        CSBCaptureStatusDlg dialog(context_.session, params, parentWidget());
        if (context_.runDialog) context_.runDialog(dialog);
        else dialog.exec();
        // The results are read before the block ends, as the dialog is destroyed there, ahead of
        // the message box.
        status = dialog.Status();
        subCode = dialog.SubCode();
    } // its sensor callback leaves the session here
    const SnapshotCaptureModel::Report report = SnapshotCaptureModel::ReportFor(status, subCode);
    // Stays at OK when the report has no message, so the stop below then uses flagOnYes.
    int answer = BUserMessages::kIdOk;
    if (report.message) answer = ShowMessageBox(LoadResString(*report.message), windowTitle().toStdWString(), report.style);
    if (!report.stop || !context_.session) return;
    if (const std::shared_ptr<Orvex> orvex = context_.session->GetOrvex()) {
        // Only a No selects flagOnNo. After a cancel, status 3, Yes stops with false and No with
        // true.
        orvex->stopSnapshotCapture(answer == BUserMessages::kIdNo ? report.flagOnNo : report.flagOnYes);
    }
}
