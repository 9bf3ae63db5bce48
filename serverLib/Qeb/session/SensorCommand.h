#pragma once

#include "serverLib/Qeb/session/QebCmdCond.h"
#include "serverLib/Qeb/wire/SensorMsg.h"

#include <cstdint>
#include <memory>

class QebBaseRequest;

namespace qeb {

class CommandContext;

// An NSI command: builds its record in its constructor and, once the sensor answered with
// status 0, completes itself in responseHandler (under the session's critical section). The
// session owns it from sendCommand to its answer or the session's close; what the sender reads
// afterwards is in the shared condition (and, for commands with results, the shared answer).
class SensorCommand : public SensorMsg {
public:
    SensorCommand(uint16_t type, uint16_t length, QebBaseRequest* owner = nullptr);
    ~SensorCommand() override;

    virtual void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length);

    // The sender's view of the outcome; completed with "Connection Closed" if the command dies
    // unanswered.
    const std::shared_ptr<QebCmdCond>& condition() const { return condition_; }

    QebBaseRequest* owner; // request told of the outcome; null for session commands
    bool waiting = false;  // set by sendCommand: sent by a caller that waits (and reports) for it

protected:
    // Whether the record holds `needed` bytes; logs a malformed response when not.
    bool hasBytes(CommandContext& session, uint16_t length, size_t needed) const;

private:
    std::shared_ptr<QebCmdCond> condition_ = std::make_shared<QebCmdCond>();
};

// A command whose handler fills results the sender reads after the wait. The answer is shared
// for the same reason as the condition: a response arriving after the sender gave up writes
// into memory that still exists, and nobody reads it.
template <typename Answer>
class AnsweringCommand : public SensorCommand {
public:
    using SensorCommand::SensorCommand;
    using Result = Answer;

    const std::shared_ptr<Answer>& answer() const { return answer_; }

protected:
    std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
};

} // namespace qeb
