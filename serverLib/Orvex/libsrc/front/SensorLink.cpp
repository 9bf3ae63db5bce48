/*
 * Holds the process-wide sensor link behind a mutex; current makes the real one when none is
 * installed, and its shared reference outlives a later install.
 */
#include "serverLib/Orvex/libsrc/front/SensorLink.h"

#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"

#include <mutex>

namespace {
std::mutex linkMutex;
std::shared_ptr<SensorLink> installedLink;
} // namespace

void SensorLink::install(std::shared_ptr<SensorLink> link)
{
    std::lock_guard<std::mutex> guard(linkMutex);
    installedLink = std::move(link);
}

std::shared_ptr<SensorLink> SensorLink::current()
{
    std::lock_guard<std::mutex> guard(linkMutex);
    if (!installedLink) installedLink = std::make_shared<QebSensorLink>();
    return installedLink;
}
