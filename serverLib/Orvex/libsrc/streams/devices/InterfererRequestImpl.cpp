/*
 * Keeps the tables of interferers the sensor reports. A sensor message becomes one record, or one
 * per transmitter on older sensors, built without the lock and then merged by updateBuffer under
 * it. Active records are keyed by instance id and move to the inactive table when they end, while
 * groups_ and usedTransmitterSlots_ number them and count who uses each number. Registered
 * callbacks are told of applied changes. Reads copy out under the same lock and give up after a
 * limited wait, and the tables can be saved to and restored from a capture file.
 */
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererZUrN1.h"
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/InterfererEventData.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Templates whose events are kept; 29 is dropped without a word, any other is logged.
bool knownTemplate(int64_t t)
{
    // 5, 9, 11, 14, 15 and 29 are left out. 25 and 26 pass here and are renamed to 256 and 512 by
    // writeStreamMsg afterwards.
    return (t >= 1 && t <= 4) || (t >= 6 && t <= 8) || t == 10 || t == 12 || t == 13 || (t >= 16 && t <= 28) ||
           (t >= 30 && t <= 37) || t == 256 || t == 512;
}

using Held = std::unique_lock<platform::TimedMutex>;

} // namespace

InterfererRequestImpl::InterfererRequestImpl(Owner owner, std::map<int, int> categories, const LibStatus& libStatus,
                                             Qeb* sensor, NotificationRelay* relay)
    : log_("bv.interferer"), owner_(std::move(owner)), categories_(std::move(categories)), libStatus_(libStatus),
      relay_(relay)
{
    // The sensor gets this object before construction is finished, so members the event path reads
    // must be set up before this line.
    QebStream* stream = sensor != nullptr ? sensor->createEventStream(this) : nullptr;
    if (stream == nullptr) {
        closed_ = 1;
        logError(log_, L"createIntfStream failed");
        return;
    }
    stream_.reset(stream);
}

InterfererRequestImpl::~InterfererRequestImpl()
{
    // Listeners go first, then the stream, then the tables, so no event can announce to a listener
    // or fill a table that is being torn down.
    callbacks_.clear();
    closeStream();
    std::lock_guard<platform::TimedMutex> guard(lock_);
    clearTables();
}

// ---- callbacks ----

void InterfererRequestImpl::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    // The list keeps a lock of its own: a registration is never lost to a busy request, and
    // a buffer being deleted always leaves the list.
    Held held(lock_, kCallbackWait);
    if (!held) {
        logWarn(log_, L"Unable to obtain mutex in registerCallback");
        callbacks_.add(std::move(callback), CallbackList::Back);
        return;
    }
    callbacks_.add(std::move(callback), CallbackList::Back);
}

void InterfererRequestImpl::deregisterCallback(std::shared_ptr<NotificationCallback> callback)
{
    Held held(lock_, kCallbackWait);
    if (!held) {
        logWarn(log_, L"Unable to obtain mutex in deregisterCallback");
        callbacks_.remove(callback);
        return;
    }
    callbacks_.remove(callback);
}

void InterfererRequestImpl::dropped(const wchar_t* what)
{
    const uint64_t count = ++dropped_;
    logWarn(log_, L"%ls dropped: interferer table busy (%llu dropped so far)", what,
            static_cast<unsigned long long>(count));
}

// ---- sensor link ----

void InterfererRequestImpl::notify(QebEvent* event)
{
    if (event == nullptr) return;
    // The relay guards itself; the lock is not needed to pass the event on.
    if (relay_ != nullptr) relay_->postQebEvent(*event);
    // Only the top four bits choose the case: 0x20000005 is handled as 0x20000000.
    switch (event->code & 0xF0000000u) {
    case 0x20000000u: // the stream closed
        closeStream();
        break;
    case 0xE0000000u: // the stream stopped: the owner closes it later
        // Setting closed_ makes updateBuffer ignore further records, while stream_ stays until
        // closeStream takes it.
        closed_ = 1;
        break;
    default:
        break;
    }
}

void InterfererRequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    const auto* e = dynamic_cast<const InterfererEventData*>(msg.get());
    if (e == nullptr) return;
    // Event type 2 may lack power: it yields status 0 below, and updateBuffer can end the known
    // record without new measurements.
    if (!e->hasTxPower && e->eventType != 2) {
        logInfo(log_, L"Received interferer with no power info. instanceID: %d, templateID: %d, eventType: %d",
                e->instanceId, e->templateId, e->eventType);
        return;
    }
    // Sensor versions below 0x01020000 are read from the event's transmitter list, which is split
    // into one record per entry.
    if (owner_.sensorVersion() < 0x01020000u) {
        writeStreamMsgZUrN1(msg, *e);
        return;
    }
    const int64_t t = static_cast<int32_t>(e->templateId);
    if (e->hasTemplateId && !knownTemplate(t)) {
        if (t != 29)
            logInfo(log_, L"Received interferer with unknown templateID: %d, instanceID: %d, eventType: %d",
                    static_cast<int>(t), e->instanceId, e->eventType);
        return;
    }
    Work work;
    work.event = msg;
    work.record = std::make_unique<Interferer>();
    Interferer& n = *work.record;
    n.valid = e->hasTxPower != 0;
    n.instanceIndex = 0;
    n.transmitter.txType = Transmitter::mapType(e->txValue4);
    n.transmitter.power = e->txPower;
    n.transmitter.duration = e->txValue2;
    n.transmitter.phase = static_cast<int32_t>(e->txValue3);
    // Must run before setCategory, which reads the modulation filled in here.
    fillFromEvent(n, *e, work);
    n.weightedDuty = static_cast<int>(e->flaggedValue);
    n.instanceId = e->instanceId;
    n.groupId = static_cast<int>(e->groupId);
    n.statusTime = e->timeStamp;
    if (e->hasTemplateId) {
        // The renaming comes before setCategory, so the category map is searched for 256 or 512,
        // not 25 or 26.
        n.classifierId = t == 25 ? 256 : t == 26 ? 512 : static_cast<int>(t);
        setCategory(n);
        work.hasClassifier = true;
    } else {
        // -1 stands for no classifier; since hasClassifier is not set here, updateBuffer takes the
        // classifier from the record it already has.
        n.classifierId = -1;
        n.categoryId = -1;
    }
    n.status = e->eventType == 1 || e->eventType == 3 ? 1 : 0;
    logDebug(log_, L"WSM> Interferer %p; updt=%d, addr=%14ls, class_id=%d, inst_id=%#08x, tx_grp=%d, tx_idx=%d, cf=%lld Mhz",
             static_cast<void*>(&n), e->eventType == 3 ? 1 : 0, n.getNetworkStr(), n.classifierId, n.instanceId,
             n.groupId, n.transmitterIndex, static_cast<long long>(n.centerFrequency / 1000));
    updateLocked(work);
}

void InterfererRequestImpl::writeStreamMsgZUrN1(const std::shared_ptr<StreamMsg>& msg, const InterfererEventData& e)
{
    const unsigned count = e.getTxCount();
    for (unsigned i = 0; i < count; ++i) {
        const qeb::TxData& tx = e.txList[i];
        Work work;
        work.event = msg;
        work.record = std::make_unique<Interferer>();
        Interferer& n = *work.record;
        n.valid = tx.hasPower != 0;
        n.transmitter.txType = Transmitter::mapType(tx.value4);
        n.transmitter.power = tx.power;
        n.transmitter.duration = tx.value2;
        n.transmitter.phase = static_cast<int32_t>(tx.value3);
        // Fills the duty cycle that the next line weights with this transmitter's power.
        fillFromEvent(n, e, work);
        n.weightedDuty = InterfererBase::rssWeightedValue(tx.power, n.dutyCycle);
        if (count < 2) {
            // Group 0 makes groupKey fall back to the instance id, so a lone transmitter is its
            // own group.
            n.groupId = 0;
            n.instanceId = e.instanceId;
        } else {
            n.groupId = static_cast<int>(e.instanceId);
            // The transmitter number goes into the top three bits: id 0x12 gives 0x20000012 for
            // the first and 0x40000012 for the second, while both keep group 0x12.
            n.instanceId = e.instanceId | ((i + 1) << 29);
        }
        // An index of 0 or more keeps updateBuffer from searching for a free slot.
        n.transmitterIndex = static_cast<int>(i);
        n.statusTime = e.timeStamp;
        if (e.hasTemplateId) {
            n.classifierId = static_cast<int>(e.templateId);
            setCategory(n);
            work.hasClassifier = true;
        } else {
            n.classifierId = -1;
            n.categoryId = -1;
        }
        n.status = e.eventType == 1 || e.eventType == 3 ? 1 : 0;
        logDebug(log_, L"writeStreamMsgZUrN1: IFR %p; tx idx = %d; updt=%d; tx grp id = %08x; ID = %#016llx",
                 static_cast<void*>(&n), n.transmitterIndex, e.eventType == 3 ? 1 : 0, n.groupId,
                 static_cast<unsigned long long>(n.uniqueId()));
        updateLocked(work);
    }
}

