/*
 * Declares the console page, which pairs its widgets with a ConsolePageModel that holds the values
 * and the change flags between loading and applying.
 */
#pragma once

#include "kestrane/src/options/CSettingsBaseDlg.h"
#include "kestrane/src/options/ConsolePageModel.h"
#include "kestrane/src/options/OptionsContext.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSpinBox;

// The console page: date format, view keeping, unknown access points, plot colours, the
// instant-replay buffer and co-channel counting.
class CSettingsConsole : public CSettingsBaseDlg {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 157, kDateFormat = 1082, kKeepView0 = 1152, kKeepView1 = 1151, kUnknownAP0 = 1153,
        kUnknownAP1 = 1154, kPlot0 = 1155, kPlot1 = 1156, kFifo = 2051, kLength = 1199, kCci = 2052
    };

    explicit CSettingsConsole(const OptionsContext& context, QWidget* parent = nullptr);

    bool Apply() override;
    void LoadFromSettings() override;
    std::wstring GetTitle() const override;
    const ConsolePageModel& Model() const { return model_; }

private:
    void ReadControls();
    void Enable();

    OptionsContext context_;
    ConsolePageModel model_;
    // Fixed at construction; a position here is also the row in date_ and the model's dateIndex.
    std::array<std::wstring, 4> formats_;
    // True while LoadFromSettings fills the controls, so that their signals are not taken for user
    // edits.
    bool loading_ = false;
    QComboBox* date_ = nullptr;
    // In these three groups button ids are 0 and 1, the values stored in the settings.
    QButtonGroup* keepView_ = nullptr;
    QButtonGroup* unknownAP_ = nullptr;
    QButtonGroup* plot_ = nullptr;
    QCheckBox* fifo_ = nullptr;
    QSpinBox* length_ = nullptr;
    QCheckBox* cci_ = nullptr;
};
