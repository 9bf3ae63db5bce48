#pragma once

#include "serverLib/Orvex/libsrc/Sweep.h"

#include <memory>

// A sweep holding its own float values.
class SoftSweep : public Sweep {
public:
    explicit SoftSweep(uint32_t points = 0);
    SoftSweep(const SoftSweep& other);
    SoftSweep& operator=(const SoftSweep& other);
    ~SoftSweep() override = default;

    float valueAt(uint32_t index) const override;
    // Stores only inside the sweep.
    void setValueAt(uint32_t index, float value);
    // A new, uninitialised array of n values unless n is the current count.
    void SetCount(uint32_t n);
    // Times, limits, count and values of another sweep; a null source empties this one.
    void copyFrom(const SoftSweep* source);

private:
    std::unique_ptr<float[]> values_; // count values
};
