#pragma once

#include "serverLib/Qeb/SensorCommand.h"
#include "serverLib/Qeb/NsiClient.h"
#include <memory>

#include <cstdint>

namespace qeb {

// ClientList (0x0005): the sensor's clients.
class GetClientsCmd : public SensorCommand {
public:
    GetClientsCmd(int* count, std::shared_ptr<NsiClient[]>* clients);
    void responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length) override;

    static constexpr size_t recordBytes = 80; // fields up to the end of the name

private:
    int* count_;
    std::shared_ptr<NsiClient[]>* clients_;
};

} // namespace qeb
