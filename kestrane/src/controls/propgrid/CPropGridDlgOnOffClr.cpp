/*
 * Covers a value with two radio buttons and a colour button, and keeps their state in members that
 * can be set before the buttons exist. The setters store a value and, once the editor is made, run
 * Apply, which writes the whole stored state to the buttons; OnInitDialog ends with the same call.
 * A user's click on a radio button takes another path, through Clicked to the listener.
 */
#include "kestrane/src/controls/propgrid/CPropGridDlgOnOffClr.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"

#include <QPushButton>
#include <QRadioButton>

namespace {

// Each half of the value area takes the click, not only the button and its text.
class AreaRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

CPropGridDlgOnOffClr::CPropGridDlgOnOffClr(bool hasColourButton, platform::propgrid::PropertyGridItem* followed)
    : CPropGridDlg(followed), hasColourButton_(hasColourButton) {}

void CPropGridDlgOnOffClr::OnInitDialog() {
    onButton_ = new AreaRadioButton(this);
    offButton_ = new AreaRadioButton(this);
    colourButton_ = new QPushButton(this);
    onButton_->setObjectName(QString::number(controls::kIdOnButton));
    offButton_->setObjectName(QString::number(controls::kIdOffButton));
    colourButton_->setObjectName(QString::number(controls::kIdColourButton));
    setFocusProxy(onButton_);
    connect(onButton_, &QRadioButton::clicked, this, [this]() { Clicked(true); });
    connect(offButton_, &QRadioButton::clicked, this, [this]() { Clicked(false); });
    connect(colourButton_, &QPushButton::clicked, this, [this]() {
        if (listener_) listener_->OnDlgButton(controls::kIdColourButton);
    });
    Apply();
}

void CPropGridDlgOnOffClr::Apply() {
    onButton_->setText(QString::fromStdWString(onText_));
    offButton_->setText(QString::fromStdWString(offText_));
    colourButton_->setText(QString::fromStdWString(colourText_));
    // The button is made in every case and only hidden here, so the code that uses it needs no
    // separate case for an editor without one.
    colourButton_->setVisible(hasColourButton_ && !colourText_.empty());
    colourButton_->setEnabled(colourEnabled_ && !readOnly_);
    // Radio buttons of one parent exclude each other: checking one clears the other.
    (on_ ? onButton_ : offButton_)->setChecked(true);
    // Locking stops only the radio buttons, while read-only stops the colour button too. The flags
    // are stored apart, so lifting one brings back whatever the others allow.
    onButton_->setEnabled(!readOnly_ && !locked_);
    offButton_->setEnabled(!readOnly_ && !locked_);
    setFocusProxy(on_ ? onButton_ : offButton_);
}

void CPropGridDlgOnOffClr::Clicked(bool onButton) {
    // A radio button emits clicked even when it is already checked. Changes made by Apply use
    // setChecked, which does not emit it, so they never arrive here.
    if (onButton == on_) return; // the state it is in already
    on_ = onButton;
    setFocusProxy(on_ ? onButton_ : offButton_);
    if (listener_) listener_->OnDlgCheck(on_);
}

void CPropGridDlgOnOffClr::LayoutControls() {
    if (!onButton_) return;
    // At a width of 200, h is 80: on starts at 0, off at 80, and the colour button at 160 with a
    // width of 38. An odd pixel goes to the colour button: at 201, h is still 80 and that button
    // is 39 wide.
    const int h = (width() - 40) / 2;
    onButton_->setGeometry(0, 0, std::max(h, 0), height());
    offButton_->setGeometry(h, 0, std::max(h, 0), height());
    colourButton_->setGeometry(2 * h, 1, std::max(width() - 2 * h - 2, 0), std::max(height() - 2, 0));
}

void CPropGridDlgOnOffClr::SetTexts(const std::wstring& on, const std::wstring& off, const std::wstring& colour) {
    onText_ = on;
    offText_ = off;
    colourText_ = colour;
    if (IsInitialised()) Apply();
}

void CPropGridDlgOnOffClr::SetOn(bool on) {
    on_ = on;
    if (IsInitialised()) Apply();
}

void CPropGridDlgOnOffClr::LockOnOff(bool locked) {
    locked_ = locked;
    if (IsInitialised()) Apply();
}

void CPropGridDlgOnOffClr::EnableColorButton(bool enabled) {
    colourEnabled_ = enabled;
    if (IsInitialised()) Apply();
}

void CPropGridDlgOnOffClr::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (IsInitialised()) Apply();
}
