/*
 * Turns the analysis library's records into the SNMP side's own structures, by two paths. The Open
 * calls wrap a new library buffer in a view that copies and converts on request and closes the
 * buffer when destroyed. Watch registers a callback that converts announced interferers as they
 * come and queues them until TakeUpdates collects them. Both paths share the Convert functions and
 * a table of classifier names, built once in the constructor and read-only afterwards. The library
 * is held by plain pointer, so it must stay up while the source is in use, and Unwatch belongs
 * before its shutdown.
 */
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"

#include "kestrane/src/snmp/snmpd/SnmpdTexts.h"

#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Buffers opened only to be read need no notifications.
class NoNotifications : public NotificationCallback {
public:
    void notify() override {}
};

// Copies up to capacity library records through copy(out, max) and converts each.
template <typename Record, typename Out, typename Count, typename CopyFn, typename ConvertFn>
std::vector<Out> CopyConverted(int capacity, Count count, CopyFn copy, ConvertFn convert)
{
    // Negative values become 0 before the cast to an unsigned size, which would otherwise turn
    // them huge. Capacity 10 with 3 records available gives 3.
    const int n = std::min(std::max(capacity, 0), std::max(count(), 0));
    std::vector<Record> records(static_cast<std::size_t>(n));
    // With nothing to fetch the library is not asked at all.
    const int copied = n > 0 ? copy(records.data(), n) : 0;
    // The copy may deliver fewer records than were counted, or a negative result. With n = 3, a
    // result of 2 keeps two records and -1 keeps none, so blank records are not converted.
    records.resize(static_cast<std::size_t>(std::clamp(copied, 0, n)));
    std::vector<Out> out;
    out.reserve(records.size());
    for (const Record& r : records)
        out.push_back(convert(r));
    return out;
}

} // namespace

// The watch's callback: converts every announced interferer during the notification (the
// record is valid only then) and queues it for the reader.
class SnmpdOrvexSource::Updates : public NotificationCallback {
public:
    explicit Updates(std::shared_ptr<const Names> names) : names_(std::move(names)) {}

    void notify() override
    {
        // The cast below is right only for an interferer record, so other statuses and empty
        // notifications end here.
        if (status != 3 || data == nullptr)
            return;
        const auto& record = *static_cast<const Interferer*>(data);
        // Converted before the lock is taken, so a reader in Take waits only for the queue change
        // and not for the text building.
        SnmpInterferer converted = Convert(record, DeviceType(*names_, record));
        std::lock_guard<std::mutex> lock(mutex_);
        // A reader that stopped reading must not make the queue grow without end.
        if (queue_.size() >= kMaxQueued)
            queue_.erase(queue_.begin());
        queue_.push_back(std::move(converted));
    }
    std::vector<SnmpInterferer> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<SnmpInterferer> out;
        // The swap empties the queue in one step under the lock, so an update is handed out once
        // and the notifying thread is held up only briefly.
        out.swap(queue_);
        return out;
    }

private:
    // With this many updates waiting, the oldest gives way to the new one, so a late reader finds
    // the latest 4096.
    static constexpr std::size_t kMaxQueued = 4096;
    const std::shared_ptr<const Names> names_; // the callback may outlive the source
    std::mutex mutex_;
    std::vector<SnmpInterferer> queue_;
};

// Owns an open library buffer and a share of the name table, so the names stay valid even if the
// source goes first.
class SnmpdOrvexSource::InterferersView : public SnmpInterfererBuffer {
public:
    InterferersView(std::shared_ptr<const Names> names, InterfererBuffer* buffer)
        : names_(std::move(names)), buffer_(buffer)
    {
    }
    ~InterferersView() override { buffer_->close(); }
    int Count() override { return buffer_->getActiveCount(); }
    std::vector<SnmpInterferer> Copy(int capacity) override
    {
        // The count is asked again here, so a capacity taken from an earlier Count is only an
        // upper limit and the list may have changed since.
        return CopyConverted<Interferer, SnmpInterferer>(
            capacity, [&] { return buffer_->getActiveCount(); },
            [&](Interferer* out, int max) { return buffer_->copyActive(out, max); },
            [&](const Interferer& r) { return Convert(r, DeviceType(*names_, r)); });
    }

private:
    std::shared_ptr<const Names> names_; // classifier names
    InterfererBuffer* buffer_;           // closed on destruction
};

