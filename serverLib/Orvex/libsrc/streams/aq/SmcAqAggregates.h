#pragma once

#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqCache.h"

#include <memory>

class SmcAqRequestImpl;

// One band's quarter-hour aggregates (average, maximum, minimum per channel) of the last 24
// hours, made from the band's raw air-quality points.
class SmcAqAggregates : public SmcAqCache {
public:
    static constexpr uint32_t kWindowSeconds = 86400;
    // Points copied per channel and bucket; more than kMaxPoints - 1 may mean lost data.
    static constexpr int kMaxPoints = 5761;

    // The request's channels and relay; lastAggregation 0, so the first bucket takes everything.
    SmcAqAggregates(ChannelHistory::Clock clock, int bandId, uint32_t interval,
                    std::shared_ptr<SmcAqRequestImpl> request);
    SmcAqAggregates(const SmcAqAggregates&) = delete;
    SmcAqAggregates& operator=(const SmcAqAggregates&) = delete;

    int getRequestType() override { return -1; }
    int getStreamId() override;

    // One aggregate per channel of the raw points since the last aggregation, up to now.
    void appendAggregates();
    uint32_t lastAggregation();
    int bandId() const { return bandId_; }

protected:
    // Three bodies per entry: average, maximum, minimum.
    void writeHistory(ChannelHistory& history, FILE* file) override;
    bool readHistory(ChannelHistory& history, FILE* file, int16_t major, int16_t minor) override;

private:
    LogHandle aggLog_;                          // bv.orvex
    std::weak_ptr<SmcAqRequestImpl> request_;   // the band's raw points
    const int bandId_;                          // 0, -1, -2, ...
    uint32_t lastAggregation_ = 0;              // end of the last bucket
    std::vector<SmcAqStats> work_;              // the bucket's points, reused
};
