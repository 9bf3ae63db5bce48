/*
 * Turns wanted frequency ranges into bands running on the sensor and answers lookups on them. The
 * object doubles as the request handed to the sensor: monitor fills the inherited fields for one
 * band, starts it, then moves on to the next with the same fields. Started bands live in entries_
 * under ids that are zero or negative, and the lookups walk that map in ascending id order. Ranges
 * and band records are in Hz, while the sensor side works in kHz.
 */
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/streams/bands/ChannelDefinitionList.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/streams/bands/MonitoredBandEntry.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/RadioBand.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// The Wi-Fi frequency ranges, kHz, ends included.
struct WifiRow {
    uint32_t low;  // lower end
    uint32_t high; // upper end
};
constexpr WifiRow kWifiTable[] = {
    {2400000, 2500000}, {4940000, 4990000}, {5150000, 5350000},
    {5470000, 5725000}, {5725000, 5850000}, {4940000, 5850000},
};

constexpr int64_t kLowBandLimitHz = 2000000000;   // below: the sub-2 GHz timing
constexpr int64_t kHighBandLimitHz = 4900000000;  // above: the 5 GHz timing
constexpr int64_t kLowBandHzPerMs = 90000;        // span per ms of the sub-2 GHz update interval
constexpr uint32_t kMinLowUpdateMs = 1000;        // shortest sub-2 GHz update interval

} // namespace

BandList::BandList(Qeb* sensor, QebCallback* eventSink, ChannelDefinitionList* channelDefinitions)
    : log_("bv.orvex"), channelDefinitions_(channelDefinitions), sensor_(sensor), eventSink_(eventSink)
{
}

// Defined here because the map's unique_ptr needs the complete MonitoredBandEntry type to delete
// it.
BandList::~BandList() = default;

void BandList::notify(QebEvent* event)
{
    if (eventSink_)
        eventSink_->notify(event);
}

