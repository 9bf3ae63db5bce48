/*
 * Builds the Wi-Fi bands page and carries choices between its widgets and WifiBandsPageModel,
 * which works out what is ticked and enabled and performs the change on the catalogue.
 * LoadFromSettings turns the active plans into a region and two switches, and Refresh then derives
 * the boxes and selectors from them. A later change of region or switch runs Refresh again, while
 * a click on a band box touches only that box's own selectors. Apply gathers the widgets' state
 * and hands it to the model. The region comes from choice_, which Refresh fills, so Refresh has to
 * run before Apply or a box click relies on it.
 */
#include "kestrane/src/options/CSettingsBandsChannels_WIFI.h"

#include "kestrane/src/bbc/BBCBand.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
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
using M = WifiBandsPageModel;
// Indexed by box number, so the order must match the one M::BandOf uses.
constexpr int kBoxIds[M::kBoxCount] = {CSettingsBandsChannels_WIFI::kBox24, CSettingsBandsChannels_WIFI::kBox49,
                                       CSettingsBandsChannels_WIFI::kBox515, CSettingsBandsChannels_WIFI::kBox547,
                                       CSettingsBandsChannels_WIFI::kBox5725};
// Indexed by selector number. No entry pairs with kBox49: a box may have no selector.
constexpr int kSelectorIds[M::kSelectorCount] = {
    CSettingsBandsChannels_WIFI::kSelector24, CSettingsBandsChannels_WIFI::kSelector515,
    CSettingsBandsChannels_WIFI::kSelector547, CSettingsBandsChannels_WIFI::kSelector5725};
} // namespace

CSettingsBandsChannels_WIFI::CSettingsBandsChannels_WIFI(const OptionsContext& context, QWidget* parent)
    : CSettingsBaseDlg(kTemplate, 62, parent), context_(context) {
    namespace ids = options::ids;
    // The catalogue must not be null, whereas the session may be (see IsEditable).
    BBCManager& catalogue = *context_.catalogue;
    auto* top = new QFormLayout;
    region_ = new QComboBox(this);
    SetControlId(region_, kRegion);
    top->addRow(ResText(ids::kBandsRegion), region_);
    Body()->addLayout(top);
    auto* switches = new QHBoxLayout;
    use24_ = new QCheckBox(ResText(ids::kBandsUse24), this);
    SetControlId(use24_, kUse24);
    use5_ = new QCheckBox(ResText(ids::kBandsUse5), this);
    SetControlId(use5_, kUse5);
    switches->addWidget(use24_);
    switches->addWidget(use5_);
    switches->addStretch(1);
    Body()->addLayout(switches);

    for (int box = 0; box < M::kBoxCount; ++box) {
        const BBCBand* band = catalogue.FindBandByIdText(M::BandOf(box));
        // An unknown band still gets a box, without a label, so that boxes_ has no null entry for
        // Refresh and Apply to trip over.
        auto* check = new QCheckBox(band ? QString::fromStdWString(band->GetName()) : QString(), this);
        SetControlId(check, kBoxIds[box]);
        boxes_[static_cast<std::size_t>(box)] = check;
        Body()->addWidget(check);
        for (int s = 0; s < M::kSelectorCount; ++s) {
            if (M::BoxOfSelector(s) != box) continue;
            auto* selector = new CChannelSelector(catalogue, this);
            SetControlId(selector, kSelectorIds[s]);
            // Selector 0 takes a whole plan; the others take only their own band's part of one
            // shared plan.
            if (s == 0) {
                if (const BBCChannelPlan* plan = catalogue.FindChannelPlanByIdText(M::kSelector24Plan)) {
                    selector->SetChannelPlan(*plan);
                }
            } else {
                selector->LoadChannels(M::kSelector5Plan, M::BandOf(box), nullptr);
            }
            selector->ResizeToFit();
            selectors_[static_cast<std::size_t>(s)] = selector;
            // Beside its box: 20 pixels in.
            auto* row = new QHBoxLayout;
            row->addSpacing(20);
            row->addWidget(selector);
            row->addStretch(1);
            Body()->addLayout(row);
            connect(selector, &CChannelSelector::aboutToToggle, this, [this] { Edited(); });
        }
        // Refresh is not called here because it sets the ticks and channels from the region and
        // switches, which would overwrite what the user has picked by hand.
        connect(check, &QCheckBox::clicked, this, [this, box](bool ticked) {
            const bool custom = choice_.region == M::kCustomRegion;
            for (int s = 0; s < M::kSelectorCount; ++s) {
                if (M::BoxOfSelector(s) != box) continue;
                selectors_[static_cast<std::size_t>(s)]->SetReadOnly(!ticked);
                selectors_[static_cast<std::size_t>(s)]->setEnabled(ticked && custom && IsEditable());
            }
            Edited();
        });
    }
    connect(region_, &QComboBox::currentIndexChanged, this, [this] {
        // Unlike the clicked signals of the check boxes, currentIndexChanged also fires when code
        // moves the index, so filling the list must be screened out.
        if (loading_) return;
        Refresh();
        Edited();
    });
    for (QCheckBox* use : {use24_, use5_}) {
        connect(use, &QCheckBox::clicked, this, [this] {
            Refresh();
            Edited();
        });
    }
}

