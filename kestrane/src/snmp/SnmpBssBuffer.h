#pragma once

#include "kestrane/src/snmp/SnmpBss.h"

#include <vector>

// A view over the known Wi-Fi networks; closed when destroyed.
class SnmpBssBuffer {
public:
    virtual ~SnmpBssBuffer() = default;
    virtual int Count() = 0;
    // Up to capacity networks.
    virtual std::vector<SnmpBss> Copy(int capacity) = 0;
};