void InterfererRequestImpl::fillFromEvent(Interferer& n, const InterfererEventData& e, Work& work)
{
    n.bandwidth = e.attr1; // copied whether or not it was flagged
    n.hasBandwidth = e.hasAttr1 != 0;
    n.hasCenterFrequency = e.hasAttr0 != 0;
    n.centerFrequency = n.hasCenterFrequency ? e.attr0 : 0;
    n.hasPllError = e.hasAttr3 != 0;
    n.pllError = n.hasPllError ? e.attr3 : 0.0f;
    n.hasDutyCycle = e.hasAttr5 != 0;
    n.dutyCycle = n.hasDutyCycle ? e.attr5 : 0.0f;
    n.hasPulsesPerSecond = e.hasAttr6 != 0;
    n.pulsesPerSecond = n.hasPulsesPerSecond ? e.attr6 : 0;
    n.hasSpare = false;
    n.hasFreqDeviation = e.hasAttr9a != 0;
    n.freqDeviation = n.hasFreqDeviation ? e.attr9a : 0;
    n.hasSymbolRate = e.hasAttr10 != 0;
    n.symbolRate = n.hasSymbolRate ? e.attr10 : 0;
    n.hasBitsPerSymbol = e.hasAttr11 != 0;
    n.bitsPerSymbol = n.hasBitsPerSymbol ? e.attr11 : 0;
    n.hasGuard = e.hasAttr12 != 0;
    n.guard = n.hasGuard ? e.attr12 : 0;
    n.hasPapr = e.hasAttr13 != 0;
    n.papr = n.hasPapr ? e.attr13 : 0.0f;
    n.hasPeriod = e.hasAttr15 != 0;
    n.period = n.hasPeriod ? e.attr15 : 0;
    // Cut to the size of the record's address array; a missing address gives length 0.
    const uint32_t length = e.networkAddr ? std::min<uint32_t>(e.networkAddrLen, InterfererBase::MAX_INTF_ADDR) : 0;
    n.networkAddressLength = static_cast<int>(length);
    if (length > 0) std::copy(e.networkAddr.get(), e.networkAddr.get() + length, n.networkAddress);
    n.modulation = InterfererBase::mapModulation(e.kindCode);
    // An empty map gives 0 channels, no map gives -1, and only the second lets updateBuffer carry
    // over the earlier channels.
    if (e.hasChannelMap) {
        const size_t entries = e.channelMap ? e.channelMap->entries.size() : 0;
        n.channelCount = static_cast<int>(std::min<size_t>(entries, NetworkDevice::kMaxChannels));
        for (int c = 0; c < n.channelCount; ++c) n.channels[c] = static_cast<int>(e.channelMap->entries[c].channelId);
        work.hasChannels = true;
    } else {
        n.channelCount = -1;
        work.hasChannels = false;
    }
}

void InterfererRequestImpl::setCategory(Interferer& n)
{
    // These modulations override the category map, except for classifier 27: with modulation 3,
    // classifier 12 gets -5 but 27 gets its mapped category.
    if ((n.modulation == 2 || n.modulation == 3 || n.modulation == 4) && n.classifierId != 27) {
        n.categoryId = -5;
        return;
    }
    const auto it = categories_.find(n.classifierId);
    n.categoryId = it != categories_.end() ? it->second : -1;
}

// Numbers run per shown id, so classifiers shown alike share one sequence: if 12 and 13 both show
// under 3, the first call for each gives 1 and 2. A number is not returned when its record goes.
// updateBuffer calls this with lock_ held, so the owner's answer is fetched under the lock too.
int InterfererRequestImpl::computeInstanceIndex(int classifierId)
{
    const int key = owner_.classifierShowId ? owner_.classifierShowId(classifierId) : classifierId;
    int& counter = showIdCounters_[key];
    const int answer = counter + 1; // a new entry starts at 0
    counter = answer;
    logDebug(log_, L"InterfererRequestImpl::computeInstanceIndex for classifierId %d; classifierShowId=%d map has %d entries; answer=%d",
             classifierId, key, static_cast<int>(showIdCounters_.size()), answer);
    return answer;
}