std::wstring CSettingsBandsChannels_WIFI::GetTitle() const { return LoadResString(kTitle); }

bool CSettingsBandsChannels_WIFI::IsEditable() const {
    // Without a session the page is read-only.
    return context_.session && context_.session->IsState(BSensorStateMachine::kLive) && !context_.session->IsSlave();
}

void CSettingsBandsChannels_WIFI::Edited() {
    if (!loading_) SetModified(true);
}

void CSettingsBandsChannels_WIFI::LoadFromSettings() {
    loading_ = true;
    region_->clear();
    // The item data is the index into M::Regions(), which is what Refresh reads back.
    for (int i = 0; i < M::kRegionCount; ++i) region_->addItem(ResText(M::Regions()[static_cast<std::size_t>(i)].name), i);
    const M::Choice choice = M::FromActivePlans(context_.catalogue->GetActivePlans());
    region_->setCurrentIndex(choice.region);
    use24_->setChecked(choice.use24);
    use5_->setChecked(choice.use5);
    Refresh();
    SetModified(false);
    loading_ = false;
}

void CSettingsBandsChannels_WIFI::Refresh() {
    // Refresh also runs inside LoadFromSettings, so the old flag is restored at the end; plainly
    // clearing it would end the caller's guard too early.
    const bool wasLoading = loading_;
    loading_ = true;
    bool ok = false;
    const int data = region_->currentData().toInt(&ok);
    // With no current item the data does not convert to a number, and the region becomes -1, which
    // Apply treats as no region chosen.
    choice_.region = ok && data >= 0 && data < M::kRegionCount ? data : -1;
    choice_.use24 = use24_->isChecked();
    choice_.use5 = use5_->isChecked();
    const bool editable = IsEditable();
    const M::View view = M::Refresh(choice_, editable, *context_.catalogue);
    region_->setEnabled(view.regionEnabled);
    use24_->setChecked(choice_.use24);
    use5_->setChecked(choice_.use5);
    use24_->setEnabled(view.planSwitchesEnabled);
    use5_->setEnabled(view.planSwitchesEnabled);
    for (std::size_t box = 0; box < boxes_.size(); ++box) {
        boxes_[box]->setChecked(view.boxChecked[box]);
        boxes_[box]->setEnabled(view.boxEnabled[box]);
    }
    for (std::size_t s = 0; s < selectors_.size(); ++s) {
        selectors_[s]->SetReadOnly(view.selectorReadOnly[s]);
        // A selector without a plan gets a null pointer, not a pointer to an empty name.
        selectors_[s]->SelectPlanChannels(view.selectorPlan[s].empty() ? nullptr : &view.selectorPlan[s]);
        selectors_[s]->setEnabled(view.selectorEnabled[s]);
    }
    loading_ = wasLoading;
}

bool CSettingsBandsChannels_WIFI::Apply() {
    M::Entries entries;
    entries.choice = choice_;
    entries.choice.use24 = use24_->isChecked();
    entries.choice.use5 = use5_->isChecked();
    for (std::size_t box = 0; box < boxes_.size(); ++box) entries.boxChecked[box] = boxes_[box]->isChecked();
    // Disabled selectors are read too; which channels count is left to the model.
    for (std::size_t s = 0; s < selectors_.size(); ++s) selectors_[s]->GetSelectedChannels(entries.selectorChannels[s]);
    const M::Outcome outcome = M::Apply(entries, *context_.catalogue);
    // A message does not by itself mean refusal: applied decides the result, and only
    // kNoBandTicked gets the error icon.
    if (outcome.message) {
        const bool refused = *outcome.message == M::kNoBandTicked;
        ShowMessageBox(LoadResString(*outcome.message), GetTitle(),
                       refused ? BUserMessages::kIconError : 0u);
    }
    if (!outcome.applied) return false;
    if (choice_.region >= 0) context_.settings->SetRestartRequired(true);
    return true;
}
