#pragma once

#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/OptionsContext.h"
#include "kestrane/src/options/RfidBandsPageModel.h"
#include "kestrane/src/session/SensorStateCallback.h"

#include <array>

class CChannelSelector;
class QCheckBox;
class QComboBox;

// The bands and channels page for radios that cover 902-928 MHz: a region (its US, Europe and
// Japan plans), or a custom region in which the user ticks bands and channels. Applying changes the
// catalogue's selection and asks the frame to reconnect. Editable only while live and not a slave;
// it reloads when the session goes live or leaves it.
class CSettingsBandsChannels_RFID : public CSettingsBaseDlg, public SensorStateCallback {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 182, kRegion = 1201, kBoxUs = 2071, kBoxEurope = 1245, kBoxJapan = 2072,
        kSelectorUs = 3053, kSelectorEurope = 3054, kSelectorJapan = 3055
    };
    static constexpr std::uint32_t kTitle = 481;

    explicit CSettingsBandsChannels_RFID(const OptionsContext& context, QWidget* parent = nullptr);
    ~CSettingsBandsChannels_RFID() override;

    bool RequiresConfirmation() const override { return true; }
    bool Apply() override;
    void LoadFromSettings() override;
    std::wstring GetTitle() const override;
    void PostChangeState(int oldState, int newState) override;

    CChannelSelector* Selector(int slot) const { return selectors_[static_cast<std::size_t>(slot)]; }

private:
    bool IsEditable() const;
    int SelectedRegion() const;
    void FillSelector(int slot);
    void Refresh();
    void Edited();

    OptionsContext context_;
    bool loading_ = false;
    QComboBox* region_ = nullptr;
    std::array<QCheckBox*, RfidBandsPageModel::kSlotCount> boxes_{};
    std::array<CChannelSelector*, RfidBandsPageModel::kSlotCount> selectors_{};
};
