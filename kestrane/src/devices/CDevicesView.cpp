/*
 * Runs the devices list from the library's buffers to the screen and back to the settings.
 * StartView opens the buffers and loads their present records; later changes arrive as window
 * messages in event(), and both paths meet in OnDeviceRecord, which hands the record to list_.
 * Columns go round through the settings: a change is saved by SaveColumnLayout, edited there and
 * read back by BuildColumns. Sort keys are held as sections here but stored as column ids, so they
 * have to be converted whenever the columns change.
 */
#include "kestrane/src/devices/CDevicesView.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/devices/CDevicesHeader.h"
#include "kestrane/src/devices/ChannelDevicesText.h"
#include "kestrane/src/devices/CDevicesViewControl.h"
#include "kestrane/src/devices/DeviceListItemModel.h"
#include "kestrane/src/devices/DeviceNameDelegate.h"
#include "kestrane/src/devices/DeviceRecordCallback.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "kestrane/src/uiutil/UiText.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/uiutil/WindowUtilities.h"
#include "platform/ui/WindowMessage.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

namespace ids = devices::ids;

// The view constructed last. The destructor clears it only if it still points to the view being
// destroyed, so a newer view stays registered.
CDevicesView* g_current = nullptr;
constexpr unsigned kFallbackWidth = 100;

// QMenu would take an ampersand as a mnemonic marker, so they are removed from the text.
QString Text(std::uint32_t id) { return QString::fromStdWString(LoadResString(id)).remove(QLatin1Char('&')); }

// The library's records, copied as the buffer hands them out.
template <typename Record, typename Copy>
std::vector<Record> CopyAll(int count, Copy copy) {
    // The space is sized from a count read before the copy, and the copy may return a different
    // number. The result is clamped to 0..count: with a count of 5, a return of 3 keeps three
    // records and -1 keeps none.
    std::vector<Record> records(static_cast<std::size_t>(std::max(count, 0)));
    const int copied = count > 0 ? copy(records.data(), count) : 0;
    records.resize(static_cast<std::size_t>(std::clamp(copied, 0, std::max(count, 0))));
    return records;
}

} // namespace

