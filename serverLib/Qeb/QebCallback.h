#pragma once

class QebEvent;

// What the sensor link calls back through. notify runs on the link's callback thread (or, for
// fatal and kicked events, on the thread that ended the session), never under the session lock.
class QebCallback {
public:
    QebCallback() = default;
    QebCallback(const QebCallback&) {}
    QebCallback& operator=(const QebCallback&) { return *this; }
    virtual void notify(QebEvent* event) = 0;

protected:
    ~QebCallback() = default;
};
