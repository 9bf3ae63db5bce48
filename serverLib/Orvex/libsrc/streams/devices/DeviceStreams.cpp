/*
 * Opens and closes the objects that follow devices and hands out the buffers that read them. open
 * builds the interferer and network requests first, then the channel summaries, whose sources come
 * back through the buffer factories here, and last the statistics cache with its clock. close ends
 * the users before the requests they read. A factory called while its object is missing logs a
 * warning and returns null. Several lambdas made here hold this object or the library by plain
 * pointer, so both must outlive whatever keeps them.
 */
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/streams/devices/BssBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/HandedOut.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceTallyTask.h"
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>

time_t DeviceStreams::Clock::now()
{
    // The lock is held through the call into the library, so forget cannot return while another
    // thread is still asking for the time.
    std::lock_guard<std::mutex> guard(mutex_);
    return owner_ != nullptr ? owner_->getCurrentTime() : 0;
}

void DeviceStreams::Clock::forget()
{
    // Waits for a now in progress; once this returns, now answers 0 and the library is no longer
    // reached through this clock.
    std::lock_guard<std::mutex> guard(mutex_);
    owner_ = nullptr;
}

DeviceStreams::DeviceStreams(Owner owner) : log_("bv.orvex"), owner_(std::move(owner)) {}

DeviceStreams::~DeviceStreams() { close(); }