// Session and settings must not be null, as both are dereferenced right here. The initializers
// rely on the member order in the class: parts_ before sources_, and sources_ before list_, which
// refers to it.
CDevicesView::CDevicesView(DevicesViewParts parts, QWidget* parent)
    : CBaseView(parent),
      parts_(std::move(parts)),
      sources_(*parts_.session, parts_.catalogue),
      list_(sources_, *parts_.settings) {
    setObjectName(QStringLiteral("174"));
    g_current = this;
    auto* layout = new QVBoxLayout(this);
    const int margin = IsSmallScreen() ? 0 : 10;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(IsSmallScreen() ? 0 : 4);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("1209"));
    QFont font(QString::fromStdWString(LoadResString(ids::kTitleFaceName)));
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    layout->addWidget(title_);

    panel_ = new CDevicesViewControl(*this, parts_.session, *parts_.settings, parts_.catalogue, this);
    // With a control bar the panel stays hidden until OnViewActivated hands it over; otherwise it
    // takes its place between the title and the list.
    if (parts_.controlPanel) {
        panel_->hide();
    } else {
        layout->addWidget(panel_);
    }

    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("1160"));
    // Folding is done by list_.ToggleGroup, not by the tree view: rows are addressed by their
    // plain position in list_, so the view's own decoration and expanding are turned off.
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    header_ = new CDevicesHeader(view_);
    view_->setHeader(header_);
    model_ = new DeviceListItemModel(list_, this);
    view_->setModel(model_);
    // The tree view makes its header's sections clickable only with its own sorting, which the
    // list does not use: the header's clicks sort through OnColumnClick.
    header_->setSectionsClickable(true);
    auto* delegate = new DeviceNameDelegate(*model_, view_);
    view_->setItemDelegate(delegate);
    // Left and Right have to be seen before the tree view handles them itself; see eventFilter.
    view_->installEventFilter(this);
    layout->addWidget(view_, 1);

    connect(header_, &QHeaderView::sectionClicked, this, [this](int section) {
        OnColumnClick(section, QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(header_, &CDevicesHeader::menuRequested, this, &CDevicesView::OnHeaderMenu);
    connect(view_, &QTreeView::customContextMenuRequested, this, &CDevicesView::OnRowMenu);
    connect(view_, &QTreeView::clicked, this, &CDevicesView::OnClicked);
    connect(view_, &QTreeView::doubleClicked, this, &CDevicesView::OnDoubleClicked);
    // A model reset drops the view's current index, so the selection is noted by identity just
    // before it and looked up again after it.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { RememberSelection(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { RestoreSelection(); });

    // Aging runs once a second and the durations every 15 seconds. StartView starts them, and
    // aging just when an age filter is set.
    aging_.setInterval(1000);
    durations_.setInterval(15000);
    connect(&aging_, &QTimer::timeout, this, [this] { FireTimer(kTimerAging); });
    connect(&durations_, &QTimer::timeout, this, [this] { FireTimer(kTimerDurations); });

    // The mode has to be set before BuildColumns, which picks the stored columns by list_.Mode().
    list_.SetMode(parts_.settings->GetDefaultMode());
    BuildColumns();
    parts_.session->AddCallback(this);
    UpdateTitle();
    // A view opened while data runs shows it at once.
    if (parts_.session->IsRunning()) QTimer::singleShot(0, this, [this] { StartView(); });
}

CDevicesView::~CDevicesView() {
    // Goes first, so that no change of the running state reaches a view that is half taken down.
    parts_.session->RemoveCallback(this);
    if (parts_.controlPanel) parts_.controlPanel(panel_, false);
    // The panel may have been given another parent by the control bar, so it is deleted
    // explicitly. The QPointer is null if it is already gone, and deleting null does nothing.
    delete panel_.data();
    // Reads the header, the model and the list's mode, so it has to come before the model is
    // detached below.
    SaveColumnLayout();
    parts_.settings->SetDefaultMode(list_.Mode());
    StopView();
    // The model refers to list_, a member that is destroyed before QObject deletes the children.
    // It is therefore detached from the view and deleted here, while list_ still exists.
    view_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
    if (g_current == this) g_current = nullptr;
}

CDevicesView* CDevicesView::GetCurrent() { return g_current; }

QString CDevicesView::Title() const { return title_->text(); }

void CDevicesView::UpdateTitle() {
    const CDevicesViewSettings& s = *parts_.settings;
    const std::wstring channels = s.GetChannelFilterName().empty() ? LoadResString(ids::kAllChannels)
                                                                   : s.GetChannelFilterName();
    const std::wstring age = s.GetAgeFilterName().empty() ? LoadResString(DevicesViewFilters::kAgeEntries[0].textId)
                                                          : s.GetAgeFilterName();
    const std::wstring name = LoadResString(ids::kDevicesTitle);
    // The text up to the first line break is used: "A\nB" gives "A". Without a break find returns
    // npos and substr keeps the whole string.
    const std::wstring view = name.substr(0, name.find(L'\n'));
    title_->setText(QString::fromStdWString(view + L": " + age + L", " + channels).remove(QLatin1Char('&')));
}

// ---- buffers ----

void CDevicesView::StartView() {
    // May be called repeatedly: OnRunningChanged and OnRunningStarted both lead here. Once the
    // buffers are open a further call just renews the title.
    if (!parts_.session->IsRunning()) return;
    UpdateTitle();
    if (buffersOpen_) return;
    if (parts_.settings->GetAgeFilter() != 0 && !aging_.isActive()) aging_.start();
    if (!durations_.isActive()) durations_.start();
    const std::shared_ptr<Orvex> orvex = parts_.session->GetOrvex();
    if (orvex) {
        networkCallback_ = std::make_shared<BssCallback>(this);
        networks_ = orvex->createBssBuffer(networkCallback_);
        interfererCallback_ = std::make_shared<InterfererCallback>(this);
        interferers_ = orvex->createInterfererBuffer(interfererCallback_);
    }
    // One buffer may have opened without the other. StopView closes that one and stops the timers
    // started above, and since buffersOpen_ stays false a later StartView tries again.
    if (!networks_ || !interferers_) {
        StopView();
        Tell(LoadResString(ids::kBuffersRefused));
        return;
    }
    buffersOpen_ = true;
    // The initial load is filed as one bulk. While it lasts list_.Bulk() also keeps OnDeviceRecord
    // from looking for the finder's row.
    list_.BeginBulk();
    for (const Interferer& r : CopyAll<Interferer>(interferers_->getTotalCount(), [this](Interferer* out, int n) {
             return interferers_->copyAll(out, n);
         })) {
        // Goes the same way as a live update, so parts_.interferer hears of the interferers
        // already known each time the buffers are opened. ReopenBuffers and SetViewMode therefore
        // report them again.
        OnDeviceRecord(std::make_unique<Interferer>(r), 1);
    }
    for (const Bss& r : CopyAll<Bss>(networks_->getNetworkCount(),
                                     [this](Bss* out, int n) { return networks_->copyNetworks(out, n); })) {
        OnDeviceRecord(std::make_unique<Bss>(r), 0);
    }
    list_.EndBulk();
    // Has to wait for the end of the load, when it is known whether any row came out of it.
    list_.ShowPlaceholderIfEmpty();
}

// Can be called in any state, as closed buffers and stopped timers are skipped. Each callback is
// released after its buffer has been closed, so the view's reference to it lasts as long as the
// buffer can still use it.
void CDevicesView::StopView() {
    aging_.stop();
    durations_.stop();
    list_.Clear();
    CloseBuffer(networks_);
    networkCallback_.reset();
    CloseBuffer(interferers_);
    interfererCallback_.reset();
    buffersOpen_ = false;
}

void CDevicesView::CloseBuffer(BssBuffer*& buffer) {
    if (!buffer) return;
    try {
        buffer->close();
    } catch (...) {
        logWarn(LogHandle("bv.cons.charts"), L"Warning: Devices view exception closing bss buffer.\n");
    }
    buffer = nullptr;
}

void CDevicesView::CloseBuffer(InterfererBuffer*& buffer) {
    if (!buffer) return;
    try {
        buffer->close();
    } catch (...) {
        logWarn(LogHandle("bv.cons.charts"), L"Warning: Devices view exception closing interf buffer.\n");
    }
    buffer = nullptr;
}

void CDevicesView::ReopenBuffers() {
    StopView();
    StartView();
    UpdateTitle();
}

void CDevicesView::SetViewMode(int mode) {
    // The layout is stored under list_.Mode(), so it must be saved before the mode changes; later
    // it would overwrite the columns of the new mode with those of the old one.
    SaveColumnLayout();
    StopView();
    list_.SetMode(mode);
    panel_->SetMode(mode);
    BuildColumns();
    StartView();
}

void CDevicesView::OnRunningChanged(bool running) {
    // The listener has to know the new state first, because StartView passes it the known
    // interferers at once.
    if (parts_.runningChanged) parts_.runningChanged(running);
    running ? StartView() : StopView();
}

void CDevicesView::OnRunningStarted() {
    StartView();
    OnViewActivated();
}

void CDevicesView::OnViewActivated() {
    // OnRunningStarted calls this too, so the panel appears when data starts while the view is
    // already open.
    if (parts_.controlPanel && parts_.session->GetState() != 0) parts_.controlPanel(panel_, true);
}

void CDevicesView::OnRefresh() { list_.ReformatFirstSeen(); }

bool CDevicesView::event(QEvent* event) {
    if (auto* m = platform::WindowMessage::Cast(event)) {
        if (m->Message() == WM_DATA_UPDATE || m->Message() == WM_INTERFERER_UPDATE) {
            const bool network = m->Message() == WM_DATA_UPDATE;
            std::unique_ptr<NetworkDevice> record;
            if (network) {
                // Taking the payload moves the record out of the message and into the unique_ptr,
                // which passes it on to the list or frees it on return.
                record = m->TakePayload<Bss>();
            } else {
                record = m->TakePayload<Interferer>();
            }
            // A copy that arrives after the buffers closed is freed with the message.
            m->SetResult(buffersOpen_ && record ? 1 : 0);
            if (buffersOpen_ && record) OnDeviceRecord(std::move(record), network ? 0 : 1);
            return true;
        }
    }
    return CBaseView::event(event);
}

void CDevicesView::OnDeviceRecord(std::unique_ptr<NetworkDevice> record, int kind) {
    // Every interferer update reaches the management services, whatever the filters say.
    if (kind == 1 && parts_.interferer) parts_.interferer(static_cast<const Interferer&>(*record));
    // Both ids are read before the move, which leaves record empty. uniqueId finds the row in the
    // list, while geigerId is the one compared with the finder's device id.
    const std::uint64_t id = record->uniqueId();
    const std::uint64_t target = record->geigerId();
    list_.OnDeviceRecord(std::move(record), kind);
    // A finder this view started follows the row's current name.
    DeviceFinder* finder = DeviceFinder::GetCurrent();
    // The name is passed on only when the finder belongs to this window and follows this very
    // device, so a finder started elsewhere keeps its name.
    if (list_.Bulk() || !finder || finder->GetOwnerWnd() != this || finder->GetDeviceId() != target) return;
    if (const DeviceRow* row = list_.FindDevice(id)) finder->SetTargetName(row->FinderName());
}

void CDevicesView::FireTimer(int id) {
    if (id == kTimerAging) {
        list_.Age();
    } else if (id == kTimerDurations) {
        list_.UpdateDurations();
    }
}

// ---- columns and sorting ----

void CDevicesView::BuildColumns() {
    const int mode = list_.Mode();
    header_->SetMode(mode);
    // The cast relies on the constructor having installed a DeviceNameDelegate; another delegate
    // on the view would break it.
    static_cast<DeviceNameDelegate*>(view_->itemDelegate())->SetTreeMode(mode == 0);
    std::vector<int> ids;
    for (unsigned id : parts_.settings->GetColumns(mode)) {
        // Stored ids outside the known columns are dropped, since the settings may hold any
        // number.
        if (id < static_cast<unsigned>(DeviceRow::kColumnCount)) ids.push_back(static_cast<int>(id));
    }
    // Column 0 is put in front in both modes: 3, 0, 5 becomes 0, 3, 5, and an empty list becomes
    // just 0. The header menu relies on it when it leaves column 0 out of the columns to add.
    if (ids.empty() || ids.front() != 0) {
        std::erase(ids, 0);
        ids.insert(ids.begin(), 0);
    }
    model_->SetColumns(ids);
    // After SetColumns section i shows ids[i]. Widths are stored by column id, so a column keeps
    // its width when its position changes.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        header_->resizeSection(static_cast<int>(i),
                               static_cast<int>(parts_.settings->GetColumnWidth(static_cast<unsigned>(ids[i]), kFallbackWidth)));
    }
    for (int k = 0; k < 2; ++k) {
        const int section = model_->FindColumn(parts_.settings->GetSortColumnId(k));
        // A sort column that is not among the shown ones falls back to section 0, so keys_ holds
        // valid sections.
        keys_[k] = {section < 0 ? 0 : section, parts_.settings->IsSortAscending(k)};
    }
    ApplySortKeys();
}

