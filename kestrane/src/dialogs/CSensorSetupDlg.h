#pragma once

#include "kestrane/src/dialogs/SensorSetupModel.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class CIpAddressCtrl;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sensor set-up dialog (template 177): the local sensor card (with or without its external
// antenna), a networked sensor by address, radio and key, or a capture file. The caller reads the
// model after it was accepted.
class CSensorSetupDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the template.
    enum : int {
        kLocal = 1083, kLocalExternal = 2044, kNetworked = 2045, kCaptureFile = 2046,
        kRadio0 = 2186, kRadio1 = 2187, kKey = 2188, kAddress = 1059,
        kAddressLabel = 1154, kRadioLabel = 1155, kKeyLabel = 1156,
        kDontPrompt = 1106, kFile = 1199, kBrowse = 1200, kAbout = 1107, kHelp = 1062
    };

    CSensorSetupDlg(QWidget* parent, const SensorSetupModel::Sources& sources);

    const SensorSetupModel& Model() const { return model_; }
    // Shows the capture-file chooser and answers the chosen path; tests replace it.
    std::function<std::optional<std::wstring>()> browse;

    // Controls to model, then enable the controls (also on every click of a choice or the box).
    void UpdateControls();

public slots:
    void accept() override;

private:
    void ToControls();
    void FromControls();
    void Browse();

    SensorSetupModel model_;
    QButtonGroup* modeGroup_;
    QButtonGroup* radioGroup_;
    CIpAddressCtrl* address_;
    QLineEdit* key_;
    QLineEdit* file_;
    QCheckBox* dontPrompt_;
    QPushButton* browseButton_;
    QPushButton* ok_;
    QLabel* addressLabel_;
    QLabel* radioLabel_;
    QLabel* keyLabel_;
};
