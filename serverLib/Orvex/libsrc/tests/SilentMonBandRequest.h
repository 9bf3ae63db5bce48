#pragma once

#include "serverLib/Qeb/QebMonBandRequest.h"

// A monitored-band request that ignores the sensor link's events.
class SilentMonBandRequest : public QebMonBandRequest {
public:
    using QebMonBandRequest::QebMonBandRequest;
    void notify(QebEvent*) override {}
};
