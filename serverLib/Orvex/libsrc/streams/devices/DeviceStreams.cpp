#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

DeviceStreams::DeviceStreams(OrvexImpl& owner) : log_("bv.orvex"), owner_(owner) {}

DeviceStreams::~DeviceStreams() { close(); }

bool DeviceStreams::open(std::map<int, int> categories, bool wifiCapable)
{
    close();
    InterfererRequestImpl::Owner answers;
    OrvexImpl* owner = &owner_;
    answers.sensorVersion = [owner] { return owner->getSensorVersion(); };
    answers.classifierShowId = [owner](int classifierId) {
        const std::shared_ptr<Classifier> c = owner->getClassifier(classifierId);
        // A template without a description shows under its own id.
        return c && c->typeToShow != 0 ? static_cast<int>(c->typeToShow) : classifierId;
    };
    interferers_ = std::make_shared<InterfererRequestImpl>(std::move(answers), std::move(categories),
                                                           owner_.libStatus(), owner_.sensor(), &owner_.relay());
    return interferers_->closed() == 0;
}

void DeviceStreams::close()
{
    if (interferers_) {
        interferers_->closeStream();
        interferers_.reset();
    }
}

std::unique_ptr<OrvexTask> DeviceStreams::makeTallyTask() { return nullptr; }

InterfererBuffer* DeviceStreams::createInterfererBuffer(std::shared_ptr<NotificationCallback> callback)
{
    if (!interferers_) {
        logWarn(log_, L"Interferer stream not open.");
        return nullptr;
    }
    return OpenBuffers::library().make<InterfererBufferImpl>(interferers_, std::move(callback));
}

BssBuffer* DeviceStreams::createBssBuffer(std::shared_ptr<NotificationCallback> callback) { return nullptr; }

ChannelSummaryBuffer* DeviceStreams::createChannelSummaryBuffer(std::shared_ptr<NotificationCallback> callback)
{
    logWarn(log_, L"channelSummaryCache_ not initialized.");
    return nullptr;
}

DeviceStatsBuffer* DeviceStreams::createDeviceStatsBuffer(int channel, int category, int period, int span,
                                                          int aggregation,
                                                          std::shared_ptr<NotificationCallback> callback)
{
    return nullptr;
}

bool DeviceStreams::findInterferer(Interferer* out, uint64_t id)
{
    return interferers_ && interferers_->findInterferer(out, id);
}

bool DeviceStreams::findBss(Bss* out, uint64_t id) { return false; }

void DeviceStreams::recategorize() {}

void DeviceStreams::setFastUpdates(bool on)
{
    if (interferers_) interferers_->setFastUpdates(on);
}
