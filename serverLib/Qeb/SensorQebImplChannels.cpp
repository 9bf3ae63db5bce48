// Session records, the channel map and its groups.
#include "serverLib/Qeb/SensorQebImpl.h"

#include "common/TextCodec.h"
#include "platform/sync/Event.h"
#include "serverLib/Qeb/NsiBytes.h"
#include "serverLib/Qeb/NsiProtocol.h"
#include "serverLib/Qeb/SensorMonitoredBand.h"
#include "serverLib/Qeb/SensorRadioBand.h"
#include "serverLib/Qeb/SensorStreamLink.h"
#include "serverLib/Qeb/WifiChannelTable.h"
#include "serverLib/Qeb/commands/GetChannelListCmd.h"
#include "serverLib/Qeb/commands/SetChannelsCmd.h"

#include <algorithm>
#include <list>
#include <cstring>

namespace qeb {

namespace {

constexpr size_t maxChannelGroups = 8;

void ipBytes(uint32_t addressNetworkOrder, unsigned out[4])
{
    const auto* b = reinterpret_cast<const uint8_t*>(&addressNetworkOrder);
    for (int i = 0; i < 4; ++i)
        out[i] = b[i];
}

bool invalidEntry(const ChannelMapEntry& e) { return e.halfWidthKHz == 0 || e.halfWidthKHz > e.centerKHz; }

} // namespace

// ---- session records ----

bool SensorQebImpl::handleStream(uint16_t type, std::span<const uint8_t> record)
{
    switch (type) {
    case NsiProtocol::typeMasterAnnouncement:
        return handleMasterId(record);
    case typeBandList:
        return handleBandList(record);
    case typeTemplateList:
        return handleTemplateList(record);
    case typeChannelMap:
        return handleChannelMapRecord(record);
    default:
        return handleDataStream(type, record);
    }
}

bool SensorQebImpl::handleMasterId(std::span<const uint8_t> record)
{
    uint8_t r[12] = {};
    std::memcpy(r, record.data(), std::min<size_t>(record.size(), sizeof r));
    uint32_t address;
    std::memcpy(&address, r + 4, 4);
    const uint16_t port = NsiBytes::getU16(r + 8);
    const uint8_t flags = r[10];
    unsigned a[4];
    if (address == 0 && port == 0 && !(flags & 1)) {
        ipBytes(masterIdAddress_, a);
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::masterDisconnected, L"Master (%u.%u.%u.%u) disconnected", a[0],
                      a[1], a[2], a[3]);
        fatalCondition(L"Master disconnected", EventCode::masterDisconnected);
        return false;
    }
    const uint8_t old = masterFlags_;
    masterFlags_ = flags;
    masterIdAddress_ = address;
    masterIdPort_ = port;
    ipBytes(address, a);
    if (startingUp_ && startupWaits_[WAIT_MASTER] && !startupWaits_[WAIT_MASTER]->isSet()) {
        if (flags & 1)
            QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Connected as Master");
        else
            QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Connected as Slave, master=%u.%u.%u.%u", a[0], a[1],
                          a[2], a[3]);
        startupWaits_[WAIT_MASTER]->set();
        return true;
    }
    if ((old & 1) && !(flags & 1)) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::kicked, L"Got Kicked as Master, new master=%u.%u.%u.%u", a[0],
                      a[1], a[2], a[3]);
        fatalCondition(L"Got Kicked as Master", EventCode::kicked, address);
        return false;
    }
    if (flags & 1)
        QebLog::write(&sensorLog(), QEB_INFO, EventCode::masterDisconnected,
                      L"Got a Master ID message, we are the new master");
    else
        QebLog::write(&sensorLog(), QEB_INFO, EventCode::masterDisconnected,
                      L"Got a Master ID message, new master=%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return true;
}

bool SensorQebImpl::handleBandList(std::span<const uint8_t> record)
{
    if (!startingUp_) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::monBandChange, L"Got a MonBand change message");
        fatalCondition(L"Got a MonBand change message", EventCode::monBandChange);
        return false;
    }
    masterBandList_.assign(record.begin(), record.end());
    if (startupWaits_[WAIT_BAND_LIST])
        startupWaits_[WAIT_BAND_LIST]->set();
    QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Got Initial MonBand List message");
    return true;
}