bool DeviceStreams::open(std::map<int, int> categories, bool wifiCapable)
{
    // A second open starts from nothing: the old streams are ended before new ones are made.
    close();
    InterfererRequestImpl::Owner answers;
    Orvex* owner = owner_.library;
    answers.sensorVersion = owner_.sensorVersion;
    answers.classifierShowId = [owner](int classifierId) {
        // With typeToShow 3, classifier 12 shows under 3; with 0, or when the library has no such
        // classifier, it stays 12.
        const std::shared_ptr<Classifier> c = owner->getClassifier(classifierId);
        // A template without a description shows under its own id.
        return c && c->typeToShow != 0 ? static_cast<int>(c->typeToShow) : classifierId;
    };
    interferers_ = std::make_shared<InterfererRequestImpl>(std::move(answers), std::move(categories),
                                                           *owner_.status, owner_.sensor(), owner_.relay);
    if (wifiCapable) {
        Wifi802RequestImpl::Owner wifi;
        wifi.networkCategory = [owner](uint64_t id) { return owner->getNetworkCategory(id); };
        wifi.now = [owner] { return owner->getCurrentTime(); };
        wifi.channels = channels();
        networks_ = std::make_shared<Wifi802RequestImpl>(std::move(wifi), owner_.sensor(), owner_.relay);
    }
    ChannelSummaryCache::Sources sources;
    sources.interferers = [this](std::shared_ptr<NotificationCallback> cb) { return createInterfererBuffer(cb); };
    // Testing networks_ here gives the summaries a plain null on sensors without Wi-Fi, without
    // the warning createBssBuffer would log.
    sources.networks = [this](std::shared_ptr<NotificationCallback> cb) {
        return networks_ ? createBssBuffer(cb) : nullptr;
    };
    sources.countWifiCci = [owner] { return owner->getCountWifiCCI(); };
    summaries_ = std::make_shared<ChannelSummaryCache>(channels(), std::move(sources));
    clock_ = std::make_shared<Clock>(owner);
    // The lambda shares the clock instead of holding the library, so the cache can still ask for
    // the time after the instance has gone. 86,400 seconds is one day.
    statistics_ = std::make_shared<DeviceStatsCache>([clock = clock_] { return clock->now(); }, 86'400);
    // False undoes nothing: the objects stay until close, and interferer buffers made meanwhile
    // report the closed request as their status.
    return interferers_->closed() == 0;
}

std::vector<Channel> DeviceStreams::channels() const
{
    // The list is sized by the count, then cut to the number really copied, which can differ; a
    // negative answer counts as 0.
    std::vector<Channel> list(static_cast<size_t>(std::max(owner_.library->getChannelCount(), 0)));
    list.resize(static_cast<size_t>(std::max(owner_.library->getChannels(list.data(), static_cast<int>(list.size())), 0)));
    return list;
}

std::vector<ServerStream*> DeviceStreams::streams() const
{
    std::vector<ServerStream*> list;
    if (interferers_) list.push_back(interferers_.get());
    if (networks_) list.push_back(networks_.get());
    if (statistics_) list.push_back(statistics_.get());
    if (summaries_) list.push_back(summaries_.get());
    return list;
}

void DeviceStreams::close()
{
    if (summaries_) {
        // Ended explicitly, because reset only drops this object's reference and another holder
        // could keep the cache alive.
        summaries_->teardown();
        summaries_.reset();
    }
    statistics_.reset();
    if (clock_) {
        // Copies of the clock live on in the lambdas given to statistics buffers, so it is cut
        // from the library before this reference goes.
        clock_->forget();
        clock_.reset();
    }
    if (networks_) {
        networks_->closeStream();
        networks_.reset();
    }
    if (interferers_) {
        // Ends the sensor link now; a call in progress on a buffer may keep the request itself
        // alive a little longer.
        interferers_->closeStream();
        interferers_.reset();
    }
}

std::unique_ptr<OrvexTask> DeviceStreams::makeTallyTask()
{
    if (!statistics_) return nullptr;
    DeviceTallyTask::Sources sources;
    sources.interferers = [this](std::shared_ptr<NotificationCallback> cb) { return createInterfererBuffer(cb); };
    sources.networks = [this](std::shared_ptr<NotificationCallback> cb) {
        return networks_ ? createBssBuffer(cb) : nullptr;
    };
    sources.bandOf = [bandList = owner_.bands](int channelId) {
        // The band list is asked for on each call, because it may not exist until the sensor has
        // started.
        BandList* bands = bandList();
        return bands != nullptr ? bands->bandIdOf(channelId) : BandList::kNoBand;
    };
    // The task keeps a reference to the cache and lambdas on this object, so it must be destroyed
    // before close.
    return std::make_unique<DeviceTallyTask>(*statistics_, std::move(sources));
}

InterfererBuffer* DeviceStreams::createInterfererBuffer(std::shared_ptr<NotificationCallback> callback)
{
    if (!interferers_) {
        logWarn(log_, L"Interferer stream not open.");
        return nullptr;
    }
    return OpenBuffers::library().make<InterfererBufferImpl>(interferers_, std::move(callback));
}

BssBuffer* DeviceStreams::createBssBuffer(std::shared_ptr<NotificationCallback> callback)
{
    if (!networks_) {
        logWarn(log_, L"802.11 stream not open.");
        return nullptr;
    }
    return OpenBuffers::library().make<BssBufferImpl>(networks_, std::move(callback));
}

ChannelSummaryBuffer* DeviceStreams::createChannelSummaryBuffer(std::shared_ptr<NotificationCallback> callback)
{
    if (!summaries_) {
        logWarn(log_, L"channelSummaryCache_ not initialized.");
        return nullptr;
    }
    return HandedOut<ChannelSummaryBuffer>::library().make<ChannelSummaryBufferImpl>(summaries_, std::move(callback));
}

DeviceStatsBuffer* DeviceStreams::createDeviceStatsBuffer(int channel, int category, int period, int span,
                                                          int aggregation,
                                                          std::shared_ptr<NotificationCallback> callback)
{
    if (!statistics_) {
        logWarn(log_, L"Device statistics not open.");
        return nullptr;
    }
    return OpenBuffers::library().make<DeviceStatsBufferImpl>(statistics_, [clock = clock_] { return clock->now(); },
                                                              channel, category, period, span, aggregation,
                                                              std::move(callback));
}

bool DeviceStreams::findInterferer(Interferer* out, uint64_t id)
{
    return interferers_ && interferers_->findInterferer(out, id);
}

bool DeviceStreams::findBss(Bss* out, uint64_t id) { return networks_ && networks_->findBss(out, id); }

void DeviceStreams::recategorize()
{
    if (networks_) networks_->recategorize();
}

void DeviceStreams::setFastUpdates(bool on)
{
    if (interferers_) interferers_->setFastUpdates(on);
}