// The two counters restart with each call, but entries_ is kept, so bands from an earlier call
// stay until their id is reused or they are ceased.
int BandList::monitor(const orvex::RfRange* ranges, int count, int antennaSelect, bool useAllRadioBands)
{
    monitoredCount_ = 0;
    channelCount_ = 0;
    if (!sensor_)
        return 0;

    // The sensor gets the channel map before any band of this call is started.
    if (channelDefinitions_) {
        std::unique_ptr<ChannelMap> map = channelDefinitions_->toChannelMap();
        sensor_->setChannelMap(map.get());
    }

    std::vector<orvex::RfRange> wanted;
    if (useAllRadioBands) {
        // The edges are widened to 64 bits before the multiplication; 2,483,500 kHz in Hz no
        // longer fits in 32 bits.
        if (RadioBand** radio = sensor_->getRadioBands(true))
            for (; *radio; ++radio)
                wanted.emplace_back(static_cast<int64_t>((*radio)->leftKHz) * 1000,
                                    static_cast<int64_t>((*radio)->rightKHz) * 1000, nullptr);
    } else if (ranges && count > 0) {
        wanted.assign(ranges, ranges + count);
    }

    // Spans below 2 GHz are added up over the whole request, so each such band gets the same
    // interval, longer the more spectrum is asked for.
    int64_t lowSpan = 0;
    for (const orvex::RfRange& r : wanted)
        if (r.centerFrequency() < kLowBandLimitHz)
            lowSpan += r.frequencySpan();
    // For example, 270 MHz in total gives 270,000,000 / 90,000 = 3,000 ms, while 45 MHz gives 500
    // and is raised to 1,000.
    const uint32_t lowUpdateMs =
        static_cast<uint32_t>(std::clamp<int64_t>(lowSpan / kLowBandHzPerMs, kMinLowUpdateMs, UINT32_MAX));

    antenna = static_cast<qeb::AntennaSelect>(antennaSelect);

    for (size_t i = 0; i < wanted.size(); ++i) {
        const orvex::RfRange& range = wanted[i];
        const int64_t centre = range.centerFrequency();
        RadioBand* radioBand = findRadioBand(range);
        if (!radioBand) {
            logWarn(log_, L"Radio does not support a band that contains center freq %lld",
                    static_cast<long long>(centre));
            continue;
        }
        // Timing follows the centre alone. A centre of exactly 2 GHz or 4.9 GHz takes the middle
        // branch.
        if (centre > kHighBandLimitHz) {
            bandTiming = 2000;
            msecsDwell = 21;
        } else if (centre < kLowBandLimitHz) {
            bandTiming = lowUpdateMs;
            msecsDwell = 35;
        } else {
            bandTiming = 1000;
            msecsDwell = sensor_->getNSIVersion() >= 0x01020000 ? 25 : 35;
        }
        const int64_t leftKHz = range.low / 1000;
        const int64_t rightKHz = range.high / 1000;
        ::MonitoredBand* sensorBand = nullptr;
        // Edges outside what the request can carry are refused like the sensor would.
        if (leftKHz >= 0 && rightKHz >= 0 && rightKHz <= UINT32_MAX) {
            // beginMonitoring receives this object as its request, so edges, timing, dwell and
            // antenna must all be set by now.
            leftBandEdgeKHz = static_cast<uint32_t>(leftKHz);
            rightBandEdgeKHz = static_cast<uint32_t>(rightKHz);
            sensorBand = radioBand->beginMonitoring(this);
        }
        if (!sensorBand) {
            logWarn(log_, L"Unable to monitor band %ldKHz - %ldKHz", static_cast<long>(leftKHz),
                    static_cast<long>(rightKHz));
            continue;
        }

        // The id comes from the position in the request, not from the number started, so a skipped
        // range leaves a gap: if the second of three is refused, the ids are 0 and -2.
        const int bandId = -static_cast<int>(i);
        // The new sensor band is already running when the old one under this id is stopped.
        if (entries_.count(bandId))
            ceaseMonitoring(bandId);
        auto entry = std::make_unique<MonitoredBandEntry>(
            sensorBand, channelDefinitions_ ? channelDefinitions_->copyForBand(sensorBand)
                                            : std::make_unique<ChannelDefinitionList>());
        // The edges are read back from the sensor band, so the record and its name show what the
        // sensor reports rather than what was asked for.
        const uint32_t left = sensorBand->getLeftBandEdgeKHz();
        const uint32_t right = sensorBand->getRightBandEdgeKHz();
        const std::wstring name = bandName(left, right);
        entry->band = std::make_unique<orvex::MonitoredBand>(
            bandId, sensorBand->getNumPoints(), sensorBand->getUpdateMs(), radioBand->minRefAmplitude,
            radioBand->maxRefAmplitude, sensorBand->getResBWHz(), static_cast<int64_t>(left) * 1000,
            static_cast<int64_t>(right) * 1000, name.c_str());
        if (channelDefinitions_)
            for (size_t c = 0; c < channelDefinitions_->size(); ++c)
                if (holdsWidened(*entry->band, channelDefinitions_->at(c)))
                    ++channelCount_;
        entries_[bandId] = std::move(entry);
        ++monitoredCount_;
    }
    logInfo(log_, L"Number of monitored bands: %d", monitoredCount_);
    return monitoredCount_;
}

// The right edge alone picks the unit: up to 999 kHz, then MHz, then GHz from 1,000,000 kHz. The
// resource formats must match the arguments, two ints for the first two and two doubles for the
// last. MHz values are cut to whole numbers, so 868,300 kHz shows as 868. If the text cannot be
// loaded the name is empty.
std::wstring BandList::bandName(uint32_t leftKHz, uint32_t rightKHz) const
{
    wchar_t text[256] = {};
    wchar_t format[256] = {};
    if (rightKHz <= 999) {
        if (loadResourceTextInto(2041, format, 256) > 0)
            std::swprintf(text, 256, format, static_cast<int>(leftKHz), static_cast<int>(rightKHz));
    } else if (rightKHz <= 999999) {
        if (loadResourceTextInto(2042, format, 256) > 0)
            std::swprintf(text, 256, format, static_cast<int>(leftKHz / 1000), static_cast<int>(rightKHz / 1000));
    } else {
        if (loadResourceTextInto(2043, format, 256) > 0)
            std::swprintf(text, 256, format, leftKHz / 1000000.0, rightKHz / 1000000.0);
    }
    return text;
}

bool BandList::ceaseMonitoring(int bandId)
{
    auto it = entries_.find(bandId);
    if (it == entries_.end()) {
        logWarn(log_, L"ceaseMonitoring: bandId %d not found", bandId);
        return false;
    }
    // The entry leaves the map before the sensor band is stopped, so lookups no longer find the id
    // by then; the entry itself lives until the return.
    std::unique_ptr<MonitoredBandEntry> entry = std::move(it->second);
    entries_.erase(it);
    if (entry->sensorBand)
        entry->sensorBand->stopMonitoring();
    return true;
}

