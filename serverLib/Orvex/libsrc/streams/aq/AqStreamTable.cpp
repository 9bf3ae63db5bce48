/*
 * Holds, for each band whose stream opened, a raw request and the aggregates built on that
 * request. Closing the table moves both to a retired list, which keeps them alive until
 * releaseRetired, so raw pointers from streams or aggregateStreams do not dangle at once. Plot
 * buffers choose between the two sources by time span and share ownership of the one they read.
 */
#include "serverLib/Orvex/libsrc/streams/aq/AqStreamTable.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqAggregates.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/aq/SmcPlotBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/streams/bands/MonitoredBandEntry.h"
#include "serverLib/Qeb/MonitoredBand.h"

AqStreamTable::AqStreamTable(OpenBuffers& buffers, ChannelHistory::Clock clock)
    : log_("bv.orvex"), buffers_(buffers), clock_(std::move(clock))
{
}

AqStreamTable::~AqStreamTable()
{
    closeAll();
    releaseRetired();
}

uint32_t AqStreamTable::periodOf(uint32_t updateMs, uint32_t bandByte44)
{
    // Adding 500 rounds to the nearest whole number: 1500 * 3 + 500 is 5000, which gives 5 for
    // 4.5. The product is formed in 64 bits so that it cannot wrap.
    return static_cast<uint32_t>((static_cast<uint64_t>(updateMs) * bandByte44 + 500) / 1000);
}

bool AqStreamTable::open(BandList& bands, NotificationRelay* relay)
{
    // Opening again starts from an empty table; the earlier streams stay retired until
    // releaseRetired.
    closeAll();
    bool opened = false;
    for (const auto& [bandId, entry] : bands.entries()) {
        ::MonitoredBand* sensorBand = entry->sensorBand;
        std::vector<int> channelIds;
        if (entry->channels)
            for (size_t i = 0; i < entry->channels->size(); ++i)
                channelIds.push_back(entry->channels->at(i).id);
        const uint32_t period =
            sensorBand ? periodOf(sensorBand->getUpdateMs(), sensorBand->getBandByte44()) : 0;
        auto request =
            std::make_shared<SmcAqRequestImpl>(clock_, bandId, sensorBand, std::move(channelIds), period, relay);
        // Status 1 means the stream did not open. The band gets no entry, so lookups for it return
        // null, and the other bands are still tried.
        if (request->status() == 1) {
            logWarn(log_, L"Unable to open stream on band %d", -bandId);
            continue; // no stream: nothing can deliver to it
        }
        Band band;
        // The aggregates must take their share of the request before the next line moves it away.
        band.aggregates = std::make_shared<SmcAqAggregates>(clock_, bandId, kAggregateInterval, request);
        band.request = std::move(request);
        bands_[bandId] = std::move(band);
        opened = true;
    }
    return opened;
}

void AqStreamTable::closeAll()
{
    for (auto& [bandId, band] : bands_) {
        // Closed before it is retired, so the retired list holds closed requests.
        band.request->close();
        retired_.push_back(band.request);
        retired_.push_back(band.aggregates);
    }
    bands_.clear();
}

void AqStreamTable::closeBand(int bandId)
{
    if (const auto it = bands_.find(bandId); it != bands_.end())
        it->second.request->close();
}

void AqStreamTable::releaseRetired()
{
    retired_.clear();
}

void AqStreamTable::appendAggregates()
{
    for (auto& [bandId, band] : bands_)
        band.aggregates->appendAggregates();
}

std::shared_ptr<SmcAqRequestImpl> AqStreamTable::request(int bandId) const
{
    const auto it = bands_.find(bandId);
    return it == bands_.end() ? nullptr : it->second.request;
}

std::shared_ptr<SmcAqAggregates> AqStreamTable::aggregates(int bandId) const
{
    const auto it = bands_.find(bandId);
    return it == bands_.end() ? nullptr : it->second.aggregates;
}

std::vector<ServerStream*> AqStreamTable::streams() const
{
    std::vector<ServerStream*> out;
    for (const auto& [bandId, band] : bands_) {
        out.push_back(band.request.get());
        out.push_back(band.aggregates.get());
    }
    return out;
}

std::vector<std::shared_ptr<ServerStream>> AqStreamTable::requests() const
{
    std::vector<std::shared_ptr<ServerStream>> out;
    for (const auto& [bandId, band] : bands_) out.push_back(band.request);
    return out;
}

std::vector<ServerStream*> AqStreamTable::aggregateStreams() const
{
    std::vector<ServerStream*> out;
    for (const auto& [bandId, band] : bands_) out.push_back(band.aggregates.get());
    return out;
}

SmcPlotBuffer* AqStreamTable::createPlotBuffer(int bandId, int id, int64_t span, int kind,
                                               std::shared_ptr<NotificationCallback> callback)
{
    std::shared_ptr<SmcAqCache> source;
    // A negative span counts as raw, as does one up to and including kRawSpanSeconds; longer spans
    // read the aggregates.
    if (span < 0 || span <= kRawSpanSeconds)
        source = request(bandId);
    else
        source = aggregates(bandId);
    if (!source) {
        logWarn(log_, L"SMC stream not open.");
        return nullptr;
    }
    // Registered with a copy first, because the next line moves the callback into the buffer.
    source->registerCallback(callback);
    return buffers_.make<SmcPlotBufferImpl>(source, bandId, id, span, kind, std::move(callback));
}
