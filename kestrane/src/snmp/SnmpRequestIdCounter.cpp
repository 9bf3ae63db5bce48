#include "kestrane/src/snmp/SnmpRequestIdCounter.h"

int32_t SnmpRequestIdCounter::Next()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ == 0)
        current_ = kFirst;
    else if (current_ == kLast)
        current_ = kAfterLast;
    else
        ++current_;
    return current_;
}

int32_t NextSnmpRequestId()
{
    // Made on first use under the language's initialisation guard, so two first callers are safe.
    static SnmpRequestIdCounter counter;
    return counter.Next();
}
