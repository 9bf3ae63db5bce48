/*
 * Turns the levels delivered by three stream callbacks into readings for a location engine, and
 * answers map, lock and virtual access point requests with that engine's help. AddWaypointLocation
 * starts the engine and attaches the callbacks; each notify ends in AddReading, which passes a
 * level on only while reading_ is set; StopMapReading detaches them again. The callbacks hold a
 * plain pointer to the manager, so they must be detached before it is destroyed. Locked ids and
 * virtual access points are kept here as well as told to the engine.
 */
#include "serverLib/Orvex/libsrc/maps/MapManagerObjectImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/location/LocationEngine.h"
#include "serverLib/Orvex/libsrc/maps/LocationReadings.h"
#include "serverLib/Orvex/libsrc/streams/HandedOut.h"
#include "serverLib/Orvex/libsrc/streams/finder/FastRssRequestImpl.h"

#include <algorithm>
#include <cstring>

// ---- stream callbacks ----

void MapManagerObjectImpl::MapRssStream::notify()
{
    const auto* sample = static_cast<const FastRssRequestImpl::Sample*>(data);
    if (!sample || !payload)
        return;
    const uint64_t id = sample->deviceId;
    // These values stand when the look-up fails, because it writes its outputs only on success.
    // The reading is still added, with a warning in the log.
    int templateId = 1;
    int frequency = kDefaultFrequencyMHz;
    if (!owner_->lookupTemplateFrequency(id, &templateId, &frequency))
        logWarn(owner_->log_, L"GetTemplateIDFrequencyMHz() lookup failed on %#016llx", static_cast<unsigned long long>(id));
    owner_->AddReading(id, templateId, frequency, sample->level);
}

void MapManagerObjectImpl::MapInterfererStream::notify()
{
    const auto* record = static_cast<const Interferer*>(data);
    if (!record || !payload || !record->IsValid())
        return;
    // The centre is in kHz; readings carry MHz, as the networks' do.
    const int frequency = record->hasCenterFrequency ? static_cast<int>(record->centerFrequency / 1000) : 0;
    owner_->AddReading(record->uniqueId(), record->classifierId, frequency, record->transmitter.power);
}

void MapManagerObjectImpl::MapBssStream::notify()
{
    const auto* record = static_cast<const Bss*>(data);
    if (!record || !payload)
        return;
    // Networks carry template 0, the same value LockDevice uses for an id that is not an
    // interferer's.
    owner_->AddReading(record->geigerId(), 0, static_cast<int>(record->freqMHz), record->rssi);
}

// ---- the manager ----

MapManagerObjectImpl* MapManagerObjectImpl::create(LocationReadings* readings, DeviceStreams* devices,
                                                   MapManagerParams* params, MapManagerCallback* callback)
{
    // Written as !(side > 1), the test refuses a side of exactly 1 along with smaller ones.
    if (!callback || !params || !(params->width > 1) || !(params->height > 1) || params->environment < 0 ||
        params->environment > 3)
        return nullptr;
    HandedOut<MapManagerObject>& list = HandedOut<MapManagerObject>::library();
    MapManagerObjectImpl* made = list.make<MapManagerObjectImpl>(readings, devices, params, callback);
    // All three outputs are null because only the result matters here: false means there is no
    // engine, and the new object goes back to the list that made it.
    if (!made->GetGridSize(nullptr, nullptr, nullptr)) {
        list.destroy(made);
        return nullptr;
    }
    return made;
}

// The engine is handed this before the callbacks, reading_ and the lists are constructed, since
// they are declared after engine_. Reordering those members changes what exists at that moment.
MapManagerObjectImpl::MapManagerObjectImpl(LocationReadings* readings, DeviceStreams* devices, MapManagerParams* params,
                                           MapManagerCallback* callback)
    : MapApiDB(devices), LocSysCallbacks(callback), log_("bv.maps"), readings_(readings),
      engine_(std::make_unique<LocationEngine>(this, &params->width, &params->height, params->metric,
                                               params->environment)),
      rss_(std::make_shared<MapRssStream>(this)), interferers_(std::make_shared<MapInterfererStream>(this)),
      networks_(std::make_shared<MapBssStream>(this))
{
}