// Works as the interferer view does, but needs no name table because a network's conversion uses
// the record alone.
class SnmpdOrvexSource::NetworksView : public SnmpBssBuffer {
public:
    explicit NetworksView(BssBuffer* buffer) : buffer_(buffer) {}
    ~NetworksView() override { buffer_->close(); }
    int Count() override { return buffer_->getNetworkCount(); }
    std::vector<SnmpBss> Copy(int capacity) override
    {
        return CopyConverted<Bss, SnmpBss>(
            capacity, [&] { return buffer_->getNetworkCount(); },
            [&](Bss* out, int max) { return buffer_->copyNetworks(out, max); },
            [](const Bss& r) { return Convert(r); });
    }

private:
    BssBuffer* buffer_; // closed on destruction
};

// One library buffer holds both the channel summaries and the per-category summaries, so this view
// offers a count and a copy for each.
class SnmpdOrvexSource::SummariesView : public SnmpChannelSummaryBuffer {
public:
    explicit SummariesView(ChannelSummaryBuffer* buffer) : buffer_(buffer) {}
    ~SummariesView() override { buffer_->close(); }
    int Count() override { return buffer_->getSummaryCount(); }
    std::vector<SnmpChannelSummary> Copy(int capacity) override
    {
        return CopyConverted<ChannelSummary, SnmpChannelSummary>(
            capacity, [&] { return buffer_->getSummaryCount(); },
            [&](ChannelSummary* out, int max) { return buffer_->copySummaries(out, max); },
            [](const ChannelSummary& r) { return Convert(r); });
    }
    int CategoryCount() override { return buffer_->getCategorySummaryCount(); }
    std::vector<SnmpChannelCategory> CopyCategories(int capacity) override
    {
        return CopyConverted<ChannelCatagorySummary, SnmpChannelCategory>(
            capacity, [&] { return buffer_->getCategorySummaryCount(); },
            [&](ChannelCatagorySummary* out, int max) { return buffer_->copyCategorySummaries(out, max); },
            [](const ChannelCatagorySummary& r) { return Convert(r); });
    }

private:
    ChannelSummaryBuffer* buffer_; // closed (and deleted) on destruction
};

// Reads the classifier table once. The names must be complete before the callback is made, because
// it takes its own share of them and may run on another thread as soon as Watch registers it.
SnmpdOrvexSource::SnmpdOrvexSource(Orvex* orvex) : orvex_(orvex)
{
    Orvex::ClassifierMap classifiers;
    orvex_->getClassifiers(classifiers, orvex_->getClassifierCount());
    auto names = std::make_shared<Names>();
    // Empty entries are left out, so DeviceType later treats their ids as unknown.
    for (const auto& [id, classifier] : classifiers)
        if (classifier)
            names->byClassifier[static_cast<int>(id)] = {
                // The flag marks classifiers shown with a modulation type but not as a network;
                // DeviceType may give their records the reassigned name.
                classifier->category, classifier->displayNetwork == 0 && classifier->displayModulationType != 0};
    if (const wchar_t* reassigned = orvex_->getDeviceCategoryName(-5))
        names->reassigned = reassigned;
    classifierNames_ = std::move(names);
    updates_ = std::make_shared<Updates>(classifierNames_);
}

SnmpdOrvexSource::~SnmpdOrvexSource()
{
    // Does nothing if the watch has already been closed, as it is when the owner unwatches before
    // shutting the library down.
    Unwatch();
}

time_t SnmpdOrvexSource::GetInitTime()
{
    return orvex_->getInitTime();
}

