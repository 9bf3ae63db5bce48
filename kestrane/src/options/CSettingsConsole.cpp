/*
 * Moves the console settings between ConsolePageModel and the page's controls. LoadFromSettings
 * fills the model and then the widgets, with loading_ set so that the signals this causes do not
 * count as edits. User edits mark the page modified and most also raise a flag in the model that
 * tells what kind of change it was. Apply copies the controls into the model, lets it store them,
 * and calls the view callbacks the outcome asks for.
 */
#include "kestrane/src/options/CSettingsConsole.h"

#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/options/CLengthSpinBox.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <ctime>

namespace {

// A group box with two exclusive choices, ids first and second, texts from the group's string on.
QButtonGroup* AddChoice(QWidget* page, QVBoxLayout* body, std::uint32_t text, int first, int second) {
    // The strings must be consecutive: for text 100 the title is string 100 and the buttons are
    // 101 and 102.
    auto* box = new QGroupBox(ResText(text), page);
    auto* row = new QHBoxLayout(box);
    auto* group = new QButtonGroup(page);
    int index = 0;
    for (int id : {first, second}) {
        auto* button = new QRadioButton(ResText(text + 1 + static_cast<std::uint32_t>(index)), box);
        SetControlId(button, id);
        // The id within the group is 0 or 1, separate from the control id. Loading and
        // ReadControls use it directly as the setting's value, so first must be the choice for 0.
        group->addButton(button, index++);
        row->addWidget(button);
    }
    body->addWidget(box);
    return group;
}

} // namespace

CSettingsConsole::CSettingsConsole(const OptionsContext& context, QWidget* parent)
    : CSettingsBaseDlg(kTemplate, 24, parent), context_(context), formats_(ConsolePageModel::FormatTexts()) {
    auto* dateRow = new QFormLayout;
    date_ = new QComboBox(this);
    SetControlId(date_, kDateFormat);
    dateRow->addRow(ResText(options::ids::kConsoleDate), date_);
    Body()->addLayout(dateRow);
    keepView_ = AddChoice(this, Body(), options::ids::kConsoleKeepView, kKeepView0, kKeepView1);
    unknownAP_ = AddChoice(this, Body(), options::ids::kConsoleUnknownAP, kUnknownAP0, kUnknownAP1);
    plot_ = AddChoice(this, Body(), options::ids::kConsolePlot, kPlot0, kPlot1);
    fifo_ = new QCheckBox(ResText(options::ids::kConsoleFifo), this);
    SetControlId(fifo_, kFifo);
    length_ = new CLengthSpinBox(this);
    SetControlId(length_, kLength);
    length_->setRange(ConsolePageModel::kMinLength, ConsolePageModel::kMaxLength);
    auto* fifoRow = new QHBoxLayout;
    fifoRow->addWidget(fifo_);
    fifoRow->addWidget(length_);
    fifoRow->addWidget(new QLabel(ResText(options::ids::kConsoleLength), this));
    fifoRow->addStretch(1);
    Body()->addLayout(fifoRow);
    cci_ = new QCheckBox(ResText(options::ids::kConsoleCci), this);
    SetControlId(cci_, kCci);
    Body()->addWidget(cci_);

    // Takes the model flag to raise, or null when a change only has to mark the page modified, as
    // for the keep-view choice.
    auto edited = [this](bool* flag) {
        if (loading_) return;
        if (flag) *flag = true;
        SetModified(true);
    };
    connect(date_, &QComboBox::currentIndexChanged, this, [this, edited] { edited(&model_.dateChanged); });
    connect(keepView_, &QButtonGroup::idClicked, this, [edited] { edited(nullptr); });
    connect(plot_, &QButtonGroup::idClicked, this, [this, edited] { edited(&model_.coloursChanged); });
    connect(unknownAP_, &QButtonGroup::idClicked, this, [this, edited] { edited(&model_.restartChange); });
    connect(cci_, &QCheckBox::clicked, this, [this, edited] { edited(&model_.restartChange); });
    connect(fifo_, &QCheckBox::clicked, this, [this, edited] {
        edited(&model_.restartChange);
        // The length field's state depends on this tick, so it is worked out again after each
        // click.
        Enable();
    });
    connect(length_, &QSpinBox::valueChanged, this, [this, edited] { edited(&model_.restartChange); });
    // A cleared or out-of-range text is written back clamped at once.
    if (auto* text = length_->findChild<QLineEdit*>()) {
        // The inner editor is looked up as a child because Qt keeps QAbstractSpinBox::lineEdit()
        // protected.
        connect(text, &QLineEdit::textChanged, this, [this, text](const QString& typed) {
            if (loading_) return;
            const std::optional<int> value = ConsolePageModel::LengthFromText(typed.toStdWString());
            // Also ends the recursion: the setText below fires this handler again, now with the
            // text equal to the number, and it stops here.
            if (!value || typed == QString::number(*value)) return;
            length_->setValue(*value);
            text->setText(QString::number(*value));
            // Set by hand because valueChanged stays silent when the corrected number equals the
            // old value.
            model_.restartChange = true;
            SetModified(true);
        });
    }
}

