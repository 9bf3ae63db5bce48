/*
 * Copies the target, count and samples as a unit; the array copy takes the source's count, as the
 * pointer carries no length.
 */
#include "serverLib/Qeb/records/GeigerEventData.h"

#include "serverLib/Qeb/records/SharedArray.h"

#include <algorithm>

GeigerEventData::GeigerEventData(const GeigerEventData& o)
    : StreamMsg(o), targetId(o.targetId), count(o.count), samples(qeb::copySharedArray(o.samples, o.count))
{
    // A built-in array cannot be initialised from another in the initialiser list, so it is copied
    // here.
    std::copy(std::begin(o.targetMac), std::end(o.targetMac), targetMac);
}

GeigerEventData& GeigerEventData::operator=(const GeigerEventData& o)
{
    if (this != &o) {
        StreamMsg::operator=(o);
        targetId = o.targetId;
        std::copy(std::begin(o.targetMac), std::end(o.targetMac), targetMac);
        count = o.count;
        samples = qeb::copySharedArray(o.samples, o.count);
    }
    return *this;
}
