#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

class Interferer;
class NetworkDevice;

// The console's handle on the interferer stream; close() ends it.
class InterfererBuffer : public virtual OrvexStream {
public:
    // Up to max active interferers, in instance id order.
    virtual int copyActive(Interferer* out, int max) = 0;
    virtual int getActiveCount() = 0;
    // Up to max interferers, active and ended, newest first; out must point at Interferer records.
    virtual int copyAll(NetworkDevice* out, int max) = 0;
    // Active plus ended.
    virtual int getTotalCount() = 0;
};
