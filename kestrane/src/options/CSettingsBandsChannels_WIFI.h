#pragma once

#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/OptionsContext.h"
#include "kestrane/src/options/WifiBandsPageModel.h"

#include <array>

class CChannelSelector;
class QCheckBox;
class QComboBox;

// The bands and channels page for Wi-Fi radios: a regulatory region (its 2.4 and 5 GHz plans), or
// a custom region in which the user ticks bands and channels. Applying changes the catalogue's
// selection and asks the frame to reconnect, so the next monitoring set-up uses it. Editable only
// while live and not a slave.
class CSettingsBandsChannels_WIFI : public CSettingsBaseDlg {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 151, kRegion = 3044, kUse24 = 3045, kUse5 = 3046, kBox24 = 1123, kBox49 = 1124, kBox515 = 1125,
        kBox547 = 1127, kBox5725 = 1128, kSelector24 = 390, kSelector515 = 392, kSelector547 = 393, kSelector5725 = 394
    };
    static constexpr std::uint32_t kTitle = 481;

    explicit CSettingsBandsChannels_WIFI(const OptionsContext& context, QWidget* parent = nullptr);

    bool RequiresConfirmation() const override { return true; }
    bool Apply() override;
    void LoadFromSettings() override;
    std::wstring GetTitle() const override;

    CChannelSelector* Selector(int index) const { return selectors_[static_cast<std::size_t>(index)]; }

private:
    bool IsEditable() const;
    void Refresh();
    void Edited();

    OptionsContext context_;
    bool loading_ = false;
    WifiBandsPageModel::Choice choice_;
    QComboBox* region_ = nullptr;
    QCheckBox* use24_ = nullptr;
    QCheckBox* use5_ = nullptr;
    std::array<QCheckBox*, WifiBandsPageModel::kBoxCount> boxes_{};
    std::array<CChannelSelector*, WifiBandsPageModel::kSelectorCount> selectors_{};
};
