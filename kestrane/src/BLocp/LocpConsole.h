#pragma once

#include "kestrane/src/snmp/SnmpConsole.h"

#include <cstdint>
#include <string>

// The console services the LOCP link uses beyond those the SNMP side uses: the band catalogue's
// fixed bands. Safe to call from the link's threads.
class LocpConsole : public SnmpConsole {
public:
    // The RF range of the band of the catalogue with that channelization id; false when there is
    // none.
    virtual bool FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz) = 0;
};
