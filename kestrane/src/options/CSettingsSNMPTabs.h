#pragma once

#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/ManagementPageModel.h"
#include "kestrane/src/options/OptionsContext.h"

#include <array>

class BLocpSettings;
class BSettingsContainerSNMP;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QTabWidget;

// The management page: SNMP traps and the LOCP link (Basic), the interferer filters (Filters) and
// the LOCP timings (Advanced, only when LOCP may run). Each tab refuses on its own; saving the
// file makes the SNMP and LOCP managers pick the changes up.
class CSettingsSNMPTabs : public CSettingsBaseDlg {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 866, kTabs = 2146, kSendTraps = 2068, kLocpEnabled = 2148, kAddress = 2149, kApFilter = 2069,
        kUtilFilter = 2070, kUtilPct = 1199, kPowerFilter = 2071, kPowerDelta = 1085, kPowerAbsolute = 1234,
        kDeviceFilter = 2147, kCategories = 2152, kTrapPort = 2153, kAgentPort = 2154, kNotifyInterval = 2155, kDefaults = 2181
    };

    explicit CSettingsSNMPTabs(const OptionsContext& context, QWidget* parent = nullptr);

    bool Apply() override;
    void LoadFromSettings() override;
    std::wstring GetTitle() const override;
    QTabWidget* Tabs() const { return tabs_; }

private:
    BSettingsContainerSNMP* Snmp() const;
    BLocpSettings* Locp() const;
    void Enable();
    void Edited();
    // Shows these containers' values on one tab (all tabs when tab is -1).
    void Show(const BSettingsContainerSNMP& snmp, const BLocpSettings& locp, int tab);
    // The Defaults button of a tab: that tab's values from the installation's default settings.
    void RestoreDefaults(int tab);

    OptionsContext context_;
    bool loading_ = false;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* sendTraps_ = nullptr;
    QCheckBox* locpEnabled_ = nullptr;
    QLineEdit* address_ = nullptr;
    QCheckBox* apFilter_ = nullptr;
    QCheckBox* utilFilter_ = nullptr;
    QLineEdit* utilPct_ = nullptr;
    QCheckBox* powerFilter_ = nullptr;
    QLineEdit* powerDelta_ = nullptr;
    QLineEdit* powerAbsolute_ = nullptr;
    QCheckBox* deviceFilter_ = nullptr;
    QListWidget* categories_ = nullptr;
    QWidget* advanced_ = nullptr;
    std::array<QLineEdit*, 6> advancedFields_{};
};
