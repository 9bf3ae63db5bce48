#pragma once

#include "serverLib/Orvex/libsrc/front/SensorLink.h"
#include "serverLib/Qeb/session/SessionOptions.h"

// The real sensor link: the exported functions of libqeb. The sessions it makes share their
// options, and with them which of them runs the local daemon.
class QebSensorLink : public SensorLink {
public:
    // options: the embedding's (ports, daemon program, clock); the product's by default.
    explicit QebSensorLink(qeb::SessionOptions options = {});
    Qeb* init(const QebFolders& folders, QebCallback* callback) override;
    void shutdown(Qeb* sensor) override;
    void killDaemon(Qeb* sensor) override;

private:
    qeb::SessionOptions options_;
};
