/*
 * Feeds 802.11 records from a sensor stream, or from a saved file, into one network table and
 * passes live records on to registered callbacks. A record arrives in writeStreamMsg, updates the
 * table and is announced under the same lock, so a callback sees the table as that record left it.
 * The query methods take that lock too and hand out copies. Closing stops new records but leaves
 * the table readable.
 */
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/streams/devices/BssTable.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebEvent.h"

#include <algorithm>
#include <cstring>
#include <mutex>

// The table is built before the body runs, because the sensor may deliver a record while the
// stream is still being opened.
Wifi802RequestImpl::Wifi802RequestImpl(Owner owner, Qeb* sensor, NotificationRelay* relay)
    : Wifi802Request(0), log_("bv.orvex"), owner_(std::move(owner)), relay_(relay),
      table_(std::make_unique<BssTable>(owner_.networkCategory, owner_.channels))
{
    QebStream* stream = sensor != nullptr ? sensor->createEventStream(this) : nullptr;
    if (stream == nullptr) {
        closed_ = 1;
        logError(log_, L"Failure opening 802.11 stream.");
        return;
    }
    stream_.reset(stream);
}

Wifi802RequestImpl::~Wifi802RequestImpl() { closeStream(); }

void Wifi802RequestImpl::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    // Announcements walk the callback list under this lock, so another thread cannot change the
    // list halfway through one.
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.add(std::move(callback), CallbackList::Front);
}

void Wifi802RequestImpl::deregisterCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.remove(callback);
}

void Wifi802RequestImpl::notify(QebEvent* event)
{
    if (event == nullptr) return;
    // The top four bits give the event's class: 0x20000005 masks to 0x20000000, which marks the
    // request closed and is not relayed. stream_ stays in place until closeStream.
    const uint32_t top = event->code & 0xF0000000u;
    if (top == 0x20000000u || top == 0xE0000000u) {
        closed_ = 1;
        return;
    }
    if (relay_ != nullptr) relay_->postQebEvent(*event);
}

void Wifi802RequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    auto* e = dynamic_cast<Wifi802EventData*>(msg.get());
    if (e == nullptr) return;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The sensor may report before its open returns (stream_ not yet set): those records count.
    if (closed_.load() == 1) return;
    Bss* changed = nullptr;
    if (e->kind < 4) {
        changed = table_->processEvent(*e);
    } else {
        // Changes the shared message itself: kind 5 reaches the callbacks as 1, and the null
        // network is what tells them the table was not touched.
        e->kind -= 4; // a detected-only record: no network
    }
    callbacks_.announce(changed, msg);
}

int Wifi802RequestImpl::copyBssList(Bss* out, int max)
{
    if (out == nullptr || max <= 0) return 0;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto all = table_->newestFirst();
    int n = 0;
    for (; n < max && n < static_cast<int>(all.size()); ++n) out[n] = *all[n];
    return n;
}

int Wifi802RequestImpl::getBssCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return static_cast<int>(table_->size());
}

int Wifi802RequestImpl::copyBssIds(uint64_t* out, int max)
{
    if (out == nullptr || max <= 0) return 0;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Walking newest first keeps the newest record of each MAC and frequency pair. Two records of
    // one MAC at 2412 MHz give one id; a further one at 5180 MHz gives a second. Duplicates go
    // before max is applied, so they use up no output slots.
    std::vector<const Bss*> kept;
    for (const Bss* b : table_->newestFirst()) {
        const bool known = std::any_of(kept.begin(), kept.end(), [b](const Bss* k) {
            return std::memcmp(k->mac, b->mac, 6) == 0 && k->freqMHz == b->freqMHz;
        });
        if (!known) kept.push_back(b);
    }
    int n = 0;
    for (; n < max && n < static_cast<int>(kept.size()); ++n) out[n] = kept[n]->geigerId();
    return n;
}

bool Wifi802RequestImpl::findBss(Bss* out, uint64_t id)
{
    if (out == nullptr) return false;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return findLocked(out, id);
}

