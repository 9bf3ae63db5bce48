#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for interferer events.
class InterfererRequest : public QebStreamRequest {
public:
    InterfererRequest(const InterfererRequest&) = default;
    InterfererRequest& operator=(const InterfererRequest&) = default;
    ~InterfererRequest() override = default;

    uint32_t templateSecs = 20; // template default, seconds
    uint32_t templateValue = 0; // template default, second value

protected:
    InterfererRequest() : QebStreamRequest(qeb::REQ_INTERFERER) {}
};