void CDevicesView::ApplySortKeys() {
    // The list sorts by column id, while the header marks sections. Both are set from keys_ here,
    // so that the marks agree with the order of the rows.
    list_.SetSortKeys({model_->ColumnId(keys_[0].column), keys_[0].ascending},
                      {model_->ColumnId(keys_[1].column), keys_[1].ascending});
    header_->SetSortMarks(keys_[0].column, keys_[0].ascending, keys_[1].column, keys_[1].ascending);
    list_.Sort();
}

void CDevicesView::OnColumnClick(int section, bool shift) {
    keys_.OnColumnClick(section, shift);
    ApplySortKeys();
}

std::vector<int> CDevicesView::DisplayedColumns() const {
    std::vector<int> ids;
    // Goes by visual position, as dragging a section changes its place on screen but not its
    // logical index.
    for (int visual = 0; visual < header_->count(); ++visual) ids.push_back(model_->ColumnId(header_->logicalIndex(visual)));
    return ids;
}

void CDevicesView::SaveColumnLayout() {
    CDevicesViewSettings& s = *parts_.settings;
    std::vector<unsigned> ids;
    for (int id : DisplayedColumns()) ids.push_back(static_cast<unsigned>(id));
    // Column order is stored per mode, while the widths and sort keys below are shared by both
    // modes.
    s.SetColumns(list_.Mode(), ids);
    for (int section = 0; section < header_->count(); ++section) {
        s.SetColumnWidth(static_cast<unsigned>(model_->ColumnId(section)), static_cast<unsigned>(header_->sectionSize(section)));
    }
    for (int k = 0; k < 2; ++k) {
        s.SetSortColumnId(k, model_->ColumnId(keys_[k].column));
        s.SetSortAscending(k, keys_[k].ascending);
    }
}

