/*
 * Receives a band's air-quality records from the sensor link and spreads them over the channel
 * histories of SmcAqCache. The constructor opens the stream, writeStreamMsg turns record entries
 * into points and then announces the record, and notify passes events to the relay and ends the
 * stream on two kinds of them. close and markClosed change stream_ and status_ together under
 * lock_; after that the request takes no more records, but its history can still be read.
 */
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/streams/aq/AqPointStats.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/SmcAqData.h"

#include <cmath>
#include <mutex>

namespace {

// A measured float as an integer, truncated; values no integer holds give 0.
int32_t truncated(float value)
{
    // The limit lies below the largest int32 (2147483647), so the cast can't overflow: 3.9 gives
    // 3, -3.9 gives -3, and 2.1e9 gives 0 although it would fit.
    return std::isfinite(value) && std::fabs(value) < 2.0e9f ? static_cast<int32_t>(value) : 0;
}

} // namespace

SmcAqRequestImpl::SmcAqRequestImpl(ChannelHistory::Clock clock, int bandId, MonitoredBand* monitoredBand,
                                   std::vector<int> channelIds, uint32_t interval, NotificationRelay* relay)
    : SmcAqRequest(kMask), SmcAqCache(std::move(clock), std::move(channelIds), kWindowSeconds, interval, relay),
      bandId_(bandId), monitoredBand_(monitoredBand)
{
    status_ = 1;
    // Held across createStream, so a record arriving on another thread waits until stream_ and
    // status_ are set instead of being dropped by writeStreamMsg.
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (monitoredBand_)
        stream_.reset(monitoredBand_->createStream(this));
    if (stream_)
        status_ = 0;
}

SmcAqRequestImpl::~SmcAqRequestImpl()
{
    close();
}

int SmcAqRequestImpl::getStreamId()
{
    const uint32_t position = static_cast<uint32_t>(-static_cast<int64_t>(bandId_));
    return static_cast<int>(5u | (position << 8));
}

void SmcAqRequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    if (!stream_ || status_ == 1)
        return;
    const auto* record = dynamic_cast<const SmcAqData*>(msg.get());
    if (!record)
        return;
    for (uint32_t i = 0; i < record->count && record->entries; ++i) {
        const SmcAqDataEntry& entry = record->entries[i];
        const int channelId = static_cast<int>(entry.channel.channelId);
        // Ids of 0 or below skip the lookup and are dropped like unknown ones.
        const auto it = channelId > 0 ? histories_.find(channelId) : histories_.end();
        if (it == histories_.end()) {
            logWarn(log_, L"WARNING: SmcAqRequestImpl::updateCaches, channel %d  not found in band; SMC AQ data dropped",
                    channelId);
            continue;
        }
        auto point = std::make_unique<AqPointStats>();
        point->stats.value0 = truncated(entry.values[0].asFloat);
        point->stats.dutyCycle = entry.values[2].asFloat;
        // Above 100 counts as no value: 100 stays 100, 101 becomes 0.
        point->stats.flaggedValue = entry.flaggedValue > 100 ? 0 : static_cast<int32_t>(entry.flaggedValue);
        point->stats.flaggedState = static_cast<int32_t>(entry.flaggedState);
        point->setTime(static_cast<uint32_t>(record->timeStamp));
        it->second->add(std::move(point), false);
    }
    // One call per record, after its entries are stored, so a callback that reads the cache finds
    // them there.
    callbacks_.announce(nullptr, msg);
}

void SmcAqRequestImpl::notify(QebEvent* event)
{
    if (!event)
        return;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Posted before the switch, which may empty stream_; events that come after closing aren't
    // relayed.
    if (stream_ && relay_)
        relay_->postQebEvent(*event);
    // The top four bits choose the case: 0xE0000012 marks the request closed, 0x20000012 closes
    // it.
    switch (event->code & 0xF0000000u) {
    case 0xE0000000u: markClosed(); break;
    case 0x20000000u: close(); break;
    default: break;
    }
}

void SmcAqRequestImpl::close()
{
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        stream = std::move(stream_);
        status_ = 1;
    }
    // Closed outside the lock: a player's close waits for a delivery pass that may be waiting
    // for this lock.
}

void SmcAqRequestImpl::markClosed()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    status_ = 1;
    // The sensor ended the stream: it is forgotten, not closed again.
    (void)stream_.release();
    callbacks_.clear();
}

void SmcAqRequestImpl::writeHistory(ChannelHistory& history, FILE* file)
{
    DiskIO d(diskWrite, file);
    uint32_t count = static_cast<uint32_t>(history.size());
    d.u32(count);
    for (const auto& entry : history.entries()) {
        // A copy: writing narrows the fields, and the live cache must keep its values.
        SmcAqStats copy = *entry->getStats(0);
        copy.diskIO(diskWrite, file, kMajor, kMinor);
    }
}

bool SmcAqRequestImpl::readHistory(ChannelHistory& history, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(std::fread, file);
    uint32_t count = 0;
    d.u32(count);
    if (!d.ok())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto point = std::make_unique<AqPointStats>();
        if (!point->stats.diskIO(std::fread, file, major, minor))
            return false;
        // Recorded points may lie further back than the window by now; pruning here would drop
        // them.
        history.add(std::move(point), true);
    }
    return true;
}
