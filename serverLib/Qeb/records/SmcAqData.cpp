/*
 * Deep copies of an air-quality record: the flags, count and channel entries are copied, and the
 * entries get an array of their own, or none when count is 0.
 */
#include "serverLib/Qeb/records/SmcAqData.h"

#include "serverLib/Qeb/records/SharedArray.h"

#include <algorithm>

SmcAqData::SmcAqData(const SmcAqData& o)
    : StreamMsg(o), count(o.count), entries(qeb::copySharedArray(o.entries, o.count))
{
    std::copy(std::begin(o.hasValue), std::end(o.hasValue), hasValue);
}

SmcAqData& SmcAqData::operator=(const SmcAqData& o)
{
    if (this != &o) {
        StreamMsg::operator=(o);
        std::copy(std::begin(o.hasValue), std::end(o.hasValue), hasValue);
        count = o.count;
        entries = qeb::copySharedArray(o.entries, o.count);
    }
    return *this;
}
