#pragma once

#include "serverLib/Qeb/QebCmdCond.h"
#include "serverLib/Qeb/SensorMsg.h"

#include <cstdint>
#include <memory>

class QebBaseRequest;

namespace platform {
class Event;
}

namespace qeb {

class SensorQebImpl;

// An NSI command: builds its record in its constructor and, once the sensor answered with
// status 0, completes itself in responseHandler (under the session's critical section).
class SensorCommand : public SensorMsg, public QebCmdCond {
public:
    SensorCommand(uint16_t type, uint16_t length, QebBaseRequest* owner = nullptr);
    ~SensorCommand() override;

    virtual void responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length);

    QebBaseRequest* owner;        // request told of the outcome; null for session commands
    SensorCommand* next = nullptr; // pending-list link
    bool waiting = false;         // a caller is blocked on this command
    bool abandoned = false;       // its waiter gave up; the answer or the close deletes it
    // Set on any answer (whatever its status) or on the session's close; for waits that
    // must not hold the command itself.
    std::shared_ptr<platform::Event> answered;

protected:
    // Whether the record holds `needed` bytes; logs a malformed response when not.
    bool hasBytes(SensorQebImpl& session, uint16_t length, size_t needed) const;
};

} // namespace qeb
