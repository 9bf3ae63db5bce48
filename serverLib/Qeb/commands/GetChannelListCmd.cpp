/*
 * Asks for one template's channel list and turns the answer's 8-byte entries into pairs of band
 * edges.
 */
#include "serverLib/Qeb/commands/GetChannelListCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebLog.h"

namespace qeb {

GetChannelListCmd::GetChannelListCmd(uint32_t templateId) : AnsweringCommand(0x2024, 8)
{
    put32(4, templateId);
}

void GetChannelListCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    // Clearing first means that a short or malformed answer yields an empty list.
    answer_->clear();
    if (!hasBytes(session, length, 15))
        return;
    const size_t offset = NsiBytes::getU16(r + 12);
    const size_t count = r[14];
    // The whole list is checked before any entry is read: offset 16 with 3 entries needs 40 bytes.
    if (offset + 8 * count > length) {
        QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"TemplateList");
        return;
    }
    for (size_t i = 0; i < count; ++i)
        answer_->emplace_back(NsiBytes::getU32(r + offset + 8 * i), NsiBytes::getU32(r + offset + 8 * i + 4));
}

} // namespace qeb
