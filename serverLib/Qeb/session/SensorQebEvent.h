#pragma once

#include "serverLib/Qeb/QebEvent.h"

class QebCallback;

namespace qeb {

class SensorQeb;

// An event on its way to one callback, queued for the callback thread or delivered at once.
class SensorQebEvent : public QebEvent {
public:
    SensorQebEvent(NotificationType level, uint32_t code, QebCallback* target, SensorQeb* session)
        : QebEvent(level, code), target(target), session(session)
    {
    }

    // Calls the target unless the session's callback thread has stopped or the stream the
    // event is for has closed. Events raised at once pass atOnce and skip the first check.
    void deliver(bool atOnce = false);

    QebCallback* target;                // who is told
    const void* registration = nullptr; // the stream registration this event depends on
    SensorQeb* session;                 // null for events raised without a session
};

} // namespace qeb
