/*
 * Answers presence, count, listing and look-up queries by forwarding them to the network and
 * interferer streams reached through one borrowed pointer. With that pointer null the answers are
 * false, zero or an untouched id, and a missing stream adds nothing to counts or lists.
 */
#include "serverLib/Orvex/libsrc/maps/MapApiDB.h"

#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"

#include <algorithm>
#include <vector>

bool MapApiDB::findInterferer(Interferer* out, uint64_t id) { return devices_ && devices_->findInterferer(out, id); }

bool MapApiDB::findBss(Bss* out, uint64_t id) { return devices_ && devices_->findBss(out, id); }

bool MapApiDB::hasInterfererStream() const { return devices_ && devices_->interferers() != nullptr; }

bool MapApiDB::hasWifiStream() const { return devices_ && devices_->networks() != nullptr; }

int MapApiDB::deviceCount()
{
    if (!devices_)
        return 0;
    int n = 0;
    // A negative count is taken as zero, so it cannot eat into the other stream's share.
    if (const auto& networks = devices_->networks())
        n += std::max(networks->getBssCount(), 0);
    if (const auto& interferers = devices_->interferers())
        n += std::max(interferers->getInterfererCount(), 0);
    return n;
}

int MapApiDB::deviceIds(uint64_t* out, unsigned capacity)
{
    if (!devices_ || !out || capacity == 0)
        return 0;
    // The copy calls take an int, so a capacity of 0xFFFFFFFF becomes 0x7FFFFFFF instead of
    // turning negative.
    const int room = static_cast<int>(std::min<unsigned>(capacity, 0x7FFFFFFF));
    int n = 0;
    if (const auto& networks = devices_->networks())
        n += std::max(networks->copyBssIds(out, room), 0);
    // Interferers fill only the slots left: with capacity 10 and 7 networks copied, at most 3 ids
    // go to out + 7.
    if (n < room)
        if (const auto& interferers = devices_->interferers())
            n += std::max(interferers->copyInterfererIds(out + n, room - n), 0);
    return n;
}

void MapApiDB::resolveDeviceId(uint64_t& id)
{
    if (!devices_)
        return;
    if (Orvex::isIntfId(id)) {
        if (const auto& interferers = devices_->interferers())
            interferers->resolveDeviceId(id);
    } else if (const auto& networks = devices_->networks()) {
        networks->resolveDeviceId(id);
    }
}
