/*
 * Gives commands their shared behaviour: settling the condition on destruction, a default answer
 * handler, and a length check for handlers that read the record.
 */
#include "serverLib/Qeb/session/SensorCommand.h"

#include "serverLib/Qeb/wire/NsiNames.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "common/TextCodec.h"

namespace qeb {

SensorCommand::SensorCommand(uint16_t type, uint16_t length, QebBaseRequest* owner)
    : SensorMsg(type, length), owner(owner)
{
}

SensorCommand::~SensorCommand()
{
    // The sender shares ownership of the condition, so it can read this outcome after the command
    // is gone.
    condition_->complete(NsiProtocol::statusConnectionClosed);
}

void SensorCommand::responseHandler(CommandContext& session, const uint8_t*, uint16_t)
{
    // These types need nothing from their answer and pass silently; another type that lands here
    // is logged, with the status in the low 16 bits of the code (status 5 gives 0x18070005).
    switch (type) {
    case 0x0003:
    case 0x0006:
    case 0x1010:
    case 0x1018:
    case 0x1019:
    case 0x201A:
    case 0x201B:
    case 0x201C:
    case 0x2023:
    case 0x2025:
    case 0x2026:
        return;
    default:
        QebLog::write(&session.sensorLog(), QEB_WARNING, 0x18070000u | status,
                      L"%ls Command received without a response handler, status = %ls",
                      common::TextCodec::fromUtf8(nsiTypeName(type)).c_str(),
                      common::TextCodec::fromUtf8(nsiStatusText(status)).c_str());
    }
}

bool SensorCommand::hasBytes(CommandContext& session, uint16_t length, size_t needed) const
{
    if (length >= needed)
        return true;
    QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response",
                  common::TextCodec::fromUtf8(nsiTypeName(type)).c_str());
    return false;
}

} // namespace qeb
