/*
 * Copies the level and frequency values with the data array, whose length is known only from the
 * source's count.
 */
#include "serverLib/Qeb/records/PvfData.h"

#include "serverLib/Qeb/records/SharedArray.h"

PvfData::PvfData(const PvfData& o)
    : StreamMsg(o), triggered(o.triggered), sensorLevel(o.sensorLevel), centerFreqKHz(o.centerFreqKHz),
      spanKHz(o.spanKHz), count(o.count), recordLevel(o.recordLevel), data(qeb::copySharedArray(o.data, o.count))
{
}

PvfData& PvfData::operator=(const PvfData& o)
{
    // Assigning a record to itself changes nothing, so data keeps the array it already shares.
    if (this != &o) {
        StreamMsg::operator=(o);
        triggered = o.triggered;
        sensorLevel = o.sensorLevel;
        centerFreqKHz = o.centerFreqKHz;
        spanKHz = o.spanKHz;
        count = o.count;
        recordLevel = o.recordLevel;
        data = qeb::copySharedArray(o.data, o.count);
    }
    return *this;
}
