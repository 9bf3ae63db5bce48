#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for 802.11 observations.
class Wifi802Request : public QebStreamRequest {
public:
    Wifi802Request(const Wifi802Request&) = default;
    Wifi802Request& operator=(const Wifi802Request&) = default;
    ~Wifi802Request() override = default;

    uint16_t monitorValue1; // first field of the monitor command, 0 = session default
    uint16_t monitorValue2; // monitor word at +10 for NIC type 1
    uint8_t wifiFlag;       // carried, not read

protected:
    explicit Wifi802Request(uint16_t value1 = 0)
        : QebStreamRequest(qeb::REQ_WIFI802), monitorValue1(value1), monitorValue2(0), wifiFlag(0)
    {
    }
};
