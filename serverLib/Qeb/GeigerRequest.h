#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for the signal level of one transmitter over time.
class GeigerRequest : public QebStreamRequest {
public:
    GeigerRequest(const GeigerRequest&) = default;
    GeigerRequest& operator=(const GeigerRequest&) = default;
    ~GeigerRequest() override = default;

    uint8_t byMac;        // non-zero: follow a Wi-Fi device by its address
    uint32_t targetId;    // identity of the followed transmitter
    uint16_t targetIdHigh; // Wi-Fi channel frequency in MHz
    uint8_t targetMac[6]; // Wi-Fi device address

protected:
    explicit GeigerRequest(uint32_t id = 0)
        : QebStreamRequest(qeb::REQ_GEIGER), byMac(0), targetId(id), targetIdHigh(0), targetMac{}
    {
    }
};
