#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <cstdint>

class QebBaseRequest;

namespace qeb {

class SensorMonitoredBand;
class StreamContext;

// The session's registry entry of an open stream or monitored band; the session's
// StreamRegistry owns it once adopted.
class SensorStreamLink {
public:
    enum State : uint32_t { NEW = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };

    SensorStreamLink(StreamContext* session, QebBaseRequest* request, uint32_t streamId, RequestType kind,
                     SensorMonitoredBand* band);
    SensorStreamLink(const SensorStreamLink&) = delete;
    SensorStreamLink& operator=(const SensorStreamLink&) = delete;
    virtual ~SensorStreamLink() = default;

    // The antenna of a band, a PvF or a PvT stream; false for other kinds or when refused.
    bool setAntenna(AntennaSelect antenna);

    QebBaseRequest* request;     // the request served
    StreamContext* session;      // the session; null once it is being destroyed
    uint32_t streamId;           // host order; 0 for the session-wide streams
    uint32_t streamIdNetwork;    // the same id as commands and records carry it
    uint32_t antenna = 0;        // antenna number
    RequestType kind;            // the request kind served
    uint32_t state = NEW;        // NEW, OPEN, CLOSING or CLOSED
    SensorMonitoredBand* band;   // the band of a band stream, itself for a band, else null
};

} // namespace qeb