// ---- update step ----

void InterfererRequestImpl::updateLocked(Work& work)
{
    // Waits only a limited time, so a long read cannot hold up the sensor link; the event is then
    // lost and counted.
    Held held(lock_, kEventWait);
    if (!held) {
        dropped(L"Interferer event");
        return;
    }
    updateBuffer(work);
}

uint32_t InterfererRequestImpl::groupKey(const Interferer& record)
{
    // Group ids of 0 or less mean no group, and the record then forms one of its own.
    return record.groupId > 0 ? static_cast<uint32_t>(record.groupId) : record.instanceId;
}

// Applies one record and returns 1 if a table changed, which is also when the callbacks are told;
// 0 means it was ignored. Needs lock_ held. The record may be moved into a table, leaving
// work.record empty.
int InterfererRequestImpl::updateBuffer(Work& work)
{
    // Records that arrive before the stream's open returns (stream_ not yet set) count.
    if (closed_.load() == 1 || libStatus_.get() < LibStatus::SensorStarted) return 0;
    std::unique_ptr<Interferer>& n = work.record;
    logDebug(log_, L"updateBuffer for %ls", n->getNetworkStr());
    const auto found = active_.find(n->instanceId);
    if (found != active_.end()) {
        logDebug(log_, L"Update IFR that is already mapped...");
        std::unique_ptr<Interferer>& o = found->second;
        // The new record replaces the old one whole, so what this event does not carry is copied
        // over first.
        n->firstSeen = o->firstSeen;
        if (!work.hasChannels) {
            n->channelCount = o->channelCount;
            std::copy(std::begin(o->channels), std::end(o->channels), n->channels);
        }
        if (!work.hasClassifier) {
            n->classifierId = o->classifierId;
            // The category is worked out again, because the modulation of this event may differ
            // from before.
            setCategory(*n);
        }
        // A changed classifier draws a new number; an unchanged one keeps the number readers
        // already know.
        n->instanceIndex =
            n->classifierId == o->classifierId ? o->instanceIndex : computeInstanceIndex(n->classifierId);
        n->transmitterIndex = o->transmitterIndex;
        Interferer* kept = nullptr;
        if (n->status != 0) {
            o = std::move(n);
            kept = o.get();
        } else {
            // Makes room before the insert, so the table does not grow past kMaxInactive.
            ageInactive();
            std::unique_ptr<Interferer> keep;
            // An end with power data supplies the final record; without it the last active record
            // is kept and only its status and time change.
            if (n->valid) {
                keep = std::move(n);
            } else {
                o->status = 0;
                o->statusTime = n->statusTime;
                keep = std::move(o);
            }
            kept = keep.get();
            inactive_[keep->uniqueId()] = std::move(keep);
            // The group count is left as it is: an ended record still occupies its numbers until
            // ageInactive forgets it.
            active_.erase(found);
        }
        // Announced while the lock is held, which keeps the pointer valid during the announcement.
        callbacks_.announce(kept, work.event);
        return 1;
    }
    logDebug(log_, L"Update IFR that is not yet mapped...");
    // A new instance must start active and with power; an end or an empty update of something
    // unknown is only logged.
    if (n->status != 1) {
        logInfo(log_, L"received unmapped, inactive interferer instance %#x", n->instanceId);
        return 0;
    }
    if (!n->valid) {
        logInfo(log_, L"received active interferer instance %#x, with zero transmitter count", n->instanceId);
        return 0;
    }
    n->firstSeen = n->statusTime;
    Group& group = groups_[groupKey(*n)];
    // The first member draws the number and later ones share it, so 0x20000012 and 0x40000012 of
    // group 0x12 get the same instance index.
    if (group.members == 0) group.index = computeInstanceIndex(n->classifierId);
    n->instanceIndex = group.index;
    ++group.members;
    logDebug(log_, L"Set inst idx for group %#08x; inst %#08x -> %d (count is now %d)", groupKey(*n), n->instanceId,
             n->instanceIndex, group.members);
    if (n->groupId > 0 && n->transmitterIndex < 0) {
        // The same map also holds one slot entry per grouped instance, keyed by instance id and
        // storing the transmitter index.
        Group& slot = groups_[n->instanceId];
        if (slot.members == 0) {
            uint64_t index = 0;
            for (;; ++index) {
                logDebug(log_, L"  searching for tx index; try %d", static_cast<int>(index));
                // Takes the lowest index free in this group: with 0 and 2 in use for group 0x12 it
                // stops at 1, stored as 0x0000000100000012.
                if (usedTransmitterSlots_.count((index << 32) | static_cast<uint32_t>(n->groupId)) == 0) break;
            }
            usedTransmitterSlots_.insert((index << 32) | static_cast<uint32_t>(n->groupId));
            slot.index = static_cast<int>(index);
            logDebug(log_, L"Chose tx id %d!", slot.index);
        }
        n->transmitterIndex = slot.index;
        ++slot.members;
    }
    Interferer* kept = n.get();
    active_[kept->instanceId] = std::move(n);
    callbacks_.announce(kept, work.event);
    return 1;
}

