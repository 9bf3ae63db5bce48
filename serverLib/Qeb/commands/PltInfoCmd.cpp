#include "serverLib/Qeb/commands/PltInfoCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "common/TextCodec.h"
#include "serverLib/Qeb/SensorStatus.h"
#include <string>

namespace qeb {

PltInfoCmd::PltInfoCmd() : SensorCommand(0x1017, 4) {}

void PltInfoCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 76))
        return;
    SensorStatus& s = session.status();
    const uint16_t textAt = NsiBytes::getU16(r + 6);
    if (textAt != 0 && textAt < length) {
        std::string text(reinterpret_cast<const char*>(r + textAt), length - textAt);
        text = text.substr(0, text.find('\0'));
        s.description = common::TextCodec::fromUtf8(text);
    }
    s.debugFlags = NsiBytes::getU32(r + 12);
    s.platformValue72 = NsiBytes::getU32(r + 72);
    if (r[68] == 1)
        s.platformValue56 = NsiBytes::getU32(r + 56);
    if (r[69] == 1)
        s.platformValue60 = NsiBytes::getU32(r + 60);
}

} // namespace qeb
