/*
 * Stores the description of a band as its derived class passes it in and derives the three antenna
 * flags from the mask. With a mask of 0x0A, antenna1 and antenna3 become 1 and antenna2 becomes 0.
 */
#include "serverLib/Qeb/RadioBand.h"

#include <cstring>

RadioBand::RadioBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit, uint32_t radioValue8,
                     uint32_t radioValue16, uint32_t radioDate, uint8_t hwVersion, uint8_t descriptor25,
                     uint8_t descriptor26, uint8_t descriptor27, uint8_t radioType, uint8_t descriptor29,
                     int8_t minRefAmplitude, int8_t maxRefAmplitude, uint8_t antennaMask, uint8_t pcbRevision,
                     uint8_t descriptor40, const uint8_t* serialNumber)
    : leftKHz(leftKHz), rightKHz(rightKHz), resolutionUnit(resolutionUnit), radioValue8(radioValue8),
      minRefAmplitude(minRefAmplitude), maxRefAmplitude(maxRefAmplitude), antennaMask(antennaMask),
      antenna1((antennaMask >> 1) & 1), antenna2((antennaMask >> 2) & 1), antenna3((antennaMask >> 3) & 1),
      radioValue16(radioValue16), radioDate(radioDate), hwVersion(hwVersion), descriptor40(descriptor40),
      descriptor25(descriptor25), pcbRevision(pcbRevision), descriptor26(descriptor26), descriptor27(descriptor27),
      radioType(radioType), descriptor29(descriptor29), serial{}
{
    // Null is allowed and leaves the serial number all zero; any other pointer must have six
    // readable bytes behind it.
    if (serialNumber)
        std::memcpy(serial, serialNumber, sizeof serial);
}