void CDevicesView::AddColumn(int id, int afterSection) {
    // Writes the order on screen into the settings first, so that a visual index is also a
    // position in ids. It also saves the sort columns by id: if the sorted column moves from
    // section 2 to 3, BuildColumns finds it again.
    SaveColumnLayout();
    std::vector<unsigned> ids = parts_.settings->GetColumns(list_.Mode());
    const int visual = afterSection < 0 ? -1 : header_->visualIndex(afterSection);
    // The column goes behind the clicked one: after visual position 1 it is inserted at 2. A
    // negative section, or one the header does not know, puts it at the end.
    const auto at = visual < 0 ? ids.end() : ids.begin() + std::min<std::ptrdiff_t>(visual + 1, std::ssize(ids));
    ids.insert(at, static_cast<unsigned>(id));
    parts_.settings->SetColumns(list_.Mode(), ids);
    BuildColumns();
}

void CDevicesView::RemoveColumn(int section) {
    const int visual = header_->visualIndex(section);
    // Refuses the front column and, as visualIndex gives -1, a section that does not exist.
    // OnHeaderMenu greys the command by the same test.
    if (visual < 1) return;
    SaveColumnLayout();
    std::vector<unsigned> ids = parts_.settings->GetColumns(list_.Mode());
    ids.erase(ids.begin() + visual);
    parts_.settings->SetColumns(list_.Mode(), ids);
    BuildColumns();
}

