#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/streams/aq/ChannelHistory.h"

#include <map>
#include <memory>
#include <vector>

class BandList;
class NotificationCallback;
class NotificationRelay;
class OpenBuffers;
class ServerStream;
class SmcAqAggregates;
class SmcAqRequestImpl;
class SmcPlotBuffer;

// The air-quality streams of an instance: per monitored band its raw-point request and its
// aggregates. Closed requests are kept (retired) until releaseRetired, since the sensor link may
// be handing them a record on its own thread when they close.
class AqStreamTable {
public:
    // Spans up to this many seconds read the raw points; longer ones the aggregates.
    static constexpr int64_t kRawSpanSeconds = 14400;
    // Seconds between two aggregates, told to the console.
    static constexpr uint32_t kAggregateInterval = 898;

    AqStreamTable(OpenBuffers& buffers, ChannelHistory::Clock clock);
    AqStreamTable(const AqStreamTable&) = delete;
    AqStreamTable& operator=(const AqStreamTable&) = delete;
    ~AqStreamTable();

    // Seconds between a band's air-quality records: (update ms x bandByte44 + 500) / 1000.
    static uint32_t periodOf(uint32_t updateMs, uint32_t bandByte44);

    // A request and its aggregates for every band (ascending id) whose stream opens; true when
    // at least one did.
    bool open(BandList& bands, NotificationRelay* relay);
    // Closes every request and empties the table.
    void closeAll();
    // Closes one band's stream (before the band itself is stopped); its histories stay readable.
    void closeBand(int bandId);
    // Frees what was closed; only once nothing can deliver to it any more.
    void releaseRetired();
    // Every band's aggregation, lowest band id first.
    void appendAggregates();

    std::shared_ptr<SmcAqRequestImpl> request(int bandId) const;
    std::shared_ptr<SmcAqAggregates> aggregates(int bandId) const;
    bool empty() const { return bands_.empty(); }
    // Every request and aggregates, by band id (for recording).
    std::vector<ServerStream*> streams() const;
    // Every band's request, by band id.
    std::vector<std::shared_ptr<ServerStream>> requests() const;
    // Every band's aggregates, by band id.
    std::vector<ServerStream*> aggregateStreams() const;

    // A buffer over one channel (id > 0) or band of bandId, with the callback registered: the raw
    // points for a span up to kRawSpanSeconds (or negative), else the aggregates. Null with a
    // warning when the band has no air-quality stream.
    SmcPlotBuffer* createPlotBuffer(int bandId, int id, int64_t span, int kind,
                                    std::shared_ptr<NotificationCallback> callback);

private:
    struct Band {
        std::shared_ptr<SmcAqRequestImpl> request;    // raw points
        std::shared_ptr<SmcAqAggregates> aggregates;  // quarter-hour aggregates
    };

    LogHandle log_;                                    // bv.orvex
    OpenBuffers& buffers_;                             // owner of the buffers made
    ChannelHistory::Clock clock_;                      // the instance's current time
    std::map<int, Band> bands_;                        // by band id
    std::vector<std::shared_ptr<void>> retired_;       // closed, not yet freed
};
