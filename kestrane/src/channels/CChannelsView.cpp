/*
 * Keeps a table of channel summaries current while a session runs. StartView lists the monitored
 * channels and opens a summary buffer; the library's notification is posted to the window as a
 * message, customEvent turns it into a running timer, and the timer calls RefreshChannels, which
 * copies the summaries into rows_. The item model then pulls its texts through CellAt. Column
 * state lives in three places: the header's visual order, the model's logical columns and hidden_,
 * the offered columns not shown. Changes to the column set first store the current layout with
 * SaveColumns and then rebuild the model through ApplyColumns, so that dragged positions and
 * widths survive.
 */
#include "kestrane/src/channels/CChannelsView.h"

#include "kestrane/src/bbc/BBCChannel.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/channels/ChannelsItemModel.h"
#include "kestrane/src/controls/CDblBufferList.h"
#include "kestrane/src/channels/DeviceAlert.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/settings/CChannelsViewSettings.h"
#include "kestrane/src/uiutil/WindowUtilities.h"
#include "platform/ui/WindowMessage.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The view built last. A view clears this in its destructor only if it is still the one named
// here, so an older view closing does not hide a newer one.
CChannelsView* g_current = nullptr;
} // namespace

// Called on the library's thread: only posts the data message to the view while it exists.
class CChannelsView::ChannelWndCallback : public NotificationCallback {
public:
    explicit ChannelWndCallback(QObject* view) : view_(view) {}
    void notify() override { platform::PostWindowMessage(view_, kDataUpdate, 0, 0); }

private:
    const QPointer<QObject> view_;
};

// The model has to be attached before SetupColumns, since that sizes header sections which exist
// only once the model has columns.
CChannelsView::CChannelsView(ChannelsViewParts parts, QWidget* parent) : CBaseView(parent), parts_(std::move(parts)) {
    g_current = this;
    setWindowTitle(QString::fromStdWString(LoadResString(channels::ids::kChannelsTitle)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    view_ = new CDblBufferList(this);
    model_ = new ChannelsItemModel(
        [this](int item, int id, bool& noRow) {
            // An item without a summary is reported as having no row even though CellAt can still
            // give its channel name or the notice for an empty list.
            noRow = rows_.ItemAt(item).row == nullptr;
            return CellAt(item, id);
        },
        this);
    view_->setModel(model_);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Titles wrap onto as many lines as the widest column needs.
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignHCenter | Qt::AlignBottom) | Qt::Alignment(Qt::TextWordWrap));
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header reports a logical index while OnColumnClick takes a position on screen. If
    // logical section 3 was dragged to position 1, a click on it arrives as 3 and is passed on as
    // 1.
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        OnColumnClick(view_->horizontalHeader()->visualIndex(logical));
    });
    // A narrower column can wrap its title onto more lines, so the header height follows each
    // change of width.
    connect(header, &QHeaderView::sectionResized, this, [this] { FitHeader(); });
    connect(header, &QHeaderView::customContextMenuRequested, this, &CChannelsView::HeaderMenu);
    connect(view_, &QTableView::customContextMenuRequested, this, &CChannelsView::RowMenu);
    // The channel column stays first: a drag that moves it, or moves another column before it, is undone.
    connect(header, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // Moving the section back emits sectionMoved again; the flag stops that second signal from
        // being undone in turn.
        if (restoring_) return;
        if (from == 0 || to == 0) {
            restoring_ = true;
            // The arguments are swapped to reverse the drag: a move from 2 to 0 is undone by
            // moving 0 to 2.
            view_->horizontalHeader()->moveSection(to, from);
            restoring_ = false;
        }
    });
    layout->addWidget(view_);

    // The timer fires once per start. It then rests until customEvent starts it again, so a
    // session that sends no notifications causes no refreshes.
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        RefreshChannels();
        if (parts_.refreshed) parts_.refreshed();
    });
    // Must be set before SetupColumns, because Type() picks the stored column set from it.
    wifiMode_ = !parts_.bandMode || parts_.bandMode() == 1;
    SetupColumns();
    if (parts_.session) parts_.session->AddCallback(this);
    // Starting is put off to the event loop, after construction has finished. With the view as
    // context the call is dropped if the view is destroyed first.
    if (parts_.session && parts_.session->IsRunning()) QTimer::singleShot(0, this, [this] { StartView(); });
}