void InterfererRequestImpl::ageInactive()
{
    // The map is ordered by unique id, so the smallest id leaves first. A loop is needed because a
    // restored table may exceed the limit.
    while (inactive_.size() >= kMaxInactive) {
        const auto oldest = inactive_.begin();
        forgetRecord(*oldest->second);
        inactive_.erase(oldest);
    }
}

void InterfererRequestImpl::forgetRecord(const Interferer& record)
{
    const auto group = groups_.find(groupKey(record));
    // When the last member goes the group goes too, and a later record with that key draws a new
    // number.
    if (group != groups_.end() && --group->second.members <= 0) groups_.erase(group);
    if (record.groupId > 0) {
        const auto slot = groups_.find(record.instanceId);
        if (slot != groups_.end() && --slot->second.members <= 0) {
            // Built exactly as on insertion; otherwise the index would stay taken and could not be
            // given to another member.
            usedTransmitterSlots_.erase((static_cast<uint64_t>(static_cast<uint32_t>(slot->second.index)) << 32) |
                                        static_cast<uint32_t>(record.groupId));
            groups_.erase(slot);
        }
    }
}

// Rebuilds the counts for a restored record. The numbers come from the record instead of the
// counters, so devices keep those they had in the capture.
void InterfererRequestImpl::enterBookkeeping(const Interferer& record)
{
    Group& group = groups_[groupKey(record)];
    if (group.members == 0) group.index = record.instanceIndex;
    ++group.members;
    if (record.groupId > 0) {
        Group& slot = groups_[record.instanceId];
        if (slot.members == 0) {
            slot.index = record.transmitterIndex;
            usedTransmitterSlots_.insert((static_cast<uint64_t>(static_cast<uint32_t>(record.transmitterIndex)) << 32) |
                                         static_cast<uint32_t>(record.groupId));
        }
        ++slot.members;
    }
}

void InterfererRequestImpl::clearTables()
{
    active_.clear();
    inactive_.clear();
    showIdCounters_.clear();
    usedTransmitterSlots_.clear();
    groups_.clear();
}

// ---- reads ----

int InterfererRequestImpl::copyActiveInterferers(Interferer* out, int max)
{
    if (max <= 0 || out == nullptr) return 0;
    Held held(lock_, kEventWait);
    if (!held) return 0;
    int n = 0;
    // Whole records are copied in order of instance id, so the caller's array does not depend on
    // the table once the lock is free.
    for (auto it = active_.begin(); it != active_.end() && n < max; ++it) out[n++] = *it->second;
    return n;
}

int InterfererRequestImpl::getActiveCount()
{
    Held held(lock_, kEventWait);
    if (!held) return 0;
    return static_cast<int>(active_.size());
}

int InterfererRequestImpl::getInterfererCount()
{
    Held held(lock_, kEventWait);
    if (!held) return 0;
    return static_cast<int>(active_.size() + inactive_.size());
}

namespace {

// Ended then active records, latest first seen first.
std::vector<const Interferer*> newestFirst(const std::map<uint64_t, std::unique_ptr<Interferer>>& inactive,
                                           const std::map<uint32_t, std::unique_ptr<Interferer>>& active)
{
    // The pointers are good only while the caller holds lock_. Records with equal firstSeen keep
    // their order, ended ones before active.
    std::vector<const Interferer*> all;
    all.reserve(inactive.size() + active.size());
    for (const auto& [key, record] : inactive) all.push_back(record.get());
    for (const auto& [key, record] : active) all.push_back(record.get());
    std::stable_sort(all.begin(), all.end(),
                     [](const Interferer* a, const Interferer* b) { return a->firstSeen > b->firstSeen; });
    return all;
}

} // namespace

