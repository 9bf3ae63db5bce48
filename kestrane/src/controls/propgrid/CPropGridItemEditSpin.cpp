/*
 * Adds spin arrows and stepping keys to the numeric item. Both controls are made when first needed
 * and then reused, and both end in Step, which works out a target from the current number and
 * sends it through TrySetNumber. The arrows come up when a writable item is selected and go when
 * it is deselected.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"

#include "kestrane/src/controls/propgrid/CPropGridItemEditInPlace.h"
#include "kestrane/src/controls/propgrid/CPropGridSpinCtrl.h"
#include "platform/propgrid/PropertyGrid.h"

CPropGridItemEditSpin::CPropGridItemEditSpin(std::uint32_t captionId, int kind, double min, double max, double value,
                                             double step)
    : CPropGridItemEdit(captionId, kind, min, max, value), step_(step) {}

CPropGridItemEditSpin::CPropGridItemEditSpin(const std::wstring& caption, int kind, double min, double max,
                                             double value, double step)
    : CPropGridItemEdit(caption, kind, min, max, value), step_(step) {}

CPropGridItemEditSpin::~CPropGridItemEditSpin() {
    // A QPointer becomes null when its widget is destroyed elsewhere, for instance by its Qt
    // parent, so nothing is deleted twice.
    delete spin_.data();
    delete edit_.data();
}

bool CPropGridItemEditSpin::Step(int delta, bool notify) {
    // Works on a copy of the number. With the range 0 to 10, value 9 and step 1, a delta of 2
    // gives 10. A delta of 0, which ends a gesture, aims at the present value, so that it can be
    // reported without moving.
    const PropGridNumber number(GetKind(), GetMin(), GetMax(), GetNumber());
    step_ = number.StepSize(minStep_);
    return TrySetNumber(number.StepTarget(delta, step_), notify);
}

QRect CPropGridItemEditSpin::GetValueRect() const {
    QRect rect = CPropGridItemEdit::GetValueRect();
    // The value gives up 17 pixels, two more than the arrows are wide. An empty rectangle is left
    // alone.
    if (!rect.isEmpty()) rect.setRight(rect.right() - kValueInset);
    return rect;
}

void CPropGridItemEditSpin::PlaceSpin() {
    const QRect row = GetItemRect();
    if (row.isEmpty() || !spin_) return;
    spin_->setGeometry(row.x() + row.width() - kSpinWidth, row.y(), kSpinWidth, row.height());
}

void CPropGridItemEditSpin::OnSelect() {
    CPropGridItemEdit::OnSelect();
    if (GetReadOnly() || !GetGrid()) return;
    if (!spin_) spin_ = new CPropGridSpinCtrl(this, GetGridView(), GetGrid()->GetTimerScheduler());
    PlaceSpin();
    spin_->show();
}

void CPropGridItemEditSpin::OnDeselect() {
    CPropGridItemEdit::OnDeselect();
    if (spin_) spin_->hide();
}

void CPropGridItemEditSpin::OnPlaceValue(const QRect* valueRect) {
    if (!spin_) return;
    if (valueRect && IsSelected() && !GetReadOnly()) {
        PlaceSpin();
        spin_->show();
    } else {
        spin_->hide();
    }
}

platform::propgrid::PropertyGridInplaceEdit* CPropGridItemEditSpin::GetInplaceEdit() {
    if (!GetGrid()) return nullptr;
    if (!edit_) edit_ = new CPropGridItemEditInPlace(this, GetGrid());
    return edit_;
}

CPropGridSpinCtrl* CPropGridItemEditSpin::GetSpinCtrl() const {
    return spin_;
}