std::unique_ptr<SnmpInterfererBuffer> SnmpdOrvexSource::OpenInterferers()
{
    // The view is read on demand, so the buffer gets a callback that ignores notifications.
    // Callers must expect null when the library makes no buffer.
    InterfererBuffer* buffer = orvex_->createInterfererBuffer(std::make_shared<NoNotifications>());
    if (!buffer)
        return nullptr;
    return std::make_unique<InterferersView>(classifierNames_, buffer);
}

std::unique_ptr<SnmpChannelSummaryBuffer> SnmpdOrvexSource::OpenChannelSummaries()
{
    ChannelSummaryBuffer* buffer = orvex_->createChannelSummaryBuffer(std::make_shared<NoNotifications>());
    if (!buffer)
        return nullptr;
    return std::make_unique<SummariesView>(buffer);
}

std::unique_ptr<SnmpBssBuffer> SnmpdOrvexSource::OpenBssList()
{
    BssBuffer* buffer = orvex_->createBssBuffer(std::make_shared<NoNotifications>());
    if (!buffer)
        return nullptr;
    return std::make_unique<NetworksView>(buffer);
}

bool SnmpdOrvexSource::Watch()
{
    std::lock_guard<std::mutex> lock(watchMutex_);
    // A second call keeps the running watch, so updates are not queued twice. After a failure the
    // pointer is still null and a later call tries again.
    if (!watch_)
        watch_ = orvex_->createInterfererBuffer(updates_);
    return watch_ != nullptr;
}

void SnmpdOrvexSource::Unwatch()
{
    std::lock_guard<std::mutex> lock(watchMutex_);
    if (watch_)
        watch_->close();
    // Cleared so that a repeated call does not close the buffer twice and Watch can open a new
    // one. Updates already queued stay there for TakeUpdates.
    watch_ = nullptr;
}

std::vector<SnmpInterferer> SnmpdOrvexSource::TakeUpdates()
{
    // Oldest first. The queue has its own lock, so this does not wait for Watch or Unwatch.
    return updates_->Take();
}

std::wstring SnmpdOrvexSource::DeviceType(const Names& names, const Interferer& record)
{
    const auto found = names.byClassifier.find(record.classifierId);
    // An id without a table entry gets a general text instead of a category.
    if (found == names.byClassifier.end())
        return SnmpdTexts::Get(592);
    // For a flagged classifier, group 0 with modulation 3 gives the reassigned name; group 7, or
    // modulation 5, keeps the classifier's own category.
    if (found->second.plainWithModulation && record.groupId <= 0 && record.modulation >= 2 && record.modulation <= 4)
        return names.reassigned;
    return found->second.category;
}

