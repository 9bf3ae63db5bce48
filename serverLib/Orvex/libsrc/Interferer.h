#pragma once

#include "serverLib/Orvex/libsrc/InterfererBase.h"
#include "serverLib/Orvex/libsrc/Transmitter.h"

class InterfererZUrN1;

// One interferer as the console sees it: one transmitter, maybe one of a group.
class Interferer : public InterfererBase {
public:
    Interferer() = default;
    Interferer(const Interferer&) = default;
    // Transmitter index of a first-generation record; an index past its count takes the last.
    Interferer(const InterfererZUrN1& src, int TransmitIndex);
    Interferer& operator=(const Interferer&) = default;

    float getAvgPower() const override { return transmitter.power; }
    bool diskIO(DiskIOFunc io, FILE* file, int16_t major, int16_t minor) override;
    InterfererBase* CreateCopy() const override { return new Interferer(*this); }

    Transmitter transmitter;   // the interferer's transmitter
    int groupId = 0;           // transmitter group, 0 or less for none
    int transmitterIndex = -1; // index within its group, -1 while none is chosen
};