int InterfererRequestImpl::listInterferers(NetworkDevice* out, int max)
{
    if (max <= 0 || out == nullptr) return 0;
    Held held(lock_, kEventWait);
    if (!held) return 0;
    // out must point to an array of Interferer: the elements are written at that size, though the
    // parameter names the base type.
    Interferer* records = static_cast<Interferer*>(out);
    const auto all = newestFirst(inactive_, active_);
    int n = 0;
    for (; n < max && n < static_cast<int>(all.size()); ++n) records[n] = *all[n];
    return n;
}

int InterfererRequestImpl::copyInterfererIds(uint64_t* out, int max)
{
    if (max <= 0 || out == nullptr) return 0;
    Held held(lock_, kEventWait);
    if (!held) return 0;
    // Latest first, so the first record of a device is the one kept.
    std::vector<const Interferer*> kept;
    for (const Interferer* record : newestFirst(inactive_, active_)) {
        // Compares with operator== rather than by id. With equal records first seen at 300 and 200
        // and a different one at 100, the ids of the first and the third are returned.
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const Interferer* k) { return *k == *record; });
        if (!known) kept.push_back(record);
    }
    int n = 0;
    for (; n < max && n < static_cast<int>(kept.size()); ++n) out[n] = kept[n]->uniqueId();
    return n;
}

bool InterfererRequestImpl::findInterferer(Interferer* out, uint64_t id)
{
    if (out == nullptr) return false;
    Held held(lock_, kEventWait);
    if (!held) return false;
    // An active record matches on the low 32 bits alone: 0x0000000500000012 finds instance 0x12.
    const auto live = active_.find(static_cast<uint32_t>(id));
    if (live != active_.end()) {
        *out = *live->second;
        return true;
    }
    const auto ended = inactive_.find(id);
    if (ended == inactive_.end()) return false;
    // The device of an ended record may be active again under another instance id; the active
    // record is then preferred.
    for (const auto& [key, record] : active_) {
        if (*record == *ended->second) {
            *out = *record;
            return true;
        }
    }
    *out = *ended->second;
    return true;
}

void InterfererRequestImpl::resolveDeviceId(uint64_t& id)
{
    Interferer found;
    if (findInterferer(&found, id)) id = found.uniqueId();
}

void InterfererRequestImpl::setFastUpdates(bool on)
{
    Held held(lock_, kEventWait);
    if (!held) return;
    if (!stream_) return;
    // Set before updateRequest, which is handed this object; the lock keeps closeStream from
    // taking the stream in between.
    templateSecs = on ? 6 : 20;
    stream_->updateRequest(this);
}

void InterfererRequestImpl::closeStream()
{
    closed_ = 1; // from here on every event is dropped, even before the lock is had
    QebStreamPtr stream;
    {
        Held held(lock_, kCloseWait);
        if (!held) {
            logWarn(log_, L"InterfererRequestImpl destructor unable to obtain mutex, wait of %lu msecs",
                    static_cast<unsigned long>(kCloseWait.count()));
            // Holders only copy and post; the stream is never taken without the lock.
            held.lock();
        }
        // A second call finds stream_ empty, so the destructor after an earlier close has nothing
        // left to end.
        stream = std::move(stream_);
    }
    // Closed outside the lock: the sensor link may wait for a delivery that waits for the lock.
}

// ---- capture files ----

void InterfererRequestImpl::serialize(FILE* file)
{
    std::lock_guard<platform::TimedMutex> guard(lock_);
    serializeLocked(file);
}

void InterfererRequestImpl::serializeAndRegister(FILE* file, std::shared_ptr<NotificationCallback> callback)
{
    // No event is applied between the tables written and the callback added.
    std::lock_guard<platform::TimedMutex> guard(lock_);
    serializeLocked(file);
    callbacks_.add(std::move(callback), CallbackList::Back);
}

