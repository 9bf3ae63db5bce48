#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for fast signal-level samples of classified devices.
class FastRssRequest : public QebStreamRequest {
public:
    FastRssRequest(const FastRssRequest&) = default;
    FastRssRequest& operator=(const FastRssRequest&) = default;
    ~FastRssRequest() override = default;

protected:
    FastRssRequest() : QebStreamRequest(qeb::REQ_FAST_RSS) {}
};
