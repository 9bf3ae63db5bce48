#pragma once

#include "kestrane/src/devices/ClassifierInfo.h"
#include "kestrane/src/uiutil/ExportFile.h"

#include <QDialog>

#include <functional>

class CProgressCtrlMultiColor;
class CSxGroupBox;
class DeviceSources;
class NetworkDevice;
class QLabel;

// What a detected device is: its name, the classifier's description, a picture, its power and
// duty cycle on two segmented meters and its channels; the details button opens the detail list.
// A snapshot: made from the record when the dialog is made.
class CClassifierSummaryDialog : public QDialog {
    Q_OBJECT
public:
    // The group boxes: about the device, what to do, its signal.
    static constexpr int kGroupAbout = 2071, kGroupAction = 2072, kGroupSignal = 2074;

    CClassifierSummaryDialog(const NetworkDevice& record, int kind, const DeviceSources& sources,
                             QWidget* parent = nullptr, SaveFileChooser chooser = {});

    const ClassifierInfo& Info() const { return info_; }
    CProgressCtrlMultiColor* PowerMeter() const { return power_; }
    CProgressCtrlMultiColor* DutyMeter() const { return duty_; }
    QLabel* PowerText() const { return powerText_; }
    QLabel* DutyText() const { return dutyText_; }
    // The duty meter's colour for a duty cycle.
    static QColor DutyColour(int duty);
    // Opens the detail dialog; runDialog null: exec.
    void ShowDetails(const std::function<int(QDialog&)>& runDialog = {});

private:
    CSxGroupBox* MakeGroupBox(int id, const std::wstring& caption, const QColor& shadow, const QColor& highlight);

    ClassifierInfo info_;
    SaveFileChooser chooser_;
    CProgressCtrlMultiColor* power_ = nullptr;
    CProgressCtrlMultiColor* duty_ = nullptr;
    QLabel* powerText_ = nullptr;
    QLabel* dutyText_ = nullptr;
    QLabel* picture_ = nullptr;
};
