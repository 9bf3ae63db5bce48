/*
 * Keeps a tree of the devices the sensor reports, fed by two buffers that are open only while the
 * session runs. Record copies arrive as window messages: event() takes ownership of each, files it
 * in the model, or drops it when the pane is closed. The copies present when the buffers open take
 * that same path, so there is one way into the model. Session changes open and close the buffers,
 * and either step empties the model. Menu commands look their device up again by id, because the
 * tree can change while the menu is open.
 */
#include "kestrane/src/devices/CDevicePane.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/controls/CDblBufferTree.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceFinder.h"
#include "kestrane/src/devices/DeviceRecordCallback.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DeviceTreeItemModel.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "platform/ui/WindowMessage.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

namespace ids = devices::ids;

// The pane made last, for GetInstance; the destructor clears it only if it still points to the
// pane being destroyed, so a newer pane stays registered.
CDevicePane* g_pane = nullptr;

QString Text(std::uint32_t id) { return QString::fromStdWString(LoadResString(id)).remove(QLatin1Char('&')); }

} // namespace

// The session must not be null: it is dereferenced to build sources_. The members are built in
// declaration order, parts_, sources_, model_, and each needs the one before.
CDevicePane::CDevicePane(DevicePaneParts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), sources_(*parts_.session, parts_.catalogue), model_(sources_) {
    setObjectName(QStringLiteral("175"));
    g_pane = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new CDblBufferTree(this);
    tree_->setObjectName(QStringLiteral("1162"));
    tree_->setIndentation(14);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    items_ = new DeviceTreeItemModel(model_.Tree(), this);
    items_->SetMarks([this](const DisplayDevice& device) { return AlertOf(device); });
    tree_->setModel(items_);
    layout->addWidget(tree_);
    connect(items_, &DeviceTreeItemModel::expandRequested, tree_, &QTreeView::expand);
    connect(tree_, &QTreeView::customContextMenuRequested, this, &CDevicePane::OnMenu);
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // Rows without a device, such as categories, do nothing here; the validity test comes
        // before node is dereferenced.
        const DeviceTreeNode* node = items_->NodeOf(index);
        if (index.isValid() && node->device && parts_.openDetails) {
            parts_.openDetails(*node->device->GetRecord(), node->device->Kind());
        }
    });
    parts_.session->AddCallback(this);
    // A session that is already running needs its buffers opened here; should OnRunningChanged
    // call as well, the open_ test makes the second opening return at once.
    if (parts_.session->IsRunning()) OpenBuffers();
}

CDevicePane::~CDevicePane() {
    CloseBuffers();
    parts_.session->RemoveCallback(this);
    // items_ refers to the tree inside model_, a member destroyed before Qt deletes the child
    // widgets, so the view lets go of it and it is deleted here by hand.
    tree_->setModel(nullptr);
    delete items_;
    items_ = nullptr;
    if (g_pane == this) g_pane = nullptr;
}

CDevicePane* CDevicePane::GetInstance() { return g_pane; }

void CDevicePane::OnRunningChanged(bool running) { running ? OpenBuffers() : CloseBuffers(); }

void CDevicePane::OpenBuffers() {
    if (open_) return;
    const std::shared_ptr<Orvex> orvex = parts_.session->GetOrvex();
    if (orvex) {
        networkCallback_ = std::make_shared<BssCallback>(this);
        networks_ = orvex->createBssBuffer(networkCallback_);
        interfererCallback_ = std::make_shared<InterfererCallback>(this);
        interferers_ = orvex->createInterfererBuffer(interfererCallback_);
    }
    // Both buffers are needed: if just one was created, CloseBuffers closes it and resets its
    // callback before the message is shown.
    if (!networks_ || !interferers_) {
        CloseBuffers();
        Tell(LoadResString(ids::kBuffersRefused));
        return;
    }
    model_.Clear();
    open_ = true;
    // The buffers' records go the way of every update: posted to this window, interferers first.
    const int nIntf = std::max(interferers_->getTotalCount(), 0);
    std::vector<Interferer> intf(static_cast<std::size_t>(nIntf));
    // The count and the copy are separate calls, so the number actually copied decides the size: 5
    // counted and 3 copied leaves 3, and a negative result leaves none. The upper clamp stops
    // resize from adding blank records.
    intf.resize(static_cast<std::size_t>(std::clamp(nIntf ? interferers_->copyAll(intf.data(), nIntf) : 0, 0, nIntf)));
    for (const Interferer& r : intf) {
        platform::PostWindowMessage(this, WM_INTERFERER_UPDATE, 0, std::make_unique<Interferer>(r));
    }
    const int nNet = std::max(networks_->getNetworkCount(), 0);
    std::vector<Bss> nets(static_cast<std::size_t>(nNet));
    nets.resize(static_cast<std::size_t>(std::clamp(nNet ? networks_->copyNetworks(nets.data(), nNet) : 0, 0, nNet)));
    for (const Bss& r : nets) {
        if (r.status == 1) platform::PostWindowMessage(this, WM_DATA_UPDATE, 0, std::make_unique<Bss>(r));
    }
    model_.ShowPlaceholderIfEmpty();
}

