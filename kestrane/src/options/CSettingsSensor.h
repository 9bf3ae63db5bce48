#pragma once

#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/OptionsContext.h"
#include "kestrane/src/options/SensorPageModel.h"

class CIpAddressCtrl;
class QButtonGroup;
class QCheckBox;
class QLineEdit;

// The sensor page: the local card (with or without its external antenna) or a networked sensor.
// Applying connects to the chosen sensor at once and stores it only when that worked.
class CSettingsSensor : public CSettingsBaseDlg {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 178, kLocal = 1083, kExternal = 2044, kNetworked = 2045, kAddress = 1059, kAddressLabel = 1154,
        kRadio0 = 2190, kRadio1 = 2191, kRadioLabel = 2192, kKey = 2188, kKeyLabel = 2189, kNoPrompt = 1106
    };

    explicit CSettingsSensor(const OptionsContext& context, QWidget* parent = nullptr);

    bool Apply() override;
    void LoadFromSettings() override;
    std::wstring GetTitle() const override;

private:
    SensorPageModel::Values ReadControls() const;
    void ShowValues(const SensorPageModel::Values& values);
    void OnChange();

    OptionsContext context_;
    SensorPageModel model_;
    bool loading_ = false;
    QButtonGroup* mode_ = nullptr;
    CIpAddressCtrl* address_ = nullptr;
    QButtonGroup* radio_ = nullptr;
    QLineEdit* key_ = nullptr;
    QCheckBox* noPrompt_ = nullptr;
};