// The columns are saved while the header and model still exist; both are children that the base
// class destructor deletes. StopView then closes the buffer before the members it reports through
// go away.
CChannelsView::~CChannelsView() {
    SaveColumns();
    StopView();
    if (parts_.session) parts_.session->RemoveCallback(this);
    if (g_current == this) g_current = nullptr;
}

CChannelsView* CChannelsView::GetCurrent() { return g_current; }

void CChannelsView::StartView() {
    // Makes every start a restart. Several callbacks lead here, and a second call without this
    // would lose the pointer to the buffer already open.
    StopView();
    if (!parts_.session || !parts_.session->IsRunning()) return;
    std::vector<int> ids;
    if (parts_.catalogue) {
        for (const BBCChannel* channel : parts_.catalogue->GetMonitoredChannels()) {
            std::int32_t id = 0;
            // A channel without a runtime id is left out, as summaries and selection are matched
            // by that id.
            if (channel && channel->GetRuntimeId(id)) ids.push_back(id);
        }
    }
    rows_.SetChannelIds(std::move(ids));
    // The list is filled before the buffer is opened, so the channels are in place during the
    // first second and also when no buffer can be had.
    model_->SetItemCount(rows_.StartedItemCount());
    const std::shared_ptr<Orvex> orvex = parts_.session ? parts_.session->GetOrvex() : nullptr;
    if (!orvex) return;
    callback_ = std::make_shared<ChannelWndCallback>(this);
    buffer_ = orvex->createChannelSummaryBuffer(callback_);
    // A refused buffer leaves the view without timer or callback. RefreshChannels then returns at
    // once until the next StartView.
    if (!buffer_) {
        callback_.reset();
        return;
    }
    // The first refresh comes one interval after the start, whether or not a notification has
    // arrived by then.
    refresh_.start();
}

// Can be called with nothing open. The timer stops first so that no refresh falls due on a closed
// buffer, and the buffer is closed before this view lets go of the callback it reports to.
void CChannelsView::StopView() {
    refresh_.stop();
    if (buffer_) {
        buffer_->close();
        buffer_ = nullptr;
    }
    callback_.reset();
    rows_.Clear();
    model_->SetItemCount(0);
}

// Gives an empty string when there is no catalogue or it does not know the id. RowMenu relies on
// that to recognise a channel that has gone.
std::wstring CChannelsView::ChannelName(int runtimeId) const {
    const BBCChannel* channel = parts_.catalogue ? parts_.catalogue->FindMonitoredChannelByRuntimeId(runtimeId) : nullptr;
    return channel ? channel->GetLeastName() : std::wstring();
}

// Does nothing without an open buffer, and a call made while another is still running returns at
// once, so rows_ is not replaced halfway through a refresh.
void CChannelsView::RefreshChannels() {
    if (!buffer_ || refreshing_) return;
    refreshing_ = true;
    // The selection is remembered by channel id, since the refresh may put the channel on another
    // row.
    const int selected = rows_.ItemAt(SelectedItem()).channelId;
    std::vector<ChannelSummary> summaries(static_cast<std::size_t>(std::max(0, buffer_->getSummaryCount())));
    const int copied = summaries.empty() ? 0 : buffer_->copySummaries(summaries.data(), static_cast<int>(summaries.size()));
    // The library may copy fewer summaries than it counted a moment earlier. With a count of 12
    // and 9 copied the vector shrinks to 9; a negative result gives an empty one.
    summaries.resize(static_cast<std::size_t>(std::clamp(copied, 0, static_cast<int>(summaries.size()))));
    BBCManager* catalogue = parts_.catalogue;
    // The test holds only for a runtime id that the catalogue can translate and still monitors.
    // Without a catalogue it fails for every id.
    rows_.Refresh(std::move(summaries), [catalogue](int runtimeId) {
        BBCChannelizationID id;
        return catalogue && catalogue->GetMonitoredChannelId(runtimeId, id) && catalogue->IsMonitored(id);
    });
    model_->Refreshed();
    if (selected >= 0) SelectChannel(selected);
    refreshing_ = false;
}

