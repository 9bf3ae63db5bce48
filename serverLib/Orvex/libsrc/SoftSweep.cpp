/*
 * Keeps a sweep's values in an array it owns and makes copies deep, so two sweeps never share
 * storage. Construction and copying size the array through SetCount, which leaves new values unset
 * until they are written.
 */
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <algorithm>
#include <limits>

SoftSweep::SoftSweep(uint32_t points)
{
    SetCount(points);
}

SoftSweep::SoftSweep(const SoftSweep& other) : Sweep()
{
    copyFrom(&other);
}

SoftSweep& SoftSweep::operator=(const SoftSweep& other)
{
    if (this != &other)
        copyFrom(&other);
    return *this;
}

float SoftSweep::valueAt(uint32_t index) const
{
    if (index >= count)
        return -std::numeric_limits<float>::infinity();
    return values_[index];
}

void SoftSweep::setValueAt(uint32_t index, float value)
{
    if (index < count)
        values_[index] = value;
}

void SoftSweep::SetCount(uint32_t n)
{
    // count is a public field, so a matching count alone does not prove that an array exists.
    if (n == count && (n == 0 || values_))
        return;
    values_.reset();
    count = n;
    if (n > 0)
        values_.reset(new float[n]);
}

void SoftSweep::copyFrom(const SoftSweep* source)
{
    if (!source) {
        SetCount(0);
        return;
    }
    minimum = source->minimum;
    maximum = source->maximum;
    time = source->time;
    // An equal count keeps the present array, which spares an allocation when sweeps of one size
    // are copied repeatedly.
    SetCount(source->count);
    if (count > 0)
        std::copy(source->values_.get(), source->values_.get() + count, values_.get());
}
