/*
 * Shows a region choice and, for each of three band slots, a tick box with a channel selector.
 * RfidBandsPageModel works out what to display from the region, the editable state and the
 * catalogue, and Refresh() copies that view into the widgets; Apply() gathers the widgets' state
 * and hands it back to the model. The page also listens to the session and reloads when live
 * operation starts or ends. loading_ marks changes made by the page itself, so that they are not
 * taken for edits.
 */
#include "kestrane/src/options/CSettingsBandsChannels_RFID.h"

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/channels/CChannelSelector.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
using M = RfidBandsPageModel;
using Page = CSettingsBandsChannels_RFID;
// Both tables are indexed by slot and must keep the slot order of the model, or a control would
// get the id of another band's.
constexpr int kBoxIds[M::kSlotCount] = {Page::kBoxUs, Page::kBoxEurope, Page::kBoxJapan};
constexpr int kSelectorIds[M::kSlotCount] = {Page::kSelectorUs, Page::kSelectorEurope, Page::kSelectorJapan};
} // namespace

CSettingsBandsChannels_RFID::CSettingsBandsChannels_RFID(const OptionsContext& context, QWidget* parent)
    : CSettingsBaseDlg(kTemplate, 23, parent), context_(context) {
    // Needs a catalogue: CSettings leaves the bands entry out of its list when there is none.
    BBCManager& catalogue = *context_.catalogue;
    auto* top = new QFormLayout;
    region_ = new QComboBox(this);
    SetControlId(region_, kRegion);
    // The region number is stored as item data and equals the item's index, so LoadFromSettings
    // can select by index what SelectedRegion reads back as data.
    for (int i = 0; i < M::kRegionCount; ++i) region_->addItem(ResText(M::Regions()[static_cast<std::size_t>(i)].name), i);
    top->addRow(ResText(options::ids::kBandsRegion), region_);
    Body()->addLayout(top);

    for (int slot = 0; slot < M::kSlotCount; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        auto* check = new QCheckBox(this);
        SetControlId(check, kBoxIds[slot]);
        boxes_[i] = check;
        Body()->addWidget(check);
        auto* selector = new CChannelSelector(catalogue, this);
        SetControlId(selector, kSelectorIds[slot]);
        selectors_[i] = selector;
        // Must follow the two assignments above, since FillSelector reaches the box and the
        // selector through the arrays.
        FillSelector(slot);
        // Beside its box: 20 pixels in.
        auto* row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(selector);
        row->addStretch(1);
        Body()->addLayout(row);
        connect(selector, &CChannelSelector::aboutToToggle, this, [this] { Edited(); });
        // Adjusts this slot's selector directly. Calling Refresh() here would set the boxes and
        // channels again from the region and the catalogue, and the tick just made would be lost.
        connect(check, &QCheckBox::clicked, this, [this, i](bool ticked) {
            selectors_[i]->SetReadOnly(!ticked);
            selectors_[i]->setEnabled(ticked && SelectedRegion() == M::kCustomRegion && IsEditable());
            Edited();
        });
    }
    // Connected after the regions are added, because the first addItem already moves the current
    // index from -1 to 0.
    connect(region_, &QComboBox::currentIndexChanged, this, [this] {
        if (loading_) return;
        Refresh();
        Edited();
    });
    // Registered last, when the widgets that a reload touches exist. The destructor takes the page
    // off again, so the session must outlive it.
    if (context_.session) context_.session->AddCallback(this);
}

CSettingsBandsChannels_RFID::~CSettingsBandsChannels_RFID() {
    if (context_.session) context_.session->RemoveCallback(this);
}

std::wstring CSettingsBandsChannels_RFID::GetTitle() const { return LoadResString(kTitle); }

// Entering or leaving kLive changes what IsEditable() returns, so the page is loaded afresh; edits
// not yet applied give way to the catalogue's state. Other state changes leave the page alone.
void CSettingsBandsChannels_RFID::PostChangeState(int oldState, int newState) {
    if (oldState == BSensorStateMachine::kLive || newState == BSensorStateMachine::kLive) LoadFromSettings();
}

bool CSettingsBandsChannels_RFID::IsEditable() const {
    return context_.session && context_.session->IsState(BSensorStateMachine::kLive) && !context_.session->IsSlave();
}

// Gives -1 when no region is current, as the data is then invalid and toInt reports failure.
int CSettingsBandsChannels_RFID::SelectedRegion() const {
    bool ok = false;
    const int data = region_->currentData().toInt(&ok);
    return ok && data >= 0 && data < M::kRegionCount ? data : -1;
}

void CSettingsBandsChannels_RFID::Edited() {
    if (!loading_) SetModified(true);
}

void CSettingsBandsChannels_RFID::FillSelector(int slot) {
    if (const BBCBand* band = context_.catalogue->FindBandByIdText(M::BandOf(slot))) {
        boxes_[static_cast<std::size_t>(slot)]->setText(QString::fromStdWString(band->GetName()));
    }
    CChannelSelector* selector = selectors_[static_cast<std::size_t>(slot)];
    selector->LoadChannels(M::SelectorPlanOf(slot), M::BandOf(slot), nullptr);
    selector->ResizeToFit();
}

void CSettingsBandsChannels_RFID::LoadFromSettings() {
    loading_ = true;
    // A page opened before the first session has no channels yet; it reloads once live.
    for (int slot = 0; slot < M::kSlotCount; ++slot) {
        if (selectors_[static_cast<std::size_t>(slot)]->Model().GetCellCount() == 0) FillSelector(slot);
    }
    // The index signal is ignored while loading_ is set, and does not come at all if the index
    // stays the same, hence the explicit Refresh() next.
    region_->setCurrentIndex(M::FromCatalogue(*context_.catalogue));
    Refresh();
    SetModified(false);
    loading_ = false;
}

void CSettingsBandsChannels_RFID::Refresh() {
    // Restores the earlier value at the end instead of clearing it: called from LoadFromSettings,
    // the flag must stay true until that method has finished.
    const bool wasLoading = loading_;
    loading_ = true;
    const M::View view = M::Refresh(SelectedRegion(), IsEditable(), *context_.catalogue);
    region_->setEnabled(view.regionEnabled);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->setChecked(view.boxChecked[i]);
        boxes_[i]->setEnabled(view.boxEnabled[i]);
        selectors_[i]->SetReadOnly(view.selectorReadOnly[i]);
        selectors_[i]->SelectPlanChannels(view.selectorPlan[i].empty() ? nullptr : &view.selectorPlan[i]);
        selectors_[i]->setEnabled(view.selectorEnabled[i]);
    }
    loading_ = wasLoading;
}

bool CSettingsBandsChannels_RFID::Apply() {
    M::Entries entries;
    entries.region = SelectedRegion();
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        entries.boxChecked[i] = boxes_[i]->isChecked();
        selectors_[i]->GetSelectedChannels(entries.selectorChannels[i]);
    }
    const M::Outcome outcome = M::Apply(entries, *context_.catalogue);
    // A message does not by itself mean failure. kNoBandTicked gets the error icon, other messages
    // get none, and outcome.applied alone decides the result.
    if (outcome.message) {
        const bool refused = *outcome.message == M::kNoBandTicked;
        ShowMessageBox(LoadResString(*outcome.message), GetTitle(), refused ? BUserMessages::kIconError : 0u);
    }
    if (!outcome.applied) return false;
    // With no region selected, -1, no restart is asked for.
    if (entries.region >= 0) context_.settings->SetRestartRequired(true);
    return true;
}
