#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <memory>

class QebStreamRequest;

// One open data stream as the caller holds it; live or replayed.
class QebStream {
public:
    // Re-arms a triggered stream.
    virtual bool resumeStream();
    virtual bool setAntenna(qeb::AntennaSelect antenna);
    // Changes what the stream asks the sensor for.
    virtual bool updateRequest(QebStreamRequest* request);
    // Closes and destroys the stream; the caller must not use it afterwards.
    virtual bool closeStream() = 0;
    virtual ~QebStream() = default;

    QebStreamRequest* streamRequest() const { return request_; }

protected:
    explicit QebStream(QebStreamRequest* request) : request_(request) {}
    QebStream(const QebStream&) = default;
    QebStream& operator=(const QebStream&) = default;

    QebStreamRequest* request_; // the request served
};

// Owns a stream for its holder: closeStream is how a stream is released.
struct QebStreamCloser {
    void operator()(QebStream* stream) const { stream->closeStream(); }
};
using QebStreamPtr = std::unique_ptr<QebStream, QebStreamCloser>;
