#pragma once

#include "kestrane/src/controls/propgrid/SpinStepGate.h"
#include "platform/propgrid/PropertyGridInplaceEdit.h"

class CPropGridItemEditSpin;

// The in-place edit of a spin item: Up and Down step the value while held, silently; letting go
// reports it once. Other keys edit as usual.
class CPropGridItemEditInPlace : public platform::propgrid::PropertyGridInplaceEdit {
public:
    CPropGridItemEditInPlace(CPropGridItemEditSpin* item, platform::propgrid::PropertyGridHost* grid);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    CPropGridItemEditSpin* spinItem_;
    SpinStepGate gate_;
};
