/*
 * Builds the devices view's panel and passes the user's choices on. A new age or channel goes to
 * filters_, and the view reopens its buffers when filters_ reports a change; the mode buttons call
 * the view directly. A session, when given, calls back on state changes so that the channel box is
 * filled once data starts. While the panel changes the boxes itself, filling_ keeps their signals
 * from acting as user choices.
 */
#include "kestrane/src/devices/CDevicesViewControl.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/CDevicesView.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>

namespace {

// Qt reads '&' in button and form captions as a shortcut mark, so it is removed and the plain
// words remain.
QString Text(std::uint32_t id) { return QString::fromStdWString(LoadResString(id)).remove(QLatin1Char('&')); }

} // namespace

CDevicesViewControl::CDevicesViewControl(CDevicesView& view, DeviceSession* session, CDevicesViewSettings& settings,
                                         BBCManager* catalogue, QWidget* parent)
    : QWidget(parent), view_(view), session_(session), filters_(settings, catalogue) {
    setObjectName(QStringLiteral("181"));
    auto* layout = new QFormLayout(this);
    auto* modes = new QHBoxLayout;
    tree_ = new QRadioButton(Text(devices::ids::kModeTree), this);
    tree_->setObjectName(QStringLiteral("1149"));
    list_ = new QRadioButton(Text(devices::ids::kModeList), this);
    list_->setObjectName(QStringLiteral("1150"));
    modes->addWidget(tree_);
    modes->addWidget(list_);
    layout->addRow(modes);
    age_ = new QComboBox(this);
    age_->setObjectName(QStringLiteral("1201"));
    for (const auto& entry : DevicesViewFilters::kAgeEntries) {
        age_->addItem(QString::fromStdWString(LoadResString(entry.textId)), entry.seconds);
    }
    // Set before the signals are connected, so the initial index does not reopen the view.
    age_->setCurrentIndex(filters_.InitAge());
    layout->addRow(Text(devices::ids::kAgeCaption), age_);
    channel_ = new QComboBox(this);
    channel_->setObjectName(QStringLiteral("1202"));
    layout->addRow(Text(devices::ids::kChannelCaption), channel_);
    SetMode(settings.GetDefaultMode());

    // clicked is not emitted by setChecked, so SetMode moves the buttons without calling the view.
    connect(tree_, &QRadioButton::clicked, this, [this] { view_.SetViewMode(0); });
    connect(list_, &QRadioButton::clicked, this, [this] { view_.SetViewMode(1); });
    connect(age_, &QComboBox::currentIndexChanged, this, &CDevicesViewControl::OnAgeChanged);
    connect(channel_, &QComboBox::currentIndexChanged, this, &CDevicesViewControl::OnChannelChanged);
    // Without a session the channel box stays empty until FillChannels or a caller fills it.
    if (session_) {
        session_->AddCallback(this);
        // Opened while data runs: the channels are known already.
        if (session_->GetState() == 1 || session_->GetState() == 3) FillChannels();
    }
}

CDevicesViewControl::~CDevicesViewControl() {
    // The session must outlive the panel, because it is still used here to take the callback out.
    if (session_) session_->RemoveCallback(this);
}

// Any mode other than 1 selects the tree. The buttons share a parent, so checking one unchecks the
// other.
void CDevicesViewControl::SetMode(int mode) {
    (mode == 1 ? list_ : tree_)->setChecked(true);
}

// Refills only on leaving state 0; a move from 1 to 3 keeps the entries and the selection.
void CDevicesViewControl::PostChangeState(int oldState, int newState) {
    if (oldState == 0 && (newState == 1 || newState == 3)) FillChannels();
}

void CDevicesViewControl::FillChannels() {
    // clear, the first addItem and setCurrentIndex can each emit currentIndexChanged, with -1 and
    // 0 among the values.
    filling_ = true;
    int selected = 0;
    const std::vector<std::wstring> entries = filters_.FillChannels(selected);
    channel_->clear();
    for (const std::wstring& entry : entries) channel_->addItem(QString::fromStdWString(entry));
    channel_->setCurrentIndex(selected);
    filling_ = false;
}

void CDevicesViewControl::OnAgeChanged(int index) {
    if (!filling_ && filters_.SelectAge(index)) view_.ReopenBuffers();
}

// An emptied box reports index -1, which is no channel and is dropped.
void CDevicesViewControl::OnChannelChanged(int index) {
    if (!filling_ && index >= 0 && filters_.SelectChannel(index, channel_->itemText(index).toStdWString())) {
        view_.ReopenBuffers();
    }
}

void CDevicesViewControl::SetChannelFilter(const BBCChannelizationID& id) {
    std::vector<std::wstring> entries;
    for (int i = 0; i < channel_->count(); ++i) entries.push_back(channel_->itemText(i).toStdWString());
    // Stays -1 unless ShowChannel sets it; with 0 or less the channel box keeps its selection.
    int index = -1;
    const bool changed = filters_.ShowChannel(id, entries, index);
    // Both boxes move under the guard, so the request reopens the view at most once, below.
    filling_ = true;
    age_->setCurrentIndex(0);
    if (index > 0) channel_->setCurrentIndex(index);
    filling_ = false;
    if (changed) view_.ReopenBuffers();
}