bool SensorQebImpl::handleTemplateList(std::span<const uint8_t> record)
{
    if (!startingUp_) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::templateChange, L"Got a Template change message");
        fatalCondition(L"Got a Template change message", EventCode::templateChange);
        return false;
    }
    std::list<uint32_t> ids;
    if (record.size() >= 9) {
        const size_t offset = NsiBytes::getU16(record.data() + 4);
        const size_t count = record[8];
        for (size_t i = 0; i < count && offset + 4 * i + 4 <= record.size(); ++i)
            ids.push_back(NsiBytes::getU32(record.data() + offset + 4 * i));
    }
    templates_.setLoadedTemplateIds(std::move(ids));
    if (startupWaits_[WAIT_TEMPLATES])
        startupWaits_[WAIT_TEMPLATES]->set();
    QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Got Initial Template List message");
    return true;
}

bool SensorQebImpl::handleChannelMapRecord(std::span<const uint8_t> record)
{
    if (sensorChannels_) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::channelMapChange, L"Got a ChannelMap change message");
        fatalCondition(L"Got a ChannelMap change message", EventCode::channelMapChange);
        return false;
    }
    if (record.size() < 7)
        return true;
    const size_t h = record[4];
    const size_t groups = record[5];
    const size_t first = record[6];
    if (h < 6)
        return true; // a header without the width cannot be read
    // Every group must end within the record, else the whole record is ignored.
    size_t at = first;
    for (size_t g = 0; g < groups; ++g) {
        if (at + h > record.size())
            return true;
        const size_t n = record[at];
        if (at + h + 4 * n > record.size())
            return true;
        at += h + 4 * n;
    }
    auto list = std::make_unique<ChannelMap>();
    at = first;
    for (size_t g = 0; g < groups; ++g) {
        const size_t n = record[at];
        const uint32_t width = NsiBytes::getU32(record.data() + at + 2);
        for (size_t i = 0; i < n; ++i) {
            ChannelMapEntry e;
            e.centerKHz = NsiBytes::getU32(record.data() + at + h + 4 * i);
            e.halfWidthKHz = width / 2;
            list->entries.push_back(e);
        }
        at += h + 4 * n;
    }
    sensorChannels_ = std::move(list);
    if (startupWaits_[WAIT_TEMPLATES])
        startupWaits_[WAIT_TEMPLATES]->set();
    QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Got Initial Master Channel Map message");
    return true;
}

// ---- channel map ----

int SensorQebImpl::compareChannelEntries(const ChannelMapEntry& a, const ChannelMapEntry& b)
{
    if (invalidEntry(a))
        return 1;
    if (invalidEntry(b))
        return -1;
    const uint32_t aLow = a.centerKHz - a.halfWidthKHz, bLow = b.centerKHz - b.halfWidthKHz;
    if (aLow != bLow)
        return aLow < bLow ? -1 : 1;
    const uint64_t aHigh = static_cast<uint64_t>(a.centerKHz) + a.halfWidthKHz;
    const uint64_t bHigh = static_cast<uint64_t>(b.centerKHz) + b.halfWidthKHz;
    if (aHigh != bHigh)
        return aHigh < bHigh ? -1 : 1;
    return 0;
}

bool SensorQebImpl::isChannelInBand(const ChannelMapEntry& entry, const SensorMonitoredBand* band)
{
    const auto& radios = isMaster() ? hardwareBands_ : clonedBands_;
    if (radios.empty() || invalidEntry(entry))
        return false;
    const uint32_t c = entry.centerKHz;
    if (band)
        return band->getLeftBandEdgeKHz() < c && c < band->getRightBandEdgeKHz();
    const auto bands = streams_.bands();
    if (!bands.empty()) {
        for (const SensorMonitoredBand* monitored : bands)
            if (monitored->getLeftBandEdgeKHz() < c && c < monitored->getRightBandEdgeKHz())
                return true;
        return false;
    }
    for (const auto& r : radios)
        if (r->leftKHz < c && c < r->rightKHz)
            return true;
    return false;
}

