#pragma once

#include <cstdint>

// One client of the sensor, from the client list.
struct NsiClient {
    uint8_t isMaster = 0;     // 1 when this is the master named by the last master record
    wchar_t address[16] = {}; // "%u.%u.%u.%u"
    uint16_t port = 0;        // the client's port
    uint32_t value1 = 0;      // protocol version
    uint32_t value2 = 0;      // seconds connected
    wchar_t name[34] = {};    // up to 32 characters of the client's name, then zeros
};