MapManagerObjectImpl::~MapManagerObjectImpl()
{
    StopMapReading();
    // A reading still being delivered reaches the engine under its lock; none arrives after the
    // callbacks are detached above.
    engine_.reset();
}

// Destroys the object through the same list create made it in; the pointer must not be used
// afterwards.
void MapManagerObjectImpl::Release() { HandedOut<MapManagerObject>::library().destroy(this); }

bool MapManagerObjectImpl::SetEnvironment(int environment)
{
    if (environment < 0 || environment > 3)
        return false;
    return engine_->setEnvironment(environment);
}

int MapManagerObjectImpl::GetEnvironment() { return engine_->getEnvironment(); }

bool MapManagerObjectImpl::GetGridSize(int* cols, int* rows, float* cellSize)
{
    if (!engine_) {
        if (cols)
            *cols = 0;
        if (rows)
            *rows = 0;
        return false;
    }
    engine_->getGridSize(cols, rows, cellSize);
    return true;
}

int MapManagerObjectImpl::AddWaypointLocation(const MapLocation& at)
{
    logDebug(log_, L"AddWaypointLocation(%1.3g, %1.3g)", at.x, at.y);
    // Only one waypoint is open at a time. If the old one cannot be detached, the new one is
    // refused with 0 and the old one stays open.
    if (reading_ && !StopMapReading())
        return 0;
    // The engine reads before the callbacks attach: a reading delivered as they attach is kept.
    engine_->startMapReading(at.x, at.y);
    if (!readings_ || !readings_->connectIntfWifiFastUpdates(rss_, interferers_, networks_)) {
        engine_->stopMapReading();
        return 0;
    }
    // Counted only after the connection succeeded. Ids start at 1, so 0 is free to mean failure,
    // and removing a waypoint does not lower the counter, so its id is not handed out again.
    const int id = ++waypoints_;
    logDebug(log_, L"AddWaypointLocation() creates waypoint id %d; loc=(%1.3g, %1.3g)", id, at.x, at.y);
    reading_ = true;
    return id;
}

bool MapManagerObjectImpl::StopMapReading()
{
    if (!reading_)
        return false;
    // Returning before reading_ is cleared leaves the waypoint open after a failed disconnect, so
    // the call can be repeated.
    if (!readings_ || !readings_->disconnectIntfWifiFastUpdates(rss_, interferers_, networks_))
        return false;
    // Cleared ahead of stopping the engine, so that a callback testing the flag from here on drops
    // its level.
    reading_ = false;
    engine_->stopMapReading();
    return true;
}

int MapManagerObjectImpl::RemoveWaypointLocation(const MapLocation& at)
{
    logDebug(log_, L"RemoveWaypointLocation(%f,%f)", at.x, at.y);
    return engine_->removeWaypoint(at.x, at.y, 0);
}

bool MapManagerObjectImpl::MoveWaypointLocation(const MapLocation& from, const MapLocation& to)
{
    logDebug(log_, L"MoveWaypointLocation() from (%f,%f) to (%f,%f)", from.x, from.y, to.x, to.y);
    return engine_->moveWaypoint(from.x, from.y, 0, to.x, to.y, 0);
}

bool MapManagerObjectImpl::EnableWaypointLocation(const MapLocation& at, bool enable)
{
    logDebug(log_, L"EnableWaypointLocation(%f,%f) = %d", at.x, at.y, enable ? 1 : 0);
    return true;
}

