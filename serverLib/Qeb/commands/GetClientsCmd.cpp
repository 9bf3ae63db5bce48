#include "serverLib/Qeb/commands/GetClientsCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"
#include <cstring>
#include <cwchar>

namespace qeb {

GetClientsCmd::GetClientsCmd() : AnsweringCommand(0x0005, 4) {}

void GetClientsCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    *answer_ = {};
    if (!hasBytes(session, length, 8))
        return;
    const size_t size = r[6];
    const size_t offset = r[7];
    // A record size of 0 or one too small for the fields would divide by zero or overrun.
    if (size < recordBytes || offset > length) {
        if (size != 0 || offset < length)
            QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"ClientList");
        return;
    }
    const size_t n = (length - offset) / size;
    if (n == 0)
        return;
    std::shared_ptr<NsiClient[]> list(new NsiClient[n]);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* c = r + offset + i * size;
        NsiClient& out = list[i];
        std::swprintf(out.address, 16, L"%u.%u.%u.%u", c[0], c[1], c[2], c[3]);
        out.port = NsiBytes::getU16(c + 4);
        out.value1 = NsiBytes::getU32(c + 8);
        out.value2 = NsiBytes::getU32(c + 12);
        const std::wstring name = common::TextCodec::fromUtf16le(c + 16, 64);
        for (size_t k = 0; k < 32 && k < name.size(); ++k)
            out.name[k] = name[k];
        uint32_t address;
        std::memcpy(&address, c, 4);
        out.isMaster = address == session.masterIdAddress() && out.port == session.masterIdPort();
    }
    answer_->count = static_cast<int>(n);
    answer_->clients = std::move(list);
}

} // namespace qeb