// The cases go from least to most missing data in reverse: the notice for an empty list, a full
// summary, a channel known by name only, and last an empty cell for an item that is no channel.
ChannelCellInfo CChannelsView::CellAt(int item, int columnId) const {
    if (rows_.ChannelIds().empty()) {
        // The notice of a view without channels, across its first three columns.
        ChannelCellInfo cell;
        // Positions come from the display order, so the notice stays in the leftmost columns after
        // a drag.
        const std::vector<int> shown = DisplayedColumns();
        const auto at = std::find(shown.begin(), shown.end(), columnId);
        const int position = static_cast<int>(at - shown.begin());
        // The notice stands in the second row, and its parts have consecutive string ids: position
        // 2 loads kNoChannel0 + 2.
        if (item == 1 && position < 3) cell.text = LoadResString(channels::ids::kNoChannel0 + static_cast<unsigned>(position));
        return cell;
    }
    const ChannelRows::Item it = rows_.ItemAt(item);
    if (it.row) return ChannelCells::Cell(*it.row, columnId, ChannelName(it.channelId), parts_.alerts);
    if (it.channelId >= 0) return ChannelCells::NameOnly(it.channelId, columnId, ChannelName(it.channelId));
    return {};
}

// Single selection mode leaves at most one row, so the first is the answer; -1 means none.
int CChannelsView::SelectedItem() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CChannelsView::SelectChannel(int runtimeId) {
    const int item = rows_.ItemOf(runtimeId);
    // The row is checked against the model too, because rows_ and the model are updated in
    // separate steps. A row already selected is left alone, so a refresh does not scroll the list
    // away from where the user put it.
    if (item < 0 || item == SelectedItem() || item >= model_->rowCount()) return;
    view_->selectRow(item);
    view_->scrollTo(model_->index(item, 0));
}

void CChannelsView::SelectChannel(const BBCChannelizationID& id) {
    std::int32_t runtimeId = 0;
    // A channel without a runtime id leaves the selection as it was.
    if (parts_.catalogue && parts_.catalogue->GetRuntimeId(id, runtimeId)) SelectChannel(runtimeId);
}

bool CChannelsView::HasChannelData(int runtimeId) const {
    const int item = rows_.ItemOf(runtimeId);
    return item >= 0 && item < static_cast<int>(rows_.ChannelIds().size()) && rows_.HasData(runtimeId);
}

int CChannelsView::GetDeviceAlert(const NetworkDevice* record, int kind, std::wstring& message) const {
    // Without a record or alert settings the message is left untouched, so callers should read it
    // only for a level above 0.
    if (!record || !parts_.alerts) return 0;
    return DeviceAlert::Level(*record, kind, *parts_.alerts, [this](int channelId) { return rows_.RowOf(channelId); },
                              message);
}

void CChannelsView::OnAlertSettingsChanged() {
    RefreshChannels();
    if (parts_.alertsChanged) parts_.alertsChanged();
}

void CChannelsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) return ShowHelpTopic(kHelpTopic);
    CBaseView::keyPressEvent(event);
}

void CChannelsView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    FillViewBackground(painter, *this);
    CBaseView::paintEvent(event);
}

bool CChannelsView::HasChannelData(const BBCChannelizationID& id) const {
    std::int32_t runtimeId = 0;
    return parts_.catalogue && parts_.catalogue->GetRuntimeId(id, runtimeId) && HasChannelData(runtimeId);
}

// Translates each position on screen to a logical section and then to a column id. With model
// columns 0, 4, 7 and the last one dragged to position 1, the result is 0, 7, 4.
std::vector<int> CChannelsView::DisplayedColumns() const {
    std::vector<int> ids;
    const QHeaderView* header = view_->horizontalHeader();
    const std::vector<int>& logical = model_->Columns();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int index = header->logicalIndex(visual);
        if (index >= 0 && index < static_cast<int>(logical.size())) ids.push_back(logical[static_cast<std::size_t>(index)]);
    }
    return ids;
}

