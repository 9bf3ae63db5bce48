#include "serverLib/Qeb/session/SensorQebEvent.h"

#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/SensorQeb.h"

#include <exception>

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
    try {
        target->notify(this);
    } catch (const std::exception&) {
        // A callback's failure must not take the session's threads down with it.
        QebLog::write(nullptr, QEB_WARNING, 0, L"Exception thrown by a notify callback");
    }
}

} // namespace qeb
