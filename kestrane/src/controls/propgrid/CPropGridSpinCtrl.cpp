/*
 * Sends the moves of the arrows to the spin item, with the gate deciding which of them are
 * reported.
 */
#include "kestrane/src/controls/propgrid/CPropGridSpinCtrl.h"

#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"

#include <limits>

CPropGridSpinCtrl::CPropGridSpinCtrl(CPropGridItemEditSpin* item, QWidget* parent, platform::TimerScheduler* scheduler)
    : SpinButton(parent, scheduler), item_(item) {
    SetRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    SetPos(0);
    SetAccel({{0, 1}, {1, 2}, {2, 5}, {4, 10}, {6, 20}, {8, 100}, {10, 200}, {12, 400}});
}

bool CPropGridSpinCtrl::OnDeltaPos(int delta) {
    // A move with no press before it is reported at once, as the gate starts with reporting on.
    const auto step = gate_.ArrowDelta(delta);
    item_->Step(step.delta, step.notify);
    return true;
}

void CPropGridSpinCtrl::OnArrowPressed() {
    gate_.ArrowPressed();
}

void CPropGridSpinCtrl::OnArrowReleased() {
    // The delta is 0 here, so an in-range value stays put.
    const auto step = gate_.ArrowReleased();
    item_->Step(step.delta, step.notify);
}
