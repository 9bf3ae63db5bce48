/*
 * Hands an event to its target, but drops it when the session's callback thread has stopped or the
 * event's registration was closed. Delivery at once, or without a session, skips both checks.
 */
#include "serverLib/Qeb/SensorQebEvent.h"

#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/SensorQeb.h"

namespace qeb {

void SensorQebEvent::deliver(bool atOnce)
{
    if (!target)
        return;
    if (session && !atOnce) {
        if (!session->callbackThreadRunning())
            return;
        if (registration && session->registrationClosed(registration))
            return;
    }
    target->notify(this);
}

} // namespace qeb
