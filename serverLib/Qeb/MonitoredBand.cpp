/*
 * Completes a band's sweep settings by deriving the resolution from the point count, or the point
 * count from a standard resolution.
 */
#include "serverLib/Qeb/MonitoredBand.h"

MonitoredBand::MonitoredBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t updateMs, uint32_t dwellMs,
                             uint32_t points, uint32_t bandWord20, uint32_t bandByte44, int bandLevel, bool bandFlag,
                             RadioBand* radioBand)
    : updateMs_(updateMs), bandWord20_(bandWord20), bandLevel_(bandLevel), bandFlag_(bandFlag), leftKHz_(leftKHz),
      rightKHz_(rightKHz), dwellMs_(dwellMs), radioUsage_(0), points_(points), resBWHz_(0), bandByte44_(bandByte44),
      radioBand_(radioBand)
{
    // Edges that are equal or reversed give a span of 0 instead of a wrapped unsigned difference.
    const uint64_t spanHz = rightKHz > leftKHz ? static_cast<uint64_t>(rightKHz - leftKHz) * 1000u : 0;
    if (points_ != 0) {
        // Adding half the divisor rounds to nearest: 100,000 kHz over 512 points gives 195,313 Hz.
        resBWHz_ = static_cast<uint32_t>((spanHz + points_ / 2) / points_);
    } else {
        // An edge sum up to 4,000,000 kHz means a centre of at most 2 GHz. From 5,150,000 to
        // 5,850,000 kHz the step is 156,250 Hz, giving 4480 points.
        resBWHz_ = (rightKHz != 0 && static_cast<uint64_t>(leftKHz) + rightKHz <= 4000000u) ? 46875u : 156250u;
        points_ = static_cast<uint32_t>((spanHz + resBWHz_ / 2) / resBWHz_);
    }
}

uint32_t MonitoredBand::resolutionFor(uint32_t leftKHz, uint32_t rightKHz, uint32_t points)
{
    if (points == 0 || rightKHz < leftKHz)
        return 0;
    const uint64_t spanHz = static_cast<uint64_t>(rightKHz - leftKHz) * 1000u;
    return static_cast<uint32_t>((spanHz + points / 2) / points);
}