void CDevicesView::ResetColumns() {
    if (!parts_.owner) return;
    // The layout on screen is not saved first, since it is being discarded; BuildColumns reads the
    // defaults back.
    parts_.settings->ResetToDefaults(list_.Mode(), *parts_.owner);
    BuildColumns();
}

void CDevicesView::OnHeaderMenu(int section, const QPoint& globalPos) {
    QMenu menu(this);
    QMenu* add = menu.addMenu(Text(ids::kMenuAddColumn));
    const std::vector<int>& shown = model_->Columns();
    // Starts at 1 because BuildColumns sees to it that column 0 is there. The title ids follow one
    // another, so the column id is added to the first.
    for (int id = 1; id < DeviceRow::kColumnCount; ++id) {
        if (std::find(shown.begin(), shown.end(), id) != shown.end()) continue;
        if (list_.TreeMode() && (id == 10 || id == 11)) continue;
        QAction* a = add->addAction(Text(ids::kColumnTitle0 + static_cast<std::uint32_t>(id)));
        connect(a, &QAction::triggered, this, [this, id, section] { AddColumn(id, section); });
    }
    add->setEnabled(!add->isEmpty());
    QAction* remove = menu.addAction(Text(ids::kCmdRemoveColumn));
    remove->setEnabled(section >= 0 && header_->visualIndex(section) >= 1);
    connect(remove, &QAction::triggered, this, [this, section] { RemoveColumn(section); });
    QAction* reset = menu.addAction(Text(ids::kCmdResetColumns));
    connect(reset, &QAction::triggered, this, [this] { ResetColumns(); });
    menu.exec(globalPos);
}