std::unique_ptr<ChannelMap> SensorQebImpl::filterChannelMap(const SensorMonitoredBand* band, bool wifiOnly)
{
    const ChannelMap* source = channelMap_.get();
    if (nsiVersion() >= 0x01020000 && band && sensorChannels_)
        source = sensorChannels_.get();
    if (!source || source->entries.empty())
        return nullptr;
    auto copy = std::make_unique<ChannelMap>(*source);
    for (auto& e : copy->entries)
        if (!isChannelInBand(e, band))
            e.halfWidthKHz = 0;
    std::stable_sort(copy->entries.begin(), copy->entries.end(),
                     [](const ChannelMapEntry& a, const ChannelMapEntry& b) { return compareChannelEntries(a, b) < 0; });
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

uint32_t SensorQebImpl::radioBandRightEdge(uint32_t frequencyKHz)
{
    const auto& radios = isMaster() ? hardwareBands_ : clonedBands_;
    for (const auto& r : radios)
        if (r->leftKHz <= frequencyKHz && frequencyKHz <= r->rightKHz)
            return r->rightKHz;
    return 0;
}

void SensorQebImpl::setChannelMap(ChannelMap* map)
{
    lock();
    if (!isOpen() || !map) {
        unlock();
        if (map)
            map->entries.clear();
        return;
    }
    if (!channelMap_)
        channelMap_ = std::make_unique<ChannelMap>();
    channelMap_->entries = map->entries;
    channelMap_ = filterChannelMap(nullptr, false);
    if (!channelMap_) {
        unlock();
        map->entries.clear();
        return;
    }
    if (!isMaster())
        syncSlaveChannels();
    else if (nsiVersion() >= 0x01020000)
        sendChannelGroups();
    map->entries = channelMap_->entries;
    unlock();
}

void SensorQebImpl::syncSlaveChannels()
{
    const uint32_t v = nsiVersion();
    if (v >= 0x01010000 && v < 0x01020000) {
        sensorChannels_.reset();
        const auto ids = templates_.loadedTemplateIds();
        const uint32_t templateId = ids.empty() ? 0 : ids.front();
        auto command = std::make_unique<GetChannelListCmd>(templateId);
        const auto answer = command->answer();
        const GetChannelListCmd::Pairs& pairs = *answer;
        if (sendCommand(std::move(command), true) && !pairs.empty()) {
            sensorChannels_ = std::make_unique<ChannelMap>();
            for (const auto& [left, right] : pairs) {
                ChannelMapEntry e;
                e.centerKHz = static_cast<uint32_t>((static_cast<uint64_t>(left) + right) / 2);
                e.halfWidthKHz = right >= left ? (right - left) / 2 : 0;
                sensorChannels_->entries.push_back(e);
            }
        }
    }
    if (!sensorChannels_)
        return;
    bool unmatched = false;
    for (auto& mine : channelMap_->entries) {
        bool found = false;
        for (auto& theirs : sensorChannels_->entries) {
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
        auto& e = channelMap_->entries;
        std::stable_sort(e.begin(), e.end(),
                         [](const ChannelMapEntry& a, const ChannelMapEntry& b) { return compareChannelEntries(a, b) < 0; });
        e.erase(std::find_if(e.begin(), e.end(), [](const ChannelMapEntry& x) { return x.halfWidthKHz == 0; }), e.end());
    }
}

void SensorQebImpl::sendChannelGroups()
{
    const uint32_t v = nsiVersion();
    const uint8_t header = v == 0x01020000 ? 6 : 10;
    std::vector<uint8_t> bytes;
    size_t groups = 0;
    size_t groupStart = 0;
    uint32_t limit = 0;
    uint32_t half = 0;
    auto putU32 = [&bytes](uint32_t x) {
        uint8_t b[4];
        NsiBytes::putU32(b, x);
        bytes.insert(bytes.end(), b, b + 4);
    };
    for (const auto& e : channelMap_->entries) {
        if (groups > 0 && e.centerKHz <= limit && e.halfWidthKHz == half && bytes[groupStart] < 255) {
            putU32(e.centerKHz);
            ++bytes[groupStart];
            continue;
        }
        if (groups == maxChannelGroups) {
            QebLog::write(&sensorLog(), QEB_WARNING, 0xD8030000, L"Too many channel groups - some channels excluded");
            break;
        }
        ++groups;
        groupStart = bytes.size();
        limit = radioBandRightEdge(e.centerKHz);
        half = e.halfWidthKHz;
        bytes.push_back(0);
        bytes.push_back(0xD1);
        putU32(2 * half);
        if (header == 10) {
            const uint8_t tail[] = {0x01, 0x90, 0xD2, 0xF2};
            bytes.insert(bytes.end(), tail, tail + 4);
        }
        putU32(e.centerKHz);
        bytes[groupStart] = 1;
    }
    sendCommand(std::make_unique<SetChannelsCmd>(header, static_cast<uint8_t>(groups), bytes), true);
}

} // namespace qeb
