/*
 * Serves interferer, channel-summary and network records from lists held in memory, for use where
 * an analysis source is expected. Setters replace a whole list under one mutex, and the private
 * readers return copies made under that same mutex. An Open call hands out a buffer that shares
 * ownership of the source and fetches through a reader each time it is asked, so a list replaced
 * later shows up in buffers already open.
 */
#include "kestrane/src/snmp/SnmpMemorySource.h"

#include <algorithm>

// A buffer over one of the source's record lists; each call reads the list as it is now.
template <typename Record, typename Base> class SnmpMemorySource::Buffer : public Base {
public:
    using Reader = std::vector<Record> (SnmpMemorySource::*)() const;

    // The reader is a member-function pointer, which lets one template serve each record type. The
    // count goes through source_, because the parameter has been moved from by then.
    Buffer(std::shared_ptr<SnmpMemorySource> source, Reader read) : source_(std::move(source)), read_(read)
    {
        ++source_->openBuffers_;
    }
    // The body runs before source_ is released, so the counter still exists even when this buffer
    // is the source's last owner.
    ~Buffer() override { --source_->openBuffers_; }

    // Takes its own copy of the list, so a later Copy may return a different number of records if
    // a setter ran in between.
    int Count() override { return static_cast<int>(((*source_).*read_)().size()); }
    std::vector<Record> Copy(int capacity) override
    {
        std::vector<Record> records = ((*source_).*read_)();
        // A negative capacity is raised to 0 before the unsigned cast, which would otherwise turn
        // it into a huge limit. The smaller size wins, so the list is cut but never padded:
        // capacity 5 over 3 records returns 3.
        records.resize(std::min(records.size(), static_cast<std::size_t>(std::max(capacity, 0))));
        return records;
    }

protected:
    std::shared_ptr<SnmpMemorySource> source_;
    Reader read_;
};

// The summary buffer also hands out the channel-category records.
class SnmpMemorySource::SummaryBuffer : public Buffer<SnmpChannelSummary, SnmpChannelSummaryBuffer> {
public:
    explicit SummaryBuffer(std::shared_ptr<SnmpMemorySource> source)
        : Buffer(std::move(source), &SnmpMemorySource::ChannelSummaries)
    {
    }
    int CategoryCount() override { return static_cast<int>(source_->ChannelCategories().size()); }
    std::vector<SnmpChannelCategory> CopyCategories(int capacity) override
    {
        std::vector<SnmpChannelCategory> records = source_->ChannelCategories();
        records.resize(std::min(records.size(), static_cast<std::size_t>(std::max(capacity, 0))));
        return records;
    }
};

void SnmpMemorySource::SetInterferers(std::vector<SnmpInterferer> interferers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    interferers_ = std::move(interferers);
}

void SnmpMemorySource::SetChannelSummaries(std::vector<SnmpChannelSummary> summaries)
{
    std::lock_guard<std::mutex> lock(mutex_);
    summaries_ = std::move(summaries);
}

void SnmpMemorySource::SetBssList(std::vector<SnmpBss> networks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    networks_ = std::move(networks);
}

void SnmpMemorySource::SetStreams(bool interferers, bool summaries, bool networks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // These flags are consulted when a stream is opened; buffers already open keep working after
    // one is cleared.
    haveInterferers_ = interferers;
    haveSummaries_ = summaries;
    haveNetworks_ = networks;
}

void SnmpMemorySource::SetChannelCategories(std::vector<SnmpChannelCategory> categories)
{
    std::lock_guard<std::mutex> lock(mutex_);
    categories_ = std::move(categories);
}

void SnmpMemorySource::SetSensorMac(std::optional<std::array<uint8_t, 6>> mac)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sensorMac_ = mac;
}

bool SnmpMemorySource::GetSensorMac(std::array<uint8_t, 6>& mac)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an address the caller's array is left untouched.
    if (!sensorMac_)
        return false;
    mac = *sensorMac_;
    return true;
}

std::vector<SnmpChannelCategory> SnmpMemorySource::ChannelCategories() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The returned copy is made before the lock is released, so the caller can use it without
    // holding the mutex.
    return categories_;
}

std::vector<SnmpInterferer> SnmpMemorySource::Interferers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return interferers_;
}

std::vector<SnmpChannelSummary> SnmpMemorySource::ChannelSummaries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return summaries_;
}

std::vector<SnmpBss> SnmpMemorySource::BssList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return networks_;
}

std::unique_ptr<SnmpInterfererBuffer> SnmpMemorySource::OpenInterferers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!haveInterferers_)
            return nullptr;
    }
    // shared_from_this needs the source to be owned by a shared_ptr already; a source on the stack
    // would throw here.
    return std::make_unique<Buffer<SnmpInterferer, SnmpInterfererBuffer>>(shared_from_this(),
                                                                          &SnmpMemorySource::Interferers);
}

std::unique_ptr<SnmpChannelSummaryBuffer> SnmpMemorySource::OpenChannelSummaries()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!haveSummaries_)
            return nullptr;
    }
    return std::make_unique<SummaryBuffer>(shared_from_this());
}

std::unique_ptr<SnmpBssBuffer> SnmpMemorySource::OpenBssList()
{
    {
        // A missing stream gives null, which differs from an open stream whose list is empty: that
        // one gives a buffer with a count of 0.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!haveNetworks_)
            return nullptr;
    }
    return std::make_unique<Buffer<SnmpBss, SnmpBssBuffer>>(shared_from_this(), &SnmpMemorySource::BssList);
}
