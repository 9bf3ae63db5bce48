#pragma once

#include "serverLib/Orvex/libsrc/RfRange.h"

namespace orvex {

// A range with the band id or channel id it stands for (positive: channel).
class MonitoredRange : public RfRange {
public:
    MonitoredRange() : id(0) {}
    MonitoredRange(int64_t low, int64_t high, const wchar_t* name, int id) : RfRange(low, high, name), id(id) {}
    MonitoredRange(const MonitoredRange&) = default;
    MonitoredRange& operator=(const MonitoredRange&) = default;

    int getId() const { return id; }

    int id; // band id (0, -1, ...) or channel id (1, 2, ...)
};

} // namespace orvex
