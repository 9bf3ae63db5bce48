#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

// Where the primary instance reports while a replay is shown: a fatal sensor-link event shuts the
// primary instance down, on another thread than the one that delivered it.
class LiveBackgroundCallback : public NotificationCallback {
public:
    void notify() override;
};
