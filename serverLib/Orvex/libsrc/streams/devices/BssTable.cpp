/*
 * Turns 802.11 records into a table of networks. A record is matched by the key its MAC gives:
 * going down moves the network to its identity key, a station record refreshes it, and other kinds
 * build a fresh record with its neighbouring channels. Records from a file are stored by the same
 * key rule.
 */
#include "serverLib/Orvex/libsrc/streams/devices/BssTable.h"

#include "serverLib/Orvex/libsrc/Bss.h"

#include <algorithm>

BssTable::BssTable(std::function<int(uint64_t)> networkCategory, std::vector<Channel> channels)
    : networkCategory_(std::move(networkCategory)), channels_(std::move(channels))
{
}

BssTable::~BssTable() = default;

void BssTable::setCategory(Bss& b, Wifi802EventData& e) const
{
    // Ad-hoc wins over a category the record carries, and the record is then left as it came; -1
    // in the record means it has none yet.
    if (b.capFlag1 != 0) {
        b.setCategoryId(-2);
    } else if (e.networkCategory != -1) {
        b.setCategoryId(e.networkCategory);
    } else {
        b.setCategoryId(networkCategory_ ? networkCategory_(b.networkCategoryId()) : -6);
        e.networkCategory = b.getCategoryId();
    }
}

int BssTable::consoleCategory(const Bss& b) const
{
    if (b.capFlag1 != 0) return -2;
    return networkCategory_ ? networkCategory_(b.networkCategoryId()) : -6;
}

Bss* BssTable::processEvent(Wifi802EventData& e)
{
    Bss probe;
    std::copy(std::begin(e.mac), std::end(e.mac), probe.mac);
    const uint64_t key = probe.networkCategoryId();
    const auto found = networks_.find(key);
    Bss* a = found != networks_.end() ? found->second.get() : nullptr;
    switch (e.kind) {
    case 2: { // the network went down
        if (a == nullptr) return nullptr;
        a->statusTime = e.timeStamp;
        a->status = 0;
        setCategory(*a, e);
        // Only the owning pointer moves, so a stays valid through the erase and the insertion, and
        // the old key is free for a new active record.
        std::unique_ptr<Bss> moved = std::move(found->second);
        networks_.erase(found);
        const uint64_t downKey = moved->uniqueId();
        networks_[downKey] = std::move(moved); // an older record under that key goes
        return a;
    }
    case 3: // a station of the network
        if (a == nullptr) return nullptr;
        a->statusTime = e.timeStamp;
        a->rssi = e.rssi;
        a->infoByte48 = e.infoByte48;
        setCategory(*a, e);
        return a;
    default:
        break;
    }
    if (found != networks_.end()) networks_.erase(found);
    auto b = std::make_unique<Bss>();
    static_cast<Wifi802EventData&>(*b) = e;
    b->status = 1;
    b->statusTime = e.timeStamp;
    b->firstSeen = e.timeStamp;
    b->channelCount = 0;
    const BandParameters band = e.freqMHz < 2412 || e.freqMHz > 2484 ? k5GHz : k24GHz;
    // In whole MHz, 3 * 22 / 4 = 16 at 2.4 GHz and 3 * 20 / 4 = 15 at 5 GHz, so a 5 GHz centre 20
    // MHz away is left out.
    const int reach = 3 * band.widthMHz / 4;
    for (int i = -3; i <= 3 && b->channelCount < NetworkDevice::kMaxChannels; ++i) {
        const int wanted = static_cast<int>(e.channelId) + i;
        const auto channel =
            std::find_if(channels_.begin(), channels_.end(), [wanted](const Channel& c) { return c.id == wanted; });
        if (channel == channels_.end()) continue;
        const int centre = static_cast<int>((channel->low + channel->high) / 2 / 1'000'000);
        const int offset = centre - static_cast<int>(e.freqMHz);
        if (centre < band.lowMHz || centre > band.highMHz || offset < -reach || offset > reach) continue;
        if (b->getPower(centre) <= -93.0f) continue;
        b->channels[b->channelCount++] = channel->getChannelNumber();
    }
    setCategory(*b, e);
    age(e.timeStamp);
    Bss* stored = b.get();
    networks_[key] = std::move(b);
    return stored;
}

void BssTable::age(int now)
{
    if (networks_.size() < kAgeingSize) return;
    size_t removed = 0;
    for (auto it = networks_.begin(); it != networks_.end();) {
        const Bss& b = *it->second;
        // At exactly 86,400 seconds a down network stays, at 86,401 it goes; the widening keeps
        // the subtraction from overflowing.
        if (b.status == 0 && static_cast<int64_t>(now) - b.statusTime > kDownKeepSeconds) {
            it = networks_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    if (removed > 0) return;
    // Nothing was old enough, so every down network goes; active ones stay, even if the table
    // remains at 500 or more.
    std::erase_if(networks_, [](const auto& entry) { return entry.second->status == 0; });
}

std::vector<const Bss*> BssTable::newestFirst() const
{
    std::vector<const Bss*> all;
    all.reserve(networks_.size());
    for (const auto& [key, b] : networks_) all.push_back(b.get());
    // Equal times keep the map's key order. The pointers are the table's own and last until a
    // record is replaced or erased.
    std::stable_sort(all.begin(), all.end(), [](const Bss* a, const Bss* b) { return a->firstSeen > b->firstSeen; });
    return all;
}

void BssTable::store(std::unique_ptr<Bss> record)
{
    const uint64_t key = record->status != 0 ? record->networkCategoryId() : record->uniqueId();
    networks_[key] = std::move(record);
}