void CChannelsView::ApplyColumns(std::vector<int> ids, const std::vector<int>& widths) {
    // Has to come first: it creates the sections that the widths below are matched to by position.
    model_->SetColumns(std::move(ids));
    QHeaderView* header = view_->horizontalHeader();
    for (int i = 0; i < header->count() && i < static_cast<int>(widths.size()); ++i) {
        header->resizeSection(i, widths[static_cast<std::size_t>(i)]);
    }
    const std::vector<int>& shown = model_->Columns();
    const auto at = std::find(shown.begin(), shown.end(), rows_.SortId());
    // The arrow is placed by logical index, and -1 shows none. rows_ must therefore already hold
    // the new sort when this method is called.
    header->setSortIndicator(at == shown.end() ? -1 : static_cast<int>(at - shown.begin()),
                             rows_.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Resizing a section to the width it already has emits no signal, so new titles at old widths
    // are measured here.
    FitHeader();
}

// The header is as tall as its tallest wrapped title, plus 4 pixels.
void CChannelsView::FitHeader() {
    QHeaderView* header = view_->horizontalHeader();
    const QFontMetrics metrics(header->font());
    int tallest = metrics.height();
    for (int i = 0; i < header->count(); ++i) {
        const QString title = model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        // Titles wrap at the section width less 16 pixels, so a section of 100 wraps at 84. The
        // lower limit of 1 keeps the box valid for very narrow sections, and 1000 merely leaves
        // room for many lines.
        const QRect box(0, 0, std::max(1, header->sectionSize(i) - 16), 1000);
        tallest = std::max(tallest, metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignHCenter, title).height());
    }
    header->setFixedHeight(tallest + 4 + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header));
}

// Every offered column starts in hidden_ and moves to the shown list when the settings name it, so
// a column is in exactly one of the two. RemoveColumn and AddColumn keep this rule.
void CChannelsView::SetupColumns() {
    const int type = Type();
    hidden_.clear();
    for (int id = 0; id < ChannelCells::kColumnCount; ++id) {
        if (CChannelsViewSettings::IsOffered(type, static_cast<unsigned>(id))) hidden_.push_back(id);
    }
    std::vector<int> ids, widths;
    int sortId = 0;
    bool ascending = true;
    if (parts_.settings) {
        for (unsigned id : parts_.settings->GetColumns(type)) {
            const auto hidden = std::find(hidden_.begin(), hidden_.end(), static_cast<int>(id));
            if (hidden == hidden_.end()) continue; // not offered, or listed twice
            // Once the limit for the band type is reached, the remaining stored columns stay in
            // hidden_ and can be added from the menu later.
            if (ids.size() >= CChannelsViewSettings::kMaxColumns[type]) break;
            hidden_.erase(hidden);
            ids.push_back(static_cast<int>(id));
            widths.push_back(static_cast<int>(parts_.settings->GetColumnWidth(type, id)));
        }
        // The sort is stored once for both band types, so it can name a column that this type does
        // not show.
        sortId = parts_.settings->GetSortColumnId();
        ascending = parts_.settings->IsSortAscending();
    }
    // The sort key is a column id; one that is not shown sorts by channel.
    if (std::find(ids.begin(), ids.end(), sortId) == ids.end()) sortId = 0, ascending = true;
    // Set before ApplyColumns, which reads the sort from rows_ to place the arrow.
    rows_.Sort(sortId, ascending);
    ApplyColumns(std::move(ids), widths);
}

// Widths come back in the order of the ids given. Callers run SaveColumns first, otherwise a width
// the user has just dragged would be replaced by the older stored one.
std::vector<int> CChannelsView::StoredWidths(const std::vector<int>& ids) const {
    std::vector<int> widths;
    for (int id : ids) {
        widths.push_back(static_cast<int>(parts_.settings ? parts_.settings->GetColumnWidth(Type(), static_cast<unsigned>(id))
                                                          : CChannelsViewSettings::kDefaultWidth[Type()]));
    }
    return widths;
}

void CChannelsView::SaveColumns() {
    if (!parts_.settings) return;
    // The layout is stored under the current band type, so a change of wifiMode_ has to wait until
    // this has run.
    const int type = Type();
    parts_.settings->ClearColumns(type);
    const QHeaderView* header = view_->horizontalHeader();
    const std::vector<int>& logical = model_->Columns();
    // Columns are written in display order, which is how a drag becomes the order loaded next
    // time.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int index = header->logicalIndex(visual);
        const unsigned id = static_cast<unsigned>(logical[static_cast<std::size_t>(index)]);
        parts_.settings->AddColumn(type, id);
        parts_.settings->SetColumnWidth(type, id, static_cast<unsigned>(header->sectionSize(index)));
    }
    parts_.settings->SetSortColumnId(rows_.SortId());
    parts_.settings->SetSortAscending(rows_.Ascending());
}