void InterfererRequestImpl::serializeLocked(FILE* file)
{
    // Inactive records, active records, then counters: deserialize relies on this order. Groups
    // and slots are not written, because enterBookkeeping rebuilds them from the records.
    uint32_t count = static_cast<uint32_t>(inactive_.size());
    DiskIO d(diskWrite, file);
    d.u32(count);
    for (auto& [key, record] : inactive_) record->diskIO(diskWrite, file, 1, 22);
    count = static_cast<uint32_t>(active_.size());
    d.u32(count);
    for (auto& [key, record] : active_) record->diskIO(diskWrite, file, 1, 22);
    count = static_cast<uint32_t>(showIdCounters_.size());
    d.u32(count);
    for (const auto& [key, value] : showIdCounters_) {
        int32_t showId = key, counter = value;
        d.i32(showId);
        d.i32(counter);
    }
}

void InterfererRequestImpl::deserialize(FILE* file, short major, short minor)
{
    // 1.18 is still read in the older layout and 1.19 in the newer; serializeLocked writes 1.22.
    const bool secondGeneration = major == 1 && minor > 18;
    logInfo(log_, L"InterfererRequestImpl::deserialize(maj=%d min=%d; ZUrN2 = %c)", major, minor,
            secondGeneration ? 'T' : 'F');
    logInfo(log_, L"Start at offset %d", static_cast<int>(std::ftell(file)));
    std::lock_guard<platform::TimedMutex> guard(lock_);
    // After a failed read the tables hold just the records read up to that point, none from
    // before.
    clearTables();
    const DiskIOFunc read = reinterpret_cast<DiskIOFunc>(&std::fread);
    DiskIO d(read, file);
    // Reads one table; a short or failed body ends the block.
    auto restore = [&](bool active) -> bool {
        uint32_t n = 0;
        d.u32(n);
        if (!d.ok()) return false;
        logInfo(log_, active ? L"Restore %d active IFRs" : L"Restore %d inactive IFRs", static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
            if (secondGeneration) {
                auto record = std::make_unique<Interferer>();
                // The failing record is discarded, and returning false also keeps the later tables
                // from being read at a wrong offset.
                if (!record->diskIO(read, file, major, minor)) return false;
                logDebug(log_, L"S2 IFR #%d> uq id=%#016llx; tx_grp=%d; tx_idx=%d", static_cast<int>(i),
                         static_cast<unsigned long long>(record->uniqueId()), record->groupId, record->transmitterIndex);
                enterBookkeeping(*record);
                if (active) {
                    active_[record->instanceId] = std::move(record);
                } else {
                    const uint64_t key = record->uniqueId();
                    inactive_[key] = std::move(record);
                }
                continue;
            }
            InterfererZUrN1 old;
            if (!old.diskIO(read, file, major, minor)) return false;
            logDebug(log_, L"S1 IFR #%d> uq id=%#016llx; tx_count=%d", static_cast<int>(i),
                     static_cast<unsigned long long>(old.uniqueId()), old.transmitterCount);
            // An older record can hold several transmitters; each becomes a record of its own,
            // with its duty weighted by its own power.
            for (const auto& split : old.splitTransmitters()) {
                auto record = std::make_unique<Interferer>(*split);
                record->weightedDuty = InterfererBase::rssWeightedValue(record->transmitter.power, record->dutyCycle);
                if (active) {
                    logDebug(log_, L"Breakout: active IFR %p ID = %08x", static_cast<void*>(record.get()),
                             record->instanceId);
                    active_[record->instanceId] = std::move(record);
                } else {
                    const uint64_t key = record->uniqueId();
                    logDebug(log_, L"Breakout: inactive IFR %p ID = %#016llx", static_cast<void*>(record.get()),
                             static_cast<unsigned long long>(key));
                    inactive_[key] = std::move(record);
                }
            }
        }
        return true;
    };
    // The order of the calls is the order in the file. The counters follow only in captures after
    // 1.5, so 1.6 reads them and 1.5 stops here.
    if (restore(false) && restore(true) && diskVersion(major, minor) > diskVersion(1, 5)) {
        logInfo(log_, L"Restoring classifier instance count map.");
        uint32_t n = 0;
        d.u32(n);
        // Testing ok ends the loop early when the file is shorter than its count says.
        for (uint32_t i = 0; i < n && d.ok(); ++i) {
            int32_t showId = 0, counter = 0;
            d.i32(showId);
            d.i32(counter);
            if (d.ok()) showIdCounters_[showId] = counter;
        }
    }
    logInfo(log_, L"InterfererRequestImpl::deserialize() ending at offset %d", static_cast<int>(std::ftell(file)));
}
