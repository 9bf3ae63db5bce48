#pragma once

#include "serverLib/Qeb/QebFolders.h"

#include <memory>

class Qeb;
class QebCallback;

// How an instance reaches the sensor link's entry points. The library uses the real sensor link;
// tests install a scripted one.
class SensorLink {
public:
    virtual ~SensorLink() = default;

    // initQeb: a live session given a callback, null otherwise.
    virtual Qeb* init(const QebFolders& folders, QebCallback* callback) = 0;
    // shutdownQeb.
    virtual void shutdown(Qeb* sensor) = 0;
    // killTarnwick.
    virtual void killDaemon(Qeb* sensor) = 0;
    // Milliseconds to wait after a live shutdown before the sensor may be opened again.
    virtual int settleMs() const { return 1000; }

    // The link instances made from now on use; null puts the real one back.
    static void install(std::shared_ptr<SensorLink> link);
    static std::shared_ptr<SensorLink> current();
};