std::wstring CSettingsConsole::GetTitle() const { return ResText(options::ids::kTitleConsole).toStdWString(); }

void CSettingsConsole::LoadFromSettings() {
    loading_ = true;
    model_.Load(*context_.settings, formats_);
    // The value picks the button by group id, so it must be 0 or 1; button() returns null for
    // other ids.
    keepView_->button(model_.values.keepCurrentView)->setChecked(true);
    unknownAP_->button(model_.values.defaultToUnknownAP)->setChecked(true);
    plot_->button(model_.values.showWhitePlot)->setChecked(true);
    date_->clear();
    // One moment is used for the whole list, so the samples differ only in format. Their order is
    // that of formats_, which makes the combo index the format index.
    const std::time_t now = std::time(nullptr);
    for (const std::wstring& format : formats_) {
        date_->addItem(QString::fromStdWString(ConsolePageModel::Sample(format, now)));
    }
    date_->setCurrentIndex(model_.values.dateIndex);
    fifo_->setChecked(model_.values.fifoEnabled);
    length_->setValue(model_.values.fifoInterval);
    cci_->setChecked(model_.values.countWifiCCI != 0);
    SetModified(false);
    // Drops flags left by edits that were never applied, since the reload has just discarded those
    // edits.
    model_.dateChanged = model_.coloursChanged = model_.restartChange = false;
    Enable();
    loading_ = false;
}

void CSettingsConsole::Enable() {
    // Without a session the state counts as 0. The date and plot choices are not touched here and
    // stay enabled in every state.
    const ConsolePageModel::Enabled states =
        ConsolePageModel::States(context_.session ? context_.session->GetState() : 0, fifo_->isChecked());
    for (QButtonGroup* group : {keepView_, unknownAP_}) {
        for (QAbstractButton* button : group->buttons()) button->setEnabled(states.others);
    }
    fifo_->setEnabled(states.others);
    cci_->setEnabled(states.others);
    length_->setEnabled(states.length);
}

void CSettingsConsole::ReadControls() {
    // A text the spin box has not taken yet (empty, 0, 75) settles as the page's rule says.
    if (const std::optional<int> typed = ConsolePageModel::LengthFromText(length_->cleanText().toStdWString())) {
        // Must come before length_->value() is read below, or the old number would be stored
        // instead of the typed one.
        length_->setValue(*typed);
    }
    model_.values.dateIndex = date_->currentIndex();
    // checkedId() is -1 when no button is checked, and that is stored as 0.
    model_.values.keepCurrentView = keepView_->checkedId() == 1 ? 1 : 0;
    model_.values.defaultToUnknownAP = unknownAP_->checkedId() == 1 ? 1 : 0;
    model_.values.showWhitePlot = plot_->checkedId() == 1 ? 1 : 0;
    model_.values.fifoEnabled = fifo_->isChecked();
    model_.values.fifoInterval = length_->value();
    model_.values.countWifiCCI = cci_->isChecked() ? 1 : 0;
}

bool CSettingsConsole::Apply() {
    ReadControls();
    const ConsolePageModel::Outcome outcome = model_.Apply(*context_.settings, formats_);
    // The callbacks are optional, and run only after the model has written the settings.
    if (outcome.refreshViews && context_.refreshViews) context_.refreshViews();
    if (outcome.notifyViews && context_.notifyViews) context_.notifyViews();
    return true;
}
