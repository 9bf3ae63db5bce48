#pragma once

#include <cstdint>

// One spectrum sweep as plots copy it and caches keep it.
class Sweep {
public:
    Sweep();
    Sweep(const Sweep&) = default;
    Sweep& operator=(const Sweep&) = default;
    virtual ~Sweep() = default;

    // The point's value; -infinity past the end.
    virtual float valueAt(uint32_t index) const = 0;

    uint32_t getCount() const { return count; }
    uint32_t getTime() const { return time; }
    void setTime(uint32_t t) { time = t; }

    uint32_t count;  // number of points
    float minimum;   // lowest value; +infinity until someone sets it
    float maximum;   // highest value; -infinity until someone sets it
    uint32_t time;   // the record's time stamp, seconds since 1970
};
