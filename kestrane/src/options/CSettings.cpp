/*
 * Lists the options pages as icons, shows one at a time, and passes page changes, OK, Cancel and a
 * page's apply request to flow_, which calls back to show messages and to save. The constructor
 * filters the page table into entries_; from then on a list row, an index into entries_ and a key
 * in pages_ are the same number, and current_ is the one on show. A click or SelectPage changes
 * the list's row, and OnSelectionChanged then leaves the old page, makes the new one if needed and
 * loads it. reselectGuard_ keeps the dialog's own corrections of the list from counting as
 * choices.
 */
#include "kestrane/src/options/CSettings.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/options/CSettingsAlert.h"
#include "kestrane/src/options/CSettingsBandsChannels_RFID.h"
#include "kestrane/src/options/CSettingsBandsChannels_WIFI.h"
#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/CSettingsConsole.h"
#include "kestrane/src/options/CSettingsSNMPTabs.h"
#include "kestrane/src/options/CSettingsSensor.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 40;
constexpr int kColumnWidth = 112;

// The icons: one 64-pixel picture per page, drawn from its caption when the language module has none.
QIcon PageIcon(int position) {
    QPixmap strip = ResBitmap(156);
    // The strip must hold this page's whole square: position 2 needs a width of at least 192 and
    // takes pixels 128 to 191. A missing or shorter strip falls through to the plain square.
    if (!strip.isNull() && strip.width() >= (position + 1) * 64) {
        return QIcon(strip.copy(position * 64, 0, 64, 64));
    }
    QPixmap pixmap(64, 64);
    pixmap.fill(QColor(0x40 + 0x20 * position, 0x70, 0xA0));
    return QIcon(pixmap);
}

} // namespace

CSettings::CSettings(OptionsContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)),
      flow_([this](std::uint32_t text, unsigned style) {
          // The title is read when the message appears, so the box carries the caption of the page
          // on show at that moment.
          return ShowMessageBox(LoadResString(text), windowTitle().toStdWString(), style);
      },
            [this] { return context_.settings->Save(); }) {
    SetControlId(this, kTemplate);
    list_ = new QListWidget(this);
    SetControlId(list_, kPageList);
    list_->setViewMode(QListView::IconMode);
    list_->setMovement(QListView::Static);
    list_->setFlow(QListView::TopToBottom);
    // One column of every page on a 720-pixel screen: smaller icons, captions wrapped onto two
    // lines, no second column.
    list_->setIconSize(QSize(kIconSize, kIconSize));
    list_->setWordWrap(true);
    list_->setWrapping(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a line spacing of 16 a cell is 104 by 84 pixels: 112 - 8 wide and 40 + 32 + 12 high.
    list_->setGridSize(QSize(kColumnWidth - 8, kIconSize + 2 * list_->fontMetrics().lineSpacing() + 12));
    list_->setFixedWidth(kColumnWidth);
    stack_ = new QStackedWidget(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSettings::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(list_);
    row->addWidget(stack_, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row, 1);
    outer->addWidget(buttons);

    // The bands page needs the catalogue.
    for (const SettingsFlow::Entry& entry : SettingsFlow::PageTable(context_.lbr, context_.locpAvailable)) {
        // The RFID page dereferences the catalogue in its constructor, so the entry must go when
        // there is none. Later pages then move up a row, which is why rows index entries_ and not
        // the page table.
        if (entry.kind != SettingsFlow::PageKind::BandsChannels || context_.catalogue) entries_.push_back(entry);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto* item = new QListWidgetItem(PageIcon(static_cast<int>(i)), ResText(entries_[i].caption), list_);
        item->setTextAlignment(Qt::AlignHCenter);
    }
    // Connected once entries_ and stack_ are ready, because the slot uses both; SelectPage(0)
    // below opens the first page through it.
    connect(list_, &QListWidget::currentRowChanged, this, &CSettings::OnSelectionChanged);
    // A click beside the icons must not leave the list without a choice.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!reselectGuard_ && list_->selectedItems().isEmpty() && current_ >= 0) Reselect();
    });
    // F1: the help of the page shown.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, [this] {
        if (CSettingsBaseDlg* page = CurrentPage()) page->ShowHelp();
    });
    resize(640, 480);
    SelectPage(0);
}

CSettings::~CSettings() = default;

CSettingsBaseDlg* CSettings::CurrentPage() const {
    const auto it = pages_.find(current_);
    return it == pages_.end() ? nullptr : it->second;
}

void CSettings::SelectPage(int position) { list_->setCurrentRow(position); }

// Puts the list back on the page on show. The guard covers both signals this raises, the row
// change and the selection change. current_ must name a list row here, since item() gives null
// outside the list.
void CSettings::Reselect() {
    reselectGuard_ = true;
    list_->setCurrentRow(current_);
    list_->item(current_)->setSelected(true);
    reselectGuard_ = false;
}

CSettingsBaseDlg* CSettings::MakePage(SettingsFlow::PageKind kind) {
    switch (kind) {
    case SettingsFlow::PageKind::Sensor: return new CSettingsSensor(context_);
    case SettingsFlow::PageKind::Console: return new CSettingsConsole(context_);
    case SettingsFlow::PageKind::Alert: return new CSettingsAlert(context_);
    case SettingsFlow::PageKind::BandsChannels:
        if (context_.lbr) return new CSettingsBandsChannels_RFID(context_);
        return new CSettingsBandsChannels_WIFI(context_);
    case SettingsFlow::PageKind::Management: return new CSettingsSNMPTabs(context_);
    default: return nullptr;
    }
}

void CSettings::OnSelectionChanged(int row) {
    if (reselectGuard_ || row < 0 || row == current_ || row >= static_cast<int>(entries_.size())) return;
    // The list has already moved when this runs, but current_ still names the old page, so a
    // refusal can be undone by Reselect().
    if (!flow_.BeforeSwitch(CurrentPage())) {
        Reselect();
        return;
    }
    // Must come before current_ changes: CurrentPage() looks the page up by current_, and
    // afterwards it means the new row, with null for a first visit.
    if (CSettingsBaseDlg* old = CurrentPage()) old->hide();
    current_ = row;
    CSettingsBaseDlg* page = CurrentPage();
    if (!page) {
        page = MakePage(entries_[static_cast<std::size_t>(row)].kind);
        pages_[row] = page;
        stack_->addWidget(page);
        connect(page, &CSettingsBaseDlg::applyRequested, this, [this](CSettingsBaseDlg* p) { flow_.ApplyButton(*p); });
    }
    stack_->setCurrentWidget(page);
    page->show();
    page->LoadFromSettings();
    setWindowTitle(ResText(options::ids::kCaption) + QString::fromStdWString(page->GetTitle()));
}

void CSettings::accept() {
    // When the flow refuses, the dialog stays open on the same page.
    if (flow_.Ok(CurrentPage())) QDialog::accept();
}

void CSettings::reject() {
    flow_.Cancel(CurrentPage());
    // The frame ignores the result; pages applied earlier stay applied.
    QDialog::accept();
}
