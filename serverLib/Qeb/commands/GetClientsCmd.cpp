/*
 * Asks the sensor for its clients and turns the variable-size entries of the answer into an array
 * of NsiClient. The answer itself gives the entry size and the start of the list, so entries
 * longer than the known fields still read correctly. The result is reset first and filled in last,
 * so a rejected answer leaves it empty.
 */
#include "serverLib/Qeb/commands/GetClientsCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"
#include <cstring>
#include <cwchar>

namespace qeb {

GetClientsCmd::GetClientsCmd() : AnsweringCommand(NsiClientList::type, NsiClientList::length) {}

void GetClientsCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using L = NsiClientList;
    using E = L::Entry;
    *answer_ = {};
    if (!hasBytes(session, length, L::headerBytes))
        return;
    const size_t size = r[L::entrySize];
    const size_t offset = r[L::entriesAt];
    // A record size of 0 or one too small for the fields would divide by zero or overrun.
    if (size < recordBytes || offset > length) {
        // Size 0 with the offset exactly at the end counts as an empty list and is not logged.
        if (size != 0 || offset < length)
            QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"ClientList");
        return;
    }
    // The division rounds down, so a partial entry at the end is ignored.
    const size_t n = (length - offset) / size;
    if (n == 0)
        return;
    std::shared_ptr<NsiClient[]> list(new NsiClient[n]);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* c = r + offset + i * size;
        NsiClient& out = list[i];
        const uint8_t* a = c + E::address;
        std::swprintf(out.address, 16, L"%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        out.port = NsiBytes::getU16(c + E::port);
        out.value1 = NsiBytes::getU32(c + E::version);
        out.value2 = NsiBytes::getU32(c + E::connectedSecs);
        const std::wstring name = common::TextCodec::fromUtf16le(c + E::name, E::nameBytes);
        for (size_t k = 0; k < 32 && k < name.size(); ++k)
            out.name[k] = name[k];
        uint32_t address;
        std::memcpy(&address, a, 4);
        // The address is compared as raw bytes because the session keeps it in network order; the
        // port must match too, since clients can share an address.
        out.isMaster = address == session.masterIdAddress() && out.port == session.masterIdPort();
    }
    answer_->count = static_cast<int>(n);
    answer_->clients = std::move(list);
}

} // namespace qeb
