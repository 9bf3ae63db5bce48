#pragma once

#include <memory>

class NotificationCallback;

// Where a map manager's readings come from: the instance connects the map's callbacks to the
// sensor's fast signal-level updates while a waypoint is open. The map sees only this, not the
// whole instance.
class LocationReadings {
public:
    virtual ~LocationReadings() = default;

    // Starts the readings: from NSI 1.2 on a fast RSS stream told to rss; below, the interferer
    // stream's fast updates told to interferer. False without a sensor.
    virtual bool connectIntfWifiFastUpdates(std::shared_ptr<NotificationCallback> rss,
                                            std::shared_ptr<NotificationCallback> interferer,
                                            std::shared_ptr<NotificationCallback> network) = 0;
    // Undoes it; false without a sensor or when nothing was connected.
    virtual bool disconnectIntfWifiFastUpdates(std::shared_ptr<NotificationCallback> rss,
                                               std::shared_ptr<NotificationCallback> interferer,
                                               std::shared_ptr<NotificationCallback> network) = 0;
};
