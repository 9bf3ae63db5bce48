/*
 * Copies samples together with their count, which is passed along because a shared_ptr to an array
 * does not know its length.
 */
#include "serverLib/Qeb/records/FastRssEventData.h"

#include "serverLib/Qeb/records/SharedArray.h"

FastRssEventData::FastRssEventData(const FastRssEventData& o)
    : StreamMsg(o), count(o.count), samples(qeb::copySharedArray(o.samples, o.count))
{
}

FastRssEventData& FastRssEventData::operator=(const FastRssEventData& o)
{
    if (this != &o) {
        StreamMsg::operator=(o);
        count = o.count;
        samples = qeb::copySharedArray(o.samples, o.count);
    }
    return *this;
}
