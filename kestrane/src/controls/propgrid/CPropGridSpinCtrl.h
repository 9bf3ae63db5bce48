#pragma once

#include "kestrane/src/controls/propgrid/SpinStepGate.h"
#include "platform/propgrid/SpinButton.h"

class CPropGridItemEditSpin;

// The arrows of a spin item. Every move goes to the item's Step (the arrows' own position never
// changes); a held arrow steps silently and its release reports once. Range and acceleration are
// set at creation: the full int range, faster after 1, 2, 4, 6, 8, 10 and 12 seconds.
class CPropGridSpinCtrl : public platform::propgrid::SpinButton {
public:
    CPropGridSpinCtrl(CPropGridItemEditSpin* item, QWidget* parent, platform::TimerScheduler* scheduler);

protected:
    bool OnDeltaPos(int delta) override;
    void OnArrowPressed() override;
    void OnArrowReleased() override;

private:
    CPropGridItemEditSpin* item_;
    SpinStepGate gate_;
};
