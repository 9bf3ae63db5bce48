#include "serverLib/Qeb/commands/PltInfoCmd.h"

#include "common/NsiPlatform.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "common/TextCodec.h"
#include "serverLib/Qeb/SensorStatus.h"
#include <string>

namespace qeb {

PltInfoCmd::PltInfoCmd() : SensorCommand(NsiPlatform::type, NsiPlatform::length) {}

void PltInfoCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = NsiPlatform::Answer;
    if (!hasBytes(session, length, A::crashes + 4))
        return;
    SensorStatus& s = session.status();
    const uint16_t textAt = NsiBytes::getU16(r + A::textOffset);
    if (textAt != 0 && textAt < length) {
        std::string text(reinterpret_cast<const char*>(r + textAt), length - textAt);
        text = text.substr(0, text.find('\0'));
        // The record is asked for again while the status is read elsewhere: the text, which does
        // not change while the sensor runs, is only written when it does.
        std::wstring description = common::TextCodec::fromUtf8(text);
        if (description != s.description)
            s.description = std::move(description);
    }
    s.debugFlags = NsiBytes::getU32(r + A::debugFlags);
    s.platformValue72 = NsiBytes::getU32(r + A::crashes);
    s.lostDwells = NsiBytes::getU32(r + A::lostDwells);
    if (r[A::driverValid] == 1)
        s.platformValue56 = NsiBytes::getU32(r + A::driverVersion);
    if (r[A::softwareValid] == 1)
        s.platformValue60 = NsiBytes::getU32(r + A::softwareVersion);
}

} // namespace qeb