void BandList::stopAll()
{
    // Each pass erases the first entry, so begin() is fetched anew instead of stepping an
    // iterator.
    while (!entries_.empty())
        ceaseMonitoring(entries_.begin()->first);
}

RadioBand* BandList::findRadioBand(const orvex::RfRange& range)
{
    if (!sensor_)
        return nullptr;
    RadioBand** radio = sensor_->getRadioBands(true);
    if (!radio)
        return nullptr;
    const int64_t centreKHz = range.centerFrequency() / 1000;
    // The sensor's list ends with a null pointer. Only the centre has to fit; the range's edges
    // may stick out of the radio band.
    for (; *radio; ++radio)
        if ((*radio)->leftKHz <= centreKHz && centreKHz <= (*radio)->rightKHz)
            return *radio;
    return nullptr;
}

// A centre exactly on an edge belongs to no band on that side. Where bands overlap, the lowest id
// wins, so -1 is chosen before 0.
int BandList::bandOfFrequency(const orvex::RfRange& range)
{
    const int64_t centre = range.centerFrequency();
    for (const auto& [id, entry] : entries_)
        if (entry->band->low < centre && centre < entry->band->high)
            return id;
    return kNoBand;
}

int BandList::bandIdOf(int id)
{
    // Zero is the id of the first band, so only ids above zero are looked up as channels.
    if (id > 0) {
        const Channel* channel = channelDefinitions_ ? channelDefinitions_->findById(id) : nullptr;
        return channel ? bandOfFrequency(*channel) : kNoBand;
    }
    return entries_.count(id) ? id : kNoBand;
}

// For a band of 2,400 to 2,483.5 MHz the margin is 8.35 MHz, so a channel must lie strictly
// between 2,391.65 and 2,491.85 MHz. A channel of 2,401 to 2,423 MHz fits; one of 2,473 to 2,495
// MHz does not.
bool BandList::holdsWidened(const orvex::MonitoredBand& band, const Channel& channel)
{
    const int64_t margin = (band.high - band.low) / 10;
    return channel.low > band.low - margin && channel.high < band.high + margin;
}

int BandList::getChannels(Channel* out, int max)
{
    if (!out || !channelDefinitions_)
        return 0;
    const int n = std::min(max, channelCount_);
    int written = 0;
    for (size_t c = 0; c < channelDefinitions_->size() && written < n; ++c) {
        const Channel& channel = channelDefinitions_->at(c);
        for (const auto& [id, entry] : entries_) {
            if (holdsWidened(*entry->band, channel)) {
                out[written++] = channel;
                // A channel held by two overlapping bands is written just once.
                break;
            }
        }
    }
    return written;
}

// The entry stays owned by the map, so the pointer is good only until the band is ceased or its id
// is reused.
MonitoredBandEntry* BandList::find(int bandId) const
{
    auto it = entries_.find(bandId);
    return it == entries_.end() ? nullptr : it->second.get();
}

orvex::MonitoredBand* BandList::getMonitoredBand(int bandId) const
{
    MonitoredBandEntry* entry = find(bandId);
    return entry ? entry->band.get() : nullptr;
}

int BandList::getMonitoredBands(orvex::MonitoredBand* out, int max) const
{
    if (!out)
        return 0;
    int n = 0;
    for (const auto& [id, entry] : entries_) {
        if (n >= max)
            break;
        out[n++] = *entry->band;
    }
    return n;
}

bool BandList::isWifiRange(uint32_t lowKHz, uint32_t highKHz)
{
    // Two closed ranges overlap when each starts no later than the other ends, so 2,500,000 to
    // 2,600,000 kHz matches by touching the first row.
    for (const WifiRow& row : kWifiTable)
        if (row.low <= highKHz && row.high >= lowKHz)
            return true;
    return false;
}

bool BandList::isWifiCapable() const
{
    for (const auto& [id, entry] : entries_) {
        const int64_t low = entry->band->low / 1000;
        const int64_t high = entry->band->high / 1000;
        if (isWifiRange(static_cast<uint32_t>(low), static_cast<uint32_t>(high)))
            return true;
    }
    return false;
}

// Needs no monitored band, so it can be asked before monitor is called.
bool BandList::radioBandsWifiCapable(Qeb* sensor)
{
    if (!sensor)
        return false;
    RadioBand** radio = sensor->getRadioBands(true);
    if (!radio)
        return false;
    for (; *radio; ++radio)
        if (isWifiRange((*radio)->leftKHz, (*radio)->rightKHz))
            return true;
    return false;
}
