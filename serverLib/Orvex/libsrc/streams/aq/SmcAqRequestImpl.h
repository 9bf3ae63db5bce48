#pragma once

#include "serverLib/Orvex/libsrc/streams/aq/SmcAqCache.h"
#include "serverLib/Qeb/QebStream.h"
#include "serverLib/Qeb/SmcAqRequest.h"

class MonitoredBand;
class QebEvent;
class StreamMsg;

// The air-quality stream of one monitored band and the cache of its raw points of the last four
// hours, per channel.
class SmcAqRequestImpl : public SmcAqRequest, public SmcAqCache {
public:
    static constexpr uint32_t kWindowSeconds = 14400;
    // Measurement slots 0 to 6 and the flagged value.
    static constexpr uint32_t kMask = 0x17F;

    // Opens the stream at once; without one the request stays closed (status 1).
    SmcAqRequestImpl(ChannelHistory::Clock clock, int bandId, MonitoredBand* monitoredBand,
                     std::vector<int> channelIds, uint32_t interval, NotificationRelay* relay);
    SmcAqRequestImpl(const SmcAqRequestImpl&) = delete;
    SmcAqRequestImpl& operator=(const SmcAqRequestImpl&) = delete;
    ~SmcAqRequestImpl() override;

    // The sensor link's side: records and events.
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;
    void notify(QebEvent* event) override;

    // ServerStream
    int getRequestType() override { return 5; }
    int getStreamId() override;

    // Closes the stream; the history stays for readers.
    void close();
    // Closed without closing the stream (the sensor ended it); callbacks dropped.
    void markClosed();
    int bandId() const { return bandId_; }

protected:
    void writeHistory(ChannelHistory& history, FILE* file) override;
    bool readHistory(ChannelHistory& history, FILE* file, int16_t major, int16_t minor) override;

private:
    const int bandId_;             // 0, -1, -2, ...
    MonitoredBand* monitoredBand_; // the sensor link's band, not owned
    QebStreamPtr stream_;          // under lock_; empty once closed
};
