/*
 * Condenses a band's raw points into one entry per channel holding average, minimum and maximum. A
 * run of appendAggregates copies the points since the last aggregation out of the request's cache,
 * folds them and adds the result to the history inherited from SmcAqCache, where readers find it.
 * The request is held weakly; once it is gone, a run logs errors and adds nothing.
 */
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqAggregates.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/streams/aq/AggStats.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"

#include <algorithm>
#include <mutex>

namespace {

std::wstring calendarText(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    wchar_t text[64] = {};
    if (gmtime_r(&t, &parts) && std::wcsftime(text, 64, L"%Y-%m-%d %H:%M:%S UTC", &parts) > 0)
        return text;
    return std::to_wstring(seconds);
}

} // namespace

SmcAqAggregates::SmcAqAggregates(ChannelHistory::Clock clock, int bandId, uint32_t interval,
                                 std::shared_ptr<SmcAqRequestImpl> request)
    : SmcAqCache(std::move(clock), request ? request->channelIds() : std::vector<int>{}, kWindowSeconds, interval,
                 nullptr),
      aggLog_("bv.orvex"), request_(request), bandId_(bandId)
{
}

int SmcAqAggregates::getStreamId()
{
    const uint32_t position = static_cast<uint32_t>(-static_cast<int64_t>(bandId_));
    // Band -2 gives 5 | 0x200 | 0x10000 = 0x10205, while its raw request gives 0x205. Bit 16 keeps
    // the two apart as long as the position stays below 256.
    return static_cast<int>(5u | (position << 8) | 0x10000u);
}

uint32_t SmcAqAggregates::lastAggregation()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return lastAggregation_;
}

void SmcAqAggregates::appendAggregates()
{
    logInfo(aggLog_, L"SmcAqAggregates::appendAggregates, band %d", -bandId_);
    const std::shared_ptr<SmcAqRequestImpl> request = request_.lock();
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        // One end time for the whole run, so the channels share the same bucket. cpyRange leaves
        // out start and takes in now: after a run at 1000, a point stamped 1000 isn't counted
        // again by the next.
        const int64_t now = SmcAqCache::now();
        const int64_t start = lastAggregation_;
        work_.resize(kMaxPoints);
        for (int channelId : channelIds_) {
            const int n = request ? request->cpyRange(work_.data(), channelId, 0, start, now, kMaxPoints) : 0;
            if (n <= 0) {
                const bool band = channelId == 0;
                logError(aggLog_, L"No data available for aggregation, %ls %d, from %ls to %ls",
                         band ? L"band" : L"channel", band ? -bandId_ : channelId, calendarText(start).c_str(),
                         calendarText(now).c_str());
                continue;
            }
            // cpyRange stops at the capacity and keeps the oldest points, so a full buffer may
            // have left out the newest; the next bucket starts at now and won't pick them up.
            if (n >= kMaxPoints)
                logWarn(aggLog_, L"WARNING: possibility of lost data in aggregation.");
            auto aggregate = std::make_unique<AggStats>();
            aggregate->average = work_[0];
            aggregate->minimum = work_[0];
            aggregate->maximum = work_[0];
            int64_t valueSum = work_[0].value0;
            float dutySum = work_[0].dutyCycle;
            for (int i = 1; i < n; ++i) {
                const SmcAqStats& point = work_[i];
                valueSum += point.value0;
                dutySum += point.dutyCycle;
                // The two fields are folded separately, so a minimum may mix points: (10, 0.5) and
                // (20, 0.2) give (10, 0.2).
                aggregate->minimum.value0 = std::min(aggregate->minimum.value0, point.value0);
                aggregate->minimum.dutyCycle = std::min(aggregate->minimum.dutyCycle, point.dutyCycle);
                aggregate->maximum.value0 = std::max(aggregate->maximum.value0, point.value0);
                aggregate->maximum.dutyCycle = std::max(aggregate->maximum.dutyCycle, point.dutyCycle);
            }
            // Integer division rounds toward zero: -7 / 2 is -3.
            aggregate->average.value0 = static_cast<int32_t>(valueSum / n);
            aggregate->average.dutyCycle = dutySum / static_cast<float>(n);
            aggregate->setTime(static_cast<uint32_t>(now));
            // deserialize may have rebuilt the map without this channel, in which case the
            // aggregate is dropped.
            const auto it = histories_.find(channelId);
            if (it != histories_.end())
                it->second->add(std::move(aggregate), false);
            // Advances only when a channel had points; after a run without data the next bucket
            // reaches back to the same start. The loop works on its own copy of start, so the
            // channels still to come keep the full bucket.
            lastAggregation_ = static_cast<uint32_t>(now);
        }
    }
    callbacks_.announce(nullptr, nullptr);
}

void SmcAqAggregates::writeHistory(ChannelHistory& history, FILE* file)
{
    DiskIO d(diskWrite, file);
    uint32_t count = static_cast<uint32_t>(history.size());
    d.u32(count);
    for (const auto& entry : history.entries()) {
        // Copies: writing narrows the fields, and the live aggregates keep their values.
        SmcAqStats average = *entry->getStats(0);
        SmcAqStats maximum = *entry->getStats(1);
        SmcAqStats minimum = *entry->getStats(2);
        average.diskIO(diskWrite, file, kMajor, kMinor);
        maximum.diskIO(diskWrite, file, kMajor, kMinor);
        minimum.diskIO(diskWrite, file, kMajor, kMinor);
    }
}

bool SmcAqAggregates::readHistory(ChannelHistory& history, FILE* file, int16_t major, int16_t minor)
{
    DiskIO d(std::fread, file);
    uint32_t count = 0;
    d.u32(count);
    if (!d.ok())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto aggregate = std::make_unique<AggStats>();
        if (!aggregate->average.diskIO(std::fread, file, major, minor) ||
            !aggregate->maximum.diskIO(std::fread, file, major, minor) ||
            !aggregate->minimum.diskIO(std::fread, file, major, minor))
            return false;
        // Added without pruning, because entries from an old recording would be measured against
        // the current time and dropped.
        history.add(std::move(aggregate), true);
    }
    return true;
}
