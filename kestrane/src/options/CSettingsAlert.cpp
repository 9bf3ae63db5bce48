/*
 * Draws the alert thresholds, switches and categories held in model_ and sends the user's edits
 * back to it. Each edit takes the same path: a widget signal calls a handler, the handler changes
 * the model, and Show() redraws the whole page from the model, so the widgets hold no state of
 * their own. Show() sets showing_ because its own writes raise the same signals as the user's.
 * Stored alerts are read in LoadFromSettings and written in Apply; until then edits and restored
 * defaults live in the model alone.
 */
#include "kestrane/src/options/CSettingsAlert.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/options/LibraryCategories.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QColor kHighColour(252, 188, 188);
const QColor kLowColour(255, 255, 159);
const QColor kReadOnlyColour(245, 245, 245);

// A menu string ("&Text\nprompt") as a caption.
QString Caption(std::uint32_t id) {
    QString text = ResText(id);
    // Text without a newline is kept whole; "&Channels\nprompt" becomes "Channels" after the next
    // line.
    text = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    return text.remove('&');
}

QLabel* Legend(QWidget* parent, const QColor& colour, int id) {
    QPixmap square(15, 15);
    square.fill(colour);
    auto* label = new QLabel(parent);
    label->setPixmap(square);
    SetControlId(label, id);
    return label;
}

} // namespace

CSettingsAlert::CSettingsAlert(const OptionsContext& context, QWidget* parent)
    : CSettingsBaseDlg(kTemplate, 57, parent), context_(context) {
    namespace ids = options::ids;
    tabs_ = new QTabWidget(this);
    SetControlId(tabs_, kTabs);
    Body()->addWidget(tabs_);

    auto addSwitch = [this](QWidget* tab, QVBoxLayout* box, AlertPageModel::Switch which, std::uint32_t text, int id) {
        auto* check = new QCheckBox(ResText(text), tab);
        SetControlId(check, id);
        box->addWidget(check);
        switches_[which] = check;
        // clicked comes from the user and not from setChecked, so Show() can set the boxes without
        // ending up in OnSwitch.
        connect(check, &QCheckBox::clicked, this, [this, which](bool on) { OnSwitch(which, on); });
    };
    auto addGrid = [this](QWidget* tab, QVBoxLayout* box, int id) {
        // The row count is taken from the model once, here. Show() walks the same rows later and
        // adds none, so the model must have its rows, and keep their number, from its construction
        // on.
        auto* grid = new QTableWidget(static_cast<int>(model_.Rows(id).size()), 3, tab);
        SetControlId(grid, id);
        grid->setHorizontalHeaderLabels({QString(), ResText(ids::kAlertHigh), ResText(ids::kAlertLow)});
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(22);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        // CurrentChanged opens the editor as soon as the current cell moves, so one click or an
        // arrow key is enough to start typing in an editable cell.
        grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::CurrentChanged |
                              QAbstractItemView::EditKeyPressed);
        // Column widths are fixed; the header only labels them.
        QHeaderView* header = grid->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsClickable(false);
        header->setDefaultAlignment(Qt::AlignCenter);
        grid->setColumnWidth(0, 240);
        grid->setColumnWidth(1, 70);
        grid->setColumnWidth(2, 70);
        grid->setStyleSheet("QTableWidget { gridline-color: rgb(216,216,216); }");
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < 3; ++column) {
                auto* item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignCenter);
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                // Editability is fixed at this point; Show() asks IsReadOnly again but uses the
                // answer just for the background.
                if (!model_.IsReadOnly(id, row, column)) flags |= Qt::ItemIsEditable;
                item->setFlags(flags);
                if (column == 0) item->setText(ResText(model_.Rows(id)[static_cast<std::size_t>(row)].caption));
                grid->setItem(row, column, item);
            }
        }
        // cellChanged also fires when code sets a text or a background. Connecting after the cells
        // are filled keeps the filling out, and showing_ keeps out the writes of Show(), which
        // would otherwise be committed as edits and call Show() again.
        connect(grid, &QTableWidget::cellChanged, this, [this, id](int row, int column) {
            if (!showing_) OnCellEdited(id, row, column);
        });
        box->addWidget(grid);
        grids_[id] = grid;
    };

    // Tab 0: devices and security; tab 1: spectrum; tab 2: channels.
    auto* device = new QWidget(tabs_);
    auto* deviceBox = new QVBoxLayout(device);
    addSwitch(device, deviceBox, AlertPageModel::kDevice, ids::kAlertDeviceSwitch, kDeviceSwitch);
    addSwitch(device, deviceBox, AlertPageModel::kDeviceBss, ids::kAlertOnBssOnly, kDeviceBss);
    addGrid(device, deviceBox, AlertPageModel::kDeviceGrid);
    addSwitch(device, deviceBox, AlertPageModel::kSecurity, ids::kAlertSecuritySwitch, kSecuritySwitch);
    categories_ = new QListWidget(device);
    SetControlId(categories_, kCategories);
    deviceBox->addWidget(categories_);
    auto* legend = new QHBoxLayout;
    legend->addWidget(Legend(device, kHighColour, kLegendHigh));
    legend->addWidget(new QLabel(ResText(ids::kAlertHigh), device));
    legend->addWidget(Legend(device, kLowColour, kLegendLow));
    legend->addWidget(new QLabel(ResText(ids::kAlertLow), device));
    legend->addStretch(1);
    deviceBox->addLayout(legend);
    connect(categories_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (showing_) return;
        // The list row doubles as the category's index, because Show() fills the list in the
        // model's order. The model is given the row but not the new check state, so a change made
        // by Show() must not get this far: it would count as a click.
        model_.ToggleCategory(static_cast<std::size_t>(categories_->row(item)));
        Show();
        SetModified(true);
    });
    // The order of the addTab calls must match AlertPageModel::Tab, device 0, spectrum 1, channel
    // 2, since the current tab index is handed to RestoreTab and compared with TabOf.
    tabs_->addTab(device, ResText(res::kIdsDevicePaneTitle));

    auto* spectrum = new QWidget(tabs_);
    auto* spectrumBox = new QVBoxLayout(spectrum);
    addSwitch(spectrum, spectrumBox, AlertPageModel::kSpectrum, ids::kAlertSpectrumSwitch, kSpectrumSwitch);
    addGrid(spectrum, spectrumBox, AlertPageModel::kSpectrumGrid);
    tabs_->addTab(spectrum, Caption(ids::kAlertTabSpectrum));

    auto* channel = new QWidget(tabs_);
    auto* channelBox = new QVBoxLayout(channel);
    addSwitch(channel, channelBox, AlertPageModel::kChannel, ids::kAlertChannelSwitch, kChannelSwitch);
    addSwitch(channel, channelBox, AlertPageModel::kChannelBss, ids::kAlertOnBssOnly, kChannelBss);
    addGrid(channel, channelBox, AlertPageModel::kChannelGrid);
    tabs_->addTab(channel, Caption(ids::kAlertTabChannels));

    auto* defaults = new QPushButton(ResText(ids::kMgmtDefaults), this);
    SetControlId(defaults, kDefaults);
    auto* row = new QHBoxLayout;
    row->addWidget(defaults);
    row->addStretch(1);
    Body()->addLayout(row);
    connect(defaults, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
}