void CDevicePane::CloseBuffers() {
    // Copies still on their way are freed when they arrive: the pane is closed by then.
    model_.Clear();
    // The pointer is taken by reference and set to null even when close() throws, so a failure on
    // one buffer neither stops the other from closing nor leaves a pointer to use again.
    auto close = [](auto*& buffer, const wchar_t* warning) {
        if (!buffer) return;
        try {
            buffer->close();
        } catch (...) {
            logWarn(LogHandle("bv.cons.charts"), warning);
        }
        buffer = nullptr;
    };
    close(networks_, L"Warning: Devices pane exception closing bss buffer.\n");
    // The pane gives up its callback only after the buffer's close call, so the object still
    // exists while that call runs.
    networkCallback_.reset();
    close(interferers_, L"Warning: Devices pane exception closing intf buffer.\n");
    interfererCallback_.reset();
    open_ = false;
}

bool CDevicePane::event(QEvent* event) {
    if (auto* m = platform::WindowMessage::Cast(event)) {
        if (m->Message() == WM_DATA_UPDATE || m->Message() == WM_INTERFERER_UPDATE) {
            const bool network = m->Message() == WM_DATA_UPDATE;
            std::unique_ptr<NetworkDevice> record;
            if (network) {
                record = m->TakePayload<Bss>();
            } else {
                record = m->TakePayload<Interferer>();
            }
            // The result is 1 when the record is filed and 0 when the pane is closed or the
            // payload is empty; an unfiled record is freed on return.
            m->SetResult(open_ && record ? 1 : 0);
            if (open_ && record) {
                // Both ids are read before the record is moved into the model, after which record
                // is null.
                const std::uint64_t id = record->uniqueId();
                const std::uint64_t target = record->geigerId();
                model_.OnRecord(std::move(record), network ? 0 : 1);
                // An interferer the finder follows for this pane: the finder shows its current text.
                DeviceFinder* finder = DeviceFinder::GetCurrent();
                const DisplayDevice* device = model_.Find(id);
                if (!network && device && finder && finder->GetOwnerWnd() == this && finder->GetDeviceId() == target) {
                    finder->SetTargetName(device->GetFinderText());
                }
            }
            return true;
        }
    }
    return QWidget::event(event);
}

// Changes the model alone: nothing is stored and categoryChanged is not called, so a choice made
// in the devices view does not bounce back to it.
void CDevicePane::SetDeviceCategory(std::uint64_t id, int category) { model_.SetDeviceCategory(id, category); }

void CDevicePane::RedrawTree() { tree_->viewport()->update(); }

void CDevicePane::ApplyNetworkCategory(std::uint64_t id, int category) {
    DisplayDevice* device = model_.Find(id);
    // The kind test must precede the cast to Bss below. Category -2 cannot be changed, matching
    // the menu, which leaves out the submenu for it.
    if (!device || device->Kind() != 0 || device->GetRecord()->getCategoryId() == -2) return;
    const std::uint64_t key = static_cast<const Bss&>(*device->GetRecord()).networkCategoryId();
    // If the model refuses the change, neither the filter nor the devices view hears of it.
    if (!model_.SetDeviceCategory(id, category)) return;
    if (parts_.networkFilter) {
        const std::shared_ptr<Orvex> orvex = parts_.session->GetOrvex();
        parts_.networkFilter->SetDeviceCategory(key, category, orvex.get());
    }
    if (parts_.categoryChanged) parts_.categoryChanged(id, category);
}