float* MapManagerObjectImpl::GetHeatMap(const HeatMapParam& request)
{
    const int type = static_cast<int>(request.type);
    // Types 0, 1 and 3 pass.
    if (type < 0 || type == 2 || type > 3)
        return nullptr;
    // These two maps describe a single device, so exactly one id is required.
    if (type == MapApi::Likelihood || type == MapApi::Coverage) {
        if (!request.deviceIds || request.deviceCount != 1)
            return nullptr;
    } else {
        const bool devices = request.deviceIds && request.deviceCount > 0;
        const bool others = request.otherList && request.otherCount > 0;
        // Equal flags mean both lists were given or neither was; exactly one of them must be
        // filled.
        if (devices == others)
            return nullptr;
    }
    // Ownership of the array passes to the caller; nothing here keeps or frees it.
    return engine_->getHeatMap(request).release();
}

int MapManagerObjectImpl::GetDeviceCount() { return deviceCount(); }

int MapManagerObjectImpl::GetDeviceIds(uint64_t* out, unsigned capacity) { return deviceIds(out, capacity); }

int MapManagerObjectImpl::GetLocatedDeviceCount()
{
    // Asking for located devices closes an open waypoint, so later levels are dropped until
    // AddWaypointLocation is called again. The result is ignored because false is also the
    // ordinary answer when nothing is open.
    StopMapReading();
    return engine_->countLocatedDevices(false);
}

int MapManagerObjectImpl::GetLocatedDevices(LocatedDevice* out, int capacity)
{
    StopMapReading();
    return engine_->getLocatedDevices(out, capacity, false);
}

int MapManagerObjectImpl::GetVirtualAPCount() { return static_cast<int>(virtualAPs_.size()); }

unsigned MapManagerObjectImpl::GetVirtualAPs(VirtualAP* out, unsigned capacity)
{
    if (!out)
        return 0;
    unsigned n = 0;
    for (auto it = virtualAPs_.begin(); it != virtualAPs_.end() && n < capacity; ++it)
        out[n++] = *it;
    return n;
}

void MapManagerObjectImpl::AddVirtualAP(const VirtualAP& ap)
{
    // Packs the address lowest byte first: 01 02 03 04 05 06 becomes 0x060504030201.
    // RemoveVirtualAP unpacks in the same order, and the two must stay in step.
    uint64_t mac = 0;
    for (int i = 0; i < 6; ++i)
        mac |= static_cast<uint64_t>(ap.mac[i]) << (8 * i);
    // Removing an earlier entry with this address first keeps one entry per address, so adding it
    // again replaces it and moves it to the end.
    RemoveVirtualAP(mac);
    virtualAPs_.push_back(ap);
    engine_->addVirtualAP(virtualAPs_.back());
}

void MapManagerObjectImpl::RemoveVirtualAP(uint64_t mac)
{
    // Only the low 48 bits of mac take part in the comparison.
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = static_cast<uint8_t>(mac >> (8 * i));
    const auto it = std::find_if(virtualAPs_.begin(), virtualAPs_.end(),
                                 [&](const VirtualAP& ap) { return std::memcmp(ap.mac, bytes, 6) == 0; });
    if (it == virtualAPs_.end())
        return;
    // The id is read from the list entry, so the engine must be told before erase destroys it.
    engine_->removeDevice(it->deviceId());
    virtualAPs_.erase(it);
}

void MapManagerObjectImpl::RemoveAllVirtualAPs()
{
    while (!virtualAPs_.empty()) {
        engine_->removeDevice(virtualAPs_.front().deviceId());
        virtualAPs_.pop_front();
    }
}

void MapManagerObjectImpl::LockDevice(uint64_t deviceId, const MapLocation& at)
{
    logDebug(log_, L"LockDevice(ID=%#016llx, x=%f, y=%f)", static_cast<unsigned long long>(deviceId), at.x, at.y);
    // Drops an earlier lock on the same device, even one held under a different id, so a device is
    // not listed twice.
    UnlockDevice(deviceId);
    locked_.push_back(deviceId);
    // Stays 0 for a network, and also for an interferer the look-up does not find.
    int templateId = 0;
    if (Orvex::isIntfId(deviceId)) {
        int frequency = 0;
        lookupTemplateFrequency(deviceId, &templateId, &frequency);
    }
    engine_->lockDevice(deviceId, at.x, at.y, templateId);
}

