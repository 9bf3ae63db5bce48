#include "serverLib/Orvex/libsrc/maps/MapApiDB.h"

#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"

#include <algorithm>
#include <vector>

bool MapApiDB::findInterferer(Interferer* out, uint64_t id) { return owner_ && owner_->findInterferer(out, id); }

bool MapApiDB::findBss(Bss* out, uint64_t id) { return owner_ && owner_->findBss(out, id); }

bool MapApiDB::hasInterfererStream() const { return owner_ && owner_->deviceStreams().interferers() != nullptr; }

bool MapApiDB::hasWifiStream() const { return owner_ && owner_->deviceStreams().networks() != nullptr; }

int MapApiDB::deviceCount()
{
    if (!owner_)
        return 0;
    int n = 0;
    if (const auto& networks = owner_->deviceStreams().networks())
        n += std::max(networks->getBssCount(), 0);
    if (const auto& interferers = owner_->deviceStreams().interferers())
        n += std::max(interferers->getInterfererCount(), 0);
    return n;
}

int MapApiDB::deviceIds(uint64_t* out, unsigned capacity)
{
    if (!owner_ || !out || capacity == 0)
        return 0;
    const int room = static_cast<int>(std::min<unsigned>(capacity, 0x7FFFFFFF));
    int n = 0;
    if (const auto& networks = owner_->deviceStreams().networks())
        n += std::max(networks->copyBssIds(out, room), 0);
    if (n < room)
        if (const auto& interferers = owner_->deviceStreams().interferers())
            n += std::max(interferers->copyInterfererIds(out + n, room - n), 0);
    return n;
}

void MapApiDB::resolveDeviceId(uint64_t& id)
{
    if (!owner_)
        return;
    if (Orvex::isIntfId(id)) {
        if (const auto& interferers = owner_->deviceStreams().interferers())
            interferers->resolveDeviceId(id);
    } else if (const auto& networks = owner_->deviceStreams().networks()) {
        networks->resolveDeviceId(id);
    }
}