// ---- selection ----

void CDevicesView::RememberSelection() {
    const QModelIndex current = view_->currentIndex();
    const DeviceRow* row = current.isValid() ? model_->RowAt(current.row()) : nullptr;
    // Without a current row the earlier memory is kept. When StopView clears the list and
    // StartView fills it again, the resets of the empty list therefore do not lose the selection.
    if (!row) return;
    selectedDevice_.reset();
    selectedGroup_.clear();
    if (row->IsDevice()) {
        selectedDevice_ = row->record->uniqueId();
    } else {
        selectedGroup_ = row->PathKey();
    }
}

void CDevicesView::RestoreSelection() {
    // If nothing matches, the memory stays as it is, so a device or group that shows up again at a
    // later reset is selected then.
    for (int i = 0; i < list_.ItemCount(); ++i) {
        const DeviceRow* row = list_.Item(i);
        const bool match = row->IsDevice() ? selectedDevice_ && *selectedDevice_ == row->record->uniqueId()
                                           : !selectedGroup_.empty() && selectedGroup_ == row->PathKey();
        if (match) {
            view_->setCurrentIndex(model_->index(i, 0));
            view_->scrollTo(model_->index(i, 0));
            return;
        }
    }
}

int CDevicesView::IndexOfDevice(std::uint64_t id) const {
    const DeviceRow* row = list_.FindDevice(id);
    return row ? list_.IndexOf(row) : -1;
}

void CDevicesView::SelectDevice(std::uint64_t id) {
    if (const int index = IndexOfDevice(id); index >= 0) {
        view_->setCurrentIndex(model_->index(index, 0));
        RememberSelection();
    }
}

std::optional<std::uint64_t> CDevicesView::SelectedDevice() const {
    const QModelIndex current = view_->currentIndex();
    const DeviceRow* row = current.isValid() ? model_->RowAt(current.row()) : nullptr;
    if (!row || !row->IsDevice()) return std::nullopt;
    return row->record->uniqueId();
}

// ---- mouse and keys ----

void CDevicesView::OnClicked(const QModelIndex& index) {
    RememberSelection();
    if (!list_.TreeMode() || model_->ColumnId(index.column()) != 0) return;
    const DeviceRow* row = model_->RowAt(index.row());
    if (!row || row->IsDevice()) return;
    const int depth = static_cast<int>(row->path.size());
    // The clicked signal carries no position, so it is taken from the cursor and made relative to
    // the cell.
    const int x = view_->viewport()->mapFromGlobal(QCursor::pos()).x() - view_->visualRect(index).left();
    // The click counts when it falls into the last indent step before the group's text: at depth 2
    // that is from one kIndent up to, but not including, two.
    if (x >= (depth - 1) * DeviceNameDelegate::kIndent && x < depth * DeviceNameDelegate::kIndent) {
        list_.ToggleGroup(index.row());
    }
}

void CDevicesView::OnDoubleClicked(const QModelIndex& index) {
    const DeviceRow* row = model_->RowAt(index.row());
    if (row && row->IsDevice() && parts_.openDetails) parts_.openDetails(*row->record, row->kind);
}

bool CDevicesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress && list_.TreeMode()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = view_->currentIndex();
        const DeviceRow* row = current.isValid() ? model_->RowAt(current.row()) : nullptr;
        if (row && !row->IsDevice() && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            const bool expand = key->key() == Qt::Key_Right;
            const bool scrolledLeft = view_->horizontalScrollBar()->value() == 0;
            // Right opens a closed group. Left closes an open one only when the list is scrolled
            // fully to the left; otherwise the key goes on to the tree view, which can scroll with
            // it.
            if (row->expanded != expand && (expand || scrolledLeft)) {
                list_.ToggleGroup(current.row());
                return true;
            }
        }
    }
    return CBaseView::eventFilter(watched, event);
}

