/*
 * Turns plain Up and Down presses in the editor into silent steps of the spin item and passes
 * other keys to the base edit; the release makes the one report.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemEditInPlace.h"

#include "kestrane/src/controls/propgrid/CPropGridItemEditSpin.h"

#include <QKeyEvent>

CPropGridItemEditInPlace::CPropGridItemEditInPlace(CPropGridItemEditSpin* item, platform::propgrid::PropertyGridHost* grid)
    : PropertyGridInplaceEdit(grid), spinItem_(item) {}

void CPropGridItemEditInPlace::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::NoModifier) {
        // One event can stand for several repeats: Down with a count of 3 gives a delta of -3.
        const auto step = gate_.KeyDown(event->key() == Qt::Key_Up, std::max(event->count(), 1));
        spinItem_->Step(step.delta, step.notify);
        return;
    }
    PropertyGridInplaceEdit::keyPressEvent(event);
}

void CPropGridItemEditInPlace::keyReleaseEvent(QKeyEvent* event) {
    PropertyGridInplaceEdit::keyReleaseEvent(event);
    // A held key repeats press and release; only the last release ends the gesture.
    if (event->isAutoRepeat()) return;
    // The gate answers only when an Up or Down press is pending, so releasing another key without
    // one does nothing.
    if (const auto step = gate_.KeyUp()) spinItem_->Step(step->delta, step->notify);
}
