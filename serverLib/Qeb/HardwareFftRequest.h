#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for hardware FFT sweeps of a monitored band.
class HardwareFftRequest : public QebStreamRequest {
public:
    HardwareFftRequest(const HardwareFftRequest&) = default;
    HardwareFftRequest& operator=(const HardwareFftRequest&) = default;
    ~HardwareFftRequest() override = default;

    qeb::HwFftSubType subType; // FFT variant 0 to 4; the caller must set it

protected:
    HardwareFftRequest() : QebStreamRequest(qeb::REQ_HW_FFT) {}
};