void CDevicesView::OnRowMenu(const QPoint& pos) {
    if (list_.PlaceholderShown() || list_.ItemCount() == 0) return;
    const QModelIndex index = view_->indexAt(pos);
    DeviceRow* row = index.isValid() ? model_->RowAt(index.row()) : nullptr;
    QMenu menu(this);
    if (!row || !row->IsDevice()) {
        menu.addAction(Text(ids::kCmdExport), this, [this] { Export(); });
        menu.exec(view_->viewport()->mapToGlobal(pos));
        return;
    }
    view_->setCurrentIndex(index);
    // The list can change while the menu is open, as exec keeps handling events. The actions
    // therefore hold the id instead of the row and check that this device is still the selected
    // one.
    const std::uint64_t id = row->record->uniqueId();
    // Absent leaves the command out altogether; any state other than Enabled shows it greyed.
    if (const DeviceFinder::Command find = FinderCommand(*row); find != DeviceFinder::Command::Absent) {
        QAction* a = menu.addAction(Text(ids::kCmdFind), this, [this, id] {
            if (SelectedDevice() == id) FindDevice(id);
        });
        a->setEnabled(find == DeviceFinder::Command::Enabled);
    }
    menu.addAction(Text(ids::kCmdDetails), this, [this, id] {
        if (const DeviceRow* r = list_.FindDevice(id); r && SelectedDevice() == id && parts_.openDetails) {
            parts_.openDetails(*r->record, r->kind);
        }
    });
    if (row->kind == 0 && row->record->getCategoryId() != -2) {
        QMenu* category = menu.addMenu(Text(ids::kMenuCategory));
        const int current = row->record->getCategoryId();
        const bool playback = parts_.session->GetState() == 3;
        for (const auto& [command, value] : {std::pair{ids::kCmdIn, -6}, {ids::kCmdOut, -7}, {ids::kCmdNew, -3}}) {
            QAction* a = category->addAction(Text(command), this, [this, id, chosen = value] {
                if (SelectedDevice() == id) ApplyNetworkCategory(id, chosen);
            });
            a->setCheckable(true);
            // The -3 entry also stands for categories not offered here: a current value of 5
            // checks it, while -6 and -7 check their own entries.
            a->setChecked(value == current || (value == -3 && current != -6 && current != -7));
            a->setEnabled(!playback);
        }
    }
    menu.addAction(Text(ids::kCmdExport), this, [this] { Export(); });
    menu.exec(view_->viewport()->mapToGlobal(pos));
}

// Changes the list alone. Nothing is stored or reported through categoryChanged, so a choice made
// elsewhere is not sent back to where it came from.
void CDevicesView::SetDeviceCategory(std::uint64_t id, int category) { list_.SetNetworkCategory(id, category); }

void CDevicesView::ApplyNetworkCategory(std::uint64_t id, int category) {
    DeviceRow* row = list_.FindDevice(id);
    // The kind must be checked before the cast below, which is valid for networks only.
    if (!row || row->kind != 0) return;
    const auto& network = static_cast<const Bss&>(*row->record);
    // Read before the list changes the row, since network refers to the record held there.
    const std::uint64_t key = network.networkCategoryId();
    // If the list does not take the category, neither the filter nor the listener hears of it.
    if (!list_.SetNetworkCategory(id, category)) return;
    if (parts_.networkFilter) {
        const std::shared_ptr<Orvex> orvex = parts_.session->GetOrvex();
        parts_.networkFilter->SetDeviceCategory(key, category, orvex.get());
    }
    if (parts_.categoryChanged) parts_.categoryChanged(id, category);
}