void CChannelsView::OnColumnClick(int section) {
    const std::vector<int> shown = DisplayedColumns();
    if (section < 0 || section >= static_cast<int>(shown.size())) return;
    const int id = shown[static_cast<std::size_t>(section)];
    // A click on the sort column reverses it and a click on another starts ascending: sorted by id
    // 3 ascending, a click on 3 gives descending, and a click on 5 then gives ascending.
    const bool ascending = id == rows_.SortId() ? !rows_.Ascending() : true;
    const int selected = rows_.ItemAt(SelectedItem()).channelId;
    rows_.Sort(id, ascending);
    QHeaderView* header = view_->horizontalHeader();
    header->setSortIndicator(header->logicalIndex(section), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // With the selection cleared, SelectChannel below finds nothing selected and so scrolls to the
    // channel even when its row number has not changed.
    view_->clearSelection();
    model_->Refreshed();
    if (selected >= 0) {
        SelectChannel(selected);
    } else if (model_->rowCount() > 0) {
        view_->scrollTo(model_->index(0, 0));
    }
}

// Rebuilds the model's columns in display order (a drag only moved header sections).
void CChannelsView::AddColumn(int id, int afterSection) {
    const auto hidden = std::find(hidden_.begin(), hidden_.end(), id);
    // A column that is already shown or not offered for this band type is not in hidden_ and is
    // ignored.
    if (hidden == hidden_.end()) return;
    std::vector<int> ids = DisplayedColumns();
    if (ids.size() >= CChannelsViewSettings::kMaxColumns[Type()]) return;
    SaveColumns();
    // With four columns, afterSection 1 inserts at index 2, while -1 or 9 appends at index 4.
    const std::size_t at = afterSection < 0 || afterSection >= static_cast<int>(ids.size())
                               ? ids.size()
                               : static_cast<std::size_t>(afterSection) + 1;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), id);
    // The iterator found at the top still holds, because nothing in between changes hidden_. The
    // new column reaches the settings with the next SaveColumns.
    hidden_.erase(hidden);
    const std::vector<int> widths = StoredWidths(ids);
    ApplyColumns(std::move(ids), widths);
}

void CChannelsView::RemoveColumn(int section) {
    std::vector<int> ids = DisplayedColumns();
    // Column id 0, the channel, cannot be removed; it is also the sort column the view falls back
    // to.
    if (section < 0 || section >= static_cast<int>(ids.size()) || ids[static_cast<std::size_t>(section)] == 0) return;
    SaveColumns();
    hidden_.push_back(ids[static_cast<std::size_t>(section)]);
    // Keeps hidden_ in the ascending order SetupColumns builds, which is the order of the Add
    // menu.
    std::sort(hidden_.begin(), hidden_.end());
    ids.erase(ids.begin() + section);
    if (std::find(ids.begin(), ids.end(), rows_.SortId()) == ids.end()) rows_.Sort(0, true);
    const std::vector<int> widths = StoredWidths(ids);
    ApplyColumns(std::move(ids), widths);
    // The fallback to sorting by channel may have reordered the rows, so the cells are announced
    // as changed.
    model_->Refreshed();
}

void CChannelsView::ResetColumns() {
    // The defaults need both the settings and their owner. The current layout is not saved first,
    // since the reset replaces it.
    if (!parts_.settings || !parts_.owner) return;
    parts_.settings->ResetColumns(Type(), *parts_.owner);
    SetupColumns();
}

void CChannelsView::HeaderMenu(const QPoint& at) {
    QHeaderView* header = view_->horizontalHeader();
    const int logical = header->logicalIndexAt(at);
    // A click beyond the last section gives -1: Remove is disabled and an added column goes to the
    // end.
    const int section = logical < 0 ? -1 : header->visualIndex(logical);
    const std::vector<int> shown = DisplayedColumns();
    QMenu menu(this);
    QMenu* add = menu.addMenu(QString::fromStdWString(LoadResString(channels::ids::kMenuAddColumn)));
    for (int id : hidden_) {
        if (id == 0) continue;
        // The entry carries its title's string id as the command, which must differ from
        // kRemoveColumn and kResetColumns, as those are tested first below.
        add->addAction(QString::fromStdWString(LoadResString(channels::ids::kColumnTitles[id])))->setData(
            static_cast<int>(channels::ids::kColumnTitles[id]));
    }
    add->setEnabled(shown.size() < CChannelsViewSettings::kMaxColumns[Type()] && !add->isEmpty());
    QAction* remove = menu.addAction(QString::fromStdWString(LoadResString(channels::ids::kMenuRemoveColumn)));
    remove->setData(kRemoveColumn);
    remove->setEnabled(section >= 0 && shown[static_cast<std::size_t>(section)] != 0);
    menu.addAction(QString::fromStdWString(LoadResString(channels::ids::kMenuResetColumns)))->setData(kResetColumns);
    const QAction* chosen = menu.exec(header->mapToGlobal(at));
    if (!chosen) return;
    const int command = chosen->data().toInt();
    if (command == kRemoveColumn) {
        RemoveColumn(section);
    } else if (command == kResetColumns) {
        ResetColumns();
    } else {
        // Turns the title id back into a column id. AddColumn checks again that the column is
        // hidden and the limit not reached.
        for (int id = 1; id < ChannelCells::kColumnCount; ++id) {
            if (static_cast<int>(channels::ids::kColumnTitles[id]) == command) AddColumn(id, section);
        }
    }
}

