#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"

#include "serverLib/Qeb/QebEntryPoints.h"

Qeb* QebSensorLink::init(const QebFolders& folders, QebCallback* callback)
{
    return initQeb(&folders, callback, nullptr, 0, nullptr);
}

void QebSensorLink::shutdown(Qeb* sensor) { shutdownQeb(sensor); }

void QebSensorLink::killDaemon(Qeb* sensor) { ::killTarnwick(sensor); }