SnmpInterferer SnmpdOrvexSource::Convert(const Interferer& record, const std::wstring& deviceType)
{
    SnmpInterferer out;
    out.uniqueId = record.uniqueId();
    out.categoryId = record.getCategoryId();
    out.avgPower = record.getAvgPower();
    // The upper bound limits how much of the record's channel array is read below. Negative counts
    // all become -1 and leave the channel list empty.
    out.channelCount = std::clamp(record.channelCount, -1, static_cast<int>(NetworkDevice::kMaxChannels));
    if (out.channelCount > 0)
        out.channels.assign(record.channels, record.channels + out.channelCount);
    out.status = record.status;
    out.statusTime = static_cast<uint32_t>(record.statusTime);
    out.instanceId = record.instanceId;
    // Ids below zero are passed on as 0, while the device type was looked up earlier with the id
    // as the library gave it.
    out.classifierId = record.classifierId > 0 ? record.classifierId : 0;
    out.modulation = record.modulation;
    out.sourceIndex = record.transmitterIndex;
    // From here on, a measurement is copied only if the record says it has one; otherwise the
    // output keeps its initial value, so a leftover number is not taken for a reading.
    if (record.hasCenterFrequency)
        out.centerFrequencyKhz = record.centerFrequency;
    if (record.hasBandwidth)
        out.bandwidthKhz = record.bandwidth;
    if (record.hasPllError)
        out.pllError = record.pllError;
    if (record.hasDutyCycle)
        out.dutyCycle = record.dutyCycle;
    if (record.hasPulsesPerSecond)
        out.pulsesPerSecond = record.pulsesPerSecond;
    if (record.hasFreqDeviation)
        out.freqDeviation = record.freqDeviation;
    if (record.hasSymbolRate)
        out.symbolRate = record.symbolRate;
    if (record.hasBitsPerSymbol)
        out.bitsPerSymbol = record.bitsPerSymbol;
    if (record.hasGuard)
        out.guard = record.guard;
    if (record.hasPapr)
        out.papr = record.papr;
    if (record.hasPeriod)
        out.periodUs = record.period;
    // Pulse duration and phase have no such flag and are always copied.
    out.pulseDurationUs = record.transmitter.duration;
    out.phaseUs = record.transmitter.phase;
    out.deviceTypeText = deviceType;
    // The address as "AA:BB:...", the devices view's form; empty without address bytes.
    const int length = std::clamp(record.networkAddressLength, 0, static_cast<int>(sizeof record.networkAddress));
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            out.networkText += L':';
        // High half of the byte first, then the low half: the bytes 0A 1F become "0A:1F".
        out.networkText += kHex[record.networkAddress[i] >> 4];
        out.networkText += kHex[record.networkAddress[i] & 0x0F];
    }
    return out;
}

SnmpBss SnmpdOrvexSource::Convert(const Bss& record)
{
    SnmpBss out;
    out.uniqueId = record.uniqueId();
    out.avgPower = record.getAvgPower();
    out.status = record.status;
    out.statusTime = static_cast<uint32_t>(record.statusTime);
    out.categoryId = record.getCategoryId();
    // Derived from the category just copied, not from a field of its own.
    out.adHoc = out.categoryId == -2;
    // The size of the destination sets the length, so the record's address must hold at least that
    // many bytes.
    std::memcpy(out.bssid.data(), record.mac, out.bssid.size());
    return out;
}

SnmpChannelSummary SnmpdOrvexSource::Convert(const ChannelSummary& record)
{
    SnmpChannelSummary out;
    out.runtimeChannelId = record.channelId;
    out.centerHz = record.centerFrequency;
    out.active = record.wifiPresent;
    out.interfererCount = record.interfererCount;
    // The library sorts access points into trusted, known and unknown; these become in-network,
    // out-of-network and other.
    out.inNetworkCount = record.trustedApCount;
    out.outOfNetworkCount = record.knownApCount;
    out.otherNetworkCount = record.unknownApCount;
    out.adHocCount = record.adHocCount;
    out.overlappingCount = record.adjacentNetworkCount;
    out.maxInterfererPower = record.interfererMaxPower;
    out.interfererDutyCycle = record.interfererDutyCycle;
    out.maxInNetworkPower = record.trustedApMaxPower;
    out.signalToInterference = record.snr;
    out.totalDutyCycle = record.totalDutyCycle;
    // The strongest level heard on the channel: interference or an in-network network.
    float strongest = record.interfererMaxPower;
    // The in-network power counts only when such a network is present; without one its field is
    // not looked at.
    if (record.trustedApCount > 0)
        strongest = std::max(strongest, record.trustedApMaxPower);
    // Cuts towards zero, so the result is never below a negative level: interference at -71.5 and
    // an in-network level of -67.8 give -67, and without the network -71.
    out.maxPower = static_cast<int>(std::trunc(strongest));
    return out;
}

SnmpChannelCategory SnmpdOrvexSource::Convert(const ChannelCatagorySummary& record)
{
    SnmpChannelCategory out;
    // Carried over unchanged, as the channel summary does with its own channel id.
    out.channelId = record.channelId;
    out.categoryId = record.categoryId;
    out.dutyCycle = record.dutyCycle;
    out.deviceCount = record.count;
    return out;
}
