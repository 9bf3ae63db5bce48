#pragma once

#include "kestrane/src/options/AlertPageModel.h"
#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/OptionsContext.h"

#include <map>

class CAlertSettings;
class QCheckBox;
class QListWidget;
class QTabWidget;
class QTableWidget;

// The alert page: which alert families are on, the thresholds of each metric in three small
// grids edited in place, and the device categories that raise security alerts. The model decides;
// this draws it and forwards clicks and edits.
class CSettingsAlert : public CSettingsBaseDlg {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 744, kTabs = 2047, kChannelSwitch = 1251, kChannelBss = 1245, kDeviceSwitch = 1253,
        kDeviceBss = 1262, kSecuritySwitch = 1256, kCategories = 1259, kSpectrumSwitch = 1257,
        kLegendHigh = 2048, kLegendLow = 2049, kDefaults = 1118
    };
    static constexpr std::uint32_t kTitle = 793;

    explicit CSettingsAlert(const OptionsContext& context, QWidget* parent = nullptr);

    bool Apply() override;
    void LoadFromSettings() override;
    std::wstring GetTitle() const override;

    QTabWidget* Tabs() const { return tabs_; }
    QTableWidget* Grid(int grid) const { return grids_.at(grid); }
    const AlertPageModel& Model() const { return model_; }

private:
    CAlertSettings* Alerts() const;
    bool InWifiMode() const;
    void LoadCategories();
    // Shows the model: cells, colours, switches, the category list and what each switch enables.
    void Show();
    void OnCellEdited(int grid, int row, int column);
    void OnSwitch(AlertPageModel::Switch which, bool on);
    void RestoreDefaults();

    OptionsContext context_;
    AlertPageModel model_;
    bool showing_ = false;
    QTabWidget* tabs_ = nullptr;
    std::map<int, QTableWidget*> grids_;
    std::map<AlertPageModel::Switch, QCheckBox*> switches_;
    QListWidget* categories_ = nullptr;
};
