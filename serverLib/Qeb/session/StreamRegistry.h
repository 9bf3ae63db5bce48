#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class QebCallback;
class QebStream;

namespace qeb {

class SensorMonitoredBand;
class SensorQebStream;
class SensorStreamLink;

// The session's open streams and monitored bands (its links). The registry owns each from its
// creation to its close (QebStream::closeStream, MonitoredBand::stopMonitoring, a failed open)
// or the session's end; the caller holds only a view. Used under the session's critical section.
class StreamRegistry {
public:
    StreamRegistry() = default;
    StreamRegistry(const StreamRegistry&) = delete;
    StreamRegistry& operator=(const StreamRegistry&) = delete;
    ~StreamRegistry();

    // Takes a new link; the view stays valid until the link is destroyed here.
    template <typename Link> Link* adopt(std::unique_ptr<Link> link)
    {
        Link* view = link.get();
        links_.push_back(std::move(link));
        return view;
    }
    // Destroys a link; a link this registry does not hold is left alone.
    void destroy(const SensorStreamLink* link);
    // Destroys every link, each told first that its session is gone.
    void clear();

    // Whether the address is a link here (an event's registration, compared, never read).
    bool contains(const void* link) const;
    // The first link of a kind, or null.
    SensorQebStream* findStream(RequestType kind) const;
    // The Wi-Fi geiger (a geiger stream with id 0), or null.
    SensorQebStream* findWifiGeiger() const;
    // The stream of a kind with a network-order id (0 for the session-wide kinds), or null.
    SensorQebStream* findStream(RequestType kind, uint32_t idNetwork) const;
    // The first link with its own stream id whose network-order id is this one, or null.
    SensorStreamLink* findById(uint32_t idNetwork) const;
    // The first link serving this request, or null.
    SensorStreamLink* findByRequest(const QebCallback* request) const;
    // The state of a stream the caller holds, as the callback thread asks it: 0 opening, 1 open,
    // 3 closed or gone.
    int streamState(const QebStream* stream) const;
    // Marks a band and every stream on it closing.
    void markBandClosing(const SensorMonitoredBand* band);
    // The monitored bands, oldest first.
    std::vector<const SensorMonitoredBand*> bands() const;
    size_t size() const { return links_.size(); }

private:
    std::vector<std::unique_ptr<SensorStreamLink>> links_; // oldest first
};

} // namespace qeb
