#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/NsiClient.h"
#include "common/NsiClientList.h"
#include <memory>

#include <cstdint>

namespace qeb {

// ClientList (0x0005): the sensor's clients.
struct ClientList {
    int count = 0;                        // clients in the list
    std::shared_ptr<NsiClient[]> clients; // null when there are none
};

class GetClientsCmd : public AnsweringCommand<ClientList> {
public:
    GetClientsCmd();
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

    static constexpr size_t recordBytes = NsiClientList::Entry::bytes; // fields up to the end of the name
};

} // namespace qeb
