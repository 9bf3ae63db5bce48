#pragma once

class QebEvent;

// What a snapshot request tells its capture: 1 its snapshot is complete, 4 a write failed,
// 0 or 6 a sensor-link event ended it (6: the stream closed).
class SnapshotRequestNotification {
public:
    virtual void notifyRequest(QebEvent* event, int resultType, int systemError) = 0;

protected:
    ~SnapshotRequestNotification() = default;
};
