#pragma once

#include "kestrane/src/snmp/SnmpInterferer.h"

#include <vector>

// A view over the current interferers of the library's background interferer stream; closed when
// destroyed.
class SnmpInterfererBuffer {
public:
    virtual ~SnmpInterfererBuffer() = default;
    virtual int Count() = 0;
    // Up to capacity records.
    virtual std::vector<SnmpInterferer> Copy(int capacity) = 0;
};