// The caller holds lock_. Lookup goes from the exact key to the live network under the id's low 48
// bits, then to a scan by geigerId; 0x0001AABBCCDDEEFF, for example, is also looked up as
// 0xAABBCCDDEEFF.
bool Wifi802RequestImpl::findLocked(Bss* out, uint64_t id)
{
    auto& networks = table_->networks();
    const uint64_t bssid = id & 0x0000FFFFFFFFFFFFull;
    const auto activeOf = [&]() -> const Bss* {
        const auto it = networks.find(bssid);
        return it != networks.end() && it->second->status != 0 ? it->second.get() : nullptr;
    };
    const auto exact = networks.find(id);
    if (exact != networks.end()) {
        // An exact hit may be an ended record; the live one for the same BSSID replaces it only
        // when the frequency matches.
        const Bss* live = activeOf();
        *out = live != nullptr && live->freqMHz == exact->second->freqMHz ? *live : *exact->second;
        return true;
    }
    if (const Bss* live = activeOf(); live != nullptr && (live->geigerId() == id || live->uniqueId() == id)) {
        *out = *live;
        return true;
    }
    for (const auto& [key, b] : networks) {
        if (b->geigerId() == id) {
            *out = *b;
            return true;
        }
    }
    return false;
}

void Wifi802RequestImpl::resolveDeviceId(uint64_t& id)
{
    Bss found;
    // An id that matches no network is left unchanged.
    if (findBss(&found, id)) id = found.status != 0 ? found.geigerId() : found.uniqueId();
}

void Wifi802RequestImpl::recategorize()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    for (auto& [key, b] : table_->networks()) {
        if (b->capFlag1 != 0) continue;
        const int category = table_->consoleCategory(*b);
        if (category == b->getCategoryId()) continue;
        b->setCategoryId(category);
        // Copies only the event part of the network, so changing kind and time below leaves the
        // table's record alone.
        auto record = std::make_shared<Wifi802EventData>(static_cast<const Wifi802EventData&>(*b));
        if (b->status != 0) {
            record->kind = 1;
            record->timeStamp = static_cast<int32_t>(owner_.now ? owner_.now() : std::time(nullptr));
        } else {
            record->kind = 2;
            record->timeStamp = b->statusTime;
        }
        record->networkCategory = category;
        callbacks_.announce(b.get(), record);
    }
}

void Wifi802RequestImpl::closeStream()
{
    closed_ = 1;
    // Declared outside the inner block so that its destructor runs after the lock is released.
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        stream = std::move(stream_);
        callbacks_.clear();
    }
    // Closed outside the lock: the sensor link may wait for a delivery that waits for the lock.
}

void Wifi802RequestImpl::serialize(FILE* file)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    DiskIO d(diskWrite, file);
    uint32_t count = static_cast<uint32_t>(table_->size());
    // The count goes first because deserialize reads it to know how many records follow.
    d.u32(count);
    for (auto& [key, b] : table_->networks()) b->diskIO(diskWrite, file, 1, 22);
}

void Wifi802RequestImpl::serializeAndRegister(FILE* file, std::shared_ptr<NotificationCallback> callback)
{
    // The lock is recursive: no record is applied between the table written and the callback added.
    std::lock_guard<platform::CriticalSection> guard(lock_);
    serialize(file);
    registerCallback(std::move(callback));
}

void Wifi802RequestImpl::deserialize(FILE* file, short major, short minor)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // The old table is dropped before anything is read, so a failed read leaves the new table
    // empty or partly filled. Callbacks are not told of loaded records.
    table_ = std::make_unique<BssTable>(owner_.networkCategory, owner_.channels);
    const DiskIOFunc read = reinterpret_cast<DiskIOFunc>(&std::fread);
    DiskIO d(read, file);
    uint32_t n = 0;
    d.u32(n);
    for (uint32_t i = 0; i < n && d.ok(); ++i) {
        auto record = std::make_unique<Bss>();
        if (!record->diskIO(read, file, major, minor)) break; // a short block ends here
        table_->store(std::move(record));
    }
}