std::wstring CSettingsAlert::GetTitle() const { return LoadResString(kTitle); }

// Null when the context has no settings. LoadFromSettings and Apply test for that.
CAlertSettings* CSettingsAlert::Alerts() const { return context_.settings ? CAlertSettings::GetAlertSettings(*context_.settings) : nullptr; }

// Without a session the answer is false, which the model takes as being outside the Wi-Fi band
// mode.
bool CSettingsAlert::InWifiMode() const {
    return context_.session && context_.session->IsBandMode(BSensorStateMachine::kBandModeWifi);
}

void CSettingsAlert::LoadCategories() {
    // Idle: the list keeps what it had (nothing before the first connection).
    if (!context_.session || context_.session->GetState() == 0) return;
    // Dereferences Alerts() untested, so this may be called just where the alerts are known to
    // exist, as in LoadFromSettings.
    model_.SetCategories(LibraryCategories(context_.session), *Alerts());
}

void CSettingsAlert::LoadFromSettings() {
    if (CAlertSettings* alerts = Alerts()) {
        model_.Load(*alerts, InWifiMode());
        LoadCategories();
    }
    // Runs even when there were no alerts to load, so the widgets still match what the model
    // holds.
    Show();
    SetModified(false);
}

void CSettingsAlert::Show() {
    // The flag is set and cleared outright, not saved and restored, so Show() must not be called
    // from inside itself.
    showing_ = true;
    const int shownTab = tabs_->currentIndex();
    for (const auto& [id, grid] : grids_) {
        const bool on = model_.IsGridEnabled(id);
        grid->setEnabled(on);
        // The threshold colours only while the switch of the tab on show is on.
        const bool coloured = on && AlertPageModel::TabOf(id) == shownTab;
        for (int row = 0; row < grid->rowCount(); ++row) {
            // Starts at 1 because column 0 holds the caption, written once by the constructor.
            for (int column = 1; column < 3; ++column) {
                QTableWidgetItem* item = grid->item(row, column);
                item->setText(QString::fromStdWString(model_.CellText(id, row, column)));
                // A default brush paints nothing, so a cell that matches no case below loses the
                // colour it had before.
                QBrush fill;
                if (model_.IsReadOnly(id, row, column)) {
                    if (model_.GetSwitch(AlertPageModel::kChannel)) fill = kReadOnlyColour;
                } else if (coloured) {
                    fill = column == 1 ? kHighColour : kLowColour;
                }
                item->setBackground(fill);
            }
        }
    }
    for (const auto& [which, check] : switches_) check->setChecked(model_.GetSwitch(which));
    // The two BSS boxes can be changed just while their main switch is on; turning that off greys
    // them but leaves their ticks as the model has them.
    switches_[AlertPageModel::kChannelBss]->setEnabled(model_.GetSwitch(AlertPageModel::kChannel));
    switches_[AlertPageModel::kDeviceBss]->setEnabled(model_.GetSwitch(AlertPageModel::kDevice));
    categories_->setEnabled(model_.IsCategoryListEnabled());
    const auto& list = model_.Categories();
    // Items are remade when the number of categories changes. With an equal number the loop below
    // still rewrites each name and tick, so a different set of the same size shows correctly and
    // the list keeps its scroll position.
    if (categories_->count() != static_cast<int>(list.size())) {
        categories_->clear();
        for (const auto& c : list) categories_->addItem(QString::fromStdWString(c.name));
    }
    for (int i = 0; i < categories_->count(); ++i) {
        QListWidgetItem* item = categories_->item(i);
        const auto& c = list[static_cast<std::size_t>(i)];
        item->setText(QString::fromStdWString(c.name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(c.selected ? Qt::Checked : Qt::Unchecked);
        item->setBackground(c.selected && model_.IsCategoryListEnabled() ? QBrush(kHighColour) : QBrush());
    }
    showing_ = false;
}

// The cell already shows the typed text when this runs, while the model still has the old value.
// Commit decides which of the two stays.
void CSettingsAlert::OnCellEdited(int grid, int row, int column) {
    const QString text = grids_.at(grid)->item(row, column)->text();
    if (auto refusal = model_.Commit(grid, row, column, text.toStdWString())) {
        std::wstring message = LoadResString(refusal->message);
        // Of the three refusals this one alone has %1 and %2 to fill; 511 and 512 are shown as
        // loaded.
        if (refusal->message == AlertPageModel::kOutOfRange) {
            message = AlertPageModel::FormatRange(message, refusal->minimum, refusal->maximum);
        }
        // Redrawn before the message so that the old number is back in the cell while the box is
        // open. The return below leaves the modified state as it was.
        Show(); // the row keeps its value
        ShowMessageBox(message, GetTitle(), BUserMessages::kIconWarning);
        return;
    }
    // Replaces the typed text with the model's own rendering of the accepted value.
    Show();
    SetModified(true);
}

void CSettingsAlert::OnSwitch(AlertPageModel::Switch which, bool on) {
    model_.SetSwitch(which, on);
    Show();
    SetModified(true);
}

// Resets the tab on show and leaves the other two alone. The defaults are read into a local
// object, so the stored alerts stay unchanged until Apply; without settings a freshly constructed
// CAlertSettings serves as the defaults.
void CSettingsAlert::RestoreDefaults() {
    CAlertSettings defaults;
    if (context_.settings) context_.settings->LoadDefaultSettings(defaults);
    model_.RestoreTab(tabs_->currentIndex(), defaults, InWifiMode());
    Show();
    SetModified(true);
}

// Has no refusal of its own and returns true in each case, because values were checked cell by
// cell in OnCellEdited. The callback comes after the model has written its values, so a listener
// that reads the alerts finds the new ones.
bool CSettingsAlert::Apply() {
    if (CAlertSettings* alerts = Alerts()) model_.Apply(*alerts);
    SetModified(false);
    if (context_.alertsChanged) context_.alertsChanged();
    return true;
}
