#pragma once

#include "serverLib/Orvex/libsrc/OrvexStream.h"

class Bss;

// The console's handle on the Wi-Fi network stream; close() ends it.
class BssBuffer : public virtual OrvexStream {
public:
    // Up to max networks, active and down, newest first.
    virtual int copyNetworks(Bss* out, int max) = 0;
    virtual int getNetworkCount() = 0;
};
