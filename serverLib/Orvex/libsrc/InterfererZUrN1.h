#pragma once

#include "serverLib/Orvex/libsrc/InterfererBase.h"
#include "serverLib/Orvex/libsrc/Transmitter.h"

#include <memory>
#include <vector>

class Interferer;

// An interferer of the first chip generation, which may carry up to eight transmitters; only
// capture files of that generation still hold them.
class InterfererZUrN1 : public InterfererBase {
public:
    InterfererZUrN1();
    InterfererZUrN1(const InterfererZUrN1&) = default;
    InterfererZUrN1& operator=(const InterfererZUrN1&) = default;

    float getAvgPower() const override { return transmitters[0].power; }
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor) override;
    InterfererBase* CreateCopy() const override { return new InterfererZUrN1(*this); }
    virtual int getTransmitterCount() const { return transmitterCount; }

    // One new Interferer per transmitter, in order; empty for a count of 0.
    std::vector<std::shared_ptr<Interferer>> splitTransmitters() const;

    int transmitterCount = 0;   // valid entries of transmitters, 0 to 8
    Transmitter transmitters[8]; // all zero after construction
};
