#pragma once

#include "kestrane/src/BLocp/BLocpNotification.h"

// Type 25: the console's unsolicited spectrum-measurement notification; the manager chooses its
// elements.
class BLocpMsgNotifSpecMsmt : public BLocpNotification {
public:
    BLocpMsgNotifSpecMsmt() { SetType(kNotifSpecMsmt); }
};
