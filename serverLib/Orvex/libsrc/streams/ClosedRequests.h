#pragma once

#include <memory>
#include <mutex>
#include <vector>

class QebBaseRequest;

// Closed requests that wait for the sensor link's end-of-stream event before they are freed:
// once their stream is closed the link may still be handing them a record or an event on its own
// thread, so they are not freed by whoever closed them. Kept for the life of the library.
class ClosedRequests {
public:
    static ClosedRequests& library();

    void park(std::unique_ptr<QebBaseRequest> request);
    // Frees a parked request (from inside its own event handler, as its last act); false when it
    // is not parked here.
    bool release(const QebBaseRequest* request);
    size_t size() const;

private:
    mutable std::mutex mutex_;                            // guards requests_
    std::vector<std::unique_ptr<QebBaseRequest>> requests_; // closed, waiting for their end
};