DeviceFinder::Command CDevicesView::FinderCommand(const DeviceRow& row) const {
    if (!parts_.findDevice || !row.IsDevice()) return DeviceFinder::Command::Absent;
    bool findable = row.record->getCategoryId() != -2;
    // For an interferer the classifier decides and replaces the category test above; one without a
    // known classifier cannot be found.
    if (row.kind == 1) {
        const auto classifier = sources_.GetClassifier(static_cast<const Interferer&>(*row.record).classifierId);
        findable = classifier && classifier->findable != 0;
    }
    // Without a finderAllowed function the finder counts as allowed.
    return DeviceFinder::CommandState(!parts_.finderAllowed || parts_.finderAllowed(), *row.record, findable);
}

void CDevicesView::FindDevice(std::uint64_t id) {
    const DeviceRow* row = list_.FindDevice(id);
    if (!row || !parts_.findDevice) return;
    parts_.findDevice(this, row->FinderName(), row->kind, *row->record);
}

std::wstring CDevicesView::GetChannelDevicesText(const BBCChannelizationID& channel, std::int64_t time, bool byPower) {
    // Time 0 is replaced by the playback time for the comparison only: at a playback time of 500
    // the key is 500, while Build still gets 0. The text is thus built anew once playback has
    // moved on.
    const std::int64_t cacheTime = time != 0 ? time : parts_.session->GetPlaybackTime();
    if (channel.GetText() == channelText_.channel && cacheTime == channelText_.time && byPower == channelText_.byPower) {
        return channelText_.text;
    }
    std::wstring text;
    if (parts_.session->IsRunning() && networks_ && interferers_) {
        // Reads the buffers and not list_, so devices that the list's filters hide are handed over
        // as well.
        auto intf = CopyAll<Interferer>(interferers_->getTotalCount(),
                                        [this](Interferer* out, int n) { return interferers_->copyAll(out, n); });
        const auto nets = CopyAll<Bss>(networks_->getNetworkCount(),
                                       [this](Bss* out, int n) { return networks_->copyNetworks(out, n); });
        text = ChannelDevicesText(sources_).Build(channel, time, byPower, std::move(intf), nets);
    }
    channelText_ = {NormalizeSpaces(text), cacheTime, channel.GetText(), byPower};
    return channelText_.text;
}

void CDevicesView::ShowChannel(const BBCChannelizationID& id) { panel_->SetChannelFilter(id); }

// ---- export ----

std::optional<std::wstring> CDevicesView::Export(const SaveFileChooser& chooser) {
    if (list_.PlaceholderShown() || list_.ItemCount() == 0) return std::nullopt;
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file) return std::nullopt;
    // Columns are exported in the order on screen, and titles runs parallel to ids, one title for
    // each column.
    const std::vector<int> ids = DisplayedColumns();
    std::vector<std::wstring> titles;
    // The local ids does not hide the namespace here, because a name before :: is looked up among
    // namespaces and types only.
    for (int id : ids) titles.push_back(LoadResString(ids::kColumnTitle0 + static_cast<std::uint32_t>(id)));
    for (const std::wstring& line : list_.ExportLines(title_->text().toStdWString(), ids, titles)) file->WriteLine(line);
    // The chooser passed in comes first, then the one in parts_, then the system dialog.
    return SaveExportFileAs(std::move(file), chooser ? chooser : parts_.chooser ? parts_.chooser : SystemSaveFileChooser());
}

void CDevicesView::Tell(const std::wstring& text) {
    if (parts_.tell) {
        parts_.tell(text);
    } else {
        ShowMessageBox(text, L"", BUserMessages::kOk);
    }
}

void CDevicesView::keyPressEvent(QKeyEvent* event) {
    // F1 is handled here and not passed on to the base class.
    if (event->key() == Qt::Key_F1) return ShowHelpTopic(kHelpTopic);
    CBaseView::keyPressEvent(event);
}

void CDevicesView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    FillViewBackground(painter, *this);
    CBaseView::paintEvent(event);
}
