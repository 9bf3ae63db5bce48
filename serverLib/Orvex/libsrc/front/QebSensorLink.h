#pragma once

#include "serverLib/Orvex/libsrc/front/SensorLink.h"

// The real sensor link: the exported functions of libqeb.
class QebSensorLink : public SensorLink {
public:
    Qeb* init(const QebFolders& folders, QebCallback* callback) override;
    void shutdown(Qeb* sensor) override;
    void killDaemon(Qeb* sensor) override;
};