void CChannelsView::RowMenu(const QPoint& at) {
    const QModelIndex index = view_->indexAt(at);
    QMenu menu(this);
    QAction* devices = nullptr;
    ChannelCellInfo cell;
    // A click below the rows offers the export alone.
    if (index.isValid()) {
        // Column 0 is asked for its channel id, whether or not that column is where the user
        // clicked.
        cell = CellAt(index.row(), 0);
        if (cell.channelId < 0 || ChannelName(cell.channelId).empty()) return; // not in the catalogue
        devices = menu.addAction(QString::fromStdWString(LoadResString(channels::ids::kMenuShowDevices)));
        devices->setData(kShowDevices);
        devices->setEnabled(rows_.HasData(cell.channelId));
    }
    menu.addAction(QString::fromStdWString(LoadResString(channels::ids::kMenuExport)))->setData(kExport);
    const QAction* chosen = menu.exec(view_->viewport()->mapToGlobal(at));
    if (!chosen) return;
    if (chosen->data().toInt() == kExport) {
        Export();
    } else if (chosen == devices && parts_.showDevices && parts_.catalogue) {
        BBCChannelizationID id;
        if (parts_.catalogue->GetMonitoredChannelId(cell.channelId, id)) parts_.showDevices(id);
    }
}

// Gives what the table shows, in its current column order and sorting: the title, a blank line,
// the column titles and one line per row. A stopped view has no rows and yields just the first
// three.
std::vector<std::wstring> CChannelsView::ExportLines() const {
    std::vector<std::wstring> lines = {LoadResString(channels::ids::kChannelsTitle), L""};
    const std::vector<int> shown = DisplayedColumns();
    std::wstring header;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        header += (i ? L"," : L"") + LoadResString(channels::ids::kColumnTitles[shown[i]]);
    }
    lines.push_back(header);
    for (int item = 0; item < model_->rowCount(); ++item) {
        std::wstring line;
        for (std::size_t i = 0; i < shown.size(); ++i) line += (i ? L"," : L"") + CellAt(item, shown[i]).text;
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::wstring> CChannelsView::Export(const SaveFileChooser& chooser) {
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file) return std::nullopt;
    for (const std::wstring& line : ExportLines()) file->WriteLine(line);
    // The chooser passed in comes first, then the one from parts_, and the system dialog if
    // neither is set.
    return SaveExportFileAs(std::move(file), chooser ? chooser : parts_.chooser ? parts_.chooser : SystemSaveFileChooser());
}

void CChannelsView::customEvent(QEvent* event) {
    platform::WindowMessage* m = platform::WindowMessage::Cast(event);
    if (!m || m->Message() != kDataUpdate) {
        CBaseView::customEvent(event);
        return;
    }
    // Notifications between two refreshes become one refresh a second after the first.
    if (!refresh_.isActive()) refresh_.start();
    // The message counts as handled even when the timer was already running and nothing new was
    // started.
    m->SetResult(1);
}

void CChannelsView::PostChangeState(int oldState, int newState) {
    // Other transitions are left to the timer. Without a buffer the refresh has no effect.
    if (oldState == 0 && (newState == 1 || newState == 3)) RefreshChannels();
}

void CChannelsView::OnRunningChanged(bool running) {
    if (running) {
        StartView();
    } else {
        StopView();
    }
}

void CChannelsView::OnBandModeChanged(int bandMode) {
    // The order matters: the layout is saved under the old type, then the mode switches and the
    // new type's columns load. Going from mode 1 to 2 stores type 0 and loads type 1.
    SaveColumns();
    wifiMode_ = bandMode == 1;
    SetupColumns();
}
