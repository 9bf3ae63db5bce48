/*
 * Forwards the sensor-link calls to libqeb's entry points, handing the same stored session options
 * to each init.
 */
#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"

#include "serverLib/Qeb/QebEntryPoints.h"
#include "serverLib/Qeb/session/LocalSessionClaim.h"

QebSensorLink::QebSensorLink(qeb::SessionOptions options) : options_(std::move(options))
{
    // Made once here so that the sessions of this link share it; a claim supplied by the caller is
    // kept.
    if (!options_.localClaim)
        options_.localClaim = std::make_shared<qeb::LocalSessionClaim>();
}

Qeb* QebSensorLink::init(const QebFolders& folders, QebCallback* callback)
{
    return initQeb(&folders, callback, nullptr, 0, nullptr, options_);
}

void QebSensorLink::shutdown(Qeb* sensor) { shutdownQeb(sensor); }

void QebSensorLink::killDaemon(Qeb* sensor) { ::killTarnwick(sensor); }
