/*
 * Starts a sweep empty, its limits inverted so that the first finite value beats both.
 */
#include "serverLib/Orvex/libsrc/Sweep.h"

#include <limits>

Sweep::Sweep()
    : count(0), minimum(std::numeric_limits<float>::infinity()), maximum(-std::numeric_limits<float>::infinity()),
      time(0)
{
}
