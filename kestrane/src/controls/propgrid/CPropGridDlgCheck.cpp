/*
 * Covers a value with one check box and keeps its state in members, so text, state and read-only
 * can be set before the box exists. OnInitDialog copies the stored values into the new box;
 * afterwards the setters write both. A user's click goes the other way, from the box into checked_
 * and then to the listener.
 */
#include "kestrane/src/controls/propgrid/CPropGridDlgCheck.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"

#include <QCheckBox>

namespace {

// The whole value area takes the click, not only the box and its text.
class AreaCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

CPropGridDlgCheck::CPropGridDlgCheck(platform::propgrid::PropertyGridItem* followed) : CPropGridDlg(followed) {}

void CPropGridDlgCheck::OnInitDialog() {
    check_ = new AreaCheckBox(QString::fromStdWString(text_), this);
    check_->setObjectName(QString::number(controls::kIdCheck));
    check_->setChecked(checked_);
    check_->setEnabled(!readOnly_);
    setFocusProxy(check_);
    // setChecked does not emit clicked, so SetCheck changes the box without reporting to the
    // listener.
    connect(check_, &QCheckBox::clicked, this, [this]() {
        checked_ = check_->isChecked();
        if (listener_) listener_->OnDlgCheck(checked_);
    });
}

void CPropGridDlgCheck::LayoutControls() {
    if (check_) check_->setGeometry(rect());
}

void CPropGridDlgCheck::SetText(const std::wstring& text) {
    text_ = text;
    if (IsInitialised()) check_->setText(QString::fromStdWString(text_));
}

void CPropGridDlgCheck::SetCheck(bool checked) {
    checked_ = checked;
    if (IsInitialised()) check_->setChecked(checked_);
}

void CPropGridDlgCheck::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (IsInitialised()) check_->setEnabled(!readOnly_);
}
