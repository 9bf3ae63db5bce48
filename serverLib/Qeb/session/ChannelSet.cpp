/*
 * Keeps two channel lists, the caller's map and the sensor's own, and encodes the first as
 * SetChannels groups. setMap narrows the caller's map through filter; the sensor's list comes from
 * readSensorRecord or setSensorPairs, after which matchSensorChannels can reduce the map to what
 * both hold. A half width of 0 marks an entry for removal: compare sorts such entries last, so a
 * single erase drops them. Nothing here takes a lock, so callers must serialise access.
 */
#include "serverLib/Qeb/session/ChannelSet.h"

#include "common/NsiChannelList.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/SensorRadioBand.h"
#include "serverLib/Qeb/session/WifiChannelTable.h"

#include <algorithm>

namespace qeb {

namespace {

constexpr size_t maxChannelGroups = 8;

// Rules out a low edge below zero, which would wrap in unsigned arithmetic. A half width equal to
// the centre is still valid and gives a low edge of 0.
bool invalidEntry(const ChannelMapEntry& e) { return e.halfWidthKHz == 0 || e.halfWidthKHz > e.centerKHz; }

} // namespace

int ChannelSet::compare(const ChannelMapEntry& a, const ChannelMapEntry& b)
{
    // Two invalid entries give 1 whichever comes first; the sorts test for < 0, so they see such a
    // pair as equivalent.
    if (invalidEntry(a))
        return 1;
    if (invalidEntry(b))
        return -1;
    const uint32_t aLow = a.centerKHz - a.halfWidthKHz, bLow = b.centerKHz - b.halfWidthKHz;
    if (aLow != bLow)
        return aLow < bLow ? -1 : 1;
    // Widened because centre plus half width can exceed 32 bits.
    const uint64_t aHigh = static_cast<uint64_t>(a.centerKHz) + a.halfWidthKHz;
    const uint64_t bHigh = static_cast<uint64_t>(b.centerKHz) + b.halfWidthKHz;
    if (aHigh != bHigh)
        return aHigh < bHigh ? -1 : 1;
    return 0;
}

bool ChannelSet::isInBand(const ChannelMapEntry& entry, const SensorMonitoredBand* band, const Scope& scope)
{
    // Without radio bands no channel is accepted, even when a band is given.
    if (scope.radios.empty() || invalidEntry(entry))
        return false;
    // Only the centre is tested, so a channel may overhang an edge: centre 2401000 with half width
    // 11000 is inside a band that starts at 2400000.
    const uint32_t c = entry.centerKHz;
    if (band)
        return band->getLeftBandEdgeKHz() < c && c < band->getRightBandEdgeKHz();
    // Monitored bands replace the radio bands as the test; a centre outside all of them is refused
    // even if a radio covers it.
    if (!scope.bands.empty()) {
        for (const SensorMonitoredBand* monitored : scope.bands)
            if (monitored->getLeftBandEdgeKHz() < c && c < monitored->getRightBandEdgeKHz())
                return true;
        return false;
    }
    for (const auto& r : scope.radios)
        if (r->leftKHz < c && c < r->rightKHz)
            return true;
    return false;
}

// Both edges count as inside here, unlike in isInBand. Where two bands share a frequency, the
// first in the list decides.
uint32_t ChannelSet::radioBandRightEdge(uint32_t frequencyKHz, const Scope& scope)
{
    for (const auto& r : scope.radios)
        if (r->leftKHz <= frequencyKHz && frequencyKHz <= r->rightKHz)
            return r->rightKHz;
    return 0;
}

std::unique_ptr<ChannelMap> ChannelSet::filter(const SensorMonitoredBand* band, bool wifiOnly, uint32_t nsiVersion,
                                               const Scope& scope) const
{
    const ChannelMap* source = map_.get();
    if (nsiVersion >= 0x01020000 && band && sensor_)
        source = sensor_.get();
    if (!source || source->entries.empty())
        return nullptr;
    // The marking and sorting below work on a copy, so the member list stays as it was.
    auto copy = std::make_unique<ChannelMap>(*source);
    for (auto& e : copy->entries)
        if (!isInBand(e, band, scope))
            e.halfWidthKHz = 0;
    std::stable_sort(copy->entries.begin(), copy->entries.end(),
                     [](const ChannelMapEntry& a, const ChannelMapEntry& b) { return compare(a, b) < 0; });
    const auto firstInvalid = std::find_if(copy->entries.begin(), copy->entries.end(), invalidEntry);
    copy->entries.erase(firstInvalid, copy->entries.end());
    if (copy->entries.empty())
        return nullptr;
    if (!wifiOnly)
        return copy;
    auto wifi = std::make_unique<ChannelMap>();
    for (const auto& e : copy->entries)
        if (WifiChannelTable::isWifiCentre(e.centerKHz))
            wifi->entries.push_back(e);
    if (wifi->entries.empty())
        return nullptr;
    return wifi;
}

bool ChannelSet::setMap(const ChannelMap& map, const Scope& scope)
{
    // Filtered as the session's own map: no band, every channel, whatever the version.
    map_ = std::make_unique<ChannelMap>(map);
    // The result is built from a copy before the assignment frees the old map, so the map can
    // safely be its own source.
    map_ = filter(nullptr, false, 0, scope);
    return map_ != nullptr;
}

ChannelSet::Record ChannelSet::readSensorRecord(std::span<const uint8_t> record)
{
    if (sensor_)
        return Record::Repeated;
    using L = NsiChannelList;
    using G = L::Group;
    if (record.size() < L::groupsAt + 1)
        return Record::Ignored;
    const size_t h = record[L::groupHeaderSize];
    const size_t groups = record[L::groupCount];
    const size_t first = record[L::groupsAt];
    if (h < G::minBytes)
        return Record::Ignored; // a header without the width cannot be read
    // Every group must end within the record, else the whole record is ignored.
    size_t at = first;
    // This pass only measures. A group that overruns is found before anything is stored, so
    // sensor_ stays null and a later record can still be read. The header must fit before its
    // channel count is read.
    for (size_t g = 0; g < groups; ++g) {
        if (at + h > record.size())
            return Record::Ignored;
        const size_t n = record[at + G::channels];
        if (at + h + G::centreBytes * n > record.size())
            return Record::Ignored;
        at += h + G::centreBytes * n;
    }
    auto list = std::make_unique<ChannelMap>();
    at = first;
    for (size_t g = 0; g < groups; ++g) {
        const size_t n = record[at + G::channels];
        const uint32_t width = NsiBytes::getU32(record.data() + at + G::widthKHz);
        for (size_t i = 0; i < n; ++i) {
            ChannelMapEntry e;
            e.centerKHz = NsiBytes::getU32(record.data() + at + h + G::centreBytes * i);
            e.halfWidthKHz = width / 2;
            list->entries.push_back(e);
        }
        at += h + G::centreBytes * n;
    }
    // A record with zero groups also gets here: it stores an empty list, and the next record is
    // then Repeated.
    sensor_ = std::move(list);
    return Record::Read;
}

void ChannelSet::setSensorPairs(const ChannelPairs& pairs)
{
    // An empty answer leaves an earlier list in place; clearSensorChannels is what removes one.
    if (pairs.empty())
        return;
    sensor_ = std::make_unique<ChannelMap>();
    for (const auto& [left, right] : pairs) {
        ChannelMapEntry e;
        // The edges 2401000 and 2423000 give centre 2412000 and half width 11000. The sum is taken
        // in 64 bits so that it cannot wrap.
        e.centerKHz = static_cast<uint32_t>((static_cast<uint64_t>(left) + right) / 2);
        // A reversed pair gets half width 0, which makes it an invalid entry, instead of a wrapped
        // difference.
        e.halfWidthKHz = right >= left ? (right - left) / 2 : 0;
        sensor_->entries.push_back(e);
    }
}

void ChannelSet::matchSensorChannels()
{
    if (!sensor_ || !map_)
        return;
    bool unmatched = false;
    for (auto& mine : map_->entries) {
        bool found = false;
        for (auto& theirs : sensor_->entries) {
            // Signed, since either side may be wider. Half widths may differ by up to 1000, which
            // is 2000 in full width.
            const int64_t diff = static_cast<int64_t>(theirs.halfWidthKHz) - mine.halfWidthKHz;
            if (theirs.centerKHz == mine.centerKHz && diff > -1001 && diff < 1001) {
                theirs.channelId = mine.channelId;
                found = true;
                break;
            }
        }
        if (!found) {
            mine.halfWidthKHz = 0;
            unmatched = true;
        }
    }
    if (unmatched) {
        auto& e = map_->entries;
        std::stable_sort(e.begin(), e.end(),
                         [](const ChannelMapEntry& a, const ChannelMapEntry& b) { return compare(a, b) < 0; });
        // When no channel matched, this leaves an empty map, not a null one.
        e.erase(std::find_if(e.begin(), e.end(), [](const ChannelMapEntry& x) { return x.halfWidthKHz == 0; }), e.end());
    }
}

ChannelSet::Groups ChannelSet::groups(uint32_t nsiVersion, const Scope& scope) const
{
    Groups out;
    out.header = nsiVersion == 0x01020000 ? 6 : 10;
    auto& bytes = out.bytes;
    size_t groups = 0;
    // Kept as an index, not a pointer, because appending can move the bytes while the group's
    // count is still being raised.
    size_t groupStart = 0;
    uint32_t limit = 0;
    uint32_t half = 0;
    auto putU32 = [&bytes](uint32_t x) {
        uint8_t b[4];
        NsiBytes::putU32(b, x);
        bytes.insert(bytes.end(), b, b + 4);
    };
    for (const auto& e : map_ ? map_->entries : std::vector<ChannelMapEntry>{}) {
        // The count is a single byte, so a full group of 255 must close before it wraps to 0. A
        // limit of 0, for a centre in no radio band, lets no further channel join.
        if (groups > 0 && e.centerKHz <= limit && e.halfWidthKHz == half && bytes[groupStart] < 255) {
            putU32(e.centerKHz);
            ++bytes[groupStart];
            continue;
        }
        // Reached only by a channel that needs a ninth group; this channel and those after it are
        // left out.
        if (groups == maxChannelGroups) {
            out.truncated = true;
            break;
        }
        ++groups;
        groupStart = bytes.size();
        limit = radioBandRightEdge(e.centerKHz, scope);
        half = e.halfWidthKHz;
        bytes.push_back(0);
        bytes.push_back(0xD1);
        // Count, marker and this full width make the 6-byte header; the tail below brings it to
        // 10. Three channels sharing a 10-byte header take 10 + 3 * 4 = 22 bytes.
        putU32(2 * half);
        if (out.header == 10) {
            const uint8_t tail[] = {0x01, 0x90, 0xD2, 0xF2};
            bytes.insert(bytes.end(), tail, tail + 4);
        }
        putU32(e.centerKHz);
        bytes[groupStart] = 1;
    }
    out.count = static_cast<uint8_t>(groups);
    return out;
}

} // namespace qeb
