#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for air-quality values of a monitored band.
class SmcAqRequest : public QebStreamRequest {
public:
    SmcAqRequest(const SmcAqRequest&) = default;
    SmcAqRequest& operator=(const SmcAqRequest&) = default;
    ~SmcAqRequest() override = default;

    uint32_t aqMask; // measurements wanted: bits 0 to 6 and 8

protected:
    explicit SmcAqRequest(uint32_t mask = 0) : QebStreamRequest(qeb::REQ_AQ), aqMask(mask) {}
};