void CDevicePane::OnMenu(const QPoint& pos) {
    const QModelIndex index = tree_->indexAt(pos);
    // Selecting the clicked row first lets stillSelected compare against it later.
    if (index.isValid()) tree_->setCurrentIndex(index);
    const DeviceTreeNode* node = index.isValid() ? items_->NodeOf(index) : nullptr;
    QMenu menu(this);
    if (!node || !node->device) {
        if (model_.PlaceholderShown()) return;
        menu.addAction(Text(ids::kCmdExport), this, [this] { ExportTree(); });
        menu.exec(tree_->viewport()->mapToGlobal(pos));
        return;
    }
    const DisplayDevice* device = node->device;
    const std::uint64_t id = device->GetRecord()->uniqueId();
    // A command runs only when its device is still the selected one (the tree may change meanwhile).
    auto stillSelected = [this, id] {
        const DeviceTreeNode* n = items_->NodeOf(tree_->currentIndex());
        return tree_->currentIndex().isValid() && n->device && n->device->GetRecord()->uniqueId() == id;
    };
    if (parts_.findDevice) {
        const bool allowed = !parts_.finderAllowed || parts_.finderAllowed();
        const auto find = DeviceFinder::CommandState(allowed, *device->GetRecord(), device->IsFindable());
        if (find != DeviceFinder::Command::Absent) {
            QAction* a = menu.addAction(Text(ids::kCmdFind), this, [this, stillSelected, id] {
                if (stillSelected()) FindDevice(id);
            });
            a->setEnabled(find == DeviceFinder::Command::Enabled);
        }
    }
    menu.addAction(Text(ids::kCmdDetails), this, [this, stillSelected, id] {
        if (!stillSelected()) return;
        // Looked up afresh, as the device pointer from when the menu opened may no longer be
        // valid.
        if (DisplayDevice* d = model_.Find(id); d && parts_.openDetails) parts_.openDetails(*d->GetRecord(), d->Kind());
    });
    const int category = device->GetRecord()->getCategoryId();
    if (device->Kind() == 0 && category != -2) {
        QMenu* sub = menu.addMenu(Text(ids::kMenuCategory));
        const bool playback = parts_.session->GetState() == 3;
        for (const auto& [command, value] : {std::pair{ids::kCmdIn, -6}, {ids::kCmdOut, -7}, {ids::kCmdNew, -3}}) {
            QAction* a = sub->addAction(Text(command), this, [this, stillSelected, id, chosen = value] {
                if (stillSelected()) ApplyNetworkCategory(id, chosen);
            });
            a->setCheckable(true);
            // The -3 entry also stands for categories other than -6 and -7: a network in category
            // 4 shows it ticked.
            a->setChecked(value == category || (value == -3 && category != -6 && category != -7));
            a->setEnabled(!playback);
        }
    }
    menu.addAction(Text(ids::kCmdExport), this, [this] { ExportTree(); });
    menu.exec(tree_->viewport()->mapToGlobal(pos));
}

void CDevicePane::FindDevice(std::uint64_t id) {
    const DisplayDevice* device = model_.Find(id);
    if (!device || !parts_.findDevice) return;
    // Passing this pane as owner lets event() recognise its own search and refresh the target
    // name.
    parts_.findDevice(this, device->GetFinderText(), device->Kind(), *device->GetRecord());
}

DevicePaneAlert::Look CDevicePane::AlertOf(const DisplayDevice& device) const {
    int level = 0;
    std::wstring message;
    const NetworkDevice& record = *device.GetRecord();
    // No callback, or one that returns false, gives a default look before any security level is
    // read.
    if (!parts_.channelAlert || !parts_.channelAlert(record, device.Kind(), level, message)) return {};
    const int security = parts_.alerts ? parts_.alerts->GetSecurityAlertLevel(record.getCategoryId()) : 0;
    return DevicePaneAlert::For(level, message, security);
}

std::optional<std::wstring> CDevicePane::ExportTree() {
    if (model_.PlaceholderShown()) return std::nullopt;
    std::unique_ptr<ExportFile> file = ExportFile::Create();
    if (!file) return std::nullopt;
    for (const std::wstring& line : model_.ExportLines(LoadResString(587))) file->WriteLine(line);
    return SaveExportFileAs(std::move(file), parts_.chooser ? parts_.chooser : SystemSaveFileChooser());
}

void CDevicePane::Tell(const std::wstring& text) {
    if (parts_.tell) {
        parts_.tell(text);
    } else {
        ShowMessageBox(text, L"", BUserMessages::kOk);
    }
}