void MapManagerObjectImpl::UnlockDevice(uint64_t deviceId)
{
    logDebug(log_, L"UnlockDevice(ID=%#016llx)", static_cast<unsigned long long>(deviceId));
    for (size_t i = 0; i < locked_.size(); ++i) {
        // Compares devices, not raw ids, so the caller may pass another id of a locked device. The
        // engine is then given the stored id.
        if (!IsSameDevice(locked_[i], deviceId))
            continue;
        logDebug(log_, L"Unlocked Device.");
        engine_->unlockDevice(locked_[i]);
        // Fills the gap with the last entry instead of shifting: unlocking A in A, B, C leaves C,
        // B. The order of locked_ therefore means nothing.
        locked_[i] = locked_.back();
        locked_.pop_back();
        return;
    }
}

void MapManagerObjectImpl::UnlockAllDevices()
{
    for (uint64_t id : locked_)
        engine_->unlockDevice(id);
    locked_.clear();
    locked_.shrink_to_fit();
}

bool MapManagerObjectImpl::IsSameDevice(uint64_t a, uint64_t b)
{
    // The fallback when the stream is absent or does not know both ids: 0x100000005 and
    // 0x200000005 agree in their low 32 bits and would match. An interferer id and a network id do
    // not reach it together.
    const bool lowEqual = (a & 0xFFFFFFFFu) == (b & 0xFFFFFFFFu);
    if (Orvex::isIntfId(a)) {
        if (!Orvex::isIntfId(b))
            return false;
        if (!hasInterfererStream())
            return lowEqual;
        Interferer x, y;
        if (findInterferer(&x, a) && findInterferer(&y, b))
            return (x - y) == 0;
        return lowEqual;
    }
    if (Orvex::isIntfId(b))
        return false;
    if (!hasWifiStream())
        return lowEqual;
    Bss x, y;
    // Address and frequency must both agree: one address heard on 2412 and on 2437 MHz counts as
    // two devices.
    if (findBss(&x, a) && findBss(&y, b))
        return std::memcmp(x.mac, y.mac, 6) == 0 && x.freqMHz == y.freqMHz;
    return lowEqual;
}

uint64_t* MapManagerObjectImpl::GetLockedDevices(int* count)
{
    // Rewrites the stored ids in place with the streams' current ones before handing them out.
    for (uint64_t& id : locked_)
        resolveDeviceId(id);
    if (count)
        *count = static_cast<int>(locked_.size());
    // Points into locked_ itself, so the manager keeps ownership and the caller must not free it.
    // Locking or unlocking a device can invalidate it.
    return locked_.empty() ? nullptr : locked_.data();
}

void MapManagerObjectImpl::AddReading(uint64_t deviceId, int templateId, int frequency, float level)
{
    // Runs on the callback thread, which is why reading_ is atomic.
    if (!reading_)
        return;
    logDebug(log_, L"AddReading(ID=%#016llx, tid=%d, cf=%d; rss=%f)", static_cast<unsigned long long>(deviceId),
             templateId, frequency, static_cast<double>(level));
    // The frequency goes to the log only; the engine gets id, template and level.
    engine_->addReading(deviceId, templateId, level);
}

// Leaves both outputs untouched on failure, and the callers rely on that to keep their preset
// values. On success a centre of 2437000 kHz gives 2437, and an unknown centre gives 0.
bool MapManagerObjectImpl::lookupTemplateFrequency(uint64_t deviceId, int* templateId, int* frequencyMHz)
{
    Interferer found;
    if (!findInterferer(&found, deviceId))
        return false;
    *templateId = found.classifierId;
    *frequencyMHz = found.hasCenterFrequency ? static_cast<int>(found.centerFrequency / 1000) : 0;
    return true;
}
